/*
 * Calls the service manager the way the monitor daemon does and checks what becomes of transfers,
 * progress records, problem files, alerts, activities and client events. The fixture serves the
 * manager on an in-process name and the tests call it through a proxy, so the calls cross a
 * connection and are served on another thread. Oneway calls return before they are served, hence a
 * test calls sync(), or asks another question, before it looks at results. Scan and problem
 * reports count only after setSessionRunning(true), while suspending and reactivating a
 * subscription work without it. The manager and its stores belong to the access object m.
 */
#include "service/core/tests/ServiceManagerTestAccess.h"

#include "core/records/FileChangeInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

const QString kName = QStringLiteral("KavroServiceMonitorCallbacksTest");
constexpr quint64 kUnknownSize = KRFolderTransferManager::kUnknownFolderSize;

// Everything derives from the id: "SUB1" gives the path /home/me/SUB1 and the monitor id MON-SUB1,
// which the problem-file alert later carries as its own id. State 1 is an active subscription, 0 a
// suspended one.
SubscriptionInfo subscription(const QString& id, const QString& shareId, qint32 state = 1)
{
    SubscriptionInfo info;
    info.setId(id);
    info.setLocalPath(QStringLiteral("/home/me/") + id);
    info.setShareId(shareId);
    info.setMonitorId(QStringLiteral("MON-") + id);
    info.setState(state);
    return info;
}

ShareInfo share(const QString& id, const QString& name, qint32 permission)
{
    ShareInfo info;
    info.setId(id);
    info.setName(name);
    info.setSharePermission(permission);
    return info;
}

KRMonitoredFolder monitoredFolder(const QString& id, const QString& path)
{
    KRMonitoredFolder folder;
    folder.setId(id);
    folder.setPath(path);
    folder.setOwnerId(quint32(::getuid()));
    return folder;
}

// Each problem belongs to SUB1, and through it to share SH1, whose name and permissions decide
// what is told about it.
KRProblemFileInfo problem(const QString& path)
{
    KRProblemFileInfo info;
    info.setFilePath(path);
    info.setProblemType(KRProblemFileInfo::BackupFailed);
    info.setSubscriptionId(QStringLiteral("SUB1"));
    return info;
}

} // namespace

// The monitor daemon's side: the manager served on a name of the test's own, called
// through the delegate protocol's proxy as the monitor calls it.
class MonitorCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown puts the system clock back, since the clock is shared by the whole process and
        // would otherwise stay a test clock for later tests.
        Clock::useTestClock();
        m.activities.load(m.history + QStringLiteral("/ActivitiesAAA.data"), true);
        m.alerts.load(m.history + QStringLiteral("/AlertsAAA.data"), true);
        m.problems.load(m.history + QStringLiteral("/ProblemFilesAAA.data"), true);
        m.progress.start(m.history, QStringLiteral("AAA"), true);
        // Both factories are set before start() so that the engine is given the fakes. Each one
        // also keeps the fake it made in the fixture, which is how tests get at the recorded
        // calls.
        m.transfers.setTransferThreadFactory([this] { return thread = std::make_shared<FakeTransferThread>(); });
        m.transfers.setChangeReporterFactory([this] { return reporter = std::make_shared<FakeChangeReporter>(); });
        ASSERT_TRUE(m.transfers.start());

        // SUB1 on SH1 is the standing pair of these tests. The mask 0x1f includes the add and the
        // edit permission, so SH1 counts as writable until a test replaces it.
        m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), QStringLiteral("SH1")));
        m.sessions().setShare(share(QStringLiteral("SH1"), QStringLiteral("Photos"), 0x1f));

        server = Connection::registerName(kName, Connection::Scope::InProcess);
        ASSERT_TRUE(server);
        // The deleter does nothing because m keeps owning the manager. With an ordinary shared_ptr
        // the connection would delete the manager a second time.
        server->setRootObject<KRMonitorManagerDelegateProtocol>(
            std::shared_ptr<KRMonitorManagerDelegateProtocol>(m.manager.get(), [](KRMonitorManagerDelegateProtocol*) {}));
        server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        server->runInNewThread();
        link = Connection::connectionWithRegisteredName(kName);
        ASSERT_TRUE(link);
        link->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        delegate = link->rootProxy<KRMonitorManagerDelegateProtocol>();
    }

    void TearDown() override
    {
        // The calling side goes first, then the server, and the engines stop last, so that no call
        // from the proxy is served by an engine that has already stopped.
        delegate.reset();
        link.reset();
        if (server)
            server->invalidate();
        server.reset();
        m.transfers.stop();
        m.progress.stop();
        Clock::useSystemClock();
    }

    // Oneway calls are served in order before the answer to a later question.
    void sync() { delegate->hasShareWritePermission(QStringLiteral("SH1")); }

    // The upload progress record of SUB1 with that folder size.
    void recordProgress(quint64 folderSize, bool finished = false)
    {
        KRFolderTransferInformation info;
        info.setSubscriptionId(QStringLiteral("SUB1"));
        info.setLocalPath(QStringLiteral("/home/me/SUB1"));
        info.setOperationType(0);
        info.setFolderSize(folderSize);
        if (finished)
            info.setFinishDate(Clock::now());
        m.progress.setFolderTransferInformation(info, QStringLiteral("SUB1"));
    }

    // Declared first and therefore destroyed last: the server and the proxy below refer to a
    // manager that m owns.
    ServiceManagerTestAccess m;
    std::shared_ptr<FakeTransferThread> thread;
    std::shared_ptr<FakeChangeReporter> reporter;
    std::shared_ptr<Connection> server;
    std::shared_ptr<Connection> link;
    std::shared_ptr<KRMonitorManagerDelegateProtocol> delegate;
};

