/*
 * Runs download orders from the record to the finished file and checks the disk, the activity
 * list, the alerts and what the monitor was told. order() builds a record with its own URL,
 * serve() puts contents there and announces their size, and run() makes the operation, links it to
 * the fake service and carries it out on the calling thread. Contents come from a loopback server,
 * metadata links from an appliance simulator. The activity, alert and revert managers and the
 * free-space provider are shared by the process, so they are reset between cases or tests. Files
 * are given to other user ids, which takes root's rights.
 */
#include "service/transfer/KRDownloadOperation.h"

#include "core/records/FilePutInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/util/KRConstants.h"
#include "platform/Clock.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/protocol/ClientServlet.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRTransferLinks.h"
#include "service/transfer/KRTransferServiceLink.h"
#include "service/transfer/tests/LoopbackHttpServer.h"
#include "service/transfer/tests/TransferThreadTestSupport.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <dirent.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <functional>

namespace {

using Info = KRFileTransferInformation;

constexpr uid_t kUser = 41234;
constexpr gid_t kGroup = 41235;
// The same moment as the 1300000000 that appears in the expected monitor text.
const QDateTime kVersionDate = QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC);
// Given both to the simulator and to the servlet that talks to it; the two must agree.
const QByteArray kKey = "download key";

// The service manager as a download sees it: records what it is told, answers as set.
class FakeServiceLink : public KRTransferServiceLink {
public:
    void forceSetCompletedFiles(const QVariantList&) override {}
    void resetFileBackupState(const QString&, const QString&) override {}
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& date,
                    const QVariant& permissions, const QVariant& macAttributes, const QVariant& isDeleted) override
    {
        // One line per call with the mode in octal and the Mac attributes in hexadecimal, for
        // example "/path SUB1 1300000000 644 1000000 0", where the last 0 means not deleted.
        updates << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(filePath, subscriptionId)
                       .arg(date.toSecsSinceEpoch())
                       .arg(permissions.toInt(), 0, 8)
                       .arg(macAttributes.toInt(), 0, 16)
                       .arg(isDeleted.toBool());
    }
    bool needsReport(const QString&, const QString& filePath, qint32 shareType) override
    {
        // Noted before answering, so a test can tell "asked and told no" from "never asked". The
        // answer is the same for each file.
        asked << QStringLiteral("%1 %2").arg(QFileInfo(filePath).fileName()).arg(shareType);
        return pendingChanges;
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString&) override
    {
        // The hook runs on the thread that carries out the download. With a transfer thread that
        // is not the test's thread, so the hook must lock what it shares.
        if (whileFetched)
            whileFetched();
        return folder;
    }

    bool pendingChanges = false;
    // Empty unless a test sets it, so by default the service knows no folder for the subscription.
    std::optional<KRMonitoredFolder> folder;
    std::function<void()> whileFetched; // asked once the contents are in the work folder
    QStringList updates;
    QStringList asked;
};

// The text "(missing)" tells a file that can't be opened from one that is empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Missing folders are made too. Files and folders belong to the user running the tests, not to
// kUser, which matters wherever the owner's rights decide.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Every name in a folder, hidden ones and side files included, sorted.
QStringList entriesOf(const QString& folder)
{
    QStringList names;
    // A folder that can't be opened gives "(no folder)", so a comparison with an empty list does
    // not pass by mistake.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {QStringLiteral("(no folder)")};
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    names.sort();
    return names;
}

// The name goes into the archive as given, so a test can also write absolute names or names with
// dot-dot.
struct ZipMember {
    QByteArray name;
    QByteArray content;
    mode_t type = AE_IFREG;
    QByteArray linkTarget;
    mode_t perm = 0; // 0755 for a folder, 0644 otherwise
};

// Builds the archive in memory, in the order of the list, which lets a test place a link before a
// member that passes through it. The buffer holds 1 MiB, so the finished archive must fit into
// that.
QByteArray zipOf(const QList<ZipMember>& members)
{
    QByteArray zip(1 << 20, '\0');
    size_t used = 0;
    // Names marked as UTF-8 in the archive, as a Mac writes them.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // libarchive converts names from the current locale's character set, so the thread needs a
    // UTF-8 one while it writes. uselocale() changes the calling thread only, and the former
    // locale is put back at the end.
    const locale_t previous = ::uselocale(utf8);
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    archive_write_set_options(out, "hdrcharset=UTF-8");
    archive_write_open_memory(out, zip.data(), size_t(zip.size()), &used);
    for (const ZipMember& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.constData());
        archive_entry_set_filetype(entry, member.type);
        // A mode given by the member wins; a zero becomes 0755 for a folder and 0644 for anything
        // else.
        archive_entry_set_perm(entry, member.perm ? member.perm : member.type == AE_IFDIR ? 0755 : 0644);
        if (member.type == AE_IFLNK)
            archive_entry_set_symlink(entry, member.linkTarget.constData());
        // Only regular files have data. The size belongs to the header and has to be known before
        // archive_write_header().
        archive_entry_set_size(entry, member.type == AE_IFREG ? member.content.size() : 0);
        archive_write_header(out, entry);
        if (member.type == AE_IFREG)
            archive_write_data(out, member.content.constData(), size_t(member.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive, so "used" has its final value only after this call,
    // and the buffer is cut to it below.
    archive_write_close(out);
    archive_write_free(out);
    ::uselocale(previous);
    ::freelocale(utf8);
    zip.resize(qsizetype(used));
    return zip;
}

// Finder info is 32 bytes, here 8 for type and creator and 24 more. The fork's bytes run 3, 10, 17
// and so on modulo 256, so a missing or shifted piece shows up in a comparison.
MacMetadata sampleMetadata(qsizetype forkSize)
{
    MacMetadata metadata;
    metadata.finderInfo = QByteArray("TEXTttxt") + QByteArray(24, '\0');
    metadata.finderInfo[8] = 0x01; // a Finder flag
    for (qsizetype i = 0; i < forkSize; ++i)
        metadata.resourceFork.append(char(i * 7 + 3));
    return metadata;
}

} // namespace

// Each test gets its own folder tree, HTTP server and fake service; only the managers behind
// getInstance() carry over from one test to the next.
class DownloadOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_http.isListening());
        // The random part keeps the trees of different tests and runs apart, so leftovers of one
        // can't affect the listing checked by another.
        m_base = QDir::homePath() + QStringLiteral("/download-") + QUuid::createUuid().toString(QUuid::Id128);
        m_mount = m_base + QStringLiteral("/volume");
        ASSERT_TRUE(QDir().mkpath(m_mount + QStringLiteral("/Backup")));
        // The folder is its owner's, as the service makes it.
        ASSERT_EQ(::chown(QFile::encodeName(m_mount + QStringLiteral("/Backup")).constData(), kUser, kGroup), 0);
        KRActivityManager::getInstance()->load(m_base + QStringLiteral("/Activities.data"), true);
        // The manager outlives the test, so activities of an earlier one would otherwise appear in
        // the lists compared here.
        KRActivityManager::getInstance()->removeAllActivities();
        KRAlertManager::getInstance()->load(m_base + QStringLiteral("/Alerts.data"), true);
        m_link = std::make_shared<FakeServiceLink>();
    }
    void TearDown() override
    {
        // The provider is static and some tests install one that refers to their local variables,
        // so it must be gone before the next test.
        KRDownloadOperation::setFreeSpaceProvider(nullptr);
        QDir(m_base).removeRecursively();
    }

    // An empty argument gives the Backup folder with a trailing slash, which giveFoldersToOwner()
    // relies on.
    QString target(const QString& relative) const { return m_mount + QStringLiteral("/Backup/") + relative; }
    // The folders below Backup that lead to the path become the owner's, as the user's own are.
    void giveFoldersToOwner(const QString& path) const
    {
        // Climbs from the file's folder and stops above the first level below Backup: for
        // "Backup/a/f4" it changes "Backup/a", then "Backup" lacks the trailing slash and ends the
        // loop.
        for (QString folder = QFileInfo(path).path(); folder.startsWith(target(QString())); folder = QFileInfo(folder).path())
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kGroup), 0);
    }

    // A put order for a file below the volume, served from the loopback server.
    Info order(const QString& path, qint32 subscriptionType, qint32 attributes = 0, bool isArchive = false)
    {
        // The version sits inside the put order, which sits inside the transfer record. The
        // attributes hold the Mac flags and the file mode in one number; 0 stands for a version
        // without either.
        VersionInfo version;
        version.setPosixPermissions(attributes);
        version.setTransaction(QStringLiteral("T9"));
        version.setIsMacArchive(isArchive);
        FilePutInfo put;
        put.setSubscriptionId(QStringLiteral("SUB1"));
        put.setRelpath(QStringLiteral("docs/file"));
        // Each order gets a fresh path on the server, so requestsFor() counts the requests of this
        // order alone.
        put.setLiaisonUrl(QString::fromLatin1(m_http.url("/once/" + QUuid::createUuid().toByteArray(QUuid::Id128))));
        put.setVersionInfo(version);
        Info info;
        info.setTransferOperation(Info::Download);
        info.setFilePutInfo(put);
        info.setFilePath(path);
        // In these tests 1 is a download-only order, 0 and 2 are synchronised ones and -1 is a
        // save-as.
        info.setSubscriptionType(subscriptionType);
        info.setShareType(0);
        info.setMountName(m_mount);
        info.setOwnerId(kUser);
        info.setGroupId(kGroup);
        info.setAddedDate(kVersionDate);
        info.setShareId(QStringLiteral("SH1"));
        return info;
    }
    // A save-as order a user asked for: no subscription, no volume.
    Info saveAsOrder(const QString& path)
    {
        Info info = order(path, -1);
        // The put order is taken out, changed and set again, since the record is changed through
        // its setter. announceKilobytes() does the same one level deeper.
        FilePutInfo put = *info.filePutInfo();
        put.setRelpath(FilePutInfo::kSaveAsMarker);
        info.setFilePutInfo(put);
        info.setMountName(QString());
        return info;
    }
    // Serves the contents at the order's URL, which announces their size.
    void serve(Info& info, const QByteArray& content)
    {
        // The size has to be announced along with the contents, because contents longer than
        // announced make the restore fail.
        announceSize(info, content.size());
        m_http.setContent(QUrl(info.filePutInfo()->liaisonUrl()).path().toLatin1(), content);
    }
    // The order announces the size as the appliance counts it: kilobytes, rounded up.
    static void announceSize(Info& info, qint64 bytes) { announceKilobytes(info, (bytes + 1023) / 1024); }
    static void announceKilobytes(Info& info, qint64 kilobytes)
    {
        // For example 200003 bytes are announced as 196 KB, 13 bytes as 1 KB and empty contents as
        // 0 KB.
        FilePutInfo put = *info.filePutInfo();
        VersionInfo version = *put.versionInfo();
        version.setSize(kilobytes);
        put.setVersionInfo(version);
        info.setFilePutInfo(put);
    }
    // Returns after action() has ended, so the caller can check files and activities at once. A
    // servlet is needed only by versions whose metadata must be asked for; other tests leave it
    // null.
    std::shared_ptr<KRDownloadOperation> run(const Info& info, std::shared_ptr<ClientServlet> servlet = nullptr)
    {
        // Goes through the default factory, so its choice of operation is tested as well. The cast
        // is unchecked and relies on the factory making a KRDownloadOperation.
        auto operation = std::static_pointer_cast<KRDownloadOperation>(KRDefaultFileTransferOperationFactory().makeDownloadOperation(info));
        operation->setServiceProxy(m_link);
        operation->setClientServlet(servlet);
        operation->action();
        return operation;
    }
    // Turns each activity into its class, a space and its arguments joined by commas, so tests can
    // compare class and path in one step.
    QStringList activities() const
    {
        QStringList list;
        for (const KRActivityInfo& activity : KRActivityManager::getInstance()->getAllActivities()) {
            QStringList arguments;
            for (const QVariant& argument : activity.getArguments().toList())
                arguments << argument.toString();
            list << activity.getClassId() + QLatin1Char(' ') + arguments.join(QLatin1Char(','));
        }
        return list;
    }
    // Counts by path alone, so a null download of the same URL is counted like the real fetch.
    int requestsFor(const Info& info) const
    {
        const QByteArray path = QUrl(info.filePutInfo()->liaisonUrl()).path().toLatin1();
        int count = 0;
        for (const auto& request : m_http.requests())
            count += request.path == path;
        return count;
    }

    LoopbackHttpServer m_http;
    QString m_base;
    QString m_mount;
    std::shared_ptr<FakeServiceLink> m_link;
};

