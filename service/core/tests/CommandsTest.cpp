// The desktop programs' commands: refusals outside a session and without their arguments,
// the jobs they queue, the caller's rights for backups and restores, the file-list
// request, and the user's disconnect.
#include "service/core/tests/ServiceManagerTestAccess.h"

#include "core/protocols/KRClientProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRComputerUtils.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/core/KRExTimer.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRRequestGate.h"
#include "service/core/KRPendingRestores.h"
#include "service/protocol/KRDiscoveryManager.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Drives the service manager's commands and checks what each leaves behind: a log line, an
// exception, a queued job, a stored folder record or a remembered restore. The access class
// reaches the manager's private members, and the fixture gives the worker handlers that record
// jobs instead of running them, so a command can be judged by the name, priority and parameters of
// its job. A test sets the session state and the caller first, sends a command, then collects the
// jobs. Two tests question the request gate alone with facts made by hand, and the last one runs a
// whole connect and disconnect under a test clock.
class CommandsTestAccess {
public:
    static void setNeedsToStop(KRServiceManager& m, bool value) { m.m_needsToStop = value; }
    // An empty uid stands for root in the tests below; any other value is the user in whose name
    // the next commands are judged.
    static void setCaller(KRServiceManager& m, std::optional<quint32> uid) { m.m_callerForTesting = uid; }
    // The record is copied out under the lock, so the test can look at it while the service goes
    // on changing the map. The key is the folder's path for a backup or a synchronisation, and the
    // job's guid for a folder restore.
    static std::optional<KRMonitoredFolder> monitoredFolder(KRServiceManager& m, const QString& key)
    {
        std::lock_guard<std::mutex> guard(m.m_monitoredFoldersLock);
        const auto it = m.m_monitoredFolders.constFind(key);
        return it == m.m_monitoredFolders.constEnd() ? std::nullopt : std::optional(*it);
    }
    static QStringList monitoredFolderKeys(KRServiceManager& m)
    {
        std::lock_guard<std::mutex> guard(m.m_monitoredFoldersLock);
        return m.m_monitoredFolders.keys();
    }
    // The request carries its sender as an argument. The default of 0 sends it as root, so tests
    // about arguments don't meet the rights check.
    static void requestFileList(KRServiceManager& m, const QVariantMap& userInfo, uid_t sender = 0)
    {
        m.requestFileList(userInfo, sender);
    }
    // Posted by the caller the test stands in for.
    static void requestFileListAsCaller(KRServiceManager& m, const QVariantMap& userInfo)
    {
        // The uid set with setCaller reaches this request only by being read back here and handed
        // over as the sender.
        m.requestFileList(userInfo, m.requestCaller().uid);
    }
    static void setStageHook(KRServiceManager& m, std::function<bool(const QString&)> hook) { m.m_stageHook = std::move(hook); }
    static void setPing(KRServiceManager& m, std::function<bool(const QString&)> ping) { m.m_pingHook = std::move(ping); }
    // The manager gets a bare pointer, so the caller must keep the object alive and put another in
    // its place before it goes. The old discovery manager loses its delegate first and no longer
    // reports to this service; the new one's delegate is left as it is.
    static void setDiscoveryManager(KRServiceManager& m, KRDiscoveryManager* discovery)
    {
        m.m_discoveryManager->setDelegate(nullptr);
        m.m_discoveryManager = discovery;
    }
    static void startTimer(KRServiceManager& m) { m.m_connectToDeviceTimer->startTimer(); }
};

namespace {

using Access = CommandsTestAccess;

// A parameter as the table writes it: texts quoted, lists bracketed, records by type.
QString shown(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    // Records have no type id of their own in this switch, so each record type is tried in turn; a
    // null pointer means the value holds something else.
    default:
        if (codableFromVariant<KRMonitoredFolder>(value))
            return QStringLiteral("<folder>");
        if (codableFromVariant<ShareInfo>(value))
            return QStringLiteral("<share>");
        if (codableFromVariant<SubscriptionInfo>(value))
            return QStringLiteral("<subscription>");
        // Other types show as their type name: a number 7 gives int, which can't be mistaken for
        // the quoted text "7" in a comparison.
        return QString::fromLatin1(value.typeName());
    }
}

// Writes a job as name, slash, priority and then its parameters parted by blanks, for example
// revertFile/2 "SH1" "r" "V1". The parameters are put in last, so a percent sign in a path is not
// read as a place marker.
QString shown(const KRWorkCapsule& work)
{
    QStringList params;
    for (const QVariant& value : work.getMethodParams())
        params << shown(value);
    return QStringLiteral("%1/%2 %3").arg(work.getMethodName()).arg(work.getWorkPriority()).arg(params.join(QLatin1Char(' ')));
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = freshFolder(QStringLiteral("commands"));
        // Every job name gets the same recording handler before the worker starts, so no queued
        // job meets a worker without one.
        for (const QString& name : KRClientWorker::jobNames())
            access.worker.setHandler(name, [this](const KRWorkCapsule& work) {
                // Handlers run on the worker's side while the test reads the list, hence the lock
                // around each access to it.
                QMutexLocker guard(&jobLock);
                jobs.append(work);
            });
        access.worker.start();
        // These two ids turn up again in the expected jobs: U1 as the user and C1 as this
        // computer's client. A subscription counts as a backup of this computer when its client id
        // is C1.
        UserInfo user;
        user.setId(QStringLiteral("U1"));
        ClientInfo client;
        client.setId(QStringLiteral("C1"));
        access.sessions().setPresentRecords(user, client);
    }
    // A share the service has been told of, of no backup of this computer.
    void knowShare()
    {
        // The ids are the ones folderRecord puts in its records, so commands sent with such a
        // record name a share the service knows. A caller other than root needs that, because an
        // id the service has not been told of is refused to him.
        ShareInfo share;
        share.setId(QStringLiteral("SH1"));
        share.setMonitorId(QStringLiteral("M1"));
        access.sessions().setShare(share);
    }
    // The pending restores live in a singleton that outlasts the fixture. Without clearing, a
    // restore remembered under T1 in one test could be found by the next.
    void TearDown() override { KRPendingRestores::getInstance()->clear(); }

    // Another user reaches the test's folders only when every folder above them is open.
    void openTheTemporaryRoot()
    {
        // A failed ASSERT leaves only this helper. The test that called it goes on, though it is
        // already marked as failed.
        ASSERT_TRUE(TemporaryRoot::openDownTo(root));
    }

    // What the worker ran; waits for as many as expected, or a moment for none.
    QList<KRWorkCapsule> takeJobs(int expected)
    {
        // Waiting ends as soon as the expected number is there or five seconds have passed, so the
        // result can be shorter than asked for and callers check its size. Surplus jobs that
        // arrive later stay for the next call, which is why some tests ask for none afterwards.
        if (expected > 0)
            waitFor([&] { return jobsSoFar() >= expected; }, 5000);
        else
            QThread::msleep(50);
        // The lock is taken after the wait, not around it: jobsSoFar locks the same mutex, which
        // is not recursive, and the handlers need it to add jobs.
        QMutexLocker guard(&jobLock);
        // The list is emptied as it is handed over, so each call counts from zero and sees just
        // the jobs since the last one.
        return std::exchange(jobs, {});
    }
    int jobsSoFar()
    {
        QMutexLocker guard(&jobLock);
        return int(jobs.size());
    }
    // Two flags make up the state: a session can be running and yet be asked to stop, and commands
    // are refused then as well.
    void setSession(bool started, bool stopping = false)
    {
        access.setSessionRunning(started);
        Access::setNeedsToStop(*access, stopping);
    }

    ServiceManagerTestAccess access;
    QString root;
    QMutex jobLock;
    QList<KRWorkCapsule> jobs;
};

