// The service manager in this process: the staged start with its progress and its undo,
// the stop thread and a stop that waits for a running start, and the connect timer.
// The outside stages (appliance session, session services, workers, ping) are stood in
// for through the manager's stage hook; the process tests run the real ones.
#include "service/core/KRServiceManager.h"

#include "core/protocols/KRClientProtocol.h"
#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"
#include "platform/Clock.h"
#include "platform/Codable.h"
#include "platform/Paths.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRExTimer.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRSystemNotifications.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/KRDiscoveryManager.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include "core/util/KRComputerUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

class KRServiceManagerTestAccess {
public:
    static void setStageHook(KRServiceManager& manager, std::function<bool(const QString&)> hook)
    {
        manager.m_stageHook = std::move(hook);
    }
    static void setPing(KRServiceManager& manager, std::function<bool(const QString&)> ping)
    {
        manager.m_pingHook = std::move(ping);
    }
    static void setDiscoveryManager(KRServiceManager& manager, KRDiscoveryManager* discovery)
    {
        // The outgoing discovery manager loses its delegate first, so it no longer reports to this
        // manager after the exchange. The pointer is not owned here: whoever passes one in has to
        // put another back before destroying it, as ConnectTimerScope does.
        manager.m_discoveryManager->setDelegate(nullptr);
        manager.m_discoveryManager = discovery;
    }
    static void setIpAddress(KRServiceManager& manager, const QString& address) { manager.setIpAddress(address); }
    static QString ipAddress(KRServiceManager& manager) { return manager.ipAddress(); }
    static bool timerStarted(KRServiceManager& manager) { return manager.m_connectToDeviceTimer->isStarted(); }
    static void startTimer(KRServiceManager& manager) { manager.m_connectToDeviceTimer->startTimer(); }
    static bool disconnectedByTheUser(KRServiceManager& manager) { return manager.m_disconnectedByTheUser; }
    static bool stopRunning(KRServiceManager& manager)
    {
        // The stop thread changes this flag while tests poll it, so it is read under the manager's
        // own lock.
        std::lock_guard<std::mutex> guard(manager.m_stateLock);
        return manager.m_stopRunning;
    }
    static bool stopIsPending(KRServiceManager& manager)
    {
        std::lock_guard<std::mutex> guard(manager.m_stateLock);
        // Holds a value from the moment a stop is asked for during a start until that start has
        // ended and the stop is taken up.
        return manager.m_pendingStop.has_value();
    }
};

namespace {

using Access = KRServiceManagerTestAccess;

// Overrides nothing. It is registered so that the proxy has a client; what the client would be
// told is observed through ClientEvents.
class LocalClient : public KRClientProtocol {};

// Every "KavroClientNotification" this process receives, by selector.
class ClientEvents {
public:
    ClientEvents()
    {
        DistributedNotificationCenter::defaultCenter()->addObserver(
            KRClientEvents::kNotificationName,
            [this](const DistributedNotificationCenter::Notification& n) { received.append(n.userInfo); }, {},
            &m_token);
    }
    // The observer captured this, so it has to be removed before the object goes.
    ~ClientEvents() { DistributedNotificationCenter::defaultCenter()->removeObserver(m_token); }

    QStringList selectors() const
    {
        QStringList names;
        for (const QVariantMap& userInfo : received)
            names << userInfo.value(QStringLiteral("selectorName")).toString();
        return names;
    }
    // Waits for a marker posted now, so that what earlier work posted is out of the way,
    // then forgets everything received.
    bool drain()
    {
        static qint64 markers = 0;
        // The static counter gives each call its own number, -1001, then -1002, across all
        // ClientEvents objects, so a marker from an earlier drain is not taken for this one. Being
        // negative, it cannot be mixed up with a real count of files.
        const qint64 number = -1000 - ++markers;
        // Sent through the same proxy as the real events, so it queues up behind those already
        // posted.
        KRClientProxy::getInstance()->numberOfFilesOutOfSynchChanged(number);
        const bool arrived = ::waitFor(
            [&] {
                return !received.isEmpty() && received.last().value(QStringLiteral("number")).toLongLong() == number;
            },
            10000);
        received.clear();
        return arrived;
    }
    // The progress values in the order they came; events without a percentage are passed over.
    QVariantList percentages() const
    {
        QVariantList values;
        for (const QVariantMap& userInfo : received)
            if (userInfo.contains(QStringLiteral("percentage")))
                values << userInfo.value(QStringLiteral("percentage"));
        return values;
    }
    bool waitFor(const QString& selector)
    {
        // The leading :: is needed, since inside the class the plain name finds this member and
        // not the helper.
        return ::waitFor([&] { return selectors().contains(selector); }, 10000);
    }
    QVariantMap last(const QString& selector) const
    {
        // Searches from the back, so after several events of one kind the newest wins. With none
        // it gives an empty map, whose values then fail the caller's comparisons.
        for (auto it = received.crbegin(); it != received.crend(); ++it)
            if (it->value(QStringLiteral("selectorName")) == selector)
                return *it;
        return {};
    }

