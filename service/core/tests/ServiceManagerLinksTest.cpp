/*
 * Checks the adapters through which the workers, the transfer code and the reporter reach the
 * service manager. Lookups are answered from the session caches that the fixture fills, file
 * operations go on to the monitor, and counter updates and completed files travel over named
 * connections inside the process. Failures on the way, such as a broken monitor link or a name
 * nobody serves, must end in the log and not in the caller.
 */
#include "service/core/KRServiceManagerLinks.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRSubscriptionLookup.h"
#include "service/core/tests/ServiceManagerTestAccess.h"
#include "service/transfer/KRReporterLinks.h"
#include "service/transfer/KRTransferCountersLink.h"
#include "service/transfer/KRTransferLinks.h"
#include "service/transfer/KRTransferServiceLink.h"
#include "service/transfer/KRUploadSessionListener.h"
#include "service/work/KRServiceManagerLink.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

// Only the id and the client vary. The path follows from the id, so SUB1 lies at /home/me/SUB1,
// and every subscription belongs to share SH1.
SubscriptionInfo subscription(const QString& id, const QString& clientId)
{
    SubscriptionInfo info;
    info.setId(id);
    info.setClientId(clientId);
    info.setShareId(QStringLiteral("SH1"));
    info.setLocalPath(QStringLiteral("/home/me/") + id);
    return info;
}

QStringList ids(const QList<SubscriptionInfo>& subscriptions)
{
    QStringList result;
    for (const SubscriptionInfo& s : subscriptions)
        result << s.getId();
    return result;
}

// The monitor daemon's stand-in, noting the thread that hands it completed files.
class CompletionRecordingMonitor : public RecordingMonitorManager {
public:
    // Runs on the connection's thread while the test polls from its own. Files and thread name
    // change under one lock, so a test that has seen the files also reads the name that belongs to
    // them.
    void setCompletedFiles(const QVariantList& files) override
    {
        QMutexLocker guard(&m_completedLock);
        completed = files;
        completedOn = QThread::currentThread()->objectName();
    }
    QVariantList completedFiles() const
    {
        QMutexLocker guard(&m_completedLock);
        return completed;
    }
    QString thread() const
    {
        QMutexLocker guard(&m_completedLock);
        return completedOn;
    }

private:
    // Mutable because the const getters have to lock it too.
    mutable QMutex m_completedLock;
    QVariantList completed;
    QString completedOn;
};

} // namespace

class ServiceManagerLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // C1 owns the first and third subscription and C2 the one between, so a lookup by client
        // that did not filter would show.
        m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), QStringLiteral("C1")));
        m.sessions().setSubscription(subscription(QStringLiteral("SUB2"), QStringLiteral("C2")));
        m.sessions().setSubscription(subscription(QStringLiteral("SUB3"), QStringLiteral("C1")));
        ShareInfo share;
        share.setId(QStringLiteral("SH1"));
        share.setName(QStringLiteral("Photos"));
        m.sessions().setShare(share);
    }

    ServiceManagerTestAccess m;
    // Declared after m because it is built from m's manager; members are destroyed in reverse, so
    // the links also go before the manager they point to.
    std::shared_ptr<KRServiceManagerLinks> links = std::make_shared<KRServiceManagerLinks>(m.manager.get());
};

TEST_F(ServiceManagerLinksTest, AdaptersAnswerFromTheSessionsCaches)
{
    const auto worker = links->serviceManagerLink();
    EXPECT_EQ(ids(worker->listClientSubscriptionsFromCache(QStringLiteral("C1"))),
              (QStringList{QStringLiteral("SUB1"), QStringLiteral("SUB3")}));
    EXPECT_TRUE(worker->listClientSubscriptionsFromCache(QStringLiteral("C9")).isEmpty());
    // The fixture sets no present client, and the adapter passes that on as an empty result.
    EXPECT_FALSE(worker->getPresentClient());

    const auto reporterService = links->reporterLinks()->connectToService();
    ASSERT_TRUE(reporterService);
    EXPECT_EQ(reporterService->shareForId(QStringLiteral("SH1"))->getName(), QStringLiteral("Photos"));
    EXPECT_FALSE(reporterService->shareForId(QStringLiteral("SH9")));
    EXPECT_EQ(links->subscriptionLookup()->subscriptionForId(QStringLiteral("SUB2"))->getClientId(), QStringLiteral("C2"));
    EXPECT_FALSE(links->subscriptionLookup()->subscriptionForId(QStringLiteral("SUB9")));
}

TEST_F(ServiceManagerLinksTest, TransferOperationsReachTheMonitorAndABrokenLinkIsOnlyLogged)
{
    const auto service = links->transferLinks()->connectToService();
    ASSERT_TRUE(service);
    // Of the optional values only the last is set; it is the "true" at the end of the recorded
    // call below.
    service->updateFile(QStringLiteral("/home/me/SUB1/a"), QStringLiteral("SUB1"), QDateTime(), QVariant(), QVariant(),
                        QVariant(true));
    service->resetFileBackupState(QStringLiteral("/home/me/SUB1/b"), QStringLiteral("SUB1"));
    links->uploadSessionListener()->serviceDidUploadScannedFiles();
    EXPECT_EQ(m.monitor->calls(), (QStringList{QStringLiteral("updateFile /home/me/SUB1/a SUB1 true"),
                                              QStringLiteral("resetFileBackupState /home/me/SUB1/b SUB1"),
                                              QStringLiteral("serviceDidUploadScannedFiles")}));

    // From here the monitor raises on this one call, as a link that broke in the middle of its use
    // would.
    m.monitor->raiseOn(QStringLiteral("resetFileBackupState"));
    LogRecorder log;
    EXPECT_NO_THROW(service->resetFileBackupState(QStringLiteral("/home/me/SUB1/b"), QStringLiteral("SUB1")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRServiceManagerLinks|ERROR|Exception caught. Exception Name = "
                                                    "NSObjectInaccessibleException. Exception Reason = The monitor has gone")));
    // With no monitor linked at all, the listener must still return normally to the upload code.
    m.unlinkMonitor();
    EXPECT_NO_THROW(links->uploadSessionListener()->serviceDidUploadScannedFiles());
}

