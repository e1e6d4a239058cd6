// The monitor's link to the service, against a recording stand-in served in this process.
#include <gtest/gtest.h>

#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/RecordingMonitorDelegate.h"
#include "testing/SystemLogReader.h"
#include "testing/WaitFor.h"

#include "core/records/FileChangeInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "monitor/core/KRMonitorDelegateProxy.h"

#include <QElapsedTimer>

#include <atomic>
#include <future>
#include <thread>

#include <unistd.h>

namespace {

const QString kFailed = QStringLiteral("KRMonitorDelegateProxy|ERROR|Connection to service DO failed");
const QString kWaiting = QStringLiteral("KRMonitorDelegateProxy|INFO|waiting for kavro service");

class MonitorDelegateProxy : public ::testing::Test {
protected:
    // Serves the stand-in under the service's name on a connection thread.
    void serveService()
    {
        m_server = Connection::registerName(kKavroServiceConnectionName);
        ASSERT_TRUE(m_server);
        m_server->setRootObject<KRMonitorManagerDelegateProtocol>(m_service);
        m_server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        // Started last, so that the first caller already meets the root object and the
        // authenticator.
        m_server->runInNewThread();
    }

    static KRMonitorDelegateProxy* link() { return KRMonitorDelegateProxy::getInstance(); }

    // Counts whole lines equal to the text; a line that merely contains it is not counted.
    int countOf(const QString& line) const { return int(m_log.lines().count(line)); }

    // Created with the fixture and not in serveService, so answers can be set before or after
    // serving and each test begins with an empty call list.
    std::shared_ptr<RecordingMonitorDelegate> m_service = std::make_shared<RecordingMonitorDelegate>();
    std::shared_ptr<Connection> m_server;
    LogRecorder m_log;
};

FileChangeInfo change(const QString& path, qint32 type)
{
    FileChangeInfo record;
    record.setId(path);
    record.setChangeType(type);
    return record;
}

} // namespace

TEST_F(MonitorDelegateProxy, BeforeTheLinkMessagesGoNowhereAndQuestionsAnswerNo)
{
    serveService();
    // The service would answer true, so each false below must come from the link itself.
    m_service->setAnswer(true);
    EXPECT_FALSE(link()->isConnected());
    link()->suspendSubscription(QStringLiteral("S0"));
    link()->fileMonitorBeginScanning(QStringLiteral("/Docs"), QStringLiteral("S0"));
    EXPECT_EQ(link()->addTransfers({}, 0), 0);
    EXPECT_FALSE(link()->hasShareWritePermission(QStringLiteral("SH1")));
    EXPECT_FALSE(link()->hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(QStringLiteral("S0")));
    EXPECT_FALSE(link()->isSubfolderDeleted(QStringLiteral("SH1"), QStringLiteral("a")));

    link()->serviceDOWasCreated();
    EXPECT_TRUE(link()->isConnected());
    EXPECT_EQ(countOf(kFailed), 0); // the service already served its name
    // Acts as a marker: had the earlier messages been held back and sent on connecting, they would
    // be recorded next to it and the exact comparison would fail.
    link()->reinstantiateSubscription(QStringLiteral("S1"));
    ASSERT_TRUE(m_service->waitForCalls(1));
    // Nothing sent before the link existed arrives later.
    EXPECT_EQ(m_service->calls(), QStringList{QStringLiteral("reinstantiateSubscription:|S1")});
}