    QList<QVariantMap> received;

private:
    DistributedNotificationCenter::Token m_token = 0;
};

// The stages the manager ran, in order; one of them may fail.
class Stages {
public:
    bool run(const QString& stage)
    {
        // The work is copied out under the lock and run after its release. It may wait for other
        // threads, and one of those may enter run() itself; with the lock held, both would wait
        // forever.
        std::function<void()> before;
        {
            QMutexLocker guard(&m_lock);
            // Recorded before the failure below, so a stage that fails still counts as run.
            m_ran.append(stage);
            if (m_before.contains(stage))
                before = m_before.value(stage);
        }
        if (before)
            before();
        if (stage == m_failing) {
            // With activity info the exception carries a class id and an argument that the client
            // must get to see; without it the manager has to choose the reason itself.
            if (m_withActivity)
                throw KRException(QStringLiteral("ServiceException"), QStringLiteral("failed"),
                                  KRActivityInfo::activityInfoWithClassId(QStringLiteral("ConnectionError.AuthenticationFailed"),
                                                                          QStringLiteral("why"))
                                      .hashtable());
            throw KRException(QStringLiteral("SomeException"), QStringLiteral("failed"));
        }
        return true;
    }
    void fail(const QString& stage, bool withActivity)
    {
        // The choice holds until the next call, so it applies to every start made in between.
        m_failing = stage;
        m_withActivity = withActivity;
    }
    // To be called before the start, as the table is filled here without the lock that run()
    // takes.
    void before(const QString& stage, std::function<void()> work) { m_before.insert(stage, std::move(work)); }
    QStringList takeRan()
    {
        QMutexLocker guard(&m_lock);
        // Hands the list over and leaves it empty, so each call covers only the stages since the
        // one before.
        return std::exchange(m_ran, {});
    }

private:
    QMutex m_lock;
    QStringList m_ran;
    QString m_failing;
    bool m_withActivity = false;
    QMap<QString, std::function<void()>> m_before;
};

// The order is part of what is tested: a failing start must have run exactly the names up to and
// including the one that failed.
const QStringList kStartStages = {
    "startDromoSession",      "startActivityManagerSession", "startAlertManagerSession",
    "clientWorker.start",     "startRemoteUserSession",      "dromoWorker.start",
    "startFileMonitorSession", "startFileTransferSession",   "dromoWorker.sessionStarted",
};
// Not the start order reversed, and the same six after a normal stop as after a failed start,
// whichever stage failed.
const QStringList kUndoStages = {
    "clientWorker.stop",      "dromoWorker.stop",  "stopFileMonitorSession",
    "stopFileTransferSession", "stopDromoSession", "stopAlertManagerSession",
};

KRKavroConfiguration appliance()
{
    KRKavroConfiguration configuration;
    // The serial that ConnectTimerScope and the client test store a key for, so this appliance
    // counts as the user's own.
    configuration.setUniqueId(QStringLiteral("SER1"));
    configuration.setHumanName(QStringLiteral("Home"));
    configuration.setIpAddress(QStringLiteral("127.0.0.9"));
    return configuration;
}

class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root folder has to exist before the manager is created.
        IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
        manager = KRServiceManager::createForTesting();
        // The hook points into this fixture, so the manager must not outlive it.
        Access::setStageHook(*manager, [this](const QString& stage) { return stages.run(stage); });
        Access::setPing(*manager, [this](const QString&) { return pingAnswers.load(); });
        KRClientProxy::getInstance()->registerClient(std::make_shared<LocalClient>());
    }
    void TearDown() override
    {
        // The client goes first, so the manager's end is not reported to it.
        KRClientProxy::getInstance()->destroyConnectionToClient();
        manager.reset();
        // The list of used appliances is no store of the other tests here (it is 0644).
        QFile::remove(Paths::location(Paths::HistoryFolder) + QStringLiteral("/UsedDevices.plist"));
    }

    // The console user has this process's own ids, so these tests can run without being root.
    FakeConsoleUser console{"tester", ::geteuid(), ::getegid()};
    Stages stages;
    // Atomic because the manager may ask on a thread other than the one that sets it.
    std::atomic<bool> pingAnswers{true};
    // Declared last and so destroyed first: its hooks use the stages and the ping answer above.
    std::unique_ptr<KRServiceManager> manager;
};

