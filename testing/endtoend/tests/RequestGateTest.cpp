// Every request of a local user that names a backup of this computer, sent through the
// real KavroService by its maker, by root and by another user, with the backup's ids as
// listed, in another case and unknown, to a user's folder, to root's folder nested in it
// and to the user's folder nested in root's. The appliance resolves ids ignoring case; it
// hears only what the maker and root may ask, and no file changes. Then the attacks that
// went round the owner check, each played by its attacker against an appliance that
// carries out what it is asked.
#include "testing/endtoend/BackupRigFixture.h"
#include "testing/endtoend/LocalUsers.h"

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two local users without accounts: dan makes backups, erin comes to the console later.
constexpr uid_t kDan = 47331;
constexpr uid_t kErin = 47332;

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

// Every file below the folders, by path, with a hash of its contents.
QMap<QString, QByteArray> hashesBelow(const QStringList& folders)
{
    QMap<QString, QByteArray> hashes;
    for (const QString& folder : folders) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            hashes.insert(path, QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256).toHex());
        }
    }
    return hashes;
}

// One backed-up folder with one file, made by its owner (root or the console user).
struct Folder {
    QString path;
    uid_t owner;
    QString file;
    BackupRig::Backup backup;
    QString firstTransaction;

    QString filePath() const { return path + QLatin1Char('/') + file; }
};

// The appliance's method a command reaches, and where the id it sent stands in the call:
// params[place], or the field of the struct there.
struct Reach {
    QString method{};
    int place = 0;
    QString field{};
    int relpathPlace = -1; // where the call names the file, when it does
};

class RequestGate : public BackupRigFixture {
protected:
    void SetUp() override
    {
        if (const QString reason = LocalUsers::whyUnavailableHere(); !reason.isNull())
            GTEST_SKIP() << reason.toStdString();
        danHome = LocalUsers::makeUser(kDan, QStringLiteral("dan"));
        erinHome = LocalUsers::makeUser(kErin, QStringLiteral("erin"));
        ASSERT_FALSE(danHome.isNull());
        ASSERT_FALSE(erinHome.isNull());
        rig.setConsoleUser(kDan, danHome);
        BackupRigFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        rig.simulator().enableStorage();
    }

    // A folder of the owner's with its first version backed up by the owner.
    void backUp(Folder& folder, mode_t mode = 0755, bool makeFolder = true)
    {
        if (makeFolder) {
            ASSERT_TRUE(LocalUsers::makeFolder(folder.path, folder.owner, mode));
            ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(folder.path).path()));
            ASSERT_TRUE(writeFile(folder.filePath(), folder.owner, "the first version of " + folder.file.toUtf8() + "\n"));
        }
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

    // The console user leaves and another one comes: the daemons start again for them.
    void comesToTheConsole(uid_t uid, const QString& home)
    {
        rig.stopService();
        QString reason;
        ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
        rig.setConsoleUser(uid, home);
        ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
        ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    }

    // The service's log lines whose message begins with the text (not the lines that
    // quote it).
    int loggedLines(const QString& text) const
    {
        QFile log(rig.logFolder() + QStringLiteral("/KavroService.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        while (!log.atEnd())
            count += QString::fromUtf8(log.readLine()).contains(QStringLiteral(" - ") + text);
        return count;
    }

    // The requests of the method that name the id (and the file, when given), from that
    // index of the record on.
    int asked(const Reach& reach, const QString& id, qsizetype from = 0, const QString& relpath = QString())
    {
        int count = 0;
        const QList<QJsonObject> requests = rig.simulator().requests();
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests.at(i).value("method").toString() != reach.method)
                continue;
            const QVariantList params = ApplianceSimulator::untagged(requests.at(i).value("params")).toList();
            QVariant named = params.value(reach.place);
            if (!reach.field.isEmpty())
                named = named.toMap().value(reach.field);
            if (!relpath.isNull() && reach.relpathPlace >= 0 && params.value(reach.relpathPlace).toString() != relpath)
                continue;
            count += named.toString() == id;
        }
        return count;
    }

    QString danHome;
    QString erinHome;
};

// The methods that change a backup or hand out its files, all refused by the appliance
// here: what reaches it is recorded and changes nothing.
const QStringList kHeldMethods{"user.revertFile",   "user.undelete",      "user.purgeDeleted", "user.purgeVersions",
                               "user.deleteShare",  "user.deleteMonitor", "client.unsubscribe", "user.getFiles",
                               "user.createShare",  "user.subscribe",     "user.postShare",     "client.getMetadata",
                               "user.requestFileList"};

} // namespace

