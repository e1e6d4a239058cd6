// The manager's reactions to the system's events, delivered by a real notifier watching a
// private system bus with a stand-in logind: sleep, wake, the network poll under the test
// clock, and console users. The outside stages of a session are stood in for through the
// manager's stage hook.
#include "service/core/KRServiceManager.h"

#include "core/protocols/KRClientProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRSystemNotifications.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/KRDiscoveryManager.h"
#include "testing/FakeConsoleUser.h"
#include "testing/FakeLogind.h"
#include "testing/LogRecorder.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <atomic>
#include <thread>

// Gathers the tests' access to the manager's internals in one place, so a renamed member has to be
// followed here and not in each test.
class SystemEventsTestAccess {
public:
    // The hook receives the name of each stage and answers whether it succeeded. The ping always
    // succeeds, so no real appliance has to answer.
    static void standIn(KRServiceManager& manager, std::function<bool(const QString&)> stages)
    {
        manager.m_stageHook = std::move(stages);
        manager.m_pingHook = [](const QString&) { return true; };
    }
    static void setDiscoveryManager(KRServiceManager& manager, KRDiscoveryManager* discovery)
    {
        // The manager created its own discovery; cutting its delegate first keeps it from
        // reporting to the manager after the replacement.
        manager.m_discoveryManager->setDelegate(nullptr);
        manager.m_discoveryManager = discovery;
    }
    // The manager owns the notifier from here on, as it owns the one its creation makes.
    static void attach(KRServiceManager& manager, KRSystemNotifications* notifications)
    {
        manager.m_systemNotifications = notifications;
        // Registration polls the network at once and may call the manager back before it returns,
        // so the member is set first.
        notifications->registerDelegate(&manager, KRSystemNotifications::kAllNotifications);
    }
    static quint32 currentUserId(KRServiceManager& manager) { return manager.m_currentUserId; }
    static bool disconnectedByTheUser(KRServiceManager& manager) { return manager.m_disconnectedByTheUser; }
    static QString ipAddress(KRServiceManager& manager) { return manager.ipAddress(); }
    static void startTimer(KRServiceManager& manager) { manager.restartConnectTimer(false); }
    // No session, and no start or stop under way.
    static bool stopped(KRServiceManager& manager) { return manager.sessionIsStopped(); }
};

namespace {

using Access = SystemEventsTestAccess;

// Needs no behaviour: registering it is enough for hasClient() to be true until the manager drops
// the client.
class LocalClient : public KRClientProtocol {};

// The id and address match the discovery answers fed in by the tests, and the id also matches the
// appliance given to bob.
KRKavroConfiguration appliance()
{
    KRKavroConfiguration configuration;
    configuration.setUniqueId(QStringLiteral("SER1"));
    configuration.setHumanName(QStringLiteral("Home"));
    configuration.setIpAddress(QStringLiteral("127.0.0.9"));
    return configuration;
}

class SystemEventsTest : public ::testing::Test {
protected:
    // Bus and logind must run before the notifier looks for them, and the test clock is in place
    // before the manager and notifier are created, so that the tests can drive their timers by
    // hand.
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        logind = std::make_unique<FakeLogind>(bus.address());
        ASSERT_TRUE(logind->isRunning());
        IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
        Clock::useTestClock(QDateTime::currentDateTimeUtc());
        manager = KRServiceManager::createForTesting();
        Access::standIn(*manager, [this](const QString& stage) {
            // The hook is copied under the lock and called after it is released. One that sleeps,
            // as the sleep test's does, would otherwise block stopRan() and every other stage
            // meanwhile.
            std::function<void()> hook;
            {
                QMutexLocker guard(&lock);
                ran << stage;
                hook = hooks.value(stage);
            }
            if (hook)
                hook();
            // Success for each stage lets starts and stops run to their end without network or
            // appliance.
            return true;
        });
        Access::setDiscoveryManager(*manager, &discovery);
        auto* notifications = new KRSystemNotifications();
        // networkReady is still false, so the poll made during registration causes no event and no
        // search.
        notifications->setNetworkCheck([this] { return networkReady.load(); });
        Access::attach(*manager, notifications);
        this->notifications = notifications;
        // The sleep lock must be held before a test announces sleep; the tests ask about lock 0,
        // the first one taken.
        ASSERT_TRUE(waitFor([&] { return notifications->powerEvents()->holdsInhibitor(); }));
        KRClientProxy::getInstance()->registerClient(std::make_shared<LocalClient>());
    }
    void TearDown() override
    {
        // The client proxy is process-wide, so its client is removed by hand. The manager goes
        // while the test clock and the discovery object it points to still exist.
        KRClientProxy::getInstance()->destroyConnectionToClient();
        manager.reset();
        Clock::useSystemClock();
    }