TEST_F(DownloadOperationTest, PlainFileGoesInPlaceWithTheOrdersOwnerModeAndDateAndLeavesNothingBehind)
{
    const QString path = target(QStringLiteral("new/deeper/plain.txt"));
    Info info = order(path, 1);
    // The different ending shows that the last bytes arrived too, not just the right number of
    // equal ones.
    const QByteArray content = QByteArray(200000, 'p') + "end";
    serve(info, content);

    auto operation = run(info);

    EXPECT_TRUE(operation->wasTransferOk());
    EXPECT_EQ(readAll(path), content);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The order names no mode and there is no earlier file to take one from, so the new file gets
    // 0750, as do the folders made on the way.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(qint64(st.st_mtim.tv_sec), kVersionDate.toSecsSinceEpoch());
    // The missing folders were made for the order's owner.
    ASSERT_EQ(::stat(QFile::encodeName(target(QStringLiteral("new"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_uid, kUser);
    // The full listing, hidden names included, proves that the work folder is gone.
    EXPECT_EQ(entriesOf(target(QStringLiteral("new/deeper"))), QStringList{QStringLiteral("plain.txt")});
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestore ") + path});
    EXPECT_TRUE(m_link->updates.isEmpty()) << "a download-only restore does not tell the monitor";
}

// Three servers take part: the simulator answers the metadata request with a URL, a second server
// delivers the AppleDouble stream there, and the fixture's own server delivers the contents.
TEST_F(DownloadOperationTest, MacFileGetsItsMetadataModeMaskedAndLockByteExact)
{
    ApplianceSimulator simulator;
    LoopbackHttpServer metadataServer;
    const QByteArray metadataPath = "/metadata/once";
    KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(
            QVariantMap{{"liaisonUrl", QString::fromLatin1(metadataServer.url(metadataPath))}}, kKey));
    auto servlet = std::make_shared<ClientServlet>();
    servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
    servlet->setUserName(QStringLiteral("C1"));
    servlet->setKey(kKey);

    // Forks too big for attributes: the metadata travels in a side file. The stream of the
    // second is longer than what is fetched into memory, and goes through a temporary file.
    for (const qsizetype forkSize : {qsizetype(70000), KRDownloadOperation::kMetadataInMemory + 70000}) {
        SCOPED_TRACE(forkSize);
        m_link->updates.clear();
        const MacMetadata metadata = sampleMetadata(forkSize);
        metadataServer.setContent(metadataPath, FileCatalog::encodeAppleDouble(metadata));
        const QString path = target(QStringLiteral("Letter"));
        writeFile(path, "old contents");
        // Metadata of the old version. If it were left in place, the new file would come back with
        // the wrong Finder info and fork.
        writeFile(target(QStringLiteral("._Letter")), "stale side file");
        // Two Mac flags joined with a regular file's mode 04644. The set-user-ID bit must not
        // survive: the file on disk and the monitor both get 644.
        const qint32 attributes = qint32(kMagicIsMacFile | kMagicIsFileLocked | 0104644u); // set-user-ID bit too
        Info info = order(path, 2, attributes);
        info.setShareType(2);
        serve(info, "new data fork");

        auto operation = run(info, servlet);

        EXPECT_TRUE(operation->wasTransferOk());
        EXPECT_EQ(readAll(path), QByteArray("new data fork"));
        const auto restored = FileCatalog::readMetadata(QFile::encodeName(path));
        ASSERT_TRUE(restored.has_value());
        EXPECT_EQ(restored->finderInfo, metadata.finderInfo);
        EXPECT_EQ(restored->resourceFork, metadata.resourceFork);
        // The lock comes from the flag in the order; the sample metadata does not set it.
        EXPECT_EQ(restored->fileInfo & MacMetadata::kLockedBit, MacMetadata::kLockedBit);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Compared with 07777 and not 0777, so a set-user-ID bit that slipped through would fail
        // the check.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_uid, kUser);
        const auto catalog = FileCatalog::catalogInfo(QFile::encodeName(path));
        ASSERT_TRUE(catalog.has_value());
        EXPECT_EQ(catalog->modificationDate.toDateTime(), kVersionDate);
        // The side file is expected next to the file here, because a fork of this size can't be
        // kept in attributes.
        EXPECT_EQ(entriesOf(target(QString())), (QStringList{"._Letter", "Letter"}));
        // A synchronised order tells the monitor once about the finished file, so that its own
        // restore need not look like a user's change.
        EXPECT_EQ(m_link->updates, QStringList{path + QStringLiteral(" SUB1 1300000000 644 1000000 0")});

        const QList<QJsonObject> requests = simulator.requests();
        ASSERT_FALSE(requests.isEmpty());
        // Only the last request matters, since the second round adds to the requests of the first
        // on the same simulator.
        EXPECT_EQ(requests.last().value("method").toString(), QStringLiteral("client.requestGetMetadataStream"));
        const QVariantMap request = ApplianceSimulator::untagged(requests.last().value("params")).toList().value(0).toMap();
        EXPECT_EQ(request.value("metadataType").toInt(), 3);
        EXPECT_EQ(request.value("transaction").toString(), QStringLiteral("T9"));
        EXPECT_EQ(request.value("shareID").toString(), QStringLiteral("SH1"));
        EXPECT_EQ(request.value("relpath").toString(), QStringLiteral("docs/file"));
    }
}

// The appliance answers each metadata request with a fault. Two attempts ask for a retry, the
// third gives up and is the only one that records a failure.
TEST_F(DownloadOperationTest, MetadataRefusedIsRetriedTwiceThenFailsAndTheOldFileStays)
{
    ApplianceSimulator simulator;
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    script["default"] = QJsonObject{{"fault", QJsonArray{5, QStringLiteral("no such version")}}};
    KAVRO_START_SIMULATOR(simulator, script);
    auto servlet = std::make_shared<ClientServlet>();
    servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
    servlet->setUserName(QStringLiteral("C1"));
    servlet->setKey(kKey);
    const QString path = target(QStringLiteral("kept"));
    writeFile(path, "precious");
    Info info = order(path, 0, qint32(kMagicIsMacFile | 0100644u));
    serve(info, "other");

    // The attempts are counted in the operation, so one object is used for all three; run() would
    // make a new one each time and never reach the limit.
    auto operation = std::static_pointer_cast<KRDownloadOperation>(KRDownloadOperation::downloadOperationForRecord(info));
    operation->setServiceProxy(m_link);
    operation->setClientServlet(servlet);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        operation->action();
        EXPECT_FALSE(operation->wasTransferOk());
        EXPECT_EQ(operation->needsRetry(), attempt < 3) << attempt;
        // A failure that will be retried is not shown to the user yet, so the list stays empty for
        // attempts 1 and 2.
        EXPECT_EQ(activities().size(), attempt < 3 ? 0 : 1) << attempt;
    }
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
    EXPECT_EQ(readAll(path), QByteArray("precious"));
    // Metadata is asked for before the contents, so its refusal leaves the one-time URL unused.
    EXPECT_EQ(requestsFor(info), 0);
    EXPECT_EQ(entriesOf(target(QString())), QStringList{"kept"});
}

TEST_F(DownloadOperationTest, FailedFetchKeepsTheOldFileAndNeverLogsTheOneTimeUrl)
{
    struct Case {
        const char* name;
        qint32 subscriptionType;
        int requests; // the failed GET, plus a null download for download-only orders
    };
    for (const Case& c : {Case{"synchronised", 0, 1}, Case{"download only", 1, 2}}) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        const QString path = target(QStringLiteral("old-%1").arg(c.subscriptionType));
        writeFile(path, "the old one");
        // Without serve() the loopback server has nothing at this order's path and answers 404.
        const Info info = order(path, c.subscriptionType); // nothing served: 404
        LogRecorder log;

        auto operation = run(info);

        EXPECT_FALSE(operation->wasTransferOk());
        EXPECT_EQ(operation->didNullTransfer(), c.subscriptionType == 1);
        EXPECT_EQ(readAll(path), QByteArray("the old one"));
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
        // The synchronised order makes one request. The download-only order makes a second one,
        // the null download that answers for the failed restore.
        EXPECT_EQ(requestsFor(info), c.requests);
        EXPECT_EQ(entriesOf(target(QString())).filter(QStringLiteral(".kavro")), QStringList());
        // The path holds the random part of the URL, so finding it in a log line would mean the
        // one-time link was written to the log.
        const QString secret = QUrl(info.filePutInfo()->liaisonUrl()).path();
        EXPECT_EQ(log.lines().filter(secret), QStringList());
        // Shows that the failure was logged at all; otherwise the check above would pass on an
        // empty log.
        EXPECT_FALSE(log.lines().filter(QStringLiteral("Exception caught")).isEmpty());
    }
}

// A failed write looks the same for a full disk and for other causes, so the free space decides
// what the user is told: 102399 bytes give the disk-full activity, 102400 the plain failure.
TEST_F(DownloadOperationTest, WriteErrorIsReportedAsDiskFullOnlyBelowTheFreeSpaceFloor)
{
    struct Case {
        quint64 freeBytes;
        const char* activity;
    };
    const QString path = target(QStringLiteral("big"));
    // Crossing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets write() return an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : {Case{102399, "Activity.FileRestoreFailedBecauseInsuficientDiskSpace"},
                          Case{102400, "Activity.FileRestoreFailed"}}) {
        SCOPED_TRACE(c.freeBytes);
        KRActivityManager::getInstance()->removeAllActivities();
        // Replaces the real measurement. The function refers to the case of this round, so each
        // round installs its own and TearDown() removes the last.
        KRDownloadOperation::setFreeSpaceProvider([&](const QString&) { return std::optional<quint64>(c.freeBytes); });
        Info info = order(path, 0);
        // Well above the 65536 bytes allowed below, so the write fails in the middle of the
        // contents.
        serve(info, QByteArray(300000, 'x'));
        // Writes beyond 64 KiB fail as they would on a full disk.
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered, since a process may raise it again up to the hard one.
        // The limit holds for the whole process, so it is put back straight after the download.
        small.rlim_cur = 65536;
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto operation = run(info);
        ::setrlimit(RLIMIT_FSIZE, &old);

        // 23 is libcurl's code for a failed write of received data.
        EXPECT_EQ(operation->CURLcode(), 23);
        EXPECT_EQ(activities(), QStringList{QLatin1String(c.activity) + QLatin1Char(' ') + path});
        EXPECT_FALSE(QFile::exists(path));
        // Even the partly written contents must be gone, together with the work folder.
        EXPECT_EQ(entriesOf(target(QString())), QStringList());
    }
}