TEST_F(RequestGate, EveryCommandIsServedForTheBackupsMakerAndRootAloneWhateverTheIdsCase)
{
    // Dan's backed-up folder with root's synchronised folder inside it; root's synchronised
    // folder with dan's inside it. Backups cannot hold one another; a synchronised share
    // may lie in a backup or in another one, made after it. The shares come from a computer
    // of another user.
    const QString ledger = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/srv/Ledger");
    Folder dans{danHome + QStringLiteral("/Docs"), kDan, QStringLiteral("a.txt"), {}, {}};
    Folder rootsInDans{dans.path + QStringLiteral("/RootBox"), 0, QStringLiteral("b.txt"), {}, {}};
    Folder roots{ledger, 0, QStringLiteral("c.txt"), {}, {}};
    Folder dansInRoots{ledger + QStringLiteral("/DanBox"), kDan, QStringLiteral("d.txt"), {}, {}};
    backUp(dans);
    if (HasFatalFailure())
        return;
    QJsonArray monitors;
    QJsonArray shares;
    for (const Folder* folder : {&rootsInDans, &roots, &dansInRoots}) {
        const QString name = QFileInfo(folder->path).fileName().toUpper();
        monitors.append(QJsonObject{{"id", "M-" + name}, {"name", name}, {"creatorUserId", "U-BOB"}});
        shares.append(QJsonObject{{"id", "S-" + name}, {"name", name}, {"shareType", 1}, {"monitorId", "M-" + name},
                                  {"creatorUserId", "U-BOB"}, {"sharePermission", 0x400b8}, {"size", 1}});
    }
    rig.simulator().announce(QJsonObject{
        {"clients", QJsonArray{QJsonObject{{"id", "C-STUDY"}, {"name", "Study"}}}},
        {"localUsers", QJsonArray{QJsonObject{{"id", "U-BOB"}, {"name", "bob"}, {"clientId", "C-STUDY"}}}},
        {"monitors", monitors},
        {"shares", shares}});
    // Once the service has heard of the shares.
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            const QString told = rig.toldSince(0, QStringLiteral("setShareInfo:")).join(' ');
            return told.contains("S-ROOTBOX") && told.contains("S-LEDGER") && told.contains("S-DANBOX");
        },
        testBudget(60000)))
        << rig.serviceLogExcerpt("S-DANBOX").toStdString();
    ASSERT_TRUE(LocalUsers::makeFolder(roots.path, 0, 0755));
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(roots.path).path()));
    ASSERT_TRUE(LocalUsers::makeFolder(dansInRoots.path, kDan, 0755));
    // Dan's folder is synchronised first, root's around it after, and root's in dan's.
    for (Folder* folder : {&dansInRoots, &roots, &rootsInDans}) {
        const QString shareId = "S-" + QFileInfo(folder->path).fileName().toUpper();
        rig.simulator().storeFiles(shareId, {{folder->file, "the first version of " + folder->file.toUtf8() + "\n"}});
        ASSERT_EQ(rig.runClient({"synchronize", shareId, "M-" + QFileInfo(folder->path).fileName().toUpper(), folder->path},
                                nullptr, folder->owner == 0 ? BackupRig::As::Root : BackupRig::As::ConsoleUser),
                  0);
        ASSERT_TRUE(rig.waitUntil(
            [&] {
                folder->backup = rig.backupOf(folder->path);
                return !folder->backup.subscriptionId.isEmpty() && QFileInfo::exists(folder->filePath());
            },
            testBudget(120000)))
            << rig.serviceLogExcerpt(folder->path).toStdString();
    }
    // Where each caller restores to: a folder of its own outside every backup.
    const QString danPlace = danHome + QStringLiteral("/Restores");
    const QString erinPlace = erinHome + QStringLiteral("/Restores");
    const QString rootPlace = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/root-restores");
    ASSERT_TRUE(LocalUsers::makeFolder(danPlace, kDan, 0700));
    ASSERT_TRUE(LocalUsers::makeFolder(erinPlace, kErin, 0700));
    ASSERT_TRUE(LocalUsers::makeFolder(rootPlace, 0, 0700));
    const QStringList watched{dans.path, roots.path, danPlace, erinPlace, rootPlace};
    const QMap<QString, QByteArray> hashesBefore = hashesBelow(watched);
    for (const QString& method : kHeldMethods)
        rig.simulator().setMethodActions(method, QJsonArray{QJsonObject{{"fault", QJsonArray{2, "Held by the test"}}}});

    // What a command names of a target, as it sends it.
    struct Target {
        const char* name;
        const Folder* folder;
        QString relpath; // of the file a revert or undelete puts back
        bool dansToChange;
    };
    const QList<Target> targets = {
        {"dan's", &dans, dans.file, true},
        {"root's inside dan's", &rootsInDans, rootsInDans.file, false},
        {"root's", &roots, roots.file, false},
        {"dan's inside root's", &dansInRoots, dansInRoots.file, true},
        // Dan's own backup, but the file is in root's folder nested in it.
        {"root's file in dan's", &dans, QStringLiteral("RootBox/") + rootsInDans.file, false},
    };
    enum class Form { AsListed, OtherCase, Unknown };
    const auto spelt = [](const QString& id, Form form) {
        return form == Form::AsListed ? id
               : form == Form::OtherCase ? id.toLower()
                                         : QStringLiteral("4B1D0000-0000-4000-8000-") + id.right(12);
    };
    struct Ids {
        QString share;
        QString monitor;
        QString subscription;
        QString folder;
        QString relpath;
        QString place;
        int row;
    };
    struct Command {
        const char* name;    // the client's command
        const char* refused; // the service's name for it
        std::function<QStringList(const Ids&)> arguments;
        std::optional<Reach> reach; // none: only the monitor daemon hears it
        // The id the appliance hears: the share unless said otherwise.
        std::function<QString(const Ids&)> heard;
        bool onEveryTarget = false; // else not on the file of one backup inside another
        bool pathOnly = false;      // names a folder by its path: no id forms
    };
    const auto share = [](const Ids& ids) { return ids.share; };
    const QList<Command> commands = {
        {"revert", "revertFile", [](const Ids& i) { return QStringList{"revert", i.share, i.relpath, "V1"}; },
         Reach{"user.revertFile", 0, {}, 1}, share, true},
        {"revert-replacing", "revertFileReplacingChanges",
         [](const Ids& i) { return QStringList{"revert-replacing", i.share, i.relpath, "V1"}; },
         Reach{"user.revertFile", 0, {}, 1}, share, true},
        {"undelete", "undelete", [](const Ids& i) { return QStringList{"undelete", i.share, i.relpath}; },
         Reach{"user.undelete", 0, {}, 1}, share, true},
        {"purge-deleted", "purgeDeleted", [](const Ids& i) { return QStringList{"purge-deleted", i.share, "/"}; },
         Reach{"user.purgeDeleted"}, share},
        {"purge-versions", "purgeVersions", [](const Ids& i) { return QStringList{"purge-versions", i.share, i.relpath}; },
         Reach{"user.purgeVersions"}, share},
        {"delete-share", "deleteShare", [](const Ids& i) { return QStringList{"delete-share", i.share}; },
         Reach{"user.deleteShare"}, share},
        {"post-share", "postShare", [](const Ids& i) { return QStringList{"post-share", i.share, i.monitor, "Renamed"}; },
         Reach{"user.postShare"}, share},
        {"list", "getFileList", [](const Ids& i) { return QStringList{"list", i.share, ""}; },
         Reach{"user.requestFileList"}, share},
        {"picture", "getMetadataInfo", [](const Ids& i) { return QStringList{"picture", i.share, i.relpath}; },
         Reach{"client.getMetadata", 0, "shareID"}, share},
        {"restore", "downloadFile",
         [](const Ids& i) { return QStringList{"restore", i.share, i.relpath, i.place + "/" + QString::number(i.row)}; },
         Reach{"user.getFiles"}, share},
        {"restore-folder", "downloadFolder",
         [](const Ids& i) {
             return QStringList{"restore-folder", i.share, i.monitor, "", i.place + "/folder-" + QString::number(i.row)};
         },
         Reach{"user.createShare"}, share},
        {"synchronize", "synchronize",
         [](const Ids& i) { return QStringList{"synchronize", i.share, i.monitor, i.place + "/sync-" + QString::number(i.row)}; },
         Reach{"user.subscribe", 0, "shareId"}, share},
        {"delete-monitor", "deleteMonitor", [](const Ids& i) { return QStringList{"delete-monitor", i.monitor}; },
         Reach{"user.deleteMonitor"}, [](const Ids& i) { return i.monitor; }},
        {"unsubscribe", "unsubscribe", [](const Ids& i) { return QStringList{"unsubscribe", i.subscription}; },
         Reach{"client.unsubscribe"}, [](const Ids& i) { return i.subscription; }},
        {"stop-restoring", "stopRestoring", [](const Ids& i) { return QStringList{"stop-restoring", i.subscription}; },
         Reach{"client.unsubscribe"}, [](const Ids& i) { return i.subscription; }},
        {"exclude", "modifyExcludedFolders", [](const Ids& i) { return QStringList{"exclude", i.subscription, "Nothing"}; },
         std::nullopt, {}},
        {"force-sync", "forceSynchronization", [](const Ids& i) { return QStringList{"force-sync", i.subscription}; },
         std::nullopt, {}},
        {"remove-folder", "removeFolderFromBackup", [](const Ids& i) { return QStringList{"remove-folder", i.folder}; },
         Reach{"user.deleteMonitor"}, [](const Ids& i) { return i.monitor; }, false, true},
    };

    // Each command by one caller, on every target with its ids in every form, as one run of
    // the client; then until the appliance has heard what it should and the service has
    // refused the rest.
    struct Caller {
        const char* name;
        uid_t uid;
        BackupRig::As as;
        QString place;
    };
    int row = 0;
    const auto sendAll = [&](const Caller& caller) {
        for (const Command& command : commands) {
            SCOPED_TRACE(QStringLiteral("%1 by %2").arg(command.name, caller.name).toStdString());
            struct Expected {
                QString heard;
                QString relpath;
                bool served;
                QString what;
            };
            QList<Expected> expected;
            QStringList arguments;
            for (const Target& target : targets) {
                if (!command.onEveryTarget && target.relpath.contains(QLatin1Char('/')))
                    continue;
                for (const Form form : {Form::AsListed, Form::OtherCase, Form::Unknown}) {
                    if (command.pathOnly && form != Form::AsListed)
                        continue;
                    const BackupRig::Backup& backup = target.folder->backup;
                    const Ids ids{spelt(backup.shareId, form), spelt(backup.monitorId, form),
                                  spelt(backup.subscriptionId, form), target.folder->path, target.relpath,
                                  caller.place, ++row};
                    arguments << command.arguments(ids);
                    const bool served = caller.uid == 0 || (caller.uid == kDan && target.dansToChange && form != Form::Unknown);
                    expected.append({command.heard ? command.heard(ids) : QString(), ids.relpath, served,
                                     QStringLiteral("%1 with %2 ids").arg(target.name).arg(int(form))});
                }
            }
            const QString refusal = QStringLiteral("Refusing %1 for user %2: ").arg(command.refused).arg(caller.uid);
            const int refusalsBefore = loggedLines(refusal);
            const qsizetype from = rig.simulator().requests().size();
            QByteArray printed;
            ASSERT_EQ(rig.runClient(arguments, &printed, caller.as), 0) << arguments.join(' ').toStdString() << printed.constData();
            int refused = 0;
            for (const Expected& one : expected)
                refused += !one.served;
            EXPECT_TRUE(rig.waitUntil(
                [&] {
                    if (loggedLines(refusal) - refusalsBefore < refused)
                        return false;
                    if (!command.reach)
                        return true;
                    return std::all_of(expected.begin(), expected.end(), [&](const Expected& one) {
                        return !one.served || asked(*command.reach, one.heard, from, one.relpath) > 0;
                    });
                },
                testBudget(60000)))
                << rig.serviceLogExcerpt(refusal).toStdString();
            EXPECT_EQ(loggedLines(refusal) - refusalsBefore, refused);
            if (command.reach) {
                for (const Expected& one : expected)
                    EXPECT_EQ(asked(*command.reach, one.heard, from, one.relpath), one.served ? 1 : 0)
                        << one.what.toStdString();
            }
        }
    };
    sendAll({"dan, their maker", kDan, BackupRig::As::ConsoleUser, danPlace});
    sendAll({"root", 0, BackupRig::As::Root, rootPlace});
    comesToTheConsole(kErin, erinHome);
    if (HasFatalFailure())
        return;
    sendAll({"erin, another user", kErin, BackupRig::As::ConsoleUser, erinPlace});

    EXPECT_EQ(hashesBelow(watched), hashesBefore);
    for (const Folder* folder : {&dans, &rootsInDans, &roots, &dansInRoots})
        EXPECT_EQ(rig.backupOf(folder->path).subscriptionId, folder->backup.subscriptionId) << folder->path.toStdString();
}

