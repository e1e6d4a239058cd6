// The client's link to the service, against a fake service under the test's own runtime
// folder: connecting and registering, forwarding, failures as the unrecognised-selector
// exception, the link's death and a new link, and the file-list request.
#include "EventRecorder.h"

#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "core/util/KRComputerUtils.h"
#include "platform/Clock.h"
#include "platform/ipc/IpcRuntime.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Each test gets a new receiver, access point and recorder. The service stays null until the test
// starts one, so a test that never does so runs without a service.
class ServiceAccessPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test clock comes before the objects that use it, so delayed deliveries wait for
        // Clock::advance and not for real time.
        Clock::useTestClock();
        callBack = std::make_shared<ServiceCallBackAccessPoint>();
        accessPoint = std::make_unique<ServiceAccessPoint>(callBack);
        delegate = std::make_unique<EventRecorder>(accessPoint->events());
    }
    void TearDown() override
    {
        // Taken down in the reverse of the order of use: the recorder follows the access point's
        // events, so it goes first. The system clock returns once none of these objects is left.
        delegate.reset();
        accessPoint.reset();
        callBack.reset();
        service.reset();
        Clock::useSystemClock();
    }

    // The message a failed forward raises, or "" when none.
    template <class F>
    static QString failure(F&& call)
    {
        // Only a KRException is turned into text, as "name: reason". An exception of another type
        // passes through and fails the test.
        try {
            call();
        } catch (const KRException& e) {
            return e.name() + QStringLiteral(": ") + e.reason();
        }
        return QString();
    }
    // Whether the call's failure tells that no service was there to answer it.
    template <class F>
    static bool failedForNoService(F&& call)
    {
        // False means either that the call succeeded or that it failed for another reason, so a
        // false answer alone does not prove a failure.
        try {
            call();
        } catch (const KRException& e) {
            return ServiceAccessPoint::isServiceAway(e);
        }
        return false;
    }

    // The access point is given this same object, so a test can set and read the user ids here and
    // see what connecting does to them.
    std::shared_ptr<ServiceCallBackAccessPoint> callBack;
    std::unique_ptr<ServiceAccessPoint> accessPoint;
    std::unique_ptr<FakeKavroService> service;
    std::unique_ptr<EventRecorder> delegate;
};

TEST_F(ServiceAccessPointTest, WithoutTheServiceNothingConnectsAndMessagesFailInTheSender)
{
    // A missing service is an answer of false here, not an exception; the exception comes only
    // from forwarding a message.
    EXPECT_FALSE(accessPoint->tryConnectToServer());
    EXPECT_FALSE(accessPoint->isConnected());
    EXPECT_EQ(failure([&] { accessPoint->forward(&KRConnectionProtocol::isSessionStarted); }),
              QStringLiteral("NSInvalidArgumentException: -[ServiceAccessPoint isSessionStarted]: unrecognized "
                             "selector sent to instance"));
    // Quitting while the service is down is silent.
    EXPECT_EQ(failure([&] {
                  // Neither call may raise without a link, so the two run together and the
                  // expected failure text is empty.
                  accessPoint->registerToServer();
                  accessPoint->unregisterCallBackObjectFromServer();
              }),
              QString());
}

TEST_F(ServiceAccessPointTest, ConnectingRegistersTheCallBackObjectAndForwardsEveryProtocol)
{
    service = FakeKavroService::start();
    ASSERT_TRUE(service);
    service->setSessionStarted(true);
    AlertInfo alert = AlertInfo::alertInfoWithClassId(QStringLiteral("KavroNode.DiskFull"), QVariantList{});
    alert.setFakeId(QStringLiteral("F-1"));
    service->setAlerts({codableVariant(alert)});
    // Sets a user other than the client's own, for example 1001 for a client run by 1000. The
    // check after connecting then shows that connecting set the console user again, and not that
    // the value was right from the start.
    callBack->updateCurrentUser(callBack->userUID() + 1);

    ASSERT_TRUE(accessPoint->tryConnectToServer());
    EXPECT_TRUE(accessPoint->isConnected());
    // The console user's events flow again once connected.
    EXPECT_EQ(callBack->currentUserUID(), KRComputerUtils::getCurrentConsoleUserUID());

    EXPECT_TRUE(accessPoint->forward(&KRConnectionProtocol::isSessionStarted));
    // The forwarded methods come from three protocols, connection, alert manager and activity
    // manager, and the same forward() takes them all by member pointer.
    const QVariantList alerts = accessPoint->forward(&KRAlertManagerProtocol::getAllAlerts);
    ASSERT_EQ(alerts.size(), 1);
    const auto* received = codableFromVariant<AlertInfo>(alerts.first());
    ASSERT_TRUE(received);
    // The maps are compared field for field, so the alert must come through encoding and decoding
    // with nothing lost or added.
    EXPECT_EQ(received->hashtable(), alert.hashtable());
    accessPoint->forward(&KRConnectionProtocol::setLogLevel, 40, QStringLiteral("KavroMonitor"));
    // Reading back the 40 set just before shows that arguments reach the service and that a return
    // value comes back.
    EXPECT_EQ(accessPoint->forward(&KRConnectionProtocol::getLogLevelForApp, QStringLiteral("KavroMonitor")), 40);
    accessPoint->forward(&KRActivityManagerProtocol::removeAllActivities);
    LogRecorder log;
    accessPoint->unregisterCallBackObjectFromServer();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("ServiceAccessPoint|INFO|Unregistered from the server")));

    // Oneway messages are served in order before the next answer.
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("unregisterClient")); }));
    // The whole list is compared, so it also shows that connecting registered exactly once and did
    // so before the first forwarded message.
    EXPECT_EQ(service->calls(),
              (QStringList{"registerClient:", "isSessionStarted", "getAllAlerts", "setLogLevel:40:forApp:KavroMonitor",
                           "getLogLevelForApp:KavroMonitor", "removeAllActivities", "unregisterClient"}));
}