TEST_F(DownloadOperationTest, FreeSpaceFloorIsExactly102400Bytes)
{
    struct Case {
        std::optional<quint64> free;
        bool insufficient;
    };
    // The floor itself is enough, and free space that can't be found out does not count as
    // insufficient. The last value is 2 to the power of 32: cut to 32 bits it would read as 0 and
    // wrongly look full.
    for (const Case& c : {Case{102399, true}, Case{102400, false}, Case{0, true}, Case{std::nullopt, false},
                          Case{0x100000000ull, false}}) {
        KRDownloadOperation::setFreeSpaceProvider([&](const QString&) { return c.free; });
        EXPECT_EQ(KRDownloadOperation::insufficientDiskSpaceForPath(m_mount), c.insufficient)
            << (c.free ? qint64(*c.free) : -1);
    }
}

// The monitor is asked about local changes for share type 0, and for type 1 when the edit bit is
// set (0x5 but not 0x1). It is not asked inside a package, in a dot folder, in an excluded folder
// or after a confirmed revert. Only a yes to that question or an exclusion keeps the local file.
TEST_F(DownloadOperationTest, ConflictRulesDecideWhetherTheLocalFileIsReplaced)
{
    struct Case {
        const char* name;
        const char* relative;
        qint32 subscriptionType;
        qint32 shareType;
        qint32 permissions;
        bool pendingChanges;
        bool excluded;
        bool replaced;
        // Empty where the rules settle the matter without the monitor, even though pendingChanges
        // is true in those cases.
        QStringList asked; // what the monitor was asked
        // Null where the order ends without any activity, as for an excluded folder.
        const char* activity;
        bool monitorTold;
        // The file of the share whose revert the user confirmed over its changes.
        const char* confirmedRevert = nullptr;
    };
    const std::vector<Case> cases = {
        {"backup, no local change", "a/f1", 0, 0, 0, false, false, true, {"f1 0"}, "Activity.FileRestore", true},
        {"backup, local change", "a/f2", 0, 0, 0, true, false, false, {"f2 0"},
         "Activity.FileRestoreFailedBecauseOfPendingChanges", false},
        {"backup, excluded folder", "skip/deep/f3", 0, 0, 0, true, true, false, {}, nullptr, false},
        {"local share with edit rights, change", "a/f4", 2, 1, 0x5, true, false, false, {"f4 1"},
         "Activity.FileRestoreFailedBecauseOfPendingChanges", false},
        {"local share without edit rights", "a/f5", 2, 1, 0x1, true, false, true, {}, "Activity.FileRestore", true},
        {"other share type", "a/f6", 0, 3, 0, true, false, true, {}, "Activity.FileRestore", true},
        {"inside a package", "Tool.app/Contents/f7", 0, 0, 0, true, false, true, {}, "Activity.FileRestore", true},
        {"dot folder", ".hidden/f8", 0, 0, 0, true, false, true, {}, "Activity.FileRestore", false},
        // The revert the user confirmed replaces the change; one of another file does not.
        {"backup, local change, revert confirmed", "a/f9", 0, 0, 0, true, false, true, {}, "Activity.FileRestore", true,
         "docs/file"},
        {"local share, change, revert confirmed", "a/f10", 2, 1, 0x5, true, false, true, {}, "Activity.FileRestore", true,
         "docs/file"},
        {"backup, local change, another file's revert confirmed", "a/f11", 0, 0, 0, true, false, false, {"f11 0"},
         "Activity.FileRestoreFailedBecauseOfPendingChanges", false, "docs/other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        KRAlertManager::getInstance()->removeAllAlerts();
        // A new link per case, so the lists of questions and updates hold nothing from the case
        // before.
        m_link = std::make_shared<FakeServiceLink>();
        m_link->pendingChanges = c.pendingChanges;
        KRMonitoredFolder folder;
        folder.setPath(m_mount + QStringLiteral("/Backup"));
        if (c.excluded)
            folder.setExcludedFolders(QVariantList{QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, "SKIP"}}});
        m_link->folder = folder;
        const QString path = target(QLatin1String(c.relative));
        writeFile(path, "local");
        // writeFile() makes the folders as root; unless they belong to the order's owner, the
        // restore would be refused for lack of rights and not by the rule under test.
        giveFoldersToOwner(path);
        Info info = order(path, c.subscriptionType);
        info.setShareType(c.shareType);
        info.setSharePermissions(c.permissions);
        serve(info, "remote");
        // Reverts are kept for the whole process, so one left over from another case could let a
        // file be replaced that should stay.
        KRConfirmedReverts::getInstance()->clear();
        if (c.confirmedRevert)
            KRConfirmedReverts::getInstance()->addRevert(QStringLiteral("SH1"), QLatin1String(c.confirmedRevert));

        auto operation = run(info);

        // Keeping the local file is a proper answer to the order, so it counts as success in each
        // case, replaced or not.
        EXPECT_TRUE(operation->wasTransferOk());
        EXPECT_EQ(readAll(path), QByteArray(c.replaced ? "remote" : "local"));
        // A confirmation serves one order only.
        EXPECT_FALSE(KRConfirmedReverts::getInstance()->takeRevert(QStringLiteral("SH1"), QStringLiteral("docs/file")));
        EXPECT_EQ(m_link->asked, c.asked);
        EXPECT_EQ(activities(), c.activity ? QStringList{QLatin1String(c.activity) + QLatin1Char(' ') + path} : QStringList());
        // One update where the monitor has to learn of the new file, none when nothing was
        // replaced or the file lies in a dot folder.
        EXPECT_EQ(m_link->updates.size(), c.monitorTold ? 1 : 0);
        const QList<AlertInfo> alerts = KRAlertManager::getInstance()->getAllAlerts();
        const bool pending = c.activity && QByteArray(c.activity).contains("PendingChanges");
        // ASSERT and not EXPECT, because the lines below read the first alert.
        ASSERT_EQ(alerts.size(), pending ? 1 : 0);
        if (pending) {
            EXPECT_EQ(alerts[0].getClassId(), QStringLiteral("FileMover.FileOpError.PendingChanges"));
            // The alert is identified by its subscription, while the file's path is its first
            // argument.
            EXPECT_EQ(alerts[0].getId(), QStringLiteral("SUB1"));
            EXPECT_EQ(alerts[0].getArguments().toList().value(0).toString(), path);
        }
        EXPECT_EQ(entriesOf(QFileInfo(path).path()).filter(QStringLiteral(".kavro")), QStringList());
    }
}