// The connect timer's surroundings for one test: the test clock, a discovery manager of
// the test's own, and the console user's key of SER1, the user's last appliance.
struct ConnectTimerScope {
    explicit ConnectTimerScope(KRServiceManager& served) : manager(served)
    {
        // The test clock begins at the present time and then moves when a test advances it, which
        // lets the timer tests step through seconds without waiting.
        Clock::useTestClock(QDateTime::currentDateTimeUtc());
        Access::setDiscoveryManager(manager, &discovery);
        ServiceConfig* config = ServiceConfig::getInstance();
        config->addUser(QStringLiteral("tester"), QString::number(::geteuid()));
        config->addDromo(QStringLiteral("SER1"), QByteArray("key"), QStringLiteral("tester"));
        config->setLastSelectedDromo(QStringLiteral("SER1"), QStringLiteral("tester"));
    }
    ~ConnectTimerScope()
    {
        // The shared instance goes back before the members are destroyed, or the manager would
        // keep a pointer to a discovery manager that no longer exists.
        Access::setDiscoveryManager(manager, KRDiscoveryManager::getInstance());
        Clock::useSystemClock();
    }
    KRServiceManager& manager;
    // Tests feed it answers by hand, so no appliance has to be on the network.
    KRDiscoveryManager discovery{QStringLiteral("127.0.0.1"), 0};
};

} // namespace

TEST_F(ServiceManagerTest, StartRunsTheStagesInOrderAndTheStopUndoesThem)
{
    ClientEvents events;
    ASSERT_TRUE(events.drain());
    // Started by hand, so that finding it stopped after the start proves that the start stopped
    // it.
    Access::startTimer(*manager);
    manager->startSessions(appliance());
    EXPECT_EQ(stages.takeRan(), kStartStages);
    EXPECT_TRUE(manager->isSessionStarted());
    EXPECT_FALSE(Access::timerStarted(*manager));
    ASSERT_TRUE(manager->getSelectedDromo());
    EXPECT_EQ(manager->getSelectedDromo()->getSerial(), QStringLiteral("SER1"));

    ASSERT_TRUE(events.waitFor(QStringLiteral("serviceDidConnectToDromo:")));
    // 25 and 50 come from the appliance session, stood in for here.
    EXPECT_EQ(events.percentages(), (QVariantList{0, 75, 82, 90, 100}));
    EXPECT_EQ(events.selectors().first(), QStringLiteral("serviceWillConnectToDromo:"));
    EXPECT_EQ(events.selectors().last(), QStringLiteral("serviceDidConnectToDromo:"));

    ASSERT_TRUE(events.drain());
    // False means that the user did not ask for it, so the connect timer has to run again to bring
    // the session back.
    manager->stopSessions(false);
    ASSERT_TRUE(events.waitFor(QStringLiteral("sessionEnded")));
    EXPECT_TRUE(waitFor([&] { return Access::timerStarted(*manager); }));
    EXPECT_EQ(stages.takeRan(), kUndoStages);
    EXPECT_FALSE(manager->isSessionStarted());
    EXPECT_FALSE(manager->getSelectedDromo());
    EXPECT_FALSE(Access::disconnectedByTheUser(*manager));

    // A stop without a session still tells the client, and a new start works.
    ASSERT_TRUE(waitFor([&] { return !Access::stopRunning(*manager); }));
    ASSERT_TRUE(events.drain());
    manager->stopSessions(true);
    ASSERT_TRUE(events.waitFor(QStringLiteral("sessionEnded")));
    EXPECT_TRUE(stages.takeRan().isEmpty());
    EXPECT_TRUE(Access::disconnectedByTheUser(*manager));
    ASSERT_TRUE(waitFor([&] { return !Access::stopRunning(*manager); }));
    manager->startSessions(appliance());
    EXPECT_TRUE(manager->isSessionStarted());
    EXPECT_EQ(stages.takeRan(), kStartStages);
}