// Leaves owner and group unset, so an owner found in a stored or queued record was put there by
// the service, unless the test set one itself.
KRMonitoredFolder folderRecord(const QString& path)
{
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setName(QStringLiteral("Docs"));
    folder.setShareId(QStringLiteral("SH1"));
    folder.setMonitorId(QStringLiteral("M1"));
    return folder;
}

} // namespace

// Takes each command through four calls: no session, a session about to stop, a session but an
// argument missing, and a complete call. The first three must log their reason and queue nothing;
// the fourth must queue exactly the job written in the table.
TEST_F(CommandsTest, EveryJobCommandIsRefusedOutsideASessionAndWithoutItsArgumentsAndQueuesItsJobInOne)
{
    const QString backup = root + QStringLiteral("/Docs");
    QDir().mkpath(backup);
    const QString destination = root + QStringLiteral("/restored.txt");
    // Removing a backup names just a path, so the service looks up the monitor id in the
    // subscriptions: this record is where the M1 of the expected custom.deleteBackup job comes
    // from.
    SubscriptionInfo mine;
    mine.setId(QStringLiteral("SUB1"));
    mine.setClientId(QStringLiteral("C1"));
    mine.setMonitorId(QStringLiteral("M1"));
    mine.setLocalPath(backup);
    access.sessions().setSubscription(mine);
    // This share is passed as an argument but not stored in the session's records. No caller is
    // set either, so the rows don't depend on knowing the share.
    ShareInfo share;
    share.setId(QStringLiteral("SH1"));
    KRServiceManager& m = *access;

    // One command as two calls, complete and with something left out, followed by the two refusals
    // it must log and the job it must queue, written the way shown() writes it.
    struct Row {
        const char* command;
        std::function<void()> full;
        std::function<void()> missing;
        QString noSession;
        QString absent;
        QString job;
    };
    // The texts are compared with what the service logs, so they have to follow its wording letter
    // by letter, uneven wording included. The job texts also fix the priority: 1 for the file list
    // and 2 for the others.
    const QList<Row> rows = {
        {"addFolderToBackup", [&] { m.addFolderToBackup(backup, std::nullopt); },
         [&] { m.addFolderToBackup(QString(), std::nullopt); },
         "No more adding folders to backup. Session is stopped or needs to be stopped.",
         "Trying to add a backup with folderPath nil or folderPath has the class type NSNull.",
         QStringLiteral("custom.addBackup/2 \"%1\" \"C1\" \"U1\"").arg(backup)},
        {"removeFolderFromBackup", [&] { m.removeFolderFromBackup(backup); }, [&] { m.removeFolderFromBackup(QString()); },
         "No more removing backups. Session is stopped or needs to be stopped.",
         "Trying to remove a backup with folderPath nil or folderPath has the class type NSNull.",
         QStringLiteral("custom.deleteBackup/2 \"M1\" \"%1\"").arg(backup)},
        {"downloadFile", [&] { m.downloadFile("SH1", destination, "a/b.txt", QStringLiteral("T1")); },
         [&] { m.downloadFile("SH1", destination, QString(), QStringLiteral("T1")); },
         "No more download files. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, localPath, relpath is nil or has NSNull class type.",
         QStringLiteral("getFiles/2 \"SH1\" \"%1\" \"a/b.txt\" \"T1\"").arg(destination)},
        {"downloadFolder", [&] { m.downloadFolder(folderRecord(backup), "a"); },
         [&] { m.downloadFolder(std::nullopt, "a"); },
         "No more download folders. Session is stopped or needs to be stopped.",
         "One of the following members: monitoredFolder, relpath is nil or has NSNull class type.",
         "custom.downloadFolder/2 <folder> \"a\" \"<guid>\" \"C1\" \"U1\""},
        {"enableWebAccessForShare", [&] { m.enableWebAccessForShare(share, true); },
         [&] { m.enableWebAccessForShare(std::nullopt, true); }, "No more enabling web access. Session is stopped",
         "Trying to enable web access for a nil share, or share has the class type NSNull.",
         "custom.enableWebAccess/2 <share> \"U1\" YES"},
        {"purgeDeleted", [&] { m.purgeDeleted("SH1", {"x", "y"}); }, [&] { m.purgeDeleted(QString(), {"x"}); },
         "No more purge deleted. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, folderList is nil or has NSNull class type.",
         "purgeDeleted/2 \"SH1\" [x,y]"},
        {"purgeVersions", [&] { m.purgeVersions("SH1", {"x"}, false); }, [&] { m.purgeVersions(QString(), {"x"}, false); },
         "No more purge versions. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, items is nil or has NSNull class type.", "purgeVersions/2 \"SH1\" [x] NO"},
        {"revertFile", [&] { m.revertFile("SH1", "r", "V1"); }, [&] { m.revertFile("SH1", "r", QString()); },
         "No more revert files. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, relpath, versionId is nil or has NSNull class type.",
         "revertFile/2 \"SH1\" \"r\" \"V1\""},
        {"undelete", [&] { m.undelete("SH1", "r", true); }, [&] { m.undelete("SH1", QString(), true); },
         "No more undelete. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, relpath is nil or has NSNull class type.", "undelete/2 \"SH1\" \"r\" YES"},
        {"postShare", [&] { m.postShare("SH1", share); }, [&] { m.postShare("SH1", std::nullopt); },
         "No more posting shares. Session is stopped or needs to be stopped.",
         "One of the following members: shareId, share is nil or has NSNull class type.", "postShare/2 \"SH1\" <share>"},
        {"deleteShare", [&] { m.deleteShare("SH1"); }, [&] { m.deleteShare(QString()); },
         "No more deleting shares. Session is stopped or needs to be stopped.",
         "One of the following members: shareIdis nil or has NSNull class type.", "deleteShare/2 \"SH1\""},
        {"deleteMonitor", [&] { m.deleteMonitor("M1"); }, [&] { m.deleteMonitor(QString()); },
         "No more deleting monitors. Session is stopped or needs to be stopped.",
         "One of the following members: monitorId is nil or has NSNull class type.", "deleteMonitor/2 \"M1\""},
        {"unsubscribe", [&] { m.unsubscribe("SUB1"); }, [&] { m.unsubscribe(QString()); },
         "No more unsubscribing. Session is stopped or needs to be stopped.",
         "One of the following members: subscriptionId is nil or has NSNull class type.", "unsubscribe/2 \"SUB1\""},
        {"synchronize", [&] { m.synchronize(folderRecord(backup)); },
         [&] {
             // The record itself is there and only its monitor id is empty, so this row shows that
             // the ids inside a record are checked too, not just whether a record was given.
             KRMonitoredFolder noShare = folderRecord(backup);
             noShare.setMonitorId(QString());
             m.synchronize(noShare);
         },
         "No more synchronization. Session is stopped or needs to be stopped.",
         "One of the following members: monitoredFolder, shareId, monitorId is nil or has NSNull class type.",
         "custom.synchronize/2 <folder> \"C1\""},
        {"stopRestoring", [&] { m.stopRestoring(mine); }, [&] { m.stopRestoring(std::nullopt); },
         "No more stop restoring. Session is stopped or needs to be stopped.",
         "One of the following members: subscription nil or has NSNull class type.", "custom.stopRestoring/2 <subscription>"},
        {"Kavro.getFileList", [&] { Access::requestFileList(m, {{"shareId", "SH1"}, {"folderId", "F1"}}); },
         [&] { Access::requestFileList(m, {{"shareId", QVariant()}, {"folderId", "F1"}}); },
         "No more file list. Session is stopped or needs to be stopped.",
         "Trying to get file list for a nil share or shareId has the class type NSNull.", "requestFileList/1 \"SH1\" \"F1\""},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        for (const bool stopping : {false, true}) {
            // The one loop variable sets both flags. The first round is not started and not
            // stopping, the second is started and stopping, and both must give the same refusal.
            setSession(stopping, stopping);
            LogRecorder log;
            row.full();
            EXPECT_TRUE(log.hasMessage(row.noSession)) << log.lines().join('\n').toStdString();
        }
        setSession(true);
        {
            LogRecorder log;
            row.missing();
            EXPECT_TRUE(log.hasMessage(row.absent)) << log.lines().join('\n').toStdString();
        }
        // One check covers the three refused calls above. It has to come before the complete call,
        // whose job would otherwise be counted here.
        EXPECT_TRUE(takeJobs(0).isEmpty());
        row.full();
        const QList<KRWorkCapsule> queued = takeJobs(1);
        ASSERT_EQ(queued.size(), 1);
        QString text = shown(queued.first());
        // The guid is new in every run, so it is checked by itself and then replaced by a fixed
        // word before the texts are compared.
        if (queued.first().getMethodName() == kMethodDownloadFolder) {
            const QString guid = queued.first().paramAtIndex(2).toString();
            // A guid written without braces has 32 hex digits and 4 hyphens, which makes 36
            // characters; with braces it would be 38.
            EXPECT_EQ(guid.size(), 36);
            // A folder restore keeps its record under the guid sent with the job, not under the
            // path, so the record can be found again from the job's third parameter.
            EXPECT_TRUE(Access::monitoredFolder(m, guid).has_value());
            text.replace(guid, QStringLiteral("<guid>"));
        }
        EXPECT_EQ(text, row.job);
    }
}