    // Forgets the stages of the start, so that what a test finds in ran happened afterwards. A
    // failed assertion here leaves this helper only, not the calling test.
    void startSession()
    {
        manager->startSessions(appliance());
        ASSERT_TRUE(manager->isSessionStarted());
        QMutexLocker guard(&lock);
        ran.clear();
    }
    bool stopRan()
    {
        QMutexLocker guard(&lock);
        return ran.contains(QStringLiteral("stopDromoSession"));
    }

    // Declared before logind, so the bus is destroyed after the service that is connected to it.
    PrivateSystemBus bus;
    std::unique_ptr<FakeLogind> logind;
    // The user at the console when the manager is created: uid 5001 and gid 100, the values the
    // console user test starts from.
    FakeConsoleUser console{"tester", 5001, 100};
    std::atomic<bool> networkReady{false};
    // Guards ran and hooks, which the stages use while the test's own thread reads or fills them.
    QMutex lock;
    QStringList ran;
    QMap<QString, std::function<void()>> hooks;
    KRDiscoveryManager discovery{QStringLiteral("127.0.0.1"), 0};
    std::unique_ptr<KRServiceManager> manager;
    KRSystemNotifications* notifications = nullptr;
};

} // namespace

// The lock must be held until the stop is complete, and a wake must start a search by itself.
TEST_F(SystemEventsTest, SleepStopsTheSessionBeforeTheMachineMaySleepAndWakeSearches)
{
    startSession();
    // The user had disconnected: the stop keeps it so, and nothing reconnects after wake.
    manager->setIsDisconnectedByTheUser(true);
    std::atomic<bool> releasedDuringStop{false};
    {
        QMutexLocker guard(&lock);
        hooks.insert(QStringLiteral("stopDromoSession"), [&] {
            // Holds the stop open long enough for a premature release to be seen: if the sleep
            // were allowed when the stop begins, lock 0 would be free after this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            releasedDuringStop = logind->isReleased(0);
        });
    }
    LogRecorder log;
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    EXPECT_TRUE(stopRan());
    EXPECT_FALSE(releasedDuringStop);
    EXPECT_FALSE(manager->isSessionStarted());
    EXPECT_TRUE(Access::disconnectedByTheUser(*manager));
    EXPECT_TRUE(log.holds(QStringLiteral("System will sleep. Stopping the current session, if any.")));

    // No search is running yet, so the one found below comes from the wake.
    EXPECT_FALSE(discovery.isSearching());
    logind->emitPrepareForSleep(false);
    EXPECT_TRUE(waitFor([&] { return discovery.isSearching(); }));
    EXPECT_TRUE(log.holds(QStringLiteral("System waked up. Searching for devices and connecting if is the case.")));
}

// With nothing to stop, the manager has to release the lock by itself, and no stop stage may run.
TEST_F(SystemEventsTest, SleepWithoutASessionLetsTheMachineGoAtOnce)
{
    logind->emitPrepareForSleep(true);
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    EXPECT_FALSE(stopRan());
}