TEST_F(ServiceManagerTest, AFailedStageIsUndoneAndReported)
{
    // One way for a start to fail, with the reason the client has to receive for it.
    struct Case {
        QString failing; // "ping": the appliance does not answer
        bool withActivity;
        QString classId;
        QVariantList arguments;
    };
    QList<Case> cases{{"ping", false, "ConnectionError.GenericError", {"Dromo or network is down"}}};
    // Each stage fails once with activity info, whose class id and argument must arrive unchanged.
    for (const QString& stage : kStartStages)
        cases.append({stage, true, "ConnectionError.AuthenticationFailed", {"why"}});
    // The same kind of failure without activity info, reported as an unknown error with no
    // arguments.
    cases.append({"startFileTransferSession", false, "ConnectionError.UnknownError", {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.toStdString());
        ClientEvents events;
        ASSERT_TRUE(events.drain());
        pingAnswers = c.failing != QStringLiteral("ping");
        stages.fail(c.failing, c.withActivity);
        // One second of slack, so that a time stamp cut to whole seconds still passes.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Returns only when the failed start has been undone, so the stages and flags below are
        // read without waiting. Only the client's events need a wait.
        manager->startSessions(appliance());

        // For "clientWorker.start" the index is 3, so the first four stages are expected. "ping"
        // is no stage: indexOf() gives -1, the prefix is empty, and only the undo stages remain.
        QStringList expected = kStartStages.mid(0, kStartStages.indexOf(c.failing) + 1);
        expected += kUndoStages;
        EXPECT_EQ(stages.takeRan(), expected);
        EXPECT_FALSE(manager->isSessionStarted());
        EXPECT_FALSE(manager->getSelectedDromo());
        // After a failure the timer has to be running, or nothing would try again.
        EXPECT_TRUE(Access::timerStarted(*manager));

        ASSERT_TRUE(events.waitFor(QStringLiteral("serviceFailedToConnectToDromo:reason:")));
        EXPECT_FALSE(events.selectors().contains(QStringLiteral("serviceDidConnectToDromo:")));
        const QVariantMap reason =
            events.last(QStringLiteral("serviceFailedToConnectToDromo:reason:")).value(QStringLiteral("reason")).toMap();
        EXPECT_EQ(reason.value(ActivityInfo_ClassId).toString(), c.classId);
        EXPECT_EQ(reason.value(ActivityInfo_Arguments).toList(), c.arguments);
        EXPECT_GE(reason.value(ActivityInfo_TimeStamp).toDateTime(), before);
        // The ping comes before the stages, so progress never gets past 0.
        if (c.failing == QStringLiteral("ping")) {
            EXPECT_EQ(events.percentages(), QVariantList{0});
        }
    }

    // The next start succeeds.
    stages.fail({}, false);
    pingAnswers = true;
    manager->startSessions(appliance());
    EXPECT_TRUE(manager->isSessionStarted());
}

TEST_F(ServiceManagerTest, StartsDoNotOverlapAndAStopDuringAStartRunsWhenItEnds)
{
    ClientEvents events;
    ASSERT_TRUE(events.drain());
    LogRecorder log;
    // Runs on the starting thread in the middle of the start, as the fifth of nine stages, so both
    // requests surely meet a start in progress.
    stages.before(QStringLiteral("startRemoteUserSession"), [&] {
        // A second start, from another thread, is refused at once.
        std::thread([&] { manager->startSessions(appliance()); }).join();
        // A stop is put off until this start ends.
        manager->stopSessions(true);
        // Holds the start here until the stop is on record; otherwise the start could end first
        // and the stop would be an ordinary one.
        ASSERT_TRUE(waitFor([&] { return Access::stopIsPending(*manager); }));
    });
    manager->startSessions(appliance());
    // A second start that got through would have run this stage again.
    EXPECT_EQ(stages.takeRan().count(QStringLiteral("startDromoSession")), 1);
    EXPECT_TRUE(log.holds(QStringLiteral(
                                "Tried to startSessions while this operation is already in progress. Skip this command.")));

    ASSERT_TRUE(events.waitFor(QStringLiteral("sessionEnded")));
    // The connection is reported before the end: the stop waits for the start to finish and does
    // not break it off.
    EXPECT_TRUE(events.selectors().indexOf(QStringLiteral("serviceDidConnectToDromo:"))
                < events.selectors().indexOf(QStringLiteral("sessionEnded")));
    EXPECT_TRUE(waitFor([&] { return !manager->isSessionStarted(); }));
    // The true given to stopSessions() has to survive the time the stop was put off.
    EXPECT_TRUE(Access::disconnectedByTheUser(*manager));
    EXPECT_FALSE(Access::stopIsPending(*manager));
}

TEST_F(ServiceManagerTest, ConnectTimerConnectsToTheUsersLastApplianceOnly)
{
    ConnectTimerScope scope(*manager);
    KRDiscoveryManager& discovery = scope.discovery;
    std::atomic<int> pings{0};
    // Answers no each time, so every attempt to connect fails and shows up as one more ping.
    Access::setPing(*manager, [&](const QString&) {
        ++pings;
        return false;
    });
    Access::startTimer(*manager);

    {
        SCOPED_TRACE("a new address is only recorded");
        LogRecorder log;
        // The timer ticks every 5 seconds. On this first tick the manager's address goes from
        // empty to the computer's own, and the tick ends there without looking for an appliance.
        Clock::advance(5);
        EXPECT_EQ(Access::ipAddress(*manager), KRComputerUtils::getFirstIpAddress());
        EXPECT_TRUE(log.holds(QStringLiteral("IP address changed from  to ")));
        EXPECT_EQ(pings, 0);
    }
    {
        SCOPED_TRACE("appliance not discovered");
        LogRecorder log;
        Clock::advance(5);
        // The configuration knows SER1, but an appliance that has not been discovered cannot be
        // picked.
        EXPECT_TRUE(log.holds(QStringLiteral("No last selected dromo for user tester")));
        EXPECT_EQ(pings, 0);
    }
    discovery.udpMulticastSocketHasData(
        "<vornex-response respType=\"discover\"><unique-id val=\"SER1\"/><ip-address val=\"127.0.0.9\"/></vornex-response>",
        QStringLiteral("127.0.0.9"));
    {
        SCOPED_TRACE("disconnected by the user");
        LogRecorder log;
        // The appliance is found by now, so only this flag keeps the tick from pinging.
        manager->setIsDisconnectedByTheUser(true);
        Clock::advance(5);
        EXPECT_TRUE(log.holds(QStringLiteral("The session IS disconnected by the user. Dromo serial SER1.")));
        EXPECT_EQ(pings, 0);
        manager->setIsDisconnectedByTheUser(false);
    }
    {
        SCOPED_TRACE("found: the start fails, and the next ticks wait 20 s");
        LogRecorder log;
        Clock::advance(5);
        EXPECT_TRUE(log.holds(QStringLiteral("The selected dromo SER1 FOUND in the discovery list, m_disconnectedByTheUser=0")));
        EXPECT_EQ(pings, 1);
        // Two ticks, at 5 and 10 seconds after the failure; neither pings.
        Clock::advance(10);
        EXPECT_TRUE(log.holds(QStringLiteral("Last failure was  10 seconds ago. Do not connect")));
        Clock::advance(5);
        EXPECT_TRUE(log.holds(QStringLiteral("Last failure was  15 seconds ago. Do not connect")));
        EXPECT_EQ(pings, 1);
        // 20 seconds after the failure the wait is over, and this tick pings for the second time.
        Clock::advance(5);
        EXPECT_EQ(pings, 2);
    }
    {
        SCOPED_TRACE("nobody at the console");
        // Replaces the fixture's console user until the end of this block.
        FakeConsoleUser nobody = FakeConsoleUser::nobody();
        LogRecorder log;
        // A full 20 seconds, so the wait after a failure cannot be what holds back the ping.
        Clock::advance(20);
        EXPECT_TRUE(log.holds(QStringLiteral("No user is logged in.")));
        EXPECT_EQ(pings, 2);
    }
}

TEST_F(ServiceManagerTest, TheClientConnectsOnlyToItsOwnAppliancesAndDisconnectsAsTheUser)
{
    ServiceConfig* config = ServiceConfig::getInstance();
    ASSERT_TRUE(config->addUser(QStringLiteral("tester"), QString::number(::geteuid())));
    ASSERT_TRUE(config->addDromo(QStringLiteral("SER1"), QByteArray("key"), QStringLiteral("tester")));
    ClientEvents events;
    ASSERT_TRUE(events.drain());

    KRKavroConfiguration stranger = appliance();
    stranger.setUniqueId(QStringLiteral("OTHER"));
    // Set first, so that the next call can be seen to clear it: asking to connect takes back an
    // earlier disconnect even when the appliance is refused.
    manager->setIsDisconnectedByTheUser(true);
    // The user has no key for this serial, so no stage may run.
    manager->connectToDromo(stranger);
    EXPECT_TRUE(stages.takeRan().isEmpty());
    EXPECT_FALSE(Access::disconnectedByTheUser(*manager));

    manager->connectToDromo(appliance());
    EXPECT_EQ(stages.takeRan(), kStartStages);
    ASSERT_TRUE(manager->isSessionStarted());
    // The running session's appliance, its serial in other letters: no new start.
    KRKavroConfiguration sameInLowerCase = appliance();
    // "ser1" has to match the running "SER1": the serials are compared without regard to case.
    sameInLowerCase.setUniqueId(QStringLiteral("ser1"));
    manager->connectToDromo(sameInLowerCase);
    EXPECT_TRUE(stages.takeRan().isEmpty());

    manager->disconnectFromDromo(true);
    ASSERT_TRUE(events.waitFor(QStringLiteral("sessionEnded")));
    EXPECT_TRUE(waitFor([&] { return !manager->isSessionStarted(); }));
    EXPECT_TRUE(Access::disconnectedByTheUser(*manager));
    // Config.plist remembers it: the timer does not pick that appliance again.
    const QVariantList discovered{codableVariant(appliance())};
    // SER1 is in the discovered list and was the user's last appliance, so an empty answer can
    // only come from the remembered disconnect.
    EXPECT_TRUE(config->getLastSelectedDromoForUser(QStringLiteral("tester"), discovered).isEmpty());
}

TEST(ServiceManagerCreation, ARestoredInstallationIsSeenFromTheBootVolumesCreationDate)
{
    IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
    const QDateTime current = KRSystemNotifications::bootVolumeCreationDate();
    if (!current.isValid())
        GTEST_SKIP() << "this file system keeps no creation dates";
    // A date saved on another computer: the store's copy was made elsewhere.
    ASSERT_TRUE(QDir().mkpath(Paths::location(Paths::HistoryFolder)));
    // The path is set before the date, so the date is saved in the folder that the new manager
    // uses.
    KRServiceDataStore::getInstance()->setPath(Paths::location(Paths::HistoryFolder));
    // A saved date that differs from the boot volume's own is the sign of a copy from elsewhere;
    // here it is 30 days earlier.
    KRServiceDataStore::getInstance()->setBootVolumeCreationDate(current.addDays(-30));
    std::unique_ptr<KRServiceManager> restored = KRServiceManager::createForTesting();
    EXPECT_TRUE(restored->wasKavroRestoredFromAnotherComputer());
    // The first manager is gone before the shared store changes. The second then finds equal dates
    // and must not report a restore.
    restored.reset();

    KRServiceDataStore::getInstance()->setBootVolumeCreationDate(current);
    std::unique_ptr<KRServiceManager> same = KRServiceManager::createForTesting();
    EXPECT_FALSE(same->wasKavroRestoredFromAnotherComputer());
}

TEST(ServiceManagerCreation, TheHistoryFolderIsLeftToRootAlone)
{
    IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
    // As an older version left it: every user could list the stores and databases.
    const QByteArray history = QFile::encodeName(Paths::location(Paths::HistoryFolder));
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(history)));
    // Set explicitly, because the mode that mkpath() gives depends on the umask.
    ASSERT_EQ(::chmod(history.constData(), 0755), 0);
    std::unique_ptr<KRServiceManager> manager = KRServiceManager::createForTesting();
    // The word struct is needed, as the function stat() hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(history.constData(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits, so a stray set-id or
    // sticky bit would fail too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Any local user may post to root's observers: a file-list request from a user who is not