// A version without Mac attributes says nothing of mode or owner, so the new file takes both from
// the old one, with the lock. Without an old file it would get 0750 and the order's owner.
TEST_F(DownloadOperationTest, NonMacVersionTakesOwnerModeAndLockOfTheFileItReplaces)
{
    const QString path = target(QStringLiteral("locked"));
    writeFile(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0604);
    ::chown(QFile::encodeName(path).constData(), 5001, 5002);
    // No Finder info and no fork, just the lock bit, so the test sees the lock carried over by
    // itself.
    MacMetadata lockedOnly;
    lockedOnly.fileInfo = MacMetadata::kLockedBit;
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(path), lockedOnly));
    Info info = order(path, 0);
    serve(info, "new");

    auto operation = run(info);

    EXPECT_EQ(readAll(path), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // An unusual mode, different from the default 0750 and from 0644, so it can only come from the
    // replaced file.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, 5001u);
    EXPECT_EQ(st.st_gid, 5002u);
    const auto metadata = FileCatalog::readMetadata(QFile::encodeName(path));
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->fileInfo & MacMetadata::kLockedBit, MacMetadata::kLockedBit);
}

// A plain file does not replace a folder, since the contents of the folder would be lost. An
// expanded archive does replace one, as a later test shows.
TEST_F(DownloadOperationTest, AFolderStandingWhereTheFileGoesIsKept)
{
    const QString path = target(QStringLiteral("now-a-folder"));
    writeFile(path + QStringLiteral("/inside"), "keep me");
    Info info = order(path, 1);
    serve(info, "a file");

    auto operation = run(info);

    EXPECT_FALSE(operation->wasTransferOk());
    EXPECT_EQ(readAll(path + QStringLiteral("/inside")), QByteArray("keep me"));
    EXPECT_EQ(entriesOf(target(QString())), QStringList{"now-a-folder"});
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
}

// The work folder has a fixed name, so something may already stand there. It is cleared only when
// it is a real folder belonging to the service's own user; a link or another user's folder makes
// the restore fail.
TEST_F(DownloadOperationTest, OnlyAnOwnLeftoverTemporaryFolderIsClearedAway)
{
    const QString outside = m_base + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // Has the name of the file the download writes in its work folder, so following the planted
    // link would overwrite it.
    writeFile(outside + QStringLiteral("/.kavro_df"), "not ours");
    const QByteArray work = QFile::encodeName(target(QStringLiteral(".kavro_unzip_folder")));
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"leftover of an earlier run", [&] { writeFile(QFile::decodeName(work) + QStringLiteral("/.kavro_df"), "stale"); }, true},
        {"link planted in its place", [&] { ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), work.constData()), 0); }, false},
        {"someone else's folder", [&] {
             // Name and kind are right and everyone may be allowed in; only the owner gives it
             // away.
             ASSERT_EQ(::mkdir(work.constData(), 0777), 0);
             ASSERT_EQ(::chown(work.constData(), kUser, kGroup), 0);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        c.plant();
        const QString path = target(QStringLiteral("f"));
        Info info = order(path, 1);
        serve(info, "fresh");

        auto operation = run(info);

        EXPECT_EQ(operation->wasTransferOk(), c.restored);
        EXPECT_EQ(QFile::exists(path), c.restored);
        EXPECT_EQ(readAll(outside + QStringLiteral("/.kavro_df")), QByteArray("not ours"));
        // On success the work folder is gone, on refusal what was planted is left untouched. The
        // second test also finds a link whose target has vanished.
        EXPECT_EQ(QFileInfo::exists(QFile::decodeName(work)) || QFileInfo(QFile::decodeName(work)).isSymLink(), !c.restored);
        ::unlink(work.constData());
        ::rmdir(work.constData());
        ::unlink(QFile::encodeName(path).constData());
    }
}