TEST_F(SystemEventsTest, TheNetworkPollStopsTheSessionOnLossAndSearchesOnReturn)
{
    startSession();
    LogRecorder log;
    networkReady = true;
    // One interval brings exactly the next poll, which finds the network changed from down to up.
    Clock::advance(KRSystemNotifications::kNetworkPollInterval);
    const QString address = KRComputerUtils::getFirstIpAddress();
    EXPECT_EQ(Access::ipAddress(*manager), address);
    EXPECT_TRUE(discovery.isSearching());
    EXPECT_TRUE(log.holds(QStringLiteral("Network became available with IP:%1. Searching for devices").arg(address)));
    // A network that comes up starts a search but leaves a running session as it is.
    EXPECT_TRUE(manager->isSessionStarted());

    // Puts one device into the list, so that the empty list after the loss proves that it was
    // cleared.
    discovery.udpMulticastSocketHasData(
        "<vornex-response respType=\"discover\"><unique-id val=\"SER1\"/><ip-address val=\"127.0.0.9\"/></vornex-response>",
        QStringLiteral("127.0.0.9"));
    ASSERT_EQ(discovery.getAllKnownDevices().size(), 1);
    networkReady = false;
    Clock::advance(KRSystemNotifications::kNetworkPollInterval);
    // Waited for, because the stop need not be finished when the clock call returns.
    EXPECT_TRUE(waitFor([&] { return !manager->isSessionStarted(); }));
    EXPECT_TRUE(stopRan());
    EXPECT_EQ(Access::ipAddress(*manager), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(discovery.getAllKnownDevices().isEmpty());
    // A lost network does not count as the user's own disconnect, so the flag stays false.
    EXPECT_FALSE(Access::disconnectedByTheUser(*manager));
    EXPECT_TRUE(log.holds(QStringLiteral("Network is down. Stopping the current session, if any.")));
}

// Runs through one story in order: logins that must change nothing, a switch to bob, the session
// the timer starts for him, and a logout. Each part needs the state left by the one before.
TEST_F(SystemEventsTest, ANewConsoleUserGetsASessionOfTheirOwn)
{
    QList<QVariantMap> posted;
    DistributedNotificationCenter::Token token = 0;
    DistributedNotificationCenter::defaultCenter()->addObserver(
        KRClientEvents::kNotificationName,
        [&](const DistributedNotificationCenter::Notification& n) {
            // Other client events arrive under the same notification name, so they are sorted out
            // by their selector.
            if (n.userInfo.value(QStringLiteral("selectorName")) == QStringLiteral("loginFunction:uid:"))
                posted.append(n.userInfo);
        },
        {}, &token);
    // Removes the observer on every way out, a failed assertion included; its callback refers to
    // the local list posted.
    struct Unobserve {
        DistributedNotificationCenter::Token& token;
        ~Unobserve() { DistributedNotificationCenter::defaultCenter()->removeObserver(token); }
    } unobserve{token};

    ASSERT_EQ(Access::currentUserId(*manager), 5001u);
    startSession();
    // The same user back (fast user switching) and the login window keep the session.
    // The watch reports changes only, so these come straight to the reaction.
    for (const auto& [name, uid] : {std::pair{"tester", 5001u}, std::pair{"LoginWindow", 5099u}}) {
        SCOPED_TRACE(name);
        // The login window comes with an id of its own, 5099, yet the current user must stay 5001.
        manager->login(QString::fromLatin1(name), uid, 100);
        EXPECT_TRUE(manager->isSessionStarted());
        EXPECT_TRUE(KRClientProxy::getInstance()->hasClient());
        EXPECT_EQ(Access::currentUserId(*manager), 5001u);
    }
    EXPECT_FALSE(stopRan());

    // Another user: the old session and client go, the new user is announced.
    ServiceConfig* config = ServiceConfig::getInstance();
    // Bob gets a user record, an appliance with a key and a selection before the switch, so the
    // timer later finds something to connect to.
    ASSERT_TRUE(config->addUser(QStringLiteral("bob"), QStringLiteral("BOB-GUID")));
    ASSERT_TRUE(config->addDromo(QStringLiteral("SER1"), QByteArray("key"), QStringLiteral("bob")));
    config->setLastSelectedDromo(QStringLiteral("SER1"), QStringLiteral("bob"));
    // The value is name, uid and gid, and is changed before the signal because the signal only
    // prompts the watch to look again.
    qputenv("KAVRO_CONSOLE_USER", "bob:5002:101");
    logind->emitActiveSessionChanged();
    // Waits for more than the end of the session: no start or stop may be under way either, so the
    // checks below see a settled state.
    ASSERT_TRUE(waitFor([&] { return Access::stopped(*manager); }));
    EXPECT_TRUE(stopRan());
    EXPECT_EQ(Access::currentUserId(*manager), 5002u);
    EXPECT_FALSE(KRClientProxy::getInstance()->hasClient());
    EXPECT_TRUE(discovery.isSearching());
    // The announcement travels through the notification center and may arrive after the stop has
    // finished.
    ASSERT_TRUE(waitFor([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted.first().value(QStringLiteral("userName")).toString(), QStringLiteral("bob"));

    // The connect timer starts bob's session once the appliance answers (each tick may
    // search afresh, so it answers before each).
    Access::startTimer(*manager);
    LogRecorder ticks;
    // At most three ticks of five seconds each; the loop ends as soon as the session runs.
    for (int tick = 0; tick < 3 && !manager->isSessionStarted(); ++tick) {
        discovery.udpMulticastSocketHasData("<vornex-response respType=\"discover\"><unique-id val=\"SER1\"/>"
                                            "<ip-address val=\"127.0.0.9\"/></vornex-response>",
                                            QStringLiteral("127.0.0.9"));
        // Delivers pending events before the clock moves, so the answer just fed in can take
        // effect first.
        QCoreApplication::processEvents();
        Clock::advance(5);
    }
    EXPECT_TRUE(manager->isSessionStarted()) << ticks.lines().join("\n").toStdString();

    // A logout is announced and leaves the session alone.
    LogRecorder log;
    // An empty value means that nobody is at the console, which the watch reports as a logout.
    qputenv("KAVRO_CONSOLE_USER", "");
    logind->emitSessionRemoved(QStringLiteral("c2"));
    ASSERT_TRUE(waitFor([&] { return log.holds(QStringLiteral("A logout occured.")); }));
    EXPECT_TRUE(manager->isSessionStarted());
}