// at the console is not heard, one from the console user is.
TEST_F(ServiceManagerTest, OnlyTheConsoleUsersFileListRequestsAreHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to post as another user";
    if (!peerProgramRunsAs(kTestUid))
        GTEST_SKIP() << "the peer program cannot run as another user here";
    // The peer runs under another user id and needs access to the folder through which it posts.
    openTestRootTo(kTestUid);
    manager->startSessions(appliance());
    ASSERT_TRUE(manager->isSessionStarted());
    // The request names no share: when heard, it is refused for that.
    const QString heard = QStringLiteral("Trying to get file list for a nil share or shareId has the class type NSNull.");
    // The poster stays kTestUid in both rounds and only the console user changes: first somebody
    // else, so the request is ignored, then the poster, so it is heard.
    for (const uid_t console : {kTestUid + 1, kTestUid}) {
        SCOPED_TRACE(console);
        // Takes the place of the fixture's console user for this round only.
        const FakeConsoleUser user("someone", console, console);
        LogRecorder log;
        PeerProcess poster({"post", "Kavro.getFileList", "", "1"}, kTestUid);
        ASSERT_TRUE(poster.isReady());
        EXPECT_EQ(poster.readLine(), "posted");
        const QString ignored = QStringLiteral("Ignoring Kavro.getFileList from uid %1").arg(kTestUid);
        // Each round waits for the line it expects; either one shows that the request has been
        // dealt with.
        EXPECT_TRUE(waitFor([&] { return log.holds(console == kTestUid ? heard : ignored); }))
            << log.lines().join('\n').toStdString();
        // Checked after that wait, so in the first round the absence of this line means refused
        // and not merely late.
        EXPECT_EQ(log.holds(heard), console == kTestUid);
    }
}