// Covers the rights check for a new backup: the caller must be able to read the folder, and the
// stored and queued records must carry his uid.
TEST_F(CommandsTest, ABackupIsOfAFolderTheCallerMayReadAndIsMadeInTheCallersName)
{
    const uid_t other = 65534;
    const QString open = root + QStringLiteral("/open");
    const QString closed = root + QStringLiteral("/closed");
    QDir().mkpath(open);
    QDir().mkpath(closed);
    openTheTemporaryRoot();
    // The modes are set outright because mkpath leaves them to the umask. With 0755 other users
    // may list and enter the folder; with 0700 nobody but its owner may, root aside.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    setSession(true);
    Access::setCaller(*access, other);

    access->addFolderToBackup(open, folderRecord(open));
    QList<KRWorkCapsule> queued = takeJobs(1);
    ASSERT_EQ(queued.size(), 1);
    // The record travels as a fourth parameter after path, client and user. Without a record the
    // job has three, as in the table of the first test.
    EXPECT_EQ(queued.first().paramCount(), 4u);
    const std::optional<KRMonitoredFolder> stored = Access::monitoredFolder(*access, open);
    ASSERT_TRUE(stored);
    // The record was sent without an owner, so this uid can come only from the caller. The name,
    // by contrast, is kept as it was sent.
    EXPECT_EQ(stored->getOwnerId(), QVariant::fromValue(quint32(other)));
    EXPECT_EQ(stored->getName(), QStringLiteral("Docs"));
    const KRMonitoredFolder* sent = codableFromVariant<KRMonitoredFolder>(queued.first().paramAtIndex(3));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getOwnerId(), QVariant::fromValue(quint32(other)));

    // Without a record the stored one goes.
    access->addFolderToBackup(open, std::nullopt);
    EXPECT_EQ(takeJobs(1).first().paramCount(), 3u);
    EXPECT_FALSE(Access::monitoredFolder(*access, open));

    // Three ways to fail: a folder whose mode shuts the caller out, one that doesn't exist, and a
    // path that is not absolute.
    for (const QString& refused : {closed, root + QStringLiteral("/missing"), QStringLiteral("relative/path")}) {
        SCOPED_TRACE(refused.toStdString());
        LogRecorder log;
        // A refusal over rights is thrown back to the caller as well as logged, unlike the
        // refusals for a missing session or argument, which are only logged.
        EXPECT_THROW(access->addFolderToBackup(refused, folderRecord(refused)), KRException);
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Refusing addFolderToBackup for user 65534: %1 is not a folder user 65534 may read.").arg(refused)));
        EXPECT_TRUE(takeJobs(0).isEmpty());
        // The check comes before anything is stored, so a refused folder leaves no record behind.
        EXPECT_FALSE(Access::monitoredFolder(*access, refused));
    }
}

// Covers restoring one file: the caller must be able to write at the destination, and an accepted
// restore is remembered with his uid under its transaction and path.
TEST_F(CommandsTest, ARestoreGoesOnlyWhereTheCallerMayWriteAndIsRememberedForTheAppliancesPut)
{
    knowShare();
    const uid_t other = 65534;
    const QString open = root + QStringLiteral("/open");
    const QString closed = root + QStringLiteral("/closed");
    QDir().mkpath(open);
    QDir().mkpath(closed);
    openTheTemporaryRoot();
    // Mode 0777 lets the caller make a file in the folder. With 0755 he can look inside but not
    // write, which is enough for a backup but not for a restore.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0755), 0);
    setSession(true);
    Access::setCaller(*access, other);

    const QString target = open + QStringLiteral("/file.txt");
    access->downloadFile("SH1", target, "file.txt", QStringLiteral("T1"));
    ASSERT_EQ(takeJobs(1).size(), 1);
    // Transaction and destination together find the entry. The uid kept with it tells later in
    // whose name the file was asked for.
    const std::optional<KRPendingRestores::Requester> requester = KRPendingRestores::getInstance()->takeRestore("T1", target);
    ASSERT_TRUE(requester);
    EXPECT_EQ(requester->uid, other);

    // A transaction that is not text is left out.
    access->downloadFile("SH1", target, "file.txt", QVariant(7));
    const QList<KRWorkCapsule> queued = takeJobs(1);
    ASSERT_EQ(queued.size(), 1);
    // What remains is share, destination and relative path; the command is still carried out, just
    // without a transaction.
    EXPECT_EQ(queued.first().paramCount(), 3u);

    // An open folder in a root-only one, reached through a link.
    const QString hidden = root + QStringLiteral("/hidden");
    QDir().mkpath(hidden + QStringLiteral("/open"));
    // The inner folder is writable for everybody, but its parent lets only its owner through, so
    // the caller could not get there himself. Checking the last folder alone would let this pass,
    // and the link hides the parent from anyone reading the path.
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(hidden + QStringLiteral("/open")).constData(), 0777), 0);
    const QString link = root + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(hidden + QStringLiteral("/open")).constData(), QFile::encodeName(link).constData()), 0);

    // Besides the link, this tries a folder the caller can't write to, the open folder itself as
    // the file's destination, and a relative path.
    for (const QString& refused : {closed + QStringLiteral("/file.txt"), open, QStringLiteral("file.txt"),
                                   link + QStringLiteral("/file.txt")}) {
        SCOPED_TRACE(refused.toStdString());
        LogRecorder log;
        EXPECT_THROW(access->downloadFile("SH1", refused, "file.txt", QStringLiteral("T2")), KRException);
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Refusing downloadFile for user 65534: %1 is not a place user 65534 may write to.").arg(refused)));
        EXPECT_TRUE(takeJobs(0).isEmpty());
        // A refused restore must not be remembered, or a later put with the same transaction and
        // path would find a requester for it.
        EXPECT_FALSE(KRPendingRestores::getInstance()->takeRestore("T2", refused));
    }
}