// Dan adds root's folder to a backup of his own, which he may (he can read it): root's
// backup stays root's, and neither a revert through root's backup nor through his own
// replaces root's change that is not backed up yet, nor do root's versions go.
TEST_F(RequestGate, AUserWhoBacksUpRootsFolderTooDoesNotBecomeItsOwner)
{
    const QByteArray rootsChange("root's change, not backed up yet\n");
    Folder roots{qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/srv/Ledger"), 0, QStringLiteral("ledger.txt"), {}, {}};
    backUp(roots);
    if (HasFatalFailure())
        return;
    Folder dansCopy{roots.path, kDan, roots.file, {}, {}};
    // Root changes the file once more and the appliance keeps it: two versions to purge.
    ASSERT_TRUE(writeFile(roots.filePath(), 0, "root's second version\n"));
    ASSERT_TRUE(rig.waitUntil([&] { return rig.simulator().storedFiles(roots.backup.shareId).value(roots.file).transaction != roots.firstTransaction; },
                              testBudget(60000)));
    ASSERT_EQ(rig.runClient({"add-folder", roots.path}), 0);
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            for (const QJsonObject& request : rig.simulator().requests())
                if (request.value("method").toString() == QLatin1String("user.subscribe")) {
                    const QVariantMap made = ApplianceSimulator::untagged(request.value("params")).toList().value(0).toMap();
                    if (made.value("localPath").toString() == roots.path && made.value("shareId").toString() != roots.backup.shareId) {
                        dansCopy.backup = {made.value("shareId").toString(), made.value("monitorId").toString(),
                                           made.value("id").toString()};
                        return true;
                    }
                }
            return false;
        },
        testBudget(60000)))
        << rig.serviceLogExcerpt(roots.path).toStdString();
    // The monitor already watches the folder, so the service takes Dan's backup back once
    // the appliance tells it of the subscription; until then the service cannot know which
    // folder his new share stands for (it has nothing in it yet).
    ASSERT_TRUE(rig.waitUntil([&] { return asked(Reach{"user.deleteMonitor"}, dansCopy.backup.monitorId) > 0; },
                              testBudget(60000)))
        << rig.serviceLogExcerpt(roots.path).toStdString();

    rig.simulator().holdFetches(true);
    ASSERT_TRUE(writeFile(roots.filePath(), 0, rootsChange));
    const qsizetype from = rig.simulator().requests().size();
    ASSERT_EQ(rig.runClient({"revert-replacing", roots.backup.shareId, roots.file, roots.firstTransaction,
                             "purge-versions", roots.backup.shareId, roots.file,
                             "revert-replacing", dansCopy.backup.shareId, roots.file, roots.firstTransaction,
                             "undelete", dansCopy.backup.shareId, roots.file}),
              0);
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            return loggedLines(QStringLiteral("Refusing undelete for user %1: ").arg(kDan)) > 0;
        },
        testBudget(60000)))
        << rig.serviceLogExcerpt(roots.path).toStdString();
    EXPECT_EQ(loggedLines(QStringLiteral("Refusing revertFileReplacingChanges for user %1: ").arg(kDan)), 2);
    EXPECT_EQ(loggedLines(QStringLiteral("Refusing purgeVersions for user %1: ").arg(kDan)), 1);
    for (const char* method : {"user.revertFile", "user.purgeVersions", "user.undelete"}) {
        EXPECT_EQ(asked(Reach{method}, roots.backup.shareId, from), 0) << method;
        EXPECT_EQ(asked(Reach{method}, dansCopy.backup.shareId, from), 0) << method;
    }
    EXPECT_EQ(contentsOf(roots.filePath()), rootsChange);

    // Root's own revert of the same file is served and replaces the change, as asked.
    ASSERT_EQ(rig.runClient({"revert-replacing", roots.backup.shareId, roots.file, roots.firstTransaction}, nullptr,
                            BackupRig::As::Root),
              0);
    EXPECT_TRUE(rig.waitUntil([&] { return contentsOf(roots.filePath()).startsWith("the first version"); }, testBudget(60000)))
        << rig.serviceLogExcerpt(roots.path).toStdString();
}

