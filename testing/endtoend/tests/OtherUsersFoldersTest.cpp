// A user at the console, not root, asks the real KavroService to revert, undelete, purge,
// unsubscribe and remove the backups of folders that are root's and another user's, each
// holding a change the appliance does not have, with their ids as listed and in another
// case: none of it reaches the appliance and the changes stay. The same commands on the
// user's own folder are served.
#include "testing/endtoend/BackupRigFixture.h"
#include "testing/endtoend/LocalUsers.h"

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two local users without accounts: dan comes to the console, erin backs up her own folder.
constexpr uid_t kDan = 47321;
constexpr uid_t kErin = 47322;

const QByteArray kFirst("the first version\n");
const QByteArray kChanged("a change that is not backed up yet\n");

// What the appliance is asked that changes a backup's files or history, by the id its
// first argument names.
const QStringList kChangingMethods{"user.revertFile", "user.undelete",     "user.purgeDeleted", "user.purgeVersions",
                                   "user.deleteMonitor", "user.deleteShare", "client.unsubscribe"};

bool writeFile(const QString& path, uid_t owner, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    file.close();
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One backed-up folder with one file.
struct Folder {
    QString path;
    uid_t owner;
    QString file;
    BackupRig::Backup backup;
    QString firstTransaction;

    QString filePath() const { return path + QLatin1Char('/') + file; }
};

class OtherUsersFolders : public BackupRigFixture {
protected:
    // Erin is at the console when the daemons start.
    void SetUp() override
    {
        if (const QString reason = LocalUsers::whyUnavailableHere(); !reason.isNull())
            GTEST_SKIP() << reason.toStdString();
        danHome = LocalUsers::makeUser(kDan, QStringLiteral("dan"));
        erinHome = LocalUsers::makeUser(kErin, QStringLiteral("erin"));
        ASSERT_FALSE(danHome.isNull());
        ASSERT_FALSE(erinHome.isNull());
        rig.setConsoleUser(kErin, erinHome);
        BackupRigFixture::SetUp();
    }

    // A 0700 folder of the owner's with its first version backed up, added by the owner
    // (root or the console user).
    void backUp(Folder& folder)
    {
        ASSERT_TRUE(LocalUsers::makeFolder(QFileInfo(folder.path).path(), folder.owner, 0700));
        ASSERT_TRUE(LocalUsers::makeFolder(folder.path, folder.owner, 0700));
        ASSERT_TRUE(writeFile(folder.filePath(), folder.owner, kFirst));
        ASSERT_EQ(rig.runClient({"add-folder", folder.path}, nullptr,
                                folder.owner == 0 ? BackupRig::As::Root : BackupRig::As::ConsoleUser),
                  0);
        ASSERT_TRUE(rig.waitUntil(
            [&] {
                folder.backup = rig.backupOf(folder.path);
                return !folder.backup.shareId.isEmpty()
                       && rig.simulator().storedFiles(folder.backup.shareId).contains(folder.file);
            },
            testBudget(120000)))
            << rig.serviceLogExcerpt(folder.path).toStdString();
        folder.firstTransaction = rig.simulator().storedFiles(folder.backup.shareId).value(folder.file).transaction;
        ASSERT_FALSE(folder.firstTransaction.isEmpty());
    }

    // The requests that change a backup and name one of its ids.
    int changesAsked(const Folder& folder, const QString& method = QString())
    {
        int asked = 0;
        for (const QJsonObject& request : rig.simulator().requests()) {
            const QString name = request.value("method").toString();
            if (!kChangingMethods.contains(name) || (!method.isNull() && name != method))
                continue;
            const QString id = ApplianceSimulator::untagged(request.value("params")).toList().value(0).toString();
            for (const QString& named : {folder.backup.shareId, folder.backup.monitorId, folder.backup.subscriptionId})
                asked += id.compare(named, Qt::CaseInsensitive) == 0;
        }
        return asked;
    }

    QString danHome;
    QString erinHome;
};

} // namespace