// A kill leaves the work folder noted: the next start of the service removes it.
TEST_F(DownloadOperationTest, TheWorkFolderIsNotedWhileItExists)
{
    const QString path = target(QStringLiteral("deeper/f"));
    Info info = order(path, 0);
    serve(info, "noted");
    const QString notes = Paths::location(Paths::DaemonTemporaryFolder);
    QStringList notedWhileFetched;
    // Runs in the middle of the download, when both the work folder and its note must exist.
    m_link->whileFetched = [&] {
        for (const QString& name : QDir(notes).entryList(QDir::Files)) {
            QFile note(notes + QLatin1Char('/') + name);
            if (note.open(QIODevice::ReadOnly))
                notedWhileFetched << QFile::decodeName(note.readAll());
        }
        EXPECT_TRUE(QFileInfo(target(QStringLiteral("deeper/.kavro_unzip_folder"))).isDir());
    };

    auto operation = run(info);

    EXPECT_TRUE(operation->wasTransferOk());
    // The note holds the path of the folder that contains the work folder, not the path of the
    // work folder itself.
    EXPECT_EQ(notedWhileFetched, QStringList{target(QStringLiteral("deeper"))});
    // The note goes with the work folder, so a finished download leaves nothing for the next start
    // to remove.
    EXPECT_EQ(QDir(notes).entryList(QDir::Files), QStringList());
    EXPECT_EQ(entriesOf(target(QStringLiteral("deeper"))), QStringList{"f"});
}

TEST_F(DownloadOperationTest, PathsThatLeaveTheVolumeOrPassThroughLinksAreRefused)
{
    const QString outside = m_base + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(target(QStringLiteral("link"))).constData()), 0);
    struct Case {
        const char* name;
        QString path;
    };
    // "dot" would end up in the right folder, yet it is refused like the others: a path must name
    // its folders plainly, without "." or "..".
    const std::vector<Case> cases = {
        {"through a link", target(QStringLiteral("link/f"))},
        {"dot-dot", target(QStringLiteral("../../outside/f"))},
        {"dot", target(QStringLiteral("./f"))},
        {"not on the volume", outside + QStringLiteral("/f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        Info info = order(c.path, 0);
        serve(info, "intruder");

        auto operation = run(info);

        EXPECT_FALSE(operation->wasTransferOk());
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + c.path});
        EXPECT_EQ(entriesOf(outside), QStringList());
        // The path is judged before anything is fetched, so the URL is not used up.
        EXPECT_EQ(requestsFor(info), 0);
    }
}

// The archive replaces the old package as a whole and is not merged into it. Metadata stored below
// __MACOSX is applied to the member of the same path and leaves no entry of its own.
TEST_F(DownloadOperationTest, MacArchiveIsExpandedWithItsMetadata)
{
    const MacMetadata metadata = sampleMetadata(100);
    const QByteArray zip = zipOf({
        {"Tool.app/", {}, AE_IFDIR, {}},
        {"Tool.app/Contents/", {}, AE_IFDIR, {}, 0775},
        {"Tool.app/Contents/Info.plist", "<plist/>", AE_IFREG, {}, 0664},
        {"Tool.app/Contents/R\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 1.txt", "accented", AE_IFREG, {}},
        {"Tool.app/Current", {}, AE_IFLNK, "Contents"},
        {"__MACOSX/Tool.app/Contents/._Info.plist", FileCatalog::encodeAppleDouble(metadata), AE_IFREG, {}},
    });
    const QString path = target(QStringLiteral("Tool.app"));
    // Exists only in the old version, so it shows whether the old folder was really replaced.
    writeFile(path + QStringLiteral("/old-only"), "from the old version");
    // A download-only restore keeps the owner of what it replaces.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 5001, 5002), 0);
    // The last argument marks the contents as an archive; the mode is that of a folder, 0755.
    Info info = order(path, 1, qint32(kMagicIsMacFile | 040755u), true);
    serve(info, zip);

    // The service may run in the plain C locale, and a stricter file-creation mask must not
    // take bits from the members' modes.
    const std::string locale = ::setlocale(LC_CTYPE, nullptr);
    ::setlocale(LC_CTYPE, "C");
    // With this mask 0775 would shrink to 0750 and 0664 to 0640, so the modes checked below hold
    // only if they are set explicitly.
    const mode_t mask = ::umask(027);
    auto operation = run(info);
    ::umask(mask);
    ::setlocale(LC_CTYPE, locale.c_str());

    EXPECT_TRUE(operation->wasTransferOk());
    EXPECT_EQ(readAll(path + QStringLiteral("/Contents/Info.plist")), QByteArray("<plist/>"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/old-only")));
    // The name must come out as the same UTF-8 bytes although the download ran in the C locale.
    EXPECT_EQ(readAll(path + QString::fromUtf8("/Contents/R\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 1.txt")), QByteArray("accented"));
    EXPECT_EQ(QFileInfo(path + QStringLiteral("/Current")).symLinkTarget(), path + QStringLiteral("/Contents"));
    const auto restored = FileCatalog::readMetadata(QFile::encodeName(path + QStringLiteral("/Contents/Info.plist")));
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->finderInfo, metadata.finderInfo);
    EXPECT_EQ(restored->resourceFork, metadata.resourceFork);
    // Folder, file and link: each with its own mode, all the owner's (the link itself).
    const struct {
        const char* name;
        // Includes the file type, so the link must have come back as a link and not as a copy of
        // its target.
        mode_t mode;
    } kept[] = {{"", S_IFDIR | 0755}, {"/Contents", S_IFDIR | 0775}, {"/Contents/Info.plist", S_IFREG | 0664},
                {"/Current", S_IFLNK | 0777}};
    for (const auto& item : kept) {
        struct stat st {};
        // lstat() is needed for "/Current": stat() would report the mode and owner of "Contents"
        // instead.
        ASSERT_EQ(::lstat(QFile::encodeName(path + QLatin1String(item.name)).constData(), &st), 0) << item.name;
        EXPECT_EQ(st.st_mode & (S_IFMT | 07777), item.mode) << item.name;
        EXPECT_EQ(st.st_uid, 5001u) << item.name;
        EXPECT_EQ(st.st_gid, 5002u) << item.name;
    }
    // Neither the work folder nor __MACOSX is left beside the package.
    EXPECT_EQ(entriesOf(target(QString())), QStringList{"Tool.app"});
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestore ") + path});
}

// One bad member makes the whole restore fail, and the old file stays. A relative link that leads
// out is enough by itself, without any member written through it.
TEST_F(DownloadOperationTest, ArchiveMembersThatWouldLeaveTheirFolderAreRefused)
{
    const QString outside = m_base + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    struct Case {
        const char* name;
        QList<ZipMember> members;
    };
    const std::vector<Case> cases = {
        {"absolute member", {{QFile::encodeName(outside + QStringLiteral("/abs")), "x", AE_IFREG, {}}}},
        {"dot-dot member", {{"../../../outside/up", "x", AE_IFREG, {}}}},
        {"link out, then through it", {{"out", {}, AE_IFLNK, QFile::encodeName(outside)}, {"out/through", "x", AE_IFREG, {}}}},
        {"relative link out", {{"dir/", {}, AE_IFDIR, {}}, {"dir/up", {}, AE_IFLNK, "../.."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        const QString path = target(QStringLiteral("archived"));
        writeFile(path, "old");
        Info info = order(path, 0, qint32(kMagicIsMacFile | 0100644u), true);
        // The archive is written as listed, so in the third case the link already exists when the
        // member below it is due.
        serve(info, zipOf(c.members));

        auto operation = run(info);

        EXPECT_FALSE(operation->wasTransferOk());
        EXPECT_EQ(readAll(path), QByteArray("old"));
        // Nothing may appear outside even for a moment that leaves a trace, so the folder is
        // compared as a whole.
        EXPECT_EQ(entriesOf(outside), QStringList());
        EXPECT_EQ(entriesOf(target(QString())), QStringList{"archived"});
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
    }
}

// The service could write anywhere, so for a save-as the rights of the asking user and group
// decide. The parent folder's owner, group and mode are what the cases vary.
TEST_F(DownloadOperationTest, SaveAsWritesOnlyWhereTheAskingUserMayWrite)
{
    // kUser must be able to pass the folders above the destination, or the cases that expect a
    // file would fail for that reason alone.
    ASSERT_TRUE(TemporaryRoot::openDownTo(m_base));
    const QString destination = m_base + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(destination));
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        bool overAnotherUsersFile;
        bool written;
    };
    // The second and third case differ only in the group's write bit: with group kGroup, 0755
    // refuses the user and 0775 lets the file be made.
    const std::vector<Case> cases = {
        {"user's own folder", kUser, 0700, false, true},
        {"someone else's folder", 0, 0755, false, false},
        {"group-writable folder of the user's group", 0, 0775, false, true},
        // Replacing it does not hand the user's data to that file's owner.
        {"over another user's file", kUser, 0700, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        ASSERT_EQ(::chown(QFile::encodeName(destination).constData(), c.folderOwner, kGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(destination).constData(), c.folderMode), 0);
        // A new name per case, so a file written by one case can't be mistaken for the result of
        // the next.
        const QString path = destination + QStringLiteral("/copy%1").arg(++n);
        if (c.overAnotherUsersFile) {
            writeFile(path, "someone else's");
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 5001, 5002), 0);
        }
        Info info = saveAsOrder(path);
        serve(info, "saved");

        auto operation = run(info);

        EXPECT_EQ(operation->wasTransferOk(), c.written);
        EXPECT_EQ(QFile::exists(path), c.written);
        // A refusal comes before the fetch, so the one-time URL is not spent.
        EXPECT_EQ(requestsFor(info), c.written ? 1 : 0);
        if (c.written) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            // The saved copy belongs to the asking user even over a file of 5001. This differs
            // from a restore, which keeps the owner of what it replaces.
            EXPECT_EQ(st.st_uid, kUser);
            EXPECT_EQ(st.st_gid, kGroup);
        }
        EXPECT_EQ(activities(), QStringList{(c.written ? QStringLiteral("Activity.FileRestore ")
                                                       : QStringLiteral("Activity.FileRestoreFailed ")) + path});
        // A save-as belongs to no subscription, so the monitor has nothing to be told.
        EXPECT_TRUE(m_link->updates.isEmpty());
    }
}