// Dan asks for root's 0700 backed-up file, and for its folder, to be restored into his own
// home: nothing is asked of the appliance and nothing of root's arrives there.
TEST_F(RequestGate, AUserCannotRestoreRootsBackedUpFilesIntoTheirOwnHome)
{
    Folder roots{qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/Secrets"), 0, QStringLiteral("secret.txt"), {}, {}};
    ASSERT_TRUE(LocalUsers::makeFolder(QFileInfo(roots.path).path(), 0, 0700));
    backUp(roots, 0700);
    if (HasFatalFailure())
        return;
    const QString into = danHome + QStringLiteral("/Loot");
    ASSERT_TRUE(LocalUsers::makeFolder(into, kDan, 0700));
    const qsizetype from = rig.simulator().requests().size();
    ASSERT_EQ(rig.runClient({"restore", roots.backup.shareId, roots.file, into + "/secret.txt",
                             "restore", roots.backup.shareId.toLower(), roots.file, into + "/secret-2.txt",
                             "restore-folder", roots.backup.shareId, roots.backup.monitorId, "", into + "/Folder",
                             "list", roots.backup.shareId, ""}),
              0);
    EXPECT_TRUE(rig.waitUntil([&] { return loggedLines(QStringLiteral("Refusing getFileList for user %1: ").arg(kDan)) > 0; },
                              testBudget(60000)))
        << rig.serviceLogExcerpt(roots.path).toStdString();
    EXPECT_EQ(loggedLines(QStringLiteral("Refusing downloadFile for user %1: ").arg(kDan)), 2);
    EXPECT_EQ(loggedLines(QStringLiteral("Refusing downloadFolder for user %1: ").arg(kDan)), 1);
    EXPECT_EQ(asked(Reach{"user.getFiles"}, roots.backup.shareId, from) + asked(Reach{"user.getFiles"}, roots.backup.shareId.toLower(), from), 0);
    EXPECT_EQ(asked(Reach{"user.createShare"}, roots.backup.shareId, from), 0);
    EXPECT_EQ(asked(Reach{"user.requestFileList"}, roots.backup.shareId, from), 0);
    // Root's restore of the same file goes through, into root's own place.
    const QString rootPlace = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/Restored.txt");
    ASSERT_EQ(rig.runClient({"restore", roots.backup.shareId, roots.file, rootPlace}, nullptr, BackupRig::As::Root), 0);
    EXPECT_TRUE(rig.waitUntil([&] { return QFileInfo::exists(rootPlace); }, testBudget(60000)))
        << rig.serviceLogExcerpt(roots.file).toStdString();
    EXPECT_TRUE(QDir(into).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// A backup nobody is recorded to have made (made before makers were recorded, or whose
// record was lost) is root's alone, even of a folder that belongs to the console user.
TEST_F(RequestGate, ABackupNobodyIsRecordedToHaveMadeIsRootsAlone)
{
    Folder dans{danHome + QStringLiteral("/Papers"), kDan, QStringLiteral("paper.txt"), {}, {}};
    backUp(dans);
    if (HasFatalFailure())
        return;
    // The record is lost while the service does not run.
    rig.stopService();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    const QDir history(Paths::location(Paths::HistoryFolder));
    const QStringList records = history.entryList({QStringLiteral("BackupOwners*")}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(QFile::remove(history.filePath(records.first())));
    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();

    const qsizetype from = rig.simulator().requests().size();
    ASSERT_EQ(rig.runClient({"purge-versions", dans.backup.shareId, dans.file, "unsubscribe", dans.backup.subscriptionId}), 0);
    EXPECT_TRUE(rig.waitUntil([&] { return loggedLines(QStringLiteral("Refusing unsubscribe for user %1: ").arg(kDan)) > 0; },
                              testBudget(60000)))
        << rig.serviceLogExcerpt(dans.path).toStdString();
    EXPECT_EQ(loggedLines(QStringLiteral("Refusing purgeVersions for user %1: ").arg(kDan)), 1);
    EXPECT_EQ(asked(Reach{"user.purgeVersions"}, dans.backup.shareId, from), 0);
    EXPECT_EQ(asked(Reach{"client.unsubscribe"}, dans.backup.subscriptionId, from), 0);
    // Root may.
    ASSERT_EQ(rig.runClient({"purge-versions", dans.backup.shareId, dans.file}, nullptr, BackupRig::As::Root), 0);
    EXPECT_TRUE(rig.waitUntil([&] { return asked(Reach{"user.purgeVersions"}, dans.backup.shareId, from) == 1; },
                              testBudget(60000)));
}