// Covers the two commands that take a folder record. The destination must be one the caller may
// write to, and whatever owner the record claims is replaced by the caller.
TEST_F(CommandsTest, AFolderRestoreOrSynchronisationGoesOnlyWhereTheCallerMayWriteAndInTheCallersName)
{
    knowShare();
    const uid_t other = 65534;
    const SystemInfo::ConsoleUser caller = SystemInfo::userWithId(other);
    const QString mine = root + QStringLiteral("/mine");
    const QString closed = root + QStringLiteral("/closed");
    const QString rootOnly = root + QStringLiteral("/root-only");
    const QString link = root + QStringLiteral("/link");
    for (const QString& folder : {mine, closed, rootOnly})
        QDir().mkpath(folder);
    openTheTemporaryRoot();
    // Giving a folder to another user takes root's rights, so this test has to run as root.
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), other, caller.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0755), 0);
    // The link leads to the caller's own folder, yet a path through it is among the refused ones
    // below: these commands don't accept a link on the way, even to a good place.
    ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(link).constData()), 0);
    setSession(true);
    Access::setCaller(*access, other);

    // The record claims root as its owner.
    auto claimed = [](const QString& path) {
        KRMonitoredFolder folder = folderRecord(path);
        folder.setOwnerId(QVariant::fromValue(quint32(0)));
        folder.setGroupId(QVariant::fromValue(quint32(0)));
        return folder;
    };
    // The %1 in the refusal is filled in with the refused path, so one text serves every path
    // tried.
    struct Command {
        const char* name;
        std::function<void(const KRMonitoredFolder&)> send;
        QString refusal;
    };
    const QList<Command> commands = {
        {"downloadFolder", [&](const KRMonitoredFolder& folder) { access->downloadFolder(folder, QStringLiteral("a")); },
         QStringLiteral("Refusing downloadFolder for user 65534: %1 is not a place user 65534 may write to.")},
        {"synchronize", [&](const KRMonitoredFolder& folder) { access->synchronize(folder); },
         QStringLiteral("Refusing synchronize for user 65534: %1 is not a place user 65534 may write to.")},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        // The second path does not exist yet. A folder still to be made is accepted when the
        // caller may write to the one above it.
        for (const QString& accepted : {mine, mine + QStringLiteral("/Restored")}) {
            command.send(claimed(accepted));
            const QList<KRWorkCapsule> queued = takeJobs(1);
            ASSERT_EQ(queued.size(), 1);
            // Both commands put the folder record first among the job's parameters, so the same
            // index serves for either.
            const KRMonitoredFolder* sent = codableFromVariant<KRMonitoredFolder>(queued.first().paramAtIndex(0));
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->getOwnerId(), QVariant::fromValue(quint32(other)));
            EXPECT_EQ(sent->getGroupId(), QVariant::fromValue(quint32(caller.gid)));
            // The two commands store the record under different keys: a folder restore under its
            // guid, which is the third parameter, and a synchronisation under the path itself.
            const QString key = queued.first().getMethodName() == kMethodDownloadFolder
                ? queued.first().paramAtIndex(2).toString()
                : accepted;
            const std::optional<KRMonitoredFolder> stored = Access::monitoredFolder(*access, key);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->getOwnerId(), QVariant::fromValue(quint32(other)));
        }
        EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/Restored"))) << "nothing is made before the appliance answers";

        // The accepted calls have already stored records, so the refused ones are checked against
        // the keys as they stand now and not against an empty map.
        const QStringList keysBefore = Access::monitoredFolderKeys(*access);
        // The list has a folder closed to the caller, places in it and in one he can only read, a
        // way through a link, a path that climbs out of his own folder with two dots, and a
        // relative path.
        for (const QString& refused :
             {closed, closed + QStringLiteral("/Restored"), rootOnly + QStringLiteral("/new"),
              link + QStringLiteral("/Restored"), mine + QStringLiteral("/../closed"), QStringLiteral("relative")}) {
            SCOPED_TRACE(refused.toStdString());
            LogRecorder log;
            EXPECT_THROW(command.send(claimed(refused)), KRException);
            EXPECT_TRUE(log.hasMessage(command.refusal.arg(refused))) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(takeJobs(0).isEmpty());
        }
        EXPECT_EQ(Access::monitoredFolderKeys(*access), keysBefore);
    }
}

// A path is not enough to remove a backup: its subscription must belong to this computer's client.
// The second half tells apart a folder id left out and one of the wrong type.
TEST_F(CommandsTest, OnlyThisComputersBackupIsRemovedAndAFileListRequestTakesTheTopLevelByDefault)
{
    setSession(true);
    SubscriptionInfo others;
    others.setId(QStringLiteral("SUB9"));
    // The session's client is C1. The path below matches this subscription, but C9 makes it
    // another computer's backup, so no monitor id is found for it.
    others.setClientId(QStringLiteral("C9"));
    others.setMonitorId(QStringLiteral("M9"));
    others.setLocalPath(QStringLiteral("/home/ann/Docs"));
    access.sessions().setSubscription(others);
    {
        LogRecorder log;
        access->removeFolderFromBackup(QStringLiteral("/home/ann/Docs"));
        EXPECT_TRUE(log.hasMessage(QStringLiteral("MonitorId not found for path /home/ann/Docs.")));
    }
    {
        LogRecorder log;
        // A folder id that is there but is not text counts as nil and the request is refused,
        // while one that is left out means the top level and goes out as an empty text.
        Access::requestFileList(*access, {{"shareId", "SH1"}, {"folderId", 12}});
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Trying to get file list for a nil folderId.")));
    }
    EXPECT_TRUE(takeJobs(0).isEmpty());
    Access::requestFileList(*access, {{"shareId", "SH1"}});
    const QList<KRWorkCapsule> queued = takeJobs(1);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(shown(queued.first()), QStringLiteral("requestFileList/1 \"SH1\" \"\""));
}