TEST_F(MonitorDelegateProxy, EveryMessageReachesTheServiceWithItsArgumentsInOrder)
{
    serveService();
    link()->serviceDOWasCreated();

    KRMonitoredFolder folder;
    folder.setPath(QStringLiteral("/home/ann/Docs"));
    KRFileTransferInformation transfer;
    transfer.setFilePath(QStringLiteral("/home/ann/Docs/a.txt"));
    KRProblemFileInfo problem;
    problem.setFilePath(QStringLiteral("/home/ann/Docs/b\xC3\xA9:?.txt"));
    problem.setProblemType(KRProblemFileInfo::UnsupportedCharacters);

    m_service->setAnswer(false);
    link()->fileMonitorHasChanges({codableVariant(change(QStringLiteral("/Docs/a.txt"), 2)),
                                   codableVariant(change(QStringLiteral("/Docs/c.txt"), 3))},
                                  QStringLiteral("S1"), {QStringLiteral("/Docs/big.iso")});
    link()->fileMonitorDidAddFolder(codableVariant(folder));
    link()->fileMonitorDidRemoveFolder(codableVariant(folder));
    link()->fileMonitorBeginScanning(QString(), QStringLiteral("S1"));
    // The folder size is the largest unsigned 64-bit value, 18446744073709551615. Passing through
    // a signed type anywhere on the way would show as -1.
    link()->fileMonitorEndScanning(QStringLiteral("/home/ann/Docs"), QStringLiteral("S1"), QString(""),
                                   0xFFFFFFFFFFFFFFFFull);
    link()->filesForUploadNumber(12, folder);
    // The message is oneway, so this 0 is the link's own return value and not a reply from the
    // service.
    EXPECT_EQ(link()->addTransfers({codableVariant(transfer)}, 0), 0);
    link()->updateProblemFiles({codableVariant(problem)}, QStringLiteral("S1"), QStringLiteral("501"));
    EXPECT_FALSE(link()->hasShareWritePermission(QStringLiteral("SH1")));
    // The question before has already been answered false, so the switch affects only the later
    // ones. Both values are thereby seen to come through.
    m_service->setAnswer(true);
    EXPECT_TRUE(link()->hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(QStringLiteral("S1")));
    link()->suspendSubscription(QStringLiteral("S1"));
    link()->reinstantiateSubscription(QString());
    EXPECT_TRUE(link()->isSubfolderDeleted(QStringLiteral("SH1"), QStringLiteral("Old/Photos")));
    link()->purgeDeleted(QStringLiteral("SH1"), {QStringLiteral("Old"), QStringLiteral("Older")});

    // Each entry is the selector followed by its arguments, separated by bars, with lists in
    // brackets. The order is that of sending, which the single connection preserves. The 6 after
    // the problem file's path is the value of UnsupportedCharacters.
    const QStringList expected{
        QStringLiteral("fileMonitorHasChanges:fromSubscriptionId:ignoredFiles:|[/Docs/a.txt:2,/Docs/c.txt:3]|S1|"
                       "[/Docs/big.iso]"),
        QStringLiteral("fileMonitorBeginScanning:subscriptionId:|<nil>|S1"),
        QStringLiteral("fileMonitorEndScanning:subscriptionId:subscriptionPath:folderSize:|/home/ann/Docs|S1||"
                       "18446744073709551615"),
        QStringLiteral("filesForUploadNumber:monitoredFolder:|12|/home/ann/Docs"),
        QStringLiteral("addTransfers:operationType:|[/home/ann/Docs/a.txt]|0"),
        QStringLiteral("updateProblemFiles:forSubscriptionId:forOwnerId:|[/home/ann/Docs/b\xC3\xA9:?.txt:6]|S1|501"),
        QStringLiteral("hasShareWritePermission:|SH1"),
        QStringLiteral("hasFolderSizeToBeCalculatedForFolderWithSubscriptionId:|S1"),
        QStringLiteral("suspendSubscription:|S1"),
        QStringLiteral("reinstantiateSubscription:|<nil>"),
        QStringLiteral("isSubfolderDeleted:relpath:|SH1|Old/Photos"),
        QStringLiteral("purgeDeleted:folderList:|SH1|[Old,Older]"),
    };
    // The last message is oneway and may still be under way when purgeDeleted returns.
    ASSERT_TRUE(m_service->waitForCalls(int(expected.size())));
    EXPECT_EQ(m_service->calls(), expected);
}

TEST_F(MonitorDelegateProxy, WaitsForTheServiceRetryingEveryHalfSecondWhileOthersWait)
{
    QElapsedTimer timer;
    timer.start();
    // Needs its own thread because the call does not return until the service has been found.
    std::thread connecting([] { link()->serviceDOWasCreated(); });
    // Once the first attempt failed the link's lock is held: a report sent now waits for
    // the link instead of being dropped.
    ASSERT_TRUE(waitFor([&] { return countOf(kFailed) >= 1; }));
    // Written by the reporter thread and read here while it runs, hence atomic.
    std::atomic<bool> reported{false};
    std::thread reporter([&] {
        link()->suspendSubscription(QStringLiteral("S7"));
        reported = true;
    });
    // Long enough for the attempts at 0, 500 and 1000 ms to fail; the next is due at about 1500 ms
    // and finds the service.
    QThread::msleep(1200);
    EXPECT_FALSE(reported);
    serveService();
    connecting.join();
    const qint64 elapsed = timer.elapsed();
    reporter.join();

    EXPECT_GE(elapsed, 1200);
    const int attempts = countOf(kFailed);
    EXPECT_GE(attempts, 3); // at 0, 0.5 and 1.0 s
    // Upper bound for attempts at least 500 ms apart. With 1600 ms elapsed, integer division gives
    // 3 + 1 = 4, for tries at 0, 500, 1000 and 1500 ms, so a busy retry loop would fail here.
    EXPECT_LE(attempts, elapsed / 500 + 1);
    // Each failed attempt is followed by exactly one waiting line.
    EXPECT_EQ(countOf(kWaiting), attempts);
    const QStringList lines = m_log.lines();
    EXPECT_EQ(lines.count(QStringLiteral("KRMonitorDelegateProxy|INFO|-----Service distant object has been created----")),
              1);
    // Matched by its beginning, because the text after "proxy=" differs from run to run.
    EXPECT_EQ(lines.filter(QStringLiteral("|INFO|Connection to service distant object succeeded proxy=")).size(), 1);
    ASSERT_TRUE(m_service->waitForCalls(1));
    // The held-back report was delivered once the link stood, not lost.
    EXPECT_EQ(m_service->calls(), QStringList{QStringLiteral("suspendSubscription:|S7")});
}