TEST_F(ServiceAccessPointTest, TheRegisteredObjectAnswersTheServicesLivenessCheck)
{
    service = FakeKavroService::start();
    ASSERT_TRUE(accessPoint->tryConnectToServer());
    // The service handles the registration in its own time, so the client object may not be there
    // yet when connecting returns.
    ASSERT_TRUE(waitFor([&] { return service->client() != nullptr; }));
    auto* proxy = dynamic_cast<DistantObject*>(service->client().get());
    ASSERT_TRUE(proxy);
    // The service asks from its own thread; the client answers from its main thread.
    QString description;
    // The flag is shared between two threads and so is atomic. The description is a plain string,
    // written by the asking thread and read only after join().
    std::atomic<bool> answered{false};
    std::thread asking([&] {
        description = proxy->description();
        answered = true;
    });
    // The wait comes before the join because this thread has to answer the question; blocked in
    // join() it could not, and the asking thread would never end.
    waitFor([&] { return answered.load(); });
    asking.join();
    EXPECT_FALSE(description.isEmpty());
}

TEST_F(ServiceAccessPointTest, AFailedRemoteCallReachesTheSenderAsAnUnrecognisedSelector)
{
    service = FakeKavroService::start();
    ASSERT_TRUE(accessPoint->tryConnectToServer());
    service->setFailing(true);
    EXPECT_EQ(failure([&] { accessPoint->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch); }),
              QStringLiteral("NSInvalidArgumentException: -[ServiceAccessPoint getNumberOfFilesOutOfSynch]: "
                             "unrecognized selector sent to instance"));
    // The service was there: its failure is no absence.
    EXPECT_FALSE(failedForNoService([&] { accessPoint->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch); }));
    // The link itself stays.
    EXPECT_TRUE(accessPoint->isConnected());
    // No new connection is made after this, so the 0 that follows comes over the link that carried
    // the failures.
    service->setFailing(false);
    EXPECT_EQ(accessPoint->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch), 0);
}

TEST_F(ServiceAccessPointTest, TheLinksDeathReachesTheDelegatesAndANewLinkRegistersAgain)
{
    LogRecorder log;
    service = FakeKavroService::start();
    ASSERT_TRUE(accessPoint->tryConnectToServer());
    // Destroying the fake service is what breaks the link. The client learns of it later, hence
    // the wait for isConnected() to turn false.
    service.reset();

    ASSERT_TRUE(waitFor([&] { return !accessPoint->isConnected(); }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("ServiceAccessPoint|WARN|Connnection to server is down.")));
    // The link's death is delivered after the same half second as the service's events, so the
    // recorder is read only after the clock has moved.
    Clock::advance(0.5);
    ASSERT_EQ(delegate->deliveries.size(), 1);
    EXPECT_EQ(delegate->deliveries.first().first, QStringLiteral("connectionToServiceDidDie"));
    EXPECT_NE(failure([&] { accessPoint->forward(&KRConnectionProtocol::isSessionStarted); }), QString());
    // Its senders can tell the service's absence, which is expected, from a failure.
    EXPECT_TRUE(failedForNoService([&] { accessPoint->forward(&KRConnectionProtocol::isSessionStarted); }));
    EXPECT_FALSE(accessPoint->tryConnectToServer());

    // The service is back.
    service = FakeKavroService::start();
    ASSERT_TRUE(accessPoint->tryConnectToServer());
    // The new fake service starts with an empty call list, so this one entry is a fresh
    // registration made by reconnecting.
    EXPECT_TRUE(waitFor([&] { return service->calls() == QStringList{"registerClient:"}; }));
    EXPECT_FALSE(accessPoint->forward(&KRConnectionProtocol::isSessionStarted));
    Clock::advance(1);
    // Still the one delivery from the first death: after another full second, reconnecting has
    // added none.
    EXPECT_EQ(delegate->deliveries.size(), 1);
}

TEST_F(ServiceAccessPointTest, TheFileListRequestIsPostedWithTheIdsGiven)
{
    QList<QVariantMap> requests;
    DistributedNotificationCenter::Token token = 0;
    // The empty sender list accepts posts from any user. The callback fills a local list by
    // reference, so the observer must be removed before the test returns.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("Kavro.getFileList"),
        [&](const DistributedNotificationCenter::Notification& n) { requests.append(n.userInfo); }, {}, &token);
    // Whether or not the link is up.
    accessPoint->getFileList(QStringLiteral("SH1"), QString());
    accessPoint->getFileList(QStringLiteral("SH1"), QStringLiteral("F7"));
    // A null id is left out of the request and an empty one is sent as a value, so this call gives
    // a map with just "folderId" set to an empty text.
    accessPoint->getFileList(QString(), QString(""));
    EXPECT_TRUE(waitFor([&] { return requests.size() == 3; }));
    DistributedNotificationCenter::defaultCenter()->removeObserver(token);
    EXPECT_EQ(requests, (QList<QVariantMap>{{{"shareId", "SH1"}},
                                            {{"shareId", "SH1"}, {"folderId", "F7"}},
                                            {{"folderId", ""}}}));
}

} // namespace