// Runs each command against four backups, three spellings of their ids and three callers. Root is
// always served; ann is served on her own two backups in either letter case; bob is served on
// none, and an unknown id is refused to both of them.
TEST_F(CommandsTest, EveryCommandOnABackupHereIsServedForItsMakerAndRootWhateverTheCaseOfItsIds)
{
    const uid_t ann = 47301;
    const uid_t bob = 47302;
    openTheTemporaryRoot();
    // Ann's folder with a folder of root's in it, and root's folder with one of ann's in
    // it; places of ann's and bob's own outside every backup.
    const QString annsFolder = root + QStringLiteral("/home/ann/Docs");
    const QString rootsInAnns = annsFolder + QStringLiteral("/RootBox");
    const QString rootsFolder = root + QStringLiteral("/srv/Ledger");
    const QString annsInRoots = rootsFolder + QStringLiteral("/AnnBox");
    const QString annsPlace = root + QStringLiteral("/home/ann/Restores");
    const QString bobsPlace = root + QStringLiteral("/home/bob");
    // Outer folders come before those inside them. Since mkpath makes missing parents but chown
    // and chmod touch just the folder named, an inner folder can have another owner than the one
    // around it.
    for (const auto& [folder, owner] : {std::pair{annsFolder, ann}, std::pair{rootsInAnns, uid_t(0)},
                                        std::pair{rootsFolder, uid_t(0)}, std::pair{annsInRoots, ann},
                                        std::pair{annsPlace, ann}, std::pair{bobsPlace, bob}}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    // This folder was made only as a parent, so its mode came from the umask. Others must be able
    // to pass through it, or ann could not reach her own places below.
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/home/ann")).constData(), 0755), 0);

    // The last field holds the expected verdict for ann: true where she made the backup, whoever
    // owns the folders around it.
    struct Backup {
        QString name;
        QString share;
        QString monitor;
        QString subscription;
        QString folder;
        bool annsOwn;
    };
    const QList<Backup> backups = {
        {"ann's own", "SHA", "MA", "SUBA", annsFolder, true},
        {"root's inside ann's", "SHB", "MB", "SUBB", rootsInAnns, false},
        {"root's", "SHR", "MR", "SUBR", rootsFolder, false},
        {"ann's inside root's", "SHD", "MD", "SUBD", annsInRoots, true},
    };
    // The owners are a singleton, so they are unloaded again at the end, also when a failed ASSERT
    // leaves the test early. The call after it drops what an earlier test may have loaded.
    struct OwnersScope {
        ~OwnersScope() { KRBackupOwners::getInstance()->unload(); }
    } ownersScope;
    KRBackupOwners::getInstance()->unload();
    for (const Backup& backup : backups) {
        SubscriptionInfo subscription;
        subscription.setId(backup.subscription);
        subscription.setClientId(QStringLiteral("C1"));
        subscription.setShareId(backup.share);
        subscription.setMonitorId(backup.monitor);
        subscription.setLocalPath(backup.folder);
        access.sessions().setSubscription(subscription);
        // Share, monitor and subscription are tied together by their ids, so a command that names
        // any one of them can be traced to the same folder.
        ShareInfo share;
        share.setId(backup.share);
        share.setMonitorId(backup.monitor);
        access.sessions().setShare(share);
        // Root's outer folder was made before makers were recorded: it is root's alone.
        if (backup.subscription != QLatin1String("SUBR")) {
            ASSERT_TRUE(KRBackupOwners::getInstance()->record(backup.subscription, backup.annsOwn ? ann : 0));
        }
    }
    // Stands in for the monitor daemon and notes the calls forwarded to it, for the commands that
    // queue no job.
    const auto linked = std::make_shared<RecordingMonitorManager>();
    access.linkMonitor(linked);
    setSession(true);
    KRServiceManager& m = *access;

    enum class Form { AsListed, OtherCase, Unknown };
    // For the id SHA the three forms are SHA, sha and NOPE-SHA. The first two must lead to the
    // same backup and the last to none.
    const auto spelt = [](const QString& id, Form form) {
        return form == Form::AsListed ? id : form == Form::OtherCase ? id.toLower() : QStringLiteral("NOPE-") + id;
    };
    // The ids of one backup in the spelling under test. The place lies outside every backup and,
    // for ann and bob, is their own, so a restore can fail only over the backup and not over its
    // destination.
    struct Ids {
        QString share;
        QString monitor;
        QString subscription;
        QString folder;
        QString place; // the caller's own
    };
    // The name is also the word the refusal in the log must carry, so it follows the service's
    // wording: the file-list request is refused as getFileList.
    struct Command {
        const char* name;
        std::function<void(const Ids&)> send;
        bool job = true; // else forwarded to the monitor daemon, or its refusal only logged
    };
    const auto record = [](const Ids& ids, const QString& path) {
        KRMonitoredFolder folder = folderRecord(path);
        folder.setShareId(ids.share);
        folder.setMonitorId(ids.monitor);
        return folder;
    };
    const QList<Command> commands = {
        {"revertFile", [&](const Ids& ids) { m.revertFile(ids.share, "x.txt", "V1"); }},
        {"revertFileReplacingChanges", [&](const Ids& ids) { m.revertFileReplacingChanges(ids.share, "x.txt", "V1"); }},
        {"undelete", [&](const Ids& ids) { m.undelete(ids.share, "x.txt", false); }},
        {"purgeDeleted", [&](const Ids& ids) { m.purgeDeleted(ids.share, {"/"}); }},
        {"purgeVersions", [&](const Ids& ids) { m.purgeVersions(ids.share, {"x.txt"}, false); }},
        {"deleteShare", [&](const Ids& ids) { m.deleteShare(ids.share); }},
        {"postShare", [&](const Ids& ids) {
             ShareInfo share;
             share.setId(ids.share);
             share.setMonitorId(ids.monitor);
             m.postShare(ids.share, share);
         }},
        {"enableWebAccessForShare", [&](const Ids& ids) {
             ShareInfo share;
             share.setId(ids.share);
             m.enableWebAccessForShare(share, true);
         }},
        {"getFileList", [&](const Ids& ids) { Access::requestFileListAsCaller(m, {{"shareId", ids.share}}); }},
        {"deleteMonitor", [&](const Ids& ids) { m.deleteMonitor(ids.monitor); }},
        {"unsubscribe", [&](const Ids& ids) { m.unsubscribe(ids.subscription); }},
        {"stopRestoring", [&](const Ids& ids) {
             SubscriptionInfo subscription;
             subscription.setId(ids.subscription);
             m.stopRestoring(subscription);
         }},
        {"modifyExcludedFolders", [&](const Ids& ids) { m.modifyExcludedFolders({}, ids.subscription); }, false},
        {"forceSynchronization", [&](const Ids& ids) { m.forceSynchronization(ids.subscription, "", false, false); }, false},
        {"metadataReady", [&](const Ids& ids) {
             MetadataInfo picture;
             picture.setShareId(ids.share);
             m.metadataReady({codableVariant(picture)});
         }},
        {"downloadFile", [&](const Ids& ids) { m.downloadFile(ids.share, ids.place + "/x.txt", "x.txt", QStringLiteral("T1")); }},
        {"downloadFolder", [&](const Ids& ids) { m.downloadFolder(record(ids, ids.place + "/Restored"), "x"); }},
        {"synchronize", [&](const Ids& ids) { m.synchronize(record(ids, ids.place + "/Synced")); }},
        {"removeFolderFromBackup", [&](const Ids& ids) { m.removeFolderFromBackup(ids.folder); }},
    };

    // Counts the jobs that must have arrived once all the loops are done. An ordinary job command
    // adds 16: root on 4 backups in 3 spellings makes 12, and ann on her 2 backups in 2 spellings
    // makes 4. Removing a folder adds 6, since it runs in one spelling, and the pictures add 6 as
    // well.
    int served = 0;
    for (const Command& command : commands) {
        for (const Backup& backup : backups) {
            for (const Form form : {Form::AsListed, Form::OtherCase, Form::Unknown}) {
                // A folder is named by its path alone.
                if (form != Form::AsListed && QLatin1String(command.name) == QLatin1String("removeFolderFromBackup"))
                    continue;
                for (const std::optional<uid_t> caller : {std::optional<uid_t>(ann), std::optional<uid_t>(bob), std::optional<uid_t>()}) {
                    SCOPED_TRACE(QStringLiteral("%1 on %2, id %3, by %4")
                                     .arg(command.name, backup.name)
                                     .arg(int(form))
                                     .arg(caller ? QString::number(*caller) : QStringLiteral("root"))
                                     .toStdString());
                    // Root has no place of his own here and uses ann's, which he may write to like
                    // any other.
                    const Ids ids{spelt(backup.share, form), spelt(backup.monitor, form), spelt(backup.subscription, form),
                                  backup.folder, !caller ? annsPlace : *caller == ann ? annsPlace : bobsPlace};
                    // Ann on SUBD spelt subd is allowed and on NOPE-SUBD refused. Root passes with
                    // an unknown id too, because the check does not hold him to backups the
                    // service knows.
                    const bool allowed = !caller || (*caller == ann && backup.annsOwn && form != Form::Unknown);
                    Access::setCaller(m, caller);
                    // The recorder keeps its calls over all rounds, so one round is judged by the
                    // difference.
                    const qsizetype forwardsBefore = linked->calls().size();
                    LogRecorder log;
                    bool threw = false;
                    // Some commands throw their refusal and others just log it, so the exception
                    // is turned into a flag and judged below by the kind of command.
                    try {
                        command.send(ids);
                    } catch (const KRException&) {
                        threw = true;
                    }
                    // Checked both ways: a refusal must be in the log when the caller is not
                    // allowed, and must be missing when he is. The end of the message varies with
                    // the backup, so only its beginning is looked for.
                    const bool refusalLogged = log.holds(
                        QStringLiteral("Refusing %1 for user %2: ").arg(command.name).arg(caller.value_or(0)));
                    EXPECT_EQ(refusalLogged, !allowed) << log.lines().join('\n').toStdString();
                    if (QLatin1String(command.name) == QLatin1String("metadataReady")) {
                        // Pictures of a share not found as it is spelt are left out, as before.
                        EXPECT_FALSE(threw);
                        served += allowed && form == Form::AsListed;
                    } else if (command.job) {
                        EXPECT_EQ(threw, !allowed);
                        served += allowed;
                    } else if (QLatin1String(command.name) == QLatin1String("modifyExcludedFolders")) {
                        // An allowed change must reach the daemon exactly once and a refused one
                        // not at all. For forceSynchronization only the log is checked.
                        EXPECT_EQ(linked->calls().size() - forwardsBefore, allowed ? 1 : 0);
                    }
                    // Both singletons would carry entries into the next round, where the same ids
                    // and the transaction T1 come up again under another caller.
                    KRConfirmedReverts::getInstance()->clear();
                    KRPendingRestores::getInstance()->clear();
                }
            }
        }
    }
    // The first call waits until the expected number has come; the second gives surplus jobs a
    // moment to show up, so together they fix the number exactly.
    EXPECT_EQ(takeJobs(served).size(), served);
    EXPECT_TRUE(takeJobs(0).isEmpty());
}

// One backup can lie inside another. Who may change a file in the outer backup's share then
// depends on where its relative path lands, not just on the share.
TEST_F(CommandsTest, AFileOfAnOuterBackupThatLandsInAnInnerOneIsTheInnerMakersToChange)
{
    const uid_t ann = 47301;
    openTheTemporaryRoot();
    const QString annsFolder = root + QStringLiteral("/home/ann/Docs");
    const QString rootsInAnns = annsFolder + QStringLiteral("/RootBox");
    for (const auto& [folder, owner] : {std::pair{annsFolder, ann}, std::pair{rootsInAnns, uid_t(0)}}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), owner, owner), 0);
    }
    struct OwnersScope {
        ~OwnersScope() { KRBackupOwners::getInstance()->unload(); }
    } ownersScope;
    KRBackupOwners::getInstance()->unload();
    // Shares and monitors are named after their subscription, SH-SUBA and M-SUBA for example, and
    // the maker of each backup is recorded along with it.
    for (const auto& [id, folder, owner] : {std::tuple{"SUBA", annsFolder, ann}, std::tuple{"SUBB", rootsInAnns, uid_t(0)}}) {
        SubscriptionInfo subscription;
        subscription.setId(QString::fromLatin1(id));
        subscription.setClientId(QStringLiteral("C1"));
        subscription.setShareId(QStringLiteral("SH-") + QString::fromLatin1(id));
        subscription.setMonitorId(QStringLiteral("M-") + QString::fromLatin1(id));
        subscription.setLocalPath(folder);
        access.sessions().setSubscription(subscription);
        ShareInfo share;
        share.setId(subscription.getShareId());
        share.setMonitorId(subscription.getMonitorId());
        access.sessions().setShare(share);
        ASSERT_TRUE(KRBackupOwners::getInstance()->record(subscription.getId(), owner));
    }
    setSession(true);
    Access::setCaller(*access, ann);

    // Ann's backup holds root's folder too: its files there, in any case and by any way
    // round, are root's.
    for (const QString& relpath : {QStringLiteral("RootBox/ledger.txt"), QStringLiteral("rootbox/ledger.txt"),
                                   QStringLiteral("RootBox"), QStringLiteral("Other/../RootBox/ledger.txt")}) {
        SCOPED_TRACE(relpath.toStdString());
        LogRecorder log;
        // Putting an old version back and bringing back a deleted file both write to the disk, so
        // both must be refused. The log names root's folder as its subscription spells it, even
        // when the request said rootbox.
        EXPECT_THROW(access->revertFileReplacingChanges("SH-SUBA", relpath, "V1"), KRException);
        EXPECT_THROW(access->undelete("SH-SUBA", relpath, true), KRException);
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Refusing undelete for user 47301: %1 is another user's folder.").arg(rootsInAnns)))
            << log.lines().join('\n').toStdString();
    }
    // The refused calls must not leave a confirmed replacement behind that a later put of this
    // file could use.
    EXPECT_FALSE(KRConfirmedReverts::getInstance()->takeRevert("SH-SUBA", "RootBox/ledger.txt"));
    // Her own files beside it, and a path that would lead out of her folder, stay hers.
    access->revertFile("SH-SUBA", "letter.txt", "V1");
    // Joined to ann's Docs folder, this path comes out beside it as home/ann/RootBox and not as
    // Docs/RootBox, so it does not land in root's backup.
    access->undelete("SH-SUBA", "../RootBox", true);
    EXPECT_EQ(takeJobs(2).size(), 2);
}