TEST_F(MonitorCallbacksTest, OutsideASessionReportsAreDroppedAndQuestionsAnsweredNo)
{
    // An unknown size makes a served scan end visible: the end reported below with 0 bytes would
    // set the size to 0 and finish the folder. The size staying unknown proves that the report was
    // dropped.
    recordProgress(kUnknownSize);
    const QString backup = freshFolder(QStringLiteral("Backup"));
    writeBytes(backup + QStringLiteral("/a"), "x");

    delegate->filesForUploadNumber(3, monitoredFolder(QStringLiteral("SUB1"), backup));
    delegate->fileMonitorHasChanges({codableVariant(FileChangeInfo())}, QStringLiteral("SUB1"), {QStringLiteral("a")});
    delegate->updateProblemFiles({codableVariant(problem(backup + QStringLiteral("/a")))}, QStringLiteral("SUB1"),
                                 QStringLiteral("501"));
    delegate->fileMonitorEndScanning(backup, QStringLiteral("SUB1"), backup, 0);
    // These three wait for an answer, so the oneway reports before them have been served and no
    // sync() is needed. SH1 does have write permission and the size is unknown, so inside a
    // session both questions would be answered yes.
    EXPECT_EQ(delegate->addTransfers({}, 1), 0);
    EXPECT_FALSE(delegate->hasShareWritePermission(QStringLiteral("SH1")));
    EXPECT_FALSE(delegate->hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(QStringLiteral("SUB1")));

    EXPECT_TRUE(m.transfers.getCurrentSubscription().isEmpty());
    EXPECT_FALSE(m.problems.getProblemFilesFromOwnerId(QStringLiteral("501")));
    EXPECT_TRUE(m.activities.getAllActivities().isEmpty());
    EXPECT_EQ(m.progress.getFolderUploadTransferInformation(QStringLiteral("SUB1"))->getFolderSize().toULongLong(),
              kUnknownSize);
    EXPECT_TRUE(m.bridge->problemEvents().isEmpty());
}