TEST_F(ServiceManagerLinksTest, TheCountersAreReachedOverTheirInProcessName)
{
    // The clock is switched before the engine starts and switched back after it stops, so the
    // engine runs on one clock throughout.
    Clock::useTestClock();
    ASSERT_TRUE(m.transfers.isServingConnection());
    ASSERT_TRUE(m.transfers.start());
    KRMonitoredFolder folder;
    folder.setId(QStringLiteral("SUB1"));
    folder.setPath(freshFolder(QStringLiteral("Backup")));
    m.transfers.monitoredFolder(folder, 2);

    // Like the workers' links, these stay open while their messages are handled.
    const auto counters = links->transferLinks()->connectToCounters();
    const auto reporterCounters = links->reporterLinks()->connectToCounters();
    ASSERT_TRUE(counters && reporterCounters);
    counters->updateWithCompletedFile(QStringLiteral("a.txt"));
    reporterCounters->increaseNumberOfIgnoredFiles(1);
    // One completed and one ignored file both count, 1 + 1 = 2. The updates are messages handled
    // elsewhere, so the total is waited for.
    EXPECT_TRUE(waitFor([&] { return m.transfers.getTotalFilesCompleted() == 2; }));
    // waitFor() only says yes or no; this line prints the actual total when the count is wrong.
    EXPECT_EQ(m.transfers.getTotalFilesCompleted(), 2);
    m.transfers.stop();
    Clock::useSystemClock();
}

TEST_F(ServiceManagerLinksTest, InstallingWiresTheWorkersAndTheTransferEngine)
{
    // Sets the process-wide instance, which the next lines use in place of the fixture's own
    // links.
    KRServiceManagerLinks::install(m.manager.get());
    ASSERT_TRUE(KRServiceManagerLink::getInstance());
    EXPECT_EQ(ids(KRServiceManagerLink::getInstance()->listClientSubscriptionsFromCache(QStringLiteral("C2"))),
              QStringList{QStringLiteral("SUB2")});

    // The engine now makes its own transfer thread.
    LogRecorder log;
    ASSERT_TRUE(m.transfers.start());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("No transfer thread")).isEmpty());
    m.transfers.stop();
}

TEST_F(ServiceManagerLinksTest, FilesTheApplianceAlreadyHoldsAreCompletedOnTheServicesConnectionThread)
{
    Clock::useTestClock();
    m.activities.load(m.history + QStringLiteral("/ActivitiesAAA.data"), true);
    const auto monitor = std::make_shared<CompletionRecordingMonitor>();
    m.linkMonitor(monitor);
    ASSERT_TRUE(m.transfers.start());
    KRMonitoredFolder folder;
    folder.setId(QStringLiteral("SUB1"));
    // The completion below names its folder by this monitor id, not by the subscription id.
    folder.setMonitorId(QStringLiteral("MON1"));
    folder.setShareId(QStringLiteral("SH1"));
    folder.setPath(freshFolder(QStringLiteral("Backup")));
    m.transfers.monitoredFolder(folder, 2);
    const std::shared_ptr<Connection> server =
        Connection::registerName(kKavroServiceConnectionName, Connection::Scope::InProcess);
    ASSERT_TRUE(server);
    // The fixture owns the manager, so the empty deleter keeps the connection from deleting it a
    // second time.
    server->setRootObject<KRServiceManager>(std::shared_ptr<KRServiceManager>(m.manager.get(), [](KRServiceManager*) {}));
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // Comes last: the root object and the delegate have to be in place before the thread takes its
    // first message.
    server->runInNewThread();

    // As the transfer thread does when the appliance answers that it has the file already.
    const QVariantMap completion{{QStringLiteral("changeType"), 1}, {QStringLiteral("monId"), QStringLiteral("MON1")},
                                 {QStringLiteral("relPath"), QStringLiteral("a.txt")}};
    // The link lives as long as the transfer thread that sends on it.
    const std::shared_ptr<KRTransferServiceLink> service = links->transferLinks()->connectToService();
    service->forceSetCompletedFiles({completion});

    ASSERT_TRUE(waitFor([&] { return !monitor->completedFiles().isEmpty(); }));
    // The connection's thread carries the connection's name, so this shows that the files were
    // handed over there and not on the sending thread.
    EXPECT_EQ(monitor->thread(), kKavroServiceConnectionName);
    EXPECT_EQ(monitor->completedFiles(), QVariantList{completion});
    // Waited for separately, because the monitor having its files does not mean that the counter
    // has moved yet.
    EXPECT_TRUE(waitFor([&] { return m.transfers.getTotalFilesCompleted() == 1; }));
    // The connection holds the manager without owning it, so it has to end before the fixture
    // destroys the manager.
    server->invalidate();
    m.transfers.stop();
    Clock::useSystemClock();
}

TEST_F(ServiceManagerLinksTest, WithoutTheServicesNameACompletionIsOnlyLogged)
{
    LogRecorder log;
    // No test connection is registered here. The list holds one empty map, which gives the "1" in
    // the message: entries are counted, whatever they contain.
    links->transferLinks()->connectToService()->forceSetCompletedFiles({QVariantMap{}});
    EXPECT_EQ(log.lines().filter(QStringLiteral("Cannot reach KavroService: 1 completed files are not recorded.")).size(), 1);
}