// Asks the gate directly, with its facts filled in by hand and without a service or folders on the
// disk. A share another user gives may be read by the one it was given to, but that gives no right
// to write into the giver's folder.
TEST(RequestGateTest, AShareGivenToTheCallerIsTheCallersToReadButNotToWriteIntoAnotherUsersFolder)
{
    KRRequestGate::Facts facts;
    facts.clientId = QStringLiteral("C1");
    SubscriptionInfo annsBackup;
    annsBackup.setId(QStringLiteral("SUBA"));
    // The client id differs from the facts' C1 in letter case only. The backup must still count as
    // this computer's, or the refusals below would not name its folder.
    annsBackup.setClientId(QStringLiteral("c1"));
    annsBackup.setShareId(QStringLiteral("SHA"));
    annsBackup.setMonitorId(QStringLiteral("MA"));
    annsBackup.setLocalPath(QStringLiteral("/nonexistent/ann/Docs"));
    facts.subscriptions = {annsBackup};
    ShareInfo given;
    given.setId(QStringLiteral("SHG"));
    // The given share is not the one in the subscription. It leads to ann's backup through its
    // monitor id alone, again in another letter case, and the check on backupsOfShare confirms
    // that one backup is found.
    given.setMonitorId(QStringLiteral("ma"));
    given.setLocalUsers(QVariantList{QStringLiteral("USER-BOB")});
    ShareInfo backupShare;
    backupShare.setId(QStringLiteral("SHA"));
    backupShare.setMonitorId(QStringLiteral("MA"));
    facts.shares = {given, backupShare};
    // Answers for SUBA alone, so ann's uid is known as the maker. An empty answer means that no
    // maker was recorded.
    facts.recordedOwner = [](const QString& id) -> std::optional<uid_t> {
        return id == QLatin1String("SUBA") ? std::optional<uid_t>(47301) : std::nullopt;
    };
    const KRRequestGate gate(facts, 0);
    ASSERT_EQ(gate.backupsOfShare(given).size(), 1);

    using Request = KRRequestGate::Request;
    // The text is the caller's appliance user, which is compared with the share's local users; the
    // numbers are what the refusals name him by.
    const KRRequestGate::Caller bob{47302, 47302, QStringLiteral("user-bob")};
    const KRRequestGate::Caller carol{47303, 47303, QStringLiteral("USER-CAROL")};
    // An empty result means that the request may pass. Here the listing of USER-BOB on the share
    // is what lets him read it.
    EXPECT_EQ(gate.refusal(bob, Request{.command = "getFileList", .shareIds = {"shg"}}), std::nullopt);
    // The same caller and the same share, but now a file would be put back into the folder, so the
    // listing no longer helps him.
    EXPECT_EQ(gate.refusal(bob, Request{.command = "revertFile", .shareIds = {"SHG"}, .filesPutBack = {{"SHG", "a.txt"}}}),
              QStringLiteral("Refusing revertFile for user 47302: /nonexistent/ann/Docs is another user's folder."));
    // Bob is listed on SHG and not on SHA, so the backup's own share stays closed to him though
    // both belong to one monitor.
    EXPECT_EQ(gate.refusal(bob, Request{.command = "getFileList", .shareIds = {"SHA"}}),
              QStringLiteral("Refusing getFileList for user 47302: /nonexistent/ann/Docs is another user's folder."));
    EXPECT_EQ(gate.refusal(carol, Request{.command = "getFileList", .shareIds = {"SHG"}}),
              QStringLiteral("Refusing getFileList for user 47303: /nonexistent/ann/Docs is another user's folder."));
    EXPECT_EQ(gate.refusal(bob, Request{.command = "unsubscribe", .subscriptionIds = {"suba"}}),
              QStringLiteral("Refusing unsubscribe for user 47302: /nonexistent/ann/Docs is another user's folder."));
    // An id that leads to no backup is refused too, with a message that names the id because there
    // is no folder to name.
    EXPECT_EQ(gate.refusal(bob, Request{.command = "deleteMonitor", .monitorIds = {"M-UNKNOWN"}}),
              QStringLiteral("Refusing deleteMonitor for user 47302: M-UNKNOWN names nothing the service has been told of."));
}