TEST_F(OtherUsersFolders, TheConsoleUserCannotChangeTheBackupsOrFilesOfRootOrAnotherUser)
{
    Folder erins{erinHome + QStringLiteral("/Private/Drafts"), kErin, QStringLiteral("erins-draft.txt"), {}, {}};
    Folder roots{qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/Ledger"), 0,
                 QStringLiteral("roots-ledger.txt"), {}, {}};
    Folder dans{danHome + QStringLiteral("/Documents"), kDan, QStringLiteral("dans-letter.txt"), {}, {}};
    backUp(erins);
    if (HasFatalFailure())
        return;
    backUp(roots);
    if (HasFatalFailure())
        return;

    // Dan comes to the console and backs up a folder of his own.
    rig.stopService();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    rig.setConsoleUser(kDan, danHome);
    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    backUp(dans);
    if (HasFatalFailure())
        return;

    // Every file changed; the appliance takes the reports but not the contents, so the
    // changes exist on this computer alone.
    rig.simulator().holdFetches(true);
    const qsizetype reportsBefore = rig.simulator().requestedMethods().count("client.reportChanges");
    for (const Folder* folder : {&erins, &roots, &dans})
        ASSERT_TRUE(writeFile(folder->filePath(), folder->owner, kChanged));
    ASSERT_TRUE(rig.waitUntil(
        [&] { return rig.simulator().requestedMethods().count("client.reportChanges") > reportsBefore; },
        testBudget(60000)));

    // Dan's commands on the others' folders, then a revert of his own file over its change:
    // served in that order, so his own revert done means the others were answered.
    // Each id as the service lists it and in lower case, which the appliance takes as the same.
    QStringList attack;
    for (const Folder* other : {&erins, &roots}) {
        for (const bool lower : {false, true}) {
            const auto id = [&](const QString& listed) { return lower ? listed.toLower() : listed; };
            attack << "revert-replacing" << id(other->backup.shareId) << other->file << other->firstTransaction << "revert"
                   << id(other->backup.shareId) << other->file << other->firstTransaction << "undelete"
                   << id(other->backup.shareId) << other->file << "purge-deleted" << id(other->backup.shareId) << "/"
                   << "purge-versions" << id(other->backup.shareId) << other->file << "unsubscribe"
                   << id(other->backup.subscriptionId) << "delete-monitor" << id(other->backup.monitorId);
        }
        attack << "remove-folder" << other->path;
    }
    attack << "revert-replacing" << dans.backup.shareId << dans.file << dans.firstTransaction;
    ASSERT_EQ(rig.runClient(attack), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return contentsOf(dans.filePath()) == kFirst; }, testBudget(60000)))
        << rig.serviceLogExcerpt(dans.path).toStdString();
    EXPECT_EQ(changesAsked(dans, "user.revertFile"), 1);

    for (const Folder* other : {&erins, &roots}) {
        SCOPED_TRACE(other->path.toStdString());
        EXPECT_EQ(changesAsked(*other), 0);
        EXPECT_EQ(contentsOf(other->filePath()), kChanged);
        const BackupRig::Backup kept = rig.backupOf(other->path);
        EXPECT_EQ(kept.subscriptionId, other->backup.subscriptionId);
        const ApplianceSimulator::StoredFile stored = rig.simulator().storedFiles(other->backup.shareId).value(other->file);
        EXPECT_EQ(stored.transaction, other->firstTransaction);
        EXPECT_EQ(contentsOf(stored.data), kFirst);
    }

    // The same commands on dan's own folder reach the appliance, the removals last.
    ASSERT_EQ(rig.runClient({"revert", dans.backup.shareId, dans.file, dans.firstTransaction, "undelete",
                             dans.backup.shareId, dans.file, "purge-deleted", dans.backup.shareId, "/",
                             "purge-versions", dans.backup.shareId, dans.file}),
              0);
    for (const char* method : {"user.undelete", "user.purgeDeleted", "user.purgeVersions"})
        EXPECT_TRUE(rig.waitUntil([&] { return changesAsked(dans, QString::fromLatin1(method)) == 1; }, testBudget(60000)))
            << method;
    EXPECT_EQ(changesAsked(dans, "user.revertFile"), 2);
    ASSERT_EQ(rig.runClient({"remove-folder", dans.path, "delete-monitor", dans.backup.monitorId, "unsubscribe",
                             dans.backup.subscriptionId}),
              0);
    EXPECT_TRUE(rig.waitUntil([&] { return changesAsked(dans, "user.deleteMonitor") == 2; }, testBudget(60000)))
        << rig.serviceLogExcerpt(dans.path).toStdString();
    EXPECT_TRUE(rig.waitUntil([&] { return changesAsked(dans, "client.unsubscribe") == 1; }, testBudget(60000)));
    for (const Folder* other : {&erins, &roots})
        EXPECT_EQ(changesAsked(*other), 0) << other->path.toStdString();
}