TEST_F(MonitorCallbacksTest, ScanReportsChangesAndTransfersReachTheTransferEngine)
{
    m.setSessionRunning(true);
    const QString backup = freshFolder(QStringLiteral("Backup"));

    // The 3 becomes the folder's total. The two ignored names of the next report raise the
    // completed count to 2 without a push to the reporter.
    delegate->filesForUploadNumber(3, monitoredFolder(QStringLiteral("SUB1"), backup));
    // Only ignored files: they count as completed, nothing is reported.
    delegate->fileMonitorHasChanges({}, QStringLiteral("SUB1"), {QStringLiteral("a"), QStringLiteral("b")});
    sync();
    EXPECT_EQ(m.transfers.getCurrentSubscription(), QStringLiteral("SUB1"));
    EXPECT_EQ(m.transfers.getTotalFilesFromFolder(), 3);
    EXPECT_EQ(m.transfers.getTotalFilesCompleted(), 2);
    ASSERT_TRUE(reporter);
    EXPECT_FALSE(reporter->calls().contains(QStringLiteral("pushTransfersInfo 0")));

    FileChangeInfo change;
    change.setChangeType(2);
    // Two changes in one report make one push of 2. The list checked below holds just that entry,
    // so neither the report of ignored files nor the one without subscription id caused a push.
    delegate->fileMonitorHasChanges({codableVariant(change), codableVariant(change)}, QStringLiteral("SUB1"), {});
    // A report without subscription id goes nowhere.
    delegate->fileMonitorHasChanges({codableVariant(change)}, QString(), {QStringLiteral("c")});
    KRFileTransferInformation download;
    download.setTransferOperation(KRFileTransferInformation::Download);
    download.setFilePath(backup + QStringLiteral("/d"));
    EXPECT_EQ(delegate->addTransfers({codableVariant(download)}, KRFileTransferManager::Download), 0);
    sync();
    EXPECT_EQ(reporter->calls().filter(QStringLiteral("pushTransfersInfo")), QStringList{QStringLiteral("pushTransfersInfo 2")});
    // Still 2: the ignored name "c" came without a subscription id and was not counted.
    EXPECT_EQ(m.transfers.getTotalFilesCompleted(), 2);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->calls().contains(QStringLiteral("pushJobs [%1/d] 0").arg(backup)));
}

TEST_F(MonitorCallbacksTest, WritePermissionNeedsBothAddAndEdit)
{
    m.setSessionRunning(true);
    // Either bit alone is not enough. The row with 0x1f shows that further bits do not matter.
    const QList<std::pair<qint32, bool>> cases = {
        {ShareInfo::PermissionAddFiles | ShareInfo::PermissionEditFiles, true},
        {0x1f, true},
        {ShareInfo::PermissionAddFiles, false},
        {ShareInfo::PermissionEditFiles, false},
        {0, false},
    };
    for (const auto& [permission, answer] : cases) {
        SCOPED_TRACE(permission);
        // The same share is replaced in each round, and the log recorder is new each time, so a
        // message from an earlier round cannot satisfy the check.
        m.sessions().setShare(share(QStringLiteral("SH2"), QStringLiteral("Docs"), permission));
        LogRecorder log;
        EXPECT_EQ(delegate->hasShareWritePermission(QStringLiteral("SH2")), answer);
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Share Docs %1 Write permission")
                                    .arg(answer ? QStringLiteral("HAS") : QStringLiteral("DOESN'T HAVE"))));
    }
    // An unknown share is answered no, as if it had no permission.
    EXPECT_FALSE(delegate->hasShareWritePermission(QStringLiteral("NO-SUCH-SHARE")));
}