// Every backup made in the console user's session is created by that user's appliance
// user, and the appliance lists its creator among the local users of the backup's share: that
// listing gives root's backup to nobody. A share another appliance user gave stays given.
TEST(RequestGateTest, ABackupsShareListingTheCallersOwnApplianceUserIsNotGivenToTheCaller)
{
    KRRequestGate::Facts facts;
    facts.clientId = QStringLiteral("C1");
    SubscriptionInfo rootsBackup;
    rootsBackup.setId(QStringLiteral("SUBR"));
    rootsBackup.setClientId(QStringLiteral("C1"));
    rootsBackup.setShareId(QStringLiteral("SHR"));
    rootsBackup.setMonitorId(QStringLiteral("MR"));
    rootsBackup.setLocalPath(QStringLiteral("/nonexistent/srv/Ledger"));
    facts.subscriptions = {rootsBackup};
    ShareInfo backupShare;
    backupShare.setId(QStringLiteral("SHR"));
    backupShare.setMonitorId(QStringLiteral("MR"));
    // Creator and local user are the same person here, which is the case that must not count as a
    // gift. The caller below has the same id in small letters, so the comparison must see past the
    // case.
    backupShare.setLocalCreatorId(QStringLiteral("USER-ANN"));
    backupShare.setLocalUsers(QVariantList{QStringLiteral("USER-ANN")});
    // Tied to the same monitor and listing the same user, but with another creator. This is the
    // one difference that makes it a share given to ann.
    ShareInfo fromBob;
    fromBob.setId(QStringLiteral("SHB"));
    fromBob.setMonitorId(QStringLiteral("MR"));
    fromBob.setLocalCreatorId(QStringLiteral("USER-BOB"));
    fromBob.setLocalUsers(QVariantList{QStringLiteral("USER-ANN")});
    facts.shares = {backupShare, fromBob};
    // Without a recorded maker the backup is root's alone, so ann can't pass as its maker and only
    // a gift could let her in.
    facts.recordedOwner = [](const QString&) -> std::optional<uid_t> { return std::nullopt; };
    const KRRequestGate gate(facts, 0);

    using Request = KRRequestGate::Request;
    const KRRequestGate::Caller ann{47301, 47301, QStringLiteral("user-ann")};
    EXPECT_EQ(gate.refusal(ann, Request{.command = "getFileList", .shareIds = {"SHR"}}),
              QStringLiteral("Refusing getFileList for user 47301: /nonexistent/srv/Ledger is another user's folder."));
    EXPECT_EQ(gate.refusal(ann, Request{.command = "purgeDeleted", .shareIds = {"shr"}}),
              QStringLiteral("Refusing purgeDeleted for user 47301: /nonexistent/srv/Ledger is another user's folder."));
    EXPECT_EQ(gate.refusal(ann, Request{.command = "getFileList", .shareIds = {"SHB"}}), std::nullopt);
}