TEST_F(MonitorDelegateProxy, AFailedQuestionAnswersNoLogsAndFreesTheLock)
{
    serveService();
    link()->serviceDOWasCreated();
    m_service->setAnswer(true);
    m_service->setRaisingSelector(QStringLiteral("hasShareWritePermission:"));

    EXPECT_FALSE(link()->hasShareWritePermission(QStringLiteral("SH1")));
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("KRMonitorDelegateProxy|ERROR|Exception caught.\nException name = "
                                                      "TestException.\nException reason = raised by "
                                                      "hasShareWritePermission:.")));
    // A oneway report that fails on the service's side does not reach the monitor.
    m_service->setRaisingSelector(QStringLiteral("updateProblemFiles:forSubscriptionId:forOwnerId:"));
    link()->updateProblemFiles({}, QStringLiteral("S1"), QStringLiteral("0"));

    bool answer = false;
    // Asked from another thread because a lock left behind by the failed call could go unnoticed
    // on the thread that already owns it. Here it would keep join from returning.
    std::thread other([&] { answer = link()->isSubfolderDeleted(QStringLiteral("SH1"), QStringLiteral("x")); });
    other.join();
    EXPECT_TRUE(answer);
}

TEST_F(MonitorDelegateProxy, AQuestionWaitingForItsAnswerHoldsBackNoOtherThreadsReport)
{
    serveService();
    link()->serviceDOWasCreated();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The observer runs on the service's side and holds the question open until release is set.
    // The wait is bounded, so a failed assertion cannot block the service for good. The shared
    // future is captured by value and so outlives the test's local copy.
    m_service->setObserver([released](const QString& line) {
        if (line.startsWith(QStringLiteral("hasShareWritePermission:")))
            released.wait_for(std::chrono::milliseconds(testBudget(10000)));
    });
    std::thread asking([] { link()->hasShareWritePermission(QStringLiteral("SH1")); });
    // Makes sure the question has reached the service and is waiting there before the report is
    // sent.
    ASSERT_TRUE(m_service->waitForCalls(1));
    std::atomic<bool> reported{false};
    std::thread reporter([&] {
        link()->suspendSubscription(QStringLiteral("S7"));
        reported = true;
    });
    // Shows only that the sending call returned. The service may still be held in the observer, so
    // arrival is checked after the release.
    EXPECT_TRUE(waitFor([&] { return reported.load(); })) << "the report waited for the other thread's answer";
    // Has to come before asking.join(), which would otherwise wait until the observer's time limit
    // ran out.
    release.set_value();
    asking.join();
    reporter.join();
    ASSERT_TRUE(m_service->waitForCalls(2));
    EXPECT_EQ(m_service->calls(),
              (QStringList{QStringLiteral("hasShareWritePermission:|SH1"), QStringLiteral("suspendSubscription:|S7")}));
}

TEST_F(MonitorDelegateProxy, LinkDeathWritesTheConsoleLineAndEndsTheProcess)
{
    SystemLogReader console;
    serveService();
    std::atomic<int> deaths{0};
    // Replaces the action that ends the process, so the test survives the link's death and can
    // count it.
    link()->setDeathAction([&] { ++deaths; });
    link()->serviceDOWasCreated();

    m_server->invalidate(); // the service's process ends
    ASSERT_TRUE(waitFor([&] { return deaths == 1; }));
    EXPECT_TRUE(console.waitFor(::getpid(), QStringLiteral("Service is closing because Kavro Service died")));
    // A question to the dead service answers NO.
    m_service->setAnswer(true);
    EXPECT_FALSE(link()->hasShareWritePermission(QStringLiteral("SH1")));
}

TEST_F(MonitorDelegateProxy, ASecondNoticeTakesAFreshLinkThatAloneEndsTheProcess)
{
    serveService();
    std::atomic<int> deaths{0};
    link()->setDeathAction([&] { ++deaths; });
    link()->serviceDOWasCreated();
    // The second notice does not keep the existing link but builds another, hence two "created"
    // lines in the log.
    link()->serviceDOWasCreated();
    EXPECT_EQ(countOf(QStringLiteral("KRMonitorDelegateProxy|INFO|-----Service distant object has been created----")), 2);

    link()->suspendSubscription(QStringLiteral("S1"));
    EXPECT_TRUE(link()->hasShareWritePermission(QStringLiteral("SH1")));
    EXPECT_EQ(m_service->calls(), (QStringList{"suspendSubscription:|S1", "hasShareWritePermission:|SH1"}));

    m_server->invalidate();
    // Accepts more than one so that an extra death does not turn into a timeout; the exact count
    // is checked below.
    ASSERT_TRUE(waitFor([&] { return deaths >= 1; }));
    // Gives a second death notice time to arrive, and processEvents delivers what is queued for
    // this thread. Checking at once could miss it.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(deaths, 1); // the released link is no longer watched
}
