/*
 * Runs delete orders against real files in a temporary folder and checks four results together:
 * whether the entry is gone, whether the order was confirmed, whether an activity was recorded and
 * whether the monitor was told. remove() builds an order whose cookie carries the file's path, so
 * a confirmation can be matched to its order. Confirmations arrive through the client worker,
 * whose handler collects them under a lock until confirmed() fetches them. The worker and the
 * activity manager are shared by the whole process, so confirmed() and deletedActivities() empty
 * what they return and each case starts from nothing.
 */
#include <gtest/gtest.h>

#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatFileManager.h"
#include "platform/FileCatalog.h"
#include "service/core/KRActivityManager.h"
#include "service/transfer/KRDeleteOperation.h"
#include "service/transfer/tests/OperationTestSupport.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSubscription = QStringLiteral("SUB1");

// lstat() looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone, and a link is never mistaken for what it leads to.
bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// A failed ASSERT in a helper returns from the helper only; the calling test carries on with its
// next step.
void writeFile(const QString& path, const QByteArray& data = "data")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

void setModificationTime(const QString& path, qint64 seconds)
{
    // The first entry is the access time, the second the modification time. The latter gets half a
    // second on top, so the file's time is not a whole second while the stamps in the orders are.
    const timespec times[2] = {{seconds, 0}, {seconds, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The worker's handler fills m_confirmed and m_priorities while the test reads them, so both are
// touched under m_lock as long as the worker runs.
class DeleteOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root()));
        KRMonitoredFolder folder;
        folder.setId(kSubscription);
        folder.setPath(root());
        // The exclusion is spelled "Excluded" while the test makes a folder "EXCLUDED", so a match
        // has to ignore case.
        folder.setExcludedFolders(QVariantList {QVariantMap {{MONITOREDFOLDER_EXCLUSION_RELPATH, "Excluded"}}});
        links->service->folder = folder;
        KRActivityManager::getInstance()->load(base.filePath("Activities.data"), true);
        KRClientWorker* worker = KRClientWorker::getInstance();
        // Takes the place of the real confirmation: the first parameter is the order's cookie, and
        // its "id" is the path that remove() put there.
        worker->setHandler(kMethodConfirmFileOp, [this](const KRWorkCapsule& work) {
            QMutexLocker locker(&m_lock);
            m_confirmed << work.paramAtIndex(0).toMap().value("id").toString();
            m_priorities << work.getWorkPriority();
        });
        worker->start();
    }
    // The handler holds a pointer to this fixture, so the worker is stopped while the fixture's
    // members still exist.
    void TearDown() override { KRClientWorker::getInstance()->stop(); }

    QString root() const { return base.filePath("Sub"); }

    // Runs the order for the path, with a cookie named after it.
    std::shared_ptr<KRDeleteOperation> remove(const QString& path, const QVariant& timestamp = QVariant(),
                                              qint32 permissions = KRDeleteOperation::kEditFilePermission,
                                              bool withService = true)
    {
        FileDeleteInfo order;
        order.setSubscriptionId(kSubscription);
        order.setRelpath(QFileInfo(path).fileName());
        order.setTimestamp(timestamp);
        order.setConfirmationCookie(QVariantMap {{"id", path}});
        KRFileTransferInformation record;
        record.setTransferOperation(KRFileTransferInformation::LocalDelete);
        record.setFilePath(path);
        record.setFileDeleteInfo(order);
        record.setSharePermissions(permissions);
        auto operation = KRDeleteOperation::deleteOperation(record);
        // Without a proxy the operation has no way to look up the subscription's folder, which is
        // one of the refusals tested below.
        if (withService)
            operation->setServiceProxy(links->service);
        operation->action();
        return operation;
    }

    // The cookies confirmed so far, once every job queued before has run.
    QStringList confirmed()
    {
        // A marker job queued behind the confirmations: once its "end" shows up, the earlier ones
        // have been handled. It has medium priority like them; a marker of higher priority could
        // be taken first and end the wait too early.
        KRClientWorker::getInstance()->addWork(KRWorkCapsule::workCapsuleWithMethodName(
            kMethodConfirmFileOp, {QVariantMap {{"id", "end"}}}, KRWorkCapsule::kPriorityMedium));
        EXPECT_TRUE(waitFor([&] {
            QMutexLocker locker(&m_lock);
            return m_confirmed.contains("end");
        }));
        QMutexLocker locker(&m_lock);
        // Copying and clearing happen under one lock, so no confirmation is lost in between.
        // Clearing also drops "end", without which the next call would see the old marker and not
        // wait for its own.
        QStringList result = m_confirmed;
        result.removeAll("end");
        m_confirmed.clear();
        return result;
    }
    // Returns the first argument of each recorded activity, which is the deleted path, and empties
    // the shared list so that the next case sees only its own.
    static QStringList deletedActivities()
    {
        QStringList paths;
        for (const KRActivityInfo& activity : KRActivityManager::getInstance()->getAllActivities()) {
            EXPECT_EQ(activity.getClassId(), QStringLiteral("Activity.FileDeleted"));
            paths << activity.getArguments().toList().value(0).toString();
        }
        KRActivityManager::getInstance()->removeAllActivities();
        return paths;
    }
    QString monitorNotice(const QString& path) const
    {
        // The text the recording service keeps for a deletion: path, subscription, no date, zero
        // permissions, zero Mac attributes and the deleted flag set.
        return QStringLiteral("updateFile %1 %2 nil 0 0 true").arg(path, kSubscription);
    }

    QTemporaryDir base;
    QTemporaryDir outside;
    std::shared_ptr<RecordingOperationLinks> links = std::make_shared<RecordingOperationLinks>();
    QMutex m_lock;
    QStringList m_confirmed;
    QList<qint32> m_priorities;
};

} // namespace