TEST_F(MonitorCallbacksTest, AScansEndRecordsTheFolderSizeOnceAndCompletesAnEmptyFolder)
{
    m.setSessionRunning(true);
    struct Case {
        const char* name;
        quint64 recorded;
        quint64 reported;
        quint64 expectedSize;
        bool finished;
    };
    // The reported size is taken only while the recorded one is unknown: 500 bytes become the
    // size, whereas a recorded 100 stays 100 although 0 is reported. Only a size that turns from
    // unknown to 0 finishes the folder, since there is nothing to upload.
    const QList<Case> cases = {
        {"unknown size, empty folder", kUnknownSize, 0, 0, true},
        {"unknown size, some bytes", kUnknownSize, 500, 500, false},
        {"known size", 100, 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordProgress(c.recorded);
        m.bridge->clearTransferEvents();
        EXPECT_EQ(delegate->hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(QStringLiteral("SUB1")),
                  c.recorded == kUnknownSize);
        delegate->fileMonitorEndScanning(QStringLiteral("/home/me/SUB1"), QStringLiteral("SUB1"),
                                         QStringLiteral("/home/me/SUB1"), c.reported);
        sync();
        const auto info = m.progress.getFolderUploadTransferInformation(QStringLiteral("SUB1"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->getFolderSize().toULongLong(), c.expectedSize);
        EXPECT_EQ(info->getFinishDate().isValid(), c.finished);
        // The client hears of the scan's end only when it completed the folder.
        EXPECT_EQ(m.bridge->transferEvents().size(), c.finished ? 1 : 0);
        const KRActivityInfo scan = m.activities.getAllActivities().last();
        EXPECT_EQ(scan.getClassId(), QStringLiteral("Activity.Scan"));
        EXPECT_EQ(scan.getArguments().toList(), QVariantList{QStringLiteral("/home/me/SUB1")});
        // The scan is kept among the activities but marked as not for display, unlike the backup
        // and restore news.
        EXPECT_FALSE(scan.getDisplayable());
    }
    EXPECT_EQ(m.activities.getAllActivities().size(), cases.size());

    // A scan end without subscription id is dropped.
    delegate->fileMonitorEndScanning(QStringLiteral("/x"), QString(), QString(), 0);
    sync();
    EXPECT_EQ(m.activities.getAllActivities().size(), cases.size());
}

TEST_F(MonitorCallbacksTest, AScansBeginShowsAnUnfinishedUploadAgain)
{
    m.setSessionRunning(true);
    // An upload with a finish date stays quiet when a scan begins; one without it is sent to the
    // client once more. The events are cleared first because recording the progress may have
    // caused some itself.
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        recordProgress(1000, finished);
        m.bridge->clearTransferEvents();
        delegate->fileMonitorBeginScanning(QStringLiteral("/home/me/SUB1"), QStringLiteral("SUB1"));
        sync();
        EXPECT_EQ(m.bridge->transferEvents().filter(QStringLiteral("uploadProgressForFolder: SUB1")).size(),
                  finished ? 0 : 1);
    }
}

TEST_F(MonitorCallbacksTest, ProblemFilesKeepTheStoreTheClientAndTheAlertInStep)
{
    m.setSessionRunning(true);
    // The client is the session user's (501).
    m.dataStore.setCurrentUserId(501);
    const QString backup = freshFolder(QStringLiteral("Backup"));
    for (const char* name : {"a", "b", "c"})
        writeBytes(backup + QLatin1Char('/') + QLatin1String(name), "x");
    // Reports the named files of the backup folder for an owner and returns only after the manager
    // has served the report, so the checks after each call see its result.
    auto report = [&](const QStringList& names, const QString& owner) {
        QVariantList problems;
        for (const QString& name : names)
            problems << codableVariant(problem(backup + QLatin1Char('/') + name));
        delegate->updateProblemFiles(problems, QStringLiteral("SUB1"), owner);
        sync();
    };

    report({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("501"));
    // The event carries the count and then the owner.
    EXPECT_EQ(m.bridge->problemEvents(), QStringList{QStringLiteral("newProblemFilesFound: 2 501")});
    const auto alert = m.alerts.getProblemFilesAlertForOwnerId(QStringLiteral("501"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->getArguments().toList(),
              (QVariantList{QStringLiteral("501"), QStringLiteral("2"), QStringLiteral("Photos")}));
    // The alert takes the monitor id of the subscription, and its arguments are the owner, the
    // count as text and the share's name.
    EXPECT_EQ(alert->getId(), QStringLiteral("MON-SUB1"));

    // The same files again change nothing; one more changes the same alert.
    report({QStringLiteral("a")}, QStringLiteral("501"));
    EXPECT_EQ(m.bridge->problemEvents().size(), 1);
    // The number told is the owner's total in the store, not the size of the report: "c" alone
    // makes it 3.
    report({QStringLiteral("c")}, QStringLiteral("501"));
    EXPECT_EQ(m.bridge->problemEvents().last(), QStringLiteral("newProblemFilesFound: 3 501"));
    EXPECT_EQ(m.alerts.getAllAlertsForAllUsers().size(), 1);
    // The same fake id shows that the alert was changed in place and not replaced by a new one.
    EXPECT_EQ(m.alerts.getProblemFilesAlertForOwnerId(QStringLiteral("501"))->getFakeId(), alert->getFakeId());
    EXPECT_EQ(m.alerts.getProblemFilesAlertForOwnerId(QStringLiteral("501"))->getArguments().toList().value(1),
              QVariant(QStringLiteral("3")));

    // Without the add-file permission the names cannot be corrected: the client is told 0
    // and the alert goes, the store stays; an owner without files is told nothing.
    m.sessions().setShare(share(QStringLiteral("SH1"), QStringLiteral("Photos"), ShareInfo::PermissionEditFiles));
    LogRecorder log;
    report({QStringLiteral("a")}, QStringLiteral("501"));
    EXPECT_EQ(m.bridge->problemEvents().last(), QStringLiteral("newProblemFilesFound: 0 501"));
    EXPECT_FALSE(m.alerts.getProblemFilesAlertForOwnerId(QStringLiteral("501")));
    EXPECT_EQ(m.problems.getProblemFilesFromOwnerId(QStringLiteral("501"))->size(), 3);
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Do not update problem files because folder has no write permission. "
                                           "Correcting the problem file names would have no effect.")));
    // Owner 502 has no stored files at this point, so the refused report has nothing to take back
    // and the count of events must stand still.
    const int told = m.bridge->problemEvents().size();
    report({QStringLiteral("a")}, QStringLiteral("502"));
    EXPECT_EQ(m.bridge->problemEvents().size(), told);

    // Another user's problem files are that user's: the session user's client hears
    // neither their number nor of their alert.
    m.sessions().setShare(share(QStringLiteral("SH1"), QStringLiteral("Photos"), 0x1f));
    // Taken before the report for 502, because the earlier steps for 501 have already produced
    // alert events.
    const qsizetype alertsTold = m.bridge->events().filter(QStringLiteral("Alert")).size();
    report({QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("502"));
    EXPECT_EQ(m.problems.getProblemFilesFromOwnerId(QStringLiteral("502"))->size(), 2);
    EXPECT_TRUE(m.alerts.getProblemFilesAlertForOwnerId(QStringLiteral("502")));
    EXPECT_EQ(m.bridge->problemEvents().size(), told);
    EXPECT_EQ(m.bridge->events().filter(QStringLiteral("Alert")).size(), alertsTold);
}

TEST_F(MonitorCallbacksTest, SuspendAndReactivateQueueOneJobPerChangeOfState)
{
    QList<KRWorkCapsule> jobs;
    QMutex jobsLock;
    // The handler runs on the worker's thread, so the list is guarded, and it is set before
    // start() so that no job finds the worker without it.
    m.worker.setHandler(kMethodSetSubscriptionInfo, [&](const KRWorkCapsule& work) {
        QMutexLocker guard(&jobsLock);
        jobs << work;
    });
    m.worker.start();
    auto queued = [&] {
        QMutexLocker guard(&jobsLock);
        return jobs;
    };

    // Served whether or not a session runs.
    LogRecorder log;
    // Five calls, two jobs: the second suspend finds the state unchanged, and the unknown and the
    // null id find no subscription. Those three leave a log message instead.
    delegate->suspendSubscription(QStringLiteral("SUB1"));
    delegate->suspendSubscription(QStringLiteral("SUB1"));
    delegate->reinstantiateSubscription(QStringLiteral("SUB1"));
    delegate->suspendSubscription(QStringLiteral("NO-SUCH"));
    delegate->reinstantiateSubscription(QString());
    sync();
    ASSERT_TRUE(waitFor([&] { return queued().size() >= 2; }));
    // Two jobs are enough to end the wait, so a short pause follows in which a surplus third one
    // would still show up.
    QThread::msleep(50);
    const QList<KRWorkCapsule> done = queued();
    ASSERT_EQ(done.size(), 2);
    const QList<qint32> states{0, 1};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(done[i].getMethodName(), QStringLiteral("setSubscriptionInfo"));
        EXPECT_EQ(done[i].getWorkPriority(), KRWorkCapsule::kPriorityHigh);
        ASSERT_EQ(done[i].getMethodParams().size(), 1);
        // The pointer refers to the record inside the job's parameters, so done has to outlive it.
        const auto* sent = codableFromVariant<SubscriptionInfo>(done[i].getMethodParams().first());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->getId(), QStringLiteral("SUB1"));
        EXPECT_EQ(sent->getState(), states[i]);
        EXPECT_EQ(sent->getAction(), 2);
    }
    // The cached record follows the last change that took effect, here the reactivation.
    EXPECT_EQ(m.subscriptionForId(QStringLiteral("SUB1"))->getState(), 1);
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Subscription for path /home/me/SUB1 is already Suspended. Do not notify Dromo")));
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Unable to find subscription with id NO-SUCH")));
    EXPECT_TRUE(log.hasMessage(QStringLiteral("NULL subscriptionId")));
}

TEST_F(MonitorCallbacksTest, ADeletedFolderCannotBeConfirmedWithoutTheUserSession)
{
    m.setSessionRunning(true);
    // The answer is no even though the session runs and SH1 is known and writable.
    EXPECT_FALSE(delegate->isSubfolderDeleted(QStringLiteral("SH1"), QStringLiteral("/Old")));
}