// The path was fine when the user chose it and a folder on it has since become a link. Following
// the link with root's rights would reach a place the user can't enter directly.
TEST_F(DownloadOperationTest, SaveAsThroughAFolderSwappedForALinkWritesNothing)
{
    ASSERT_TRUE(TemporaryRoot::openDownTo(m_base));
    // An open folder inside root's closed one: the user reaches it only through a link.
    const QString closed = m_base + QStringLiteral("/root-only");
    const QString inside = closed + QStringLiteral("/open");
    writeFile(inside + QStringLiteral("/secret"), "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    // Open to everyone, so a look at this folder's own mode would allow the write; only the closed
    // folder above it keeps the user out.
    ASSERT_EQ(::chmod(QFile::encodeName(inside).constData(), 0777), 0);
    const QString chosen = m_base + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_EQ(::chown(QFile::encodeName(chosen).constData(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0700), 0);
    // The user's chosen folder, or one on the way to it, swapped after the request.
    const QString swappedBelow = chosen + QStringLiteral("/sub");
    const QString swappedItself = m_base + QStringLiteral("/swapped");
    for (const QString& link : {swappedBelow, swappedItself})
        ASSERT_EQ(::symlink(QFile::encodeName(inside).constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& path : {swappedBelow + QStringLiteral("/secret"), swappedBelow + QStringLiteral("/new"),
                                swappedItself + QStringLiteral("/secret")}) {
        SCOPED_TRACE(path.toStdString());
        KRActivityManager::getInstance()->removeAllActivities();
        Info info = saveAsOrder(path);
        serve(info, "intruder");

        EXPECT_FALSE(run(info)->wasTransferOk());
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
    }
    EXPECT_EQ(readAll(inside + QStringLiteral("/secret")), "root's");
    // Neither the replacement of "secret" nor the new file nor a work folder may have got in.
    EXPECT_EQ(entriesOf(inside), QStringList{QStringLiteral("secret")});
}

// When the place for the file is missing, it is not made. The save-as and the download-only order
// still make one request, the null download, while the synchronised order makes none.
TEST_F(DownloadOperationTest, MissingDestinationsAreAnsweredWithoutWritingAnything)
{
    struct Case {
        const char* name;
        qint32 subscriptionType;
        bool saveAs;
        int requests;
        const char* activity;
    };
    const std::vector<Case> cases = {
        {"save-as folder missing", -1, true, 1, "Activity.FileRestoreFailedDestinationDoesntExist"},
        {"download-only volume missing", 1, false, 1, "Activity.FileRestoreFailed"},
        {"synchronised volume missing", 0, false, 0, "Activity.FileRestoreFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        const QString path = m_base + QStringLiteral("/gone/f");
        Info info = order(path, c.subscriptionType);
        // The volume itself is the missing folder, not just a folder below it, which would be made
        // as in the first test.
        info.setMountName(m_base + QStringLiteral("/gone"));
        if (c.saveAs) {
            FilePutInfo put = *info.filePutInfo();
            put.setRelpath(FilePutInfo::kSaveAsMarker);
            info.setFilePutInfo(put);
        }
        serve(info, "unused");

        auto operation = run(info);

        // True in all three cases, also in the one where no request reached the server, so it
        // can't be read as "the URL was fetched".
        EXPECT_TRUE(operation->didNullTransfer());
        EXPECT_FALSE(operation->wasTransferOk());
        EXPECT_EQ(requestsFor(info), c.requests);
        EXPECT_FALSE(QFileInfo::exists(m_base + QStringLiteral("/gone")));
        EXPECT_EQ(activities(), QStringList{QLatin1String(c.activity) + QLatin1Char(' ') + path});
    }
}

// Feeds the progress handler by hand, so the stall is tested without waiting, and then runs the
// same operation for real.
TEST_F(DownloadOperationTest, StalledFetchIsAbortedAndTheNextAttemptStartsAfresh)
{
    const QString path = target(QStringLiteral("stalled"));
    Info info = order(path, 0);
    serve(info, "complete at last");
    auto operation = std::static_pointer_cast<KRDownloadOperation>(KRDownloadOperation::downloadOperationForRecord(info));
    operation->setServiceProxy(m_link);

    // 120 reports in a row without a new byte end the fetch; a new byte resets the count.
    EXPECT_EQ(operation->handleWriteProgress(10), 0);
    for (int report = 1; report < 120; ++report)
        ASSERT_EQ(operation->handleWriteProgress(10), 0) << report;
    // After 119 idle reports a single new byte sets the count back to 0, so slow but living
    // transfers go on.
    EXPECT_EQ(operation->handleWriteProgress(11), 0);
    EXPECT_EQ(operation->idleCount(), 0u);
    for (int report = 1; report <= 120; ++report)
        ASSERT_EQ(operation->handleWriteProgress(11), 0) << report;
    // The 120th idle report still returns 0. The next one finds the count at 120, returns -1 and
    // marks the operation for a retry.
    EXPECT_EQ(operation->idleCount(), 120u);
    EXPECT_EQ(operation->handleWriteProgress(11), -1);
    EXPECT_TRUE(operation->needsRetry());

    m_link->pendingChanges = false;
    operation->action();
    // Succeeds only if action() forgets the idle count and the abort of the attempt before;
    // otherwise the first report would end it again.
    EXPECT_TRUE(operation->wasTransferOk());
    EXPECT_EQ(readAll(path), QByteArray("complete at last"));
    EXPECT_FALSE(operation->needsRetry());
}

// Drives a real transfer thread with a test clock, so the waits between attempts take no real
// time. Each attempt fails at its metadata request, which makes the simulator's requests a count
// of the attempts.
TEST_F(DownloadOperationTest, TheTransferThreadRetriesTenSecondsApartAndNeverAFourthTime)
{
    ApplianceSimulator simulator;
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    script["default"] = QJsonObject{{"fault", QJsonArray{5, QStringLiteral("busy")}}};
    KAVRO_START_SIMULATOR(simulator, script);
    auto servlet = std::make_shared<ClientServlet>();
    servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
    servlet->setUserName(QStringLiteral("C1"));
    servlet->setKey(kKey);
    const QString path = target(QStringLiteral("retried"));
    Info info = order(path, 0, qint32(kMagicIsMacFile | 0100644u));

    // Set before the processor exists and taken back after it is gone, so the thread does not see
    // the clock change under it.
    Clock::useTestClock();
    {
        KRFileTransferProcessor processor;
        processor.setOperationFactory(std::make_shared<KRDefaultFileTransferOperationFactory>());
        processor.setClientServlet(servlet);
        processor.start();
        processor.pushJob(info, KRTransferThread::DownloadAndDeleteJob);
        const auto attempts = [&] { return simulator.requests().size(); };
        // The queued job wakes the thread at once: its first attempt needs no step of the clock,
        // and a step taken while it runs would count in the wait after it.
        ASSERT_TRUE(waitFor([&] { return attempts() == 1 && processor.waitingStep() != 0; }));
        for (int attempt = 2; attempt <= 3; ++attempt) {
            // 10 s are 20 steps of the thread's wait: nothing happens before the last one.
            for (int step = 1; step < 20; ++step)
                ASSERT_TRUE(stepTransferThread(processor));
            // After 19 of the 20 steps, 9.5 seconds, the next attempt must not have begun.
            EXPECT_EQ(attempts(), attempt - 1);
            ASSERT_TRUE(stepTransferThreadUntil(processor, [&] { return attempts() == attempt; }, 3)) << attempt;
        }
        // The third failure ends the job, so the processor has nothing left to wait for.
        ASSERT_TRUE(stepTransferThreadUntil(processor, [&] { return processor.isIdle(); }, 5));
        // 30 steps are 15 seconds, longer than the 10 between attempts, so a fourth one would have
        // shown itself.
        for (int step = 0; step < 30; ++step)
            ASSERT_TRUE(stepTransferThread(processor));
        EXPECT_EQ(attempts(), 3);
        processor.stop();
        processor.join();
    }
    Clock::useSystemClock();
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
}

// Downloads one after another into one folder keep its work folder from one to the next;
// a download into another folder, and the end of the queue, take it away with its note.
TEST_F(DownloadOperationTest, DownloadsIntoOneFolderShareItsWorkFolderUntilTheQueueRunsDry)
{
    // Hands the processor the fake service, so the hook runs inside its downloads. There are no
    // counters to connect to.
    struct Links : KRTransferLinks {
        std::shared_ptr<KRTransferServiceLink> service;
        std::shared_ptr<KRTransferCountersLink> connectToCounters() override { return nullptr; }
        std::shared_ptr<KRTransferServiceLink> connectToService() override { return service; }
    };
    auto links = std::make_shared<Links>();
    links->service = m_link;
    QList<Info> orders;
    for (const QString& relative : {QStringLiteral("one/a"), QStringLiteral("one/b"), QStringLiteral("two/c")}) {
        Info info = order(target(relative), 0);
        // The contents are the order's own path, which would reveal two downloads that got mixed
        // up.
        serve(info, relative.toUtf8());
        orders << info;
    }
    // While each download runs: the work folders in one/ and two/, by inode and birth time
    // (a folder made again may get the same inode), "-" for none.
    QStringList seen;
    const auto workFolderIn = [&](const QString& folder) {
        struct statx st {};
        const QByteArray work = QFile::encodeName(target(folder) + QStringLiteral("/.kavro_unzip_folder"));
        // Looks at the entry itself without following a link and asks for the inode and the birth
        // time; any failure, such as a missing folder, is shown as "-".
        if (::statx(AT_FDCWD, work.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0)
            return QStringLiteral("-");
        return QStringLiteral("%1/%2.%3").arg(st.stx_ino).arg(st.stx_btime.tv_sec).arg(st.stx_btime.tv_nsec);
    };
    // Written by the transfer thread, read by this one.
    std::mutex seenLock;
    m_link->whileFetched = [&] {
        // Looked up before the lock is taken, so the lock covers just the shared list.
        const QString both = workFolderIn(QStringLiteral("one")) + QLatin1Char(' ') + workFolderIn(QStringLiteral("two"));
        std::lock_guard locker(seenLock);
        seen << both;
    };
    const auto seenSoFar = [&] {
        std::lock_guard locker(seenLock);
        return seen;
    };
    const QString notes = Paths::location(Paths::DaemonTemporaryFolder);

    KRFileTransferProcessor processor;
    processor.setOperationFactory(std::make_shared<KRDefaultFileTransferOperationFactory>());
    processor.setTransferLinks(links);
    // All three orders are queued before the thread starts. If they came in one by one, the queue
    // could run dry in between and the work folder would rightly be taken away.
    processor.pushJobs(orders, KRTransferThread::DownloadAndDeleteJob);
    processor.start();
    // Gone, with its note, while the thread still runs.
    EXPECT_TRUE(waitFor(
        [&] {
            // The count comes first, because the work folder in "two" is also missing before the
            // third download has begun.
            return seenSoFar().size() == 3 && workFolderIn(QStringLiteral("two")) == QLatin1String("-")
                && QDir(notes).entryList(QDir::Files).isEmpty();
        },
        testBudget(10000)));
    processor.stop();
    // After join() no other thread writes "seen", so the checks below read it without the lock.
    processor.join();

    ASSERT_EQ(seen.size(), 3);
    // The same inode and birth time mean that the second download used the very folder of the
    // first, not one made again.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(seen[0].endsWith(QLatin1String(" -"))) << seen[0].toStdString();
    // While "two/c" was fetched, the work folder in "one" was already gone.
    EXPECT_TRUE(seen[2].startsWith(QLatin1String("- "))) << seen[2].toStdString();
    EXPECT_EQ(entriesOf(target(QStringLiteral("one"))), (QStringList{"a", "b"}));
    EXPECT_EQ(entriesOf(target(QStringLiteral("two"))), QStringList{"c"});
    EXPECT_EQ(readAll(target(QStringLiteral("two/c"))), QByteArray("two/c"));
}

// The metadata URL leads to a 404, which means that none was stored and is no failure. The
// contents of a link version are the text of its target, and the link is made only if that target
// stays within the folder.
TEST_F(DownloadOperationTest, MacFileWithoutStoredMetadataIsRestoredBareAndALinkVersionIsTheUsers)
{
    ApplianceSimulator simulator;
    // The simulator hands out a URL of the fixture's own server where nothing was set, so the
    // fetch gives 404.
    KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(
            QVariantMap{{"liaisonUrl", QString::fromLatin1(m_http.url("/metadata/never-stored"))}}, kKey));
    auto servlet = std::make_shared<ClientServlet>();
    servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
    servlet->setUserName(QStringLiteral("C1"));
    servlet->setKey(kKey);
    const QString path = target(QStringLiteral("link-version"));
    // The type bits 0120000 mark a symbolic link, next to the Mac flag.
    Info info = order(path, 2, qint32(kMagicIsMacFile | 0120777u));
    info.setShareType(2);
    serve(info, "target/text");
    // What the link leads to is root's, and must stay so.
    const QString linked = QFileInfo(path).absolutePath() + QStringLiteral("/target/text");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).path()));
    writeFile(linked, "root's");
    // Set explicitly, so a change of owner that followed the link would show in the checks below.
    ASSERT_EQ(::lchown(QFile::encodeName(linked).constData(), 0, 0), 0);
    LogRecorder log;

    auto operation = run(info, servlet);

    EXPECT_TRUE(operation->wasTransferOk());
    // The link comes back as a link.
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), QFileInfo(path).absolutePath() + QStringLiteral("/target/text"));
    // This is the code of the contents; the 404 of the metadata must not be left in its place.
    EXPECT_EQ(operation->httpErrorCode(), 200);
    EXPECT_EQ(log.lines().filter(QStringLiteral("doesn't seem to have a versioned metadata. Skip it.")).size(), 1);
    const auto metadata = FileCatalog::readMetadata(QFile::encodeName(path));
    // An empty result is expected, not a missing one: the entry is readable but carries no Finder
    // info, fork or lock.
    ASSERT_TRUE(metadata.has_value());
    EXPECT_TRUE(metadata->isEmpty());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    // The link itself is the folder's user's, and what it leads to is left alone.
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    ASSERT_EQ(::lstat(QFile::encodeName(linked).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);

    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestore ") + path});

    // A link that would lead out of its folder stays a file holding its target, and the user
    // is told so of that file.
    for (const QByteArray& outside : {QByteArray("/etc/passwd"), QByteArray("../../elsewhere")}) {
        const QString other = target(QStringLiteral("outside-link"));
        // Both rounds use the same name, so the file of the first must go, or the second would
        // replace it and take over its mode and owner.
        QFile::remove(other);
        KRActivityManager::getInstance()->removeAllActivities();
        Info leading = order(other, 2, qint32(kMagicIsMacFile | 0120777u));
        leading.setShareType(2);
        serve(leading, outside);
        EXPECT_TRUE(run(leading, servlet)->wasTransferOk());
        EXPECT_FALSE(QFileInfo(other).isSymLink()) << outside.constData();
        EXPECT_EQ(readAll(other), outside);
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoredAsLinkText ") + other});
        // It is the owner's, and nobody else may write it.
        ASSERT_EQ(::lstat(QFile::encodeName(other).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, kUser);
        EXPECT_EQ(st.st_gid, kGroup);
        // The 0777 of the link version would let everyone write the file, so it gets 0644 instead.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST_F(DownloadOperationTest, OneTimeUrlOfTheApplianceSimulatorIsStreamedIntoPlace)
{
    const QString stored = m_base + QStringLiteral("/stored-version");
    QByteArray content;
    // The pattern repeats every 251 bytes, which fits no block size that is a power of two, so a
    // repeated or swapped block would be noticed. The 17 extra bytes leave a last piece that is
    // not a full block.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        content.append(char(i % 251));
    writeFile(stored, content);
    ApplianceSimulator simulator;
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    // "once" makes the simulator deliver the file a single time and answer 404 from then on.
    script["downloads"] = QJsonObject{{"/get/once", QJsonObject{{"file", stored}, {"once", true}}}};
    KAVRO_START_SIMULATOR(simulator, script);
    const QString path = target(QStringLiteral("from-the-appliance"));
    Info info = order(path, 1);
    FilePutInfo put = *info.filePutInfo();
    put.setLiaisonUrl(simulator.url(QStringLiteral("/get/once")));
    info.setFilePutInfo(put);
    // serve() is not used here, so the size has to be announced separately: 3145745 bytes make
    // 3073 KB.
    announceSize(info, content.size());

    auto first = run(info);
    auto second = run(info); // the URL is spent

    EXPECT_TRUE(first->wasTransferOk());
    EXPECT_EQ(readAll(path), content);
    EXPECT_FALSE(second->wasTransferOk());
    EXPECT_EQ(second->httpErrorCode(), 404);
    // The failed second restore leaves the file of the first as it was.
    EXPECT_EQ(readAll(path), content);
    QStringList statuses;
    for (const QJsonObject& request : simulator.requests())
        statuses << request.value("method").toString() + QLatin1Char(' ') + QString::number(request.value("status").toInt());
    // The failed second order is answered by a null download of the same URL.
    EXPECT_EQ(statuses, (QStringList{"GET 200", "GET 404", "GET 404"}));
}

// The restore has to respect the rights of the folder's owner, not those of the service. Both
// inner folders belong to root, while Backup around them belongs to kUser.
TEST_F(DownloadOperationTest, ARestoreWritesOnlyWhereTheFoldersOwnerMayWrite)
{
    // Root's own folders inside the owner's: one closed with a file of root's, one open
    // to reading only.
    const QString closed = target(QStringLiteral("closed"));
    const QString readOnly = target(QStringLiteral("read-only"));
    writeFile(closed + QStringLiteral("/secret"), "root's");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0755), 0);
    struct Case {
        const char* name;
        QString path;
    };
    for (const Case& c : {Case{"over a file of a closed folder", closed + QStringLiteral("/secret")},
                          Case{"into a closed folder", closed + QStringLiteral("/new")},
                          Case{"a folder made in a read-only one", readOnly + QStringLiteral("/made/file")},
                          Case{"into a read-only folder", readOnly + QStringLiteral("/file")}}) {
        SCOPED_TRACE(c.name);
        KRActivityManager::getInstance()->removeAllActivities();
        // Synchronised and download-only orders follow the same rule, and each leaves its own
        // failure activity.
        for (const qint32 type : {0, 1}) {
            Info info = order(c.path, type);
            serve(info, "intruder");
            EXPECT_FALSE(run(info)->wasTransferOk());
        }
        EXPECT_EQ(activities(), QStringList(2, QStringLiteral("Activity.FileRestoreFailed ") + c.path));
    }
    EXPECT_EQ(readAll(closed + QStringLiteral("/secret")), "root's");
    EXPECT_EQ(entriesOf(closed), QStringList{QStringLiteral("secret")});
    // The list is empty, so not even the folder "made" on the way to the file was created.
    EXPECT_EQ(entriesOf(readOnly), QStringList());
}

// An announced number of kilobytes covers up to 1023 bytes more, since the appliance may have
// rounded down: 10 KB allow 11263 bytes. Anything beyond that ends the fetch, which also bounds a
// body that never ends.
TEST_F(DownloadOperationTest, ContentsLongerThanTheKilobytesTheOrderAnnouncedFailTheRestoreAndLeaveTheOldFile)
{
    const QString stored = m_base + QStringLiteral("/long-version");
    writeFile(stored, QByteArray(2000000, 'L'));
    // Ten kilobytes counted down by the appliance: the most they can stand for.
    const QString fits = m_base + QStringLiteral("/fitting-version");
    writeFile(fits, QByteArray(10 * 1024 + 1023, 'F'));
    ApplianceSimulator simulator;
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    script["downloads"] = QJsonObject{{"/get/long", QJsonObject{{"file", stored}}},
                                      {"/get/endless", QJsonObject{{"endless", "more "}}},
                                      {"/get/fits", QJsonObject{{"file", fits}}}};
    KAVRO_START_SIMULATOR(simulator, script);
    const QString path = target(QStringLiteral("announced"));
    struct Case {
        const char* url;
        qint32 subscriptionType;
    };
    // A download-only order that fails is answered by a null download, which an endless
    // body would never end: none is made.
    for (const Case& c : {Case{"/get/long", 0}, Case{"/get/endless", 1}}) {
        SCOPED_TRACE(c.url);
        KRActivityManager::getInstance()->removeAllActivities();
        writeFile(path, "old contents");
        Info info = order(path, c.subscriptionType);
        FilePutInfo put = *info.filePutInfo();
        put.setLiaisonUrl(simulator.url(QLatin1String(c.url)));
        info.setFilePutInfo(put);
        // The announced 10 KB stand against 2000000 bytes in one case and a body without an end in
        // the other.
        announceKilobytes(info, 10);
        LogRecorder log;

        auto operation = run(info);

        EXPECT_FALSE(operation->wasTransferOk());
        // The message names the path and the announced size, so the failure can be told apart from
        // a network error in the log.
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Exception caught.\nException name = %1.\nException reason = The contents "
                                                  "of %2 are longer than the 10 KB the order announced")
                                       .arg(KRTransferOperationException, path)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(readAll(path), "old contents");
        EXPECT_EQ(entriesOf(target(QString())), QStringList{QStringLiteral("announced")});
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
    }
    Info info = order(path, 0);
    FilePutInfo put = *info.filePutInfo();
    put.setLiaisonUrl(simulator.url(QStringLiteral("/get/fits")));
    info.setFilePutInfo(put);
    announceKilobytes(info, 10);
    EXPECT_TRUE(run(info)->wasTransferOk());
    EXPECT_EQ(readAll(path), QByteArray(10 * 1024 + 1023, 'F'));
    QStringList fetched;
    for (const QJsonObject& request : simulator.requests())
        fetched << request.value("path").toString();
    // Each URL was asked for once. The download-only order would normally add a null download,
    // which is left out after contents that were too long.
    EXPECT_EQ(fetched, (QStringList{"/get/long", "/get/endless", "/get/fits"}));
}

// A type the operation does not know ends in a failure the user can see, with nothing fetched and
// nothing written.
TEST_F(DownloadOperationTest, AnOrderOfAnUnknownSubscriptionTypeIsNotReportedAsARestore)
{
    const QString path = target(QStringLiteral("unknown-type"));
    Info info = order(path, 7);
    serve(info, "never fetched");

    auto operation = run(info);

    EXPECT_FALSE(operation->wasTransferOk());
    EXPECT_EQ(requestsFor(info), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(activities(), QStringList{QStringLiteral("Activity.FileRestoreFailed ") + path});
}