// Another host answers for the appliance from another address: the address where its
// key was last checked stays in use, the other is tried once that one fails, and becomes
// the appliance's once a session there passes the key check.
TEST_F(ServiceManagerTest, AnotherAddressIsTriedOnlyOnceTheCheckedOneFails)
{
    ConnectTimerScope scope(*manager);
    KRDiscoveryManager& discovery = scope.discovery;
    QStringList pinged;
    // The ping may run on another thread than the checks, so additions to the list are locked.
    QMutex pingLock;
    Access::setPing(*manager, [&](const QString& address) {
        QMutexLocker guard(&pingLock);
        pinged << address;
        return address != QLatin1String("127.0.0.9"); // the appliance has moved
    });
    // Feeds in a discovery answer for SER1 in which the sender and the address in the message
    // agree.
    const auto answer = [&](const char* address) {
        discovery.udpMulticastSocketHasData(QByteArray("<vornex-response respType=\"discover\"><unique-id val=\"SER1\"/>"
                                                       "<ip-address val=\"")
                                                + address + "\"/></vornex-response>",
                                            QString::fromLatin1(address));
    };
    discovery.rememberCheckedAddress(QStringLiteral("SER1"), QStringLiteral("127.0.0.9"));
    Access::startTimer(*manager);
    Clock::advance(5); // the computer's own address is recorded, and a search starts
    answer("127.0.0.9");
    answer("127.0.0.66");

    Clock::advance(5);
    // Both addresses are known by now, yet only the checked one is tried. Its failure does not
    // lead to the other within the same tick.
    EXPECT_EQ(pinged, QStringList{"127.0.0.9"});
    EXPECT_FALSE(manager->isSessionStarted());
    // Gets past the 20 second wait after a failure; the next attempt then goes to the address that
    // was set aside.
    Clock::advance(20);
    EXPECT_EQ(pinged, (QStringList{"127.0.0.9", "127.0.0.66"}));
    ASSERT_TRUE(manager->isSessionStarted());
    // The successful session makes the new address the appliance's own, in the discovery list as
    // well as in the manager.
    EXPECT_EQ(discovery.getDeviceWithId(QStringLiteral("SER1"))->getIpAddress(), QStringLiteral("127.0.0.66"));
    // Kept as the appliance's: the old address answering again is kept aside now.
    answer("127.0.0.9");
    EXPECT_EQ(discovery.getDeviceWithId(QStringLiteral("SER1"))->getIpAddress(), QStringLiteral("127.0.0.66"));
    // The running session keeps its address too when the old one answers again.
    EXPECT_EQ(manager->getSelectedDromo()->getIpAddress(), QStringLiteral("127.0.0.66"));
}