// Covers the questions answered from the session's records without queuing a job, and the update
// that replaces those records with a new share list.
TEST_F(CommandsTest, CacheQueriesAnswerTheSessionsRecordsAndTheSharesUpdateFillsThem)
{
    SubscriptionInfo mine;
    mine.setId(QStringLiteral("SUB1"));
    mine.setClientId(QStringLiteral("C1"));
    SubscriptionInfo others;
    others.setId(QStringLiteral("SUB2"));
    // Only the letter case differs from the client asked for, and the query must leave this one
    // out: the cache compares client ids exactly, while the request gate does not.
    others.setClientId(QStringLiteral("c1"));
    access.sessions().setSubscription(mine);
    access.sessions().setSubscription(others);
    const QVariantList found = access->listClientSubscriptionsFromCache(QStringLiteral("C1"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(codableFromVariant<SubscriptionInfo>(found.first())->getId(), QStringLiteral("SUB1"));
    EXPECT_FALSE(access->getApplianceInfoFromCache());

    // The polling thread's share list is cached as it stands, without its action.
    EXPECT_TRUE(access->listSharesFromCache().isEmpty());
    ShareInfo share;
    share.setId(QStringLiteral("SH1"));
    share.setAction(3);
    access->updateShares({codableVariant(share)});
    const QVariantList shares = access->listSharesFromCache();
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(codableFromVariant<ShareInfo>(shares.first())->getId(), QStringLiteral("SH1"));
    // The share went in with action 3 and comes out with 0, so an action meant for one update does
    // not stay in the cache.
    EXPECT_EQ(codableFromVariant<ShareInfo>(shares.first())->getAction(), 0);
}

// Sends commands through a real connection instead of calling the manager, with no caller set by
// hand, so the uid has to come from the connection.
TEST_F(CommandsTest, ThroughTheNamedConnectionTheCallersOwnUidCounts)
{
    const QString name = QStringLiteral("KavroServiceCommandsTest");
    std::shared_ptr<Connection> server = Connection::registerName(name, Connection::Scope::InProcess);
    ASSERT_TRUE(server);
    // The fixture owns the manager. The empty deleter lets the connection hold it as a shared
    // pointer without ever freeing it.
    server->setRootObject<KRConnectionProtocol>(
        std::shared_ptr<KRConnectionProtocol>(access.manager.get(), [](KRConnectionProtocol*) {}));
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // The server works on its own thread, so it can serve a call while the test's thread waits for
    // the answer.
    server->runInNewThread();
    std::shared_ptr<Connection> link = Connection::connectionWithRegisteredName(name);
    ASSERT_TRUE(link);
    link->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    std::shared_ptr<KRConnectionProtocol> service = link->rootProxy<KRConnectionProtocol>();

    const QString folder = root + QStringLiteral("/Docs");
    QDir().mkpath(folder);
    {
        LogRecorder log;
        service->addFolderToBackup(folder, folderRecord(folder));
        service->isSessionStarted(); // the oneway call before it has been served
        EXPECT_TRUE(log.hasMessage(QStringLiteral("No more adding folders to backup. Session is stopped or needs to be stopped.")));
    }
    setSession(true);
    service->addFolderToBackup(folder, folderRecord(folder));
    service->downloadFile("SH1", folder + QStringLiteral("/a.txt"), "a.txt", QStringLiteral("T1"));
    const QList<KRWorkCapsule> queued = takeJobs(2);
    ASSERT_EQ(queued.size(), 2);
    // Both jobs have the same priority and must come out in the order in which they were sent.
    EXPECT_EQ(queued.at(0).getMethodName(), kMethodAddBackup);
    EXPECT_EQ(queued.at(1).getMethodName(), kMethodGetFiles);
    const std::optional<KRMonitoredFolder> stored = Access::monitoredFolder(*access, folder);
    ASSERT_TRUE(stored);
    // The test and the server share one process, so the caller's uid is the test's own.
    EXPECT_EQ(stored->getOwnerId(), QVariant::fromValue(quint32(::getuid())));
    const auto requester = KRPendingRestores::getInstance()->takeRestore("T1", folder + QStringLiteral("/a.txt"));
    ASSERT_TRUE(requester);
    EXPECT_EQ(requester->uid, ::getuid());

    // The proxy goes before the link it speaks through, and the server is shut down last but still
    // before the fixture frees the manager it calls into.
    service.reset();
    link.reset();
    server->invalidate();
}

// ---------------------------------------------------------------- the user's disconnect

namespace {

class LocalClient : public KRClientProtocol {};

KRKavroConfiguration appliance(const QString& serial, const QString& address)
{
    KRKavroConfiguration configuration;
    configuration.setUniqueId(serial);
    configuration.setHumanName(QStringLiteral("Home"));
    configuration.setIpAddress(address);
    return configuration;
}

} // namespace

// Follows a disconnect asked for by the user from connecting to a later round of the timer. The
// session's appliance must be marked in the stored configuration, and the timer must then leave
// the user's other appliance alone as well.
TEST(CommandsDisconnectTest, TheUsersDisconnectStopsTheSessionAndKeepsTheTimerFromThatAppliance)
{
    // The timer runs on this clock, so the test moves it on by hand instead of waiting. The scope
    // object brings the system clock back even when an ASSERT ends the test early.
    Clock::useTestClock(QDateTime::currentDateTimeUtc());
    struct ClockScope {
        ~ClockScope() { Clock::useSystemClock(); }
    } clockScope;
    IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
    // The console user has the name and the uid under which the configuration gets its user below,
    // so the service finds the appliances stored for him.
    FakeConsoleUser console{"tester", ::geteuid(), ::getegid()};
    std::unique_ptr<KRServiceManager> manager = KRServiceManager::createForTesting();
    Access::setStageHook(*manager, [](const QString&) { return true; });
    // Counted atomically because the hook may be called from another thread than the test's. It
    // answers true for every address, so an appliance would seem reachable if the timer tried it.
    std::atomic<int> pings{0};
    Access::setPing(*manager, [&](const QString&) {
        ++pings;
        return true;
    });
    KRClientProxy::getInstance()->registerClient(std::make_shared<LocalClient>());
    KRDiscoveryManager discovery(QStringLiteral("127.0.0.1"), 0);
    Access::setDiscoveryManager(*manager, &discovery);

    ServiceConfig* config = ServiceConfig::getInstance();
    ASSERT_TRUE(config->addUser(QStringLiteral("tester"), QString::number(::geteuid())));
    ASSERT_TRUE(config->addDromo(QStringLiteral("SER2"), QByteArray("key2"), QStringLiteral("tester")));
    ASSERT_TRUE(config->addDromo(QStringLiteral("SER1"), QByteArray("key1"), QStringLiteral("tester")));
    // SER2 is the selected one before the connect. The session then goes to SER1, so the checks
    // can tell the session's appliance from the one chosen earlier.
    config->setLastSelectedDromo(QStringLiteral("SER2"), QStringLiteral("tester"));

    manager->connectToDromo(appliance(QStringLiteral("SER1"), QStringLiteral("127.0.0.9")));
    ASSERT_TRUE(manager->isSessionStarted());

    manager->disconnectFromDromo(true);
    // The disconnect finishes after the call has returned, so the end of the session is waited
    // for.
    ASSERT_TRUE(waitFor([&] { return !manager->isSessionStarted(); }, 10000));

    // Stored: the front record (the session's appliance) is marked, also for a new reading.
    ServiceConfig reread(QFileInfo(config->getFileName()).absolutePath());
    ASSERT_TRUE(reread.load());
    QVariantList both;
    both << codableVariant(appliance(QStringLiteral("SER1"), QStringLiteral("127.0.0.9")));
    // With SER1 alone at hand nothing may be offered. Once SER2 is added to the same list, it is
    // the one returned.
    EXPECT_EQ(reread.getLastSelectedDromoForUser(QStringLiteral("tester"), both), QString());
    both << codableVariant(appliance(QStringLiteral("SER2"), QStringLiteral("127.0.0.9")));
    EXPECT_EQ(reread.getLastSelectedDromoForUser(QStringLiteral("tester"), both), QStringLiteral("SER2"));

    // The timer: the address is recorded first, then it finds the user's other appliance
    // and says the session is disconnected by the user instead of connecting.
    const int pingsBefore = pings;
    Access::startTimer(*manager);
    Clock::advance(5);
    for (const char* serial : {"SER1", "SER2"})
        discovery.udpMulticastSocketHasData(QByteArray("<vornex-response respType=\"discover\"><unique-id val=\"") + serial
                                                + "\"/><ip-address val=\"127.0.0.9\"/></vornex-response>",
                                            QStringLiteral("127.0.0.9"));
    // Set up after the first step of the clock and before the second, so the message must come
    // from the round that has both answers.
    LogRecorder log;
    Clock::advance(5);
    EXPECT_TRUE(log.hasMessage(QStringLiteral("The session IS disconnected by the user. Dromo serial SER2.")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(pings, pingsBefore);
    EXPECT_FALSE(manager->isSessionStarted());

    // The local discovery manager is destroyed before the service manager, because it was made
    // later. The service must let go of its pointer to it first, and is then ended while the test
    // clock is still in use.
    Access::setDiscoveryManager(*manager, KRDiscoveryManager::getInstance());
    KRClientProxy::getInstance()->destroyConnectionToClient();
    manager.reset();
}