// With edit permission (bit 4 of the share's permissions, so 4 and 7 but not 3) a stamp must match
// the file's local time. One second either way is accepted when that time is even: a file at 1000
// is deleted for 999, 1000 and 1001, one at 1001 is kept for 1002. A mismatch keeps the file yet
// confirms the order. A lock matters only without a stamp, and then nothing is confirmed either.
TEST_F(DeleteOperationTest, TimeStampsAndTheLockDecideUnderAnEditableShare)
{
    // A modification time whose local time has the parity asked for.
    const auto localTimeOf = [](qint64 utc) { return KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(utc); };
    const struct {
        const char* name;
        bool even;
        bool hasTimestamp;
        qint64 delta; // the order's time stamp minus the file's local time
        qint32 permissions;
        bool locked;
        bool deleted;
        bool confirmed;
    } cases[] = {
        {"even-one-after", true, true, 1, 4, false, true, true},
        {"even-one-before", true, true, -1, 7, false, true, true},
        {"odd-one-after", false, true, 1, 4, false, false, true},
        {"even-two-after", true, true, 2, 4, false, false, true},
        {"equal", false, true, 0, 4, false, true, true},
        {"not-editable", false, true, 7, 3, false, true, true},
        {"locked-with-stamp", true, true, 0, 4, true, true, true},
        {"locked-without-stamp", true, false, 0, 4, true, false, false},
        {"without-stamp", true, false, 0, 4, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root() + "/" + QString::fromUtf8(c.name);
        writeFile(path);
        if (c.locked) {
            ASSERT_TRUE(NSCatFileManager::lockFile(path));
        }
        qint64 modified = 1000000000;
        // One more second flips the parity, so each case gets an even or odd local time whatever
        // the time zone of the machine.
        if ((localTimeOf(modified) % 2 == 0) != c.even)
            ++modified;
        // Set after writing and locking, since writing stamps the file with the current time.
        setModificationTime(path, modified);
        const qint64 local = localTimeOf(modified);
        ASSERT_EQ(local % 2 == 0, c.even);

        const auto operation =
            remove(path, c.hasTimestamp ? QVariant(qlonglong(local + c.delta)) : QVariant(), c.permissions);

        EXPECT_EQ(exists(path), !c.deleted);
        EXPECT_EQ(operation->wasTransferOk(), c.confirmed);
        EXPECT_EQ(confirmed(), c.confirmed ? QStringList {path} : QStringList());
        EXPECT_EQ(deletedActivities(), c.deleted ? QStringList {path} : QStringList());
        // The service's record grows over the whole loop, so the test looks for this case's own
        // path in it and does not compare the full list.
        EXPECT_EQ(links->service->recorded().contains(monitorNotice(path)), c.deleted);
    }
    // Covers each confirmation of the loop and supports the medium priority of the marker in
    // confirmed().
    EXPECT_FALSE(m_priorities.contains(KRWorkCapsule::kPriorityLow));
    EXPECT_FALSE(m_priorities.contains(KRWorkCapsule::kPriorityHigh));
}

// The cases run one after another in one tree. An excluded or missing entry is confirmed without
// being removed, while a path through a link, a path out of the folder and a folder with contents
// are neither removed nor confirmed.
TEST_F(DeleteOperationTest, RemovesOneEntryBelowTheSubscriptionsFolderOnly)
{
    ASSERT_TRUE(QDir().mkpath(root() + "/EXCLUDED/deeper"));
    writeFile(root() + "/EXCLUDED/deeper/kept");
    writeFile(root() + "/.hidden");
    ASSERT_TRUE(QDir().mkpath(root() + "/.cache"));
    writeFile(root() + "/.cache/entry");
    writeFile(root() + "/plain");
    writeFile(root() + "/._plain", FileCatalog::encodeAppleDouble(MacMetadata {QByteArray(32, 'f'), 0, "fork", {}}));
    writeFile(outside.filePath("victim"));
    // Through this link "link/victim" names a real file outside the subscription, so only a
    // refusal to follow links keeps it alive.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root() + "/link").constData()), 0);
    ASSERT_TRUE(QDir().mkpath(root() + "/full"));
    writeFile(root() + "/full/inside");
    ASSERT_TRUE(QDir().mkpath(root() + "/empty"));
    writeFile(base.filePath("beside"));

    const struct {
        QString path;
        bool removed;
        bool confirmed;
        bool notice;
        QStringList survivors;
    } cases[] = {
        {root() + "/EXCLUDED/deeper/kept", false, true, false, {}},   // excluded, whatever the case
        {root() + "/.hidden", true, true, false, {}},                 // dot files are not told to the monitor
        {root() + "/.cache/entry", true, true, false, {}},
        {root() + "/plain", true, true, true, {}},
        {root() + "/missing", false, true, false, {}},
        {root() + "/link/victim", false, false, false, {outside.filePath("victim")}},
        {root() + "/../beside", false, false, false, {base.filePath("beside")}},
        {base.filePath("beside"), false, false, false, {base.filePath("beside")}},
        {root() + "/full", false, false, false, {root() + "/full/inside"}}, // never recursive
        {root() + "/empty", true, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Noted before the order runs, because a missing entry is also absent afterwards and must
        // not count as removed.
        const bool existed = exists(c.path);
        const auto operation = remove(c.path);

        EXPECT_EQ(existed && !exists(c.path), c.removed);
        EXPECT_EQ(operation->wasTransferOk(), c.confirmed);
        EXPECT_EQ(confirmed(), c.confirmed ? QStringList {c.path} : QStringList());
        EXPECT_EQ(deletedActivities(), c.removed ? QStringList {c.path} : QStringList());
        EXPECT_EQ(links->service->recorded().contains(monitorNotice(c.path)), c.notice);
        for (const QString& survivor : c.survivors)
            EXPECT_TRUE(exists(survivor)) << survivor.toStdString();
    }
    EXPECT_FALSE(exists(root() + "/._plain")); // the side file went with its file
    EXPECT_TRUE(exists(root() + "/link"));
}

// The folder can be unavailable in two ways, no service proxy at all or a service that knows no
// folder for the subscription. Both must leave the file and send no confirmation, so the order is
// not taken for done.
TEST_F(DeleteOperationTest, WithoutTheServiceOrItsFolderNothingIsRemovedOrConfirmed)
{
    const QString path = root() + "/file";
    writeFile(path);
    EXPECT_FALSE(remove(path, QVariant(), 4, false)->wasTransferOk());
    links->service->folder.reset();
    EXPECT_FALSE(remove(path)->wasTransferOk());
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(confirmed(), QStringList());
    EXPECT_EQ(deletedActivities(), QStringList());
}

// The subscription's folder is opened from "/" down without a link, with its owner's
// search right, as an upload opens it.
TEST_F(DeleteOperationTest, TheFolderIsReachedFromTheTopWithoutALinkAndWithItsOwnersSearchRight)
{
    constexpr uid_t kOwner = 4242;
    ASSERT_TRUE(QDir().mkpath(base.filePath("open/Sub")));
    ASSERT_TRUE(QDir().mkpath(base.filePath("vault/Sub")));
    // QTemporaryDir makes its folder accessible to its creator only, which would stop the owner
    // 4242 before "open" is even reached.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base.filePath("open")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base.filePath("vault")).constData(), 0700), 0);
    // The alias leads to a folder the owner may enter, so its cases fail because of the link and
    // not for lack of rights.
    ASSERT_EQ(::symlink("open", QFile::encodeName(base.filePath("alias")).constData()), 0);

    const struct {
        const char* folder;
        QVariant owner;
        bool removed;
    } cases[] = {
        {"open/Sub", kOwner, true},
        {"vault/Sub", kOwner, false},    // its owner may not pass "vault"
        {"vault/Sub", QVariant(), true}, // no owner known: the folder's own, root here
        {"alias/Sub", kOwner, false},
        {"alias/Sub", QVariant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folderPath = base.filePath(QString::fromUtf8(c.folder));
        writeFile(folderPath + "/file");
        links->service->folder->setPath(folderPath);
        // An order without a known owner is expressed by kNoOwner, not by leaving the field as the
        // case before set it.
        links->service->folder->setOwnerId(c.owner.isValid() ? c.owner : QVariant(KRMonitoredFolder::kNoOwner));
        links->service->folder->setGroupId(c.owner.isValid() ? c.owner : QVariant(KRMonitoredFolder::kNoOwner));

        const auto operation = remove(folderPath + "/file");

        EXPECT_EQ(exists(folderPath + "/file"), !c.removed);
        EXPECT_EQ(operation->wasTransferOk(), c.removed);
        EXPECT_EQ(confirmed(), c.removed ? QStringList {folderPath + "/file"} : QStringList());
        // The result is not compared here; the call empties the shared activity list for the next
        // case.
        deletedActivities();
    }
}
