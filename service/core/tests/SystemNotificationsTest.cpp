#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PowerEvents.h"
#include "platform/SystemInfoWatcher.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRSystemNotifications.h"
#include "service/core/KRSystemNotificationsDelegate.h"
#include "testing/CreationDates.h"
#include "testing/FakeConsoleUser.h"
#include "testing/FakeLogind.h"
#include "testing/LogRecorder.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <functional>
#include <thread>

namespace {

// Writes each call down as a short string in order of arrival, so a test can compare the full
// sequence and notice additional or repeated calls.
class RecordingDelegate : public KRSystemNotificationsDelegate {
public:
    void login(const QString& userName, quint32 UID, quint32 GID) override
    {
        calls << QStringLiteral("login %1 %2 %3").arg(userName).arg(UID).arg(GID);
    }
    void logout() override { calls << "logout"; }
    void networkDown() override { calls << "networkDown"; }
    void networkUp() override { calls << "networkUp"; }
    void powerSleep() override
    {
        calls << "powerSleep";
        if (onSleep)
            onSleep();
    }
    void powerWakeUp() override { calls << "powerWakeUp"; }

    QStringList calls;
    std::function<void()> onSleep;
};

// The notifier's own lines, without the platform's.
QStringList notifierLines(const LogRecorder& log)
{
    // Log lines read "source|level|text"; anchoring the source at the start keeps out lines that
    // merely mention the class.
    return log.lines().filter(QRegularExpression(QStringLiteral("^KRSystemNotifications\\|")));
}

// Starts the bus, logind and test clock but registers nothing, so a test can still choose the
// network state or the mask before the first poll.
class SystemNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        logind = std::make_unique<FakeLogind>(bus.address());
        ASSERT_TRUE(logind->isRunning());
        Clock::useTestClock();
        // Asked at each poll, so a test changes the network just by setting the flag.
        notifications.setNetworkCheck([this] { return networkReady; });
    }
    void TearDown() override { Clock::useSystemClock(); }

    // Returns once the sleep lock is held. That applies to a mask without the sleep bit too, as
    // the lock is taken regardless of it. The network state must be set before the call, because
    // registration already polls.
    void registerAll(quint32 mask = KRSystemNotifications::kAllNotifications)
    {
        notifications.registerDelegate(&delegate, mask);
        ASSERT_TRUE(notifications.powerEvents()->isStarted());
        ASSERT_TRUE(waitFor([&] { return notifications.powerEvents()->holdsInhibitor(); }));
    }

    // Real time for a call or release that should not come to arrive; without it, a check that
    // nothing happened could pass merely by being early.
    void settle()
    {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }

    PrivateSystemBus bus;
    std::unique_ptr<FakeLogind> logind;
    FakeConsoleUser consoleUser{"alice", 5001, 100};
    bool networkReady = true;
    RecordingDelegate delegate;
    // Declared last and so destroyed first, while the delegate, the bus and logind it works with
    // still exist.
    KRSystemNotifications notifications;
};

// Six handlers with three masks each make 18 rounds. The log line is expected in all of them, the
// delegate call only when the handler's bit is set.
TEST_F(SystemNotificationsTest, EachHandlerLogsAndCallsTheDelegateOnlyWhenItsBitIsInTheMask)
{
    // One handler: its bit in the mask, how to run it, and the line and call it should produce.
    struct Case {
        quint32 bit;
        std::function<void(KRSystemNotifications&)> handle;
        QString line;
        QString call;
    };
    // The bits are the powers of two from 1 to 32, and together they make the full mask 63.
    const Case cases[] = {
        {1, [](auto& n) { n.handleLogin("bob", 5002, 101); },
         "KRSystemNotifications|INFO|User login occured. username = bob UID = 5002 GID = 101", "login bob 5002 101"},
        {2, [](auto& n) { n.handleLogout(); }, "KRSystemNotifications|INFO|User logout occured", "logout"},
        {4, [](auto& n) { n.handleNetworkDown(); }, "KRSystemNotifications|INFO|Network down", "networkDown"},
        {8, [](auto& n) { n.handleNetworkUp(); }, "KRSystemNotifications|INFO|Network up", "networkUp"},
        {16, [](auto& n) { n.handlePowerSleep(); }, "KRSystemNotifications|INFO|System will sleep", "powerSleep"},
        {32, [](auto& n) { n.handlePowerWakeUp(); }, "KRSystemNotifications|INFO|System waked up", "powerWakeUp"},
    };
    networkReady = false; // no event from the first poll
    registerAll(KRSystemNotifications::kAllNotifications);
    for (const Case& c : cases) {
        // All bits, all but this one, and this one alone. For the network loss, bit 4, the masks
        // are 63, 59 and 4, and the delegate is called for the first and last.
        for (const quint32 mask : {quint32(63), quint32(63) & ~c.bit, c.bit}) {
            // The mask is the one given at registration; registering again only stores it
            // and finds the watches installed.
            notifications.registerDelegate(&delegate, mask);
            // Cleared after registering, so that the list holds nothing but the handler's own
            // call.
            delegate.calls.clear();
            // A new recorder for each round keeps the lines of earlier rounds out of the
            // comparison.
            LogRecorder log;
            c.handle(notifications);
            EXPECT_EQ(notifierLines(log), QStringList{c.line}) << mask;
            EXPECT_EQ(delegate.calls, (mask & c.bit) ? QStringList{c.call} : QStringList{}) << c.line.toStdString()
                                                                                             << " " << mask;
        }
    }
    // Without a delegate: the line only.
    notifications.registerDelegate(nullptr, 63);
    delegate.calls.clear();
    LogRecorder log;
    notifications.handleLogout();
    EXPECT_EQ(notifierLines(log), QStringList{"KRSystemNotifications|INFO|User logout occured"});
    EXPECT_TRUE(delegate.calls.isEmpty());
}

// None of the three messages may reach the delegate or give up the sleep lock.
TEST_F(SystemNotificationsTest, UnknownPowerMessagesAndCanSleepChangeNothing)
{
    networkReady = false;
    registerAll();
    for (const quint32 message : {KRSystemNotifications::kIOMessageCanSystemSleep, quint32(0xE0000290), quint32(0)})
        notifications.handlePowerChange(message, 0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_TRUE(notifications.powerEvents()->holdsInhibitor());
    // Shows that the same entry point does react to a message it knows, so the silence above is
    // not due to a dead handler.
    notifications.handlePowerChange(KRSystemNotifications::kIOMessageSystemHasPoweredOn, 0);
    EXPECT_EQ(delegate.calls, QStringList{"powerWakeUp"});
}

// The flag is true by default, and the call is already there when registerAll() returns, without
// moving the clock.
TEST_F(SystemNotificationsTest, TheFirstPollDuringRegistrationReportsANetworkThatIsUp)
{
    registerAll();
    EXPECT_EQ(delegate.calls, QStringList{"networkUp"});
}

TEST_F(SystemNotificationsTest, ANetworkDownAtStartGivesNoEventUntilItComesUp)
{
    networkReady = false;
    registerAll();
    // Covers two polls, and neither reports a loss: a network that was never seen up cannot go
    // down.
    Clock::advance(10.0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    networkReady = true;
    Clock::advance(5.0);
    EXPECT_EQ(delegate.calls, QStringList{"networkUp"});
}

TEST_F(SystemNotificationsTest, ThePollSeesOnlyChangesThatLastAcrossAPoll)
{
    registerAll();
    // Drops the networkUp of the first poll; from here on the notifier takes the network as up.
    delegate.calls.clear();
    // Flapping between two polls goes unseen.
    Clock::advance(2.0);
    // The network is down from second 2 to second 3, but the next poll comes at second 5 and finds
    // it up as before.
    networkReady = false;
    Clock::advance(1.0);
    networkReady = true;
    Clock::advance(2.0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    // A loss that lasts across polls: one down, then one up.
    networkReady = false;
    // Just short of the five-second interval, so the loss is not seen yet; the remaining 0.1
    // seconds bring the poll.
    Clock::advance(4.9);
    EXPECT_TRUE(delegate.calls.isEmpty());
    Clock::advance(0.1);
    EXPECT_EQ(delegate.calls, QStringList{"networkDown"});
    // Three more polls find the network still down and must not repeat the event.
    Clock::advance(15.0);
    networkReady = true;
    Clock::advance(5.0);
    // A second poll with the network up shows that networkUp is reported once as well.
    Clock::advance(5.0);
    EXPECT_EQ(delegate.calls, QStringList({"networkDown", "networkUp"}));
}

// The delegate does nothing on powerSleep here, so the lock may go only after allowPowerChange().
TEST_F(SystemNotificationsTest, SleepWaitsForTheDelegateToAllowItAndWakeTakesANewLock)
{
    networkReady = false;
    registerAll();
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return delegate.calls == QStringList{"powerSleep"}; }));
    settle();
    // Lock 0 is the one taken at registration, and it is still held because nobody has allowed the
    // sleep.
    EXPECT_FALSE(logind->isReleased(0));
    // The session stops on a thread of its own, which allows the sleep when done.
    std::thread stop([&] { notifications.allowPowerChange(); });
    // The call has returned by now, but the release still has to reach logind, so it is waited
    // for.
    stop.join();
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));

    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return delegate.calls == QStringList({"powerSleep", "powerWakeUp"}); }));
    // Two locks taken in all and one held: the first was given up for the sleep, the second was
    // taken on waking.
    EXPECT_TRUE(waitFor([&] { return logind->heldCount() == 1 && logind->inhibitions().size() == 2; }));
}

TEST_F(SystemNotificationsTest, ADelegateThatDoesNotTakeSleepLetsItGoAtOnce)
{
    networkReady = false;
    // The full mask without the sleep bit: no delegate will answer for this sleep, so the notifier
    // must let it go itself.
    registerAll(KRSystemNotifications::kAllNotifications & ~KRSystemNotifications::kPowerSleepNotification);
    LogRecorder log;
    logind->emitPrepareForSleep(true);
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The mask silences the delegate, not the log.
    EXPECT_EQ(notifierLines(log), QStringList{"KRSystemNotifications|INFO|System will sleep"});
}

TEST_F(SystemNotificationsTest, ADelegateThatNeverAllowsSleepIsOverruledAfterTheTimeout)
{
    networkReady = false;
    registerAll();
    logind->emitPrepareForSleep(true);
    // The clock may move only after the sleep has arrived; advancing it earlier would use up the
    // time before the timeout had begun.
    ASSERT_TRUE(waitFor([&] { return delegate.calls == QStringList{"powerSleep"}; }));
    // Exactly the release timeout, with no allowPowerChange() from anyone.
    Clock::advance(PowerEvents::kDefaultReleaseTimeout);
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
}

// Two different logind signals lead to the same look at the console user: a changed active session
// gives the login, a removed session the logout.
TEST_F(SystemNotificationsTest, ConsoleUserChangesAnnouncedByLogindReachTheDelegate)
{
    networkReady = false;
    registerAll();
    LogRecorder log;
    // Set before the signal, because the new user is read when the signal arrives.
    qputenv("KAVRO_CONSOLE_USER", "bob:5002:101");
    logind->emitActiveSessionChanged();
    ASSERT_TRUE(waitFor([&] { return delegate.calls == QStringList{"login bob 5002 101"}; }));
    qputenv("KAVRO_CONSOLE_USER", "");
    logind->emitSessionRemoved(QStringLiteral("c2"));
    ASSERT_TRUE(waitFor([&] { return delegate.calls.size() == 2; }));
    EXPECT_EQ(delegate.calls, QStringList({"login bob 5002 101", "logout"}));
    EXPECT_EQ(notifierLines(log),
              QStringList({"KRSystemNotifications|INFO|User login occured. username = bob UID = 5002 GID = 101",
                           "KRSystemNotifications|INFO|User logout occured"}));
    // The test hook goes the same way.
    SystemInfoWatcher::changeFakeConsoleUserForTests("carol:5003:102");
    // Checked without waiting: the hook makes the delegate call before it returns.
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("login carol 5003 102"));
}

// Uses no fixture, because the bus address must already lead nowhere when the notifier registers.
TEST(SystemNotificationsWithoutBusTest, MissingWatchesAreLoggedAndTheNetworkPollStillRuns)
{
    // Kept so that the last line can put the address back for later tests in the same process.
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kavro-test-bus");
    Clock::useTestClock();
    bool ready = false;
    RecordingDelegate delegate;
    KRSystemNotifications notifications;
    notifications.setNetworkCheck([&] { return ready; });
    LogRecorder log;
    notifications.registerDelegate(&delegate, KRSystemNotifications::kAllNotifications);
    // One warning for each watch that needs the bus, the console user's first. Registration goes
    // on after both.
    EXPECT_EQ(notifierLines(log),
              QStringList({"KRSystemNotifications|WARN|Could not install user login/logout notifier",
                           "KRSystemNotifications|WARN|IORegisterForSystemPower failed"}));
    // The network poll needs the clock alone, so it reports the change even with both watches
    // missing.
    ready = true;
    Clock::advance(5.0);
    EXPECT_EQ(delegate.calls, QStringList{"networkUp"});
    Clock::useSystemClock();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

// The start-up check against the creation date of the temporary root.
class RestoredComputerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QDir(qEnvironmentVariable("KAVRO_ROOT")).filePath(QStringLiteral("var/lib/kavro"));
        // The folder has to exist before the store can keep a file in it.
        QDir().mkpath(folder);
        store.setPath(folder);
        // Skipping in SetUp also skips the test body, so no test runs without a valid current date
        // to compare with.
        if (!fileSystemKeepsCreationDates(Paths::machinePath(QStringLiteral("/"))))
            GTEST_SKIP() << "the file system of the temporary root keeps no creation dates";
        current = KRSystemNotifications::bootVolumeCreationDate();
        ASSERT_TRUE(current.isValid());
    }

    QString folder;
    KRServiceDataStore store;
    QDateTime current;
};

TEST_F(RestoredComputerTest, TheFirstStartStoresTheDateAndLaterStartsWithTheSameDateAreNotRestored)
{
    // The date is in whole seconds; the comparisons below are exact and would notice any fraction
    // lost on the way through the file.
    EXPECT_EQ(current.time().msec(), 0);
    LogRecorder log;
    // Nothing is saved yet, so the check stores the current date and answers no.
    EXPECT_FALSE(KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(&store));
    EXPECT_EQ(store.getBootVolumeCreationDate(), current);
    // The next start reads the stored date back from the file.
    KRServiceDataStore reopened;
    // A second store object on the same folder has to get the date from the file, not from the
    // memory of the first.
    reopened.setPath(folder);
    EXPECT_FALSE(KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(&reopened));
    EXPECT_TRUE(notifierLines(log).isEmpty());
}

TEST_F(RestoredComputerTest, ADifferentSavedDateMeansRestoredOnEveryStartAndIsKept)
{
    // 1500000000 seconds after the epoch is 2017-07-14 02:40:00 UTC, the date quoted in the
    // expected warning.
    const QDateTime saved = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    store.setBootVolumeCreationDate(saved);
    // The second round shows that the first did not replace the saved date, which would have made
    // the computer look unchanged.
    for (int start = 0; start < 2; ++start) {
        LogRecorder log;
        EXPECT_TRUE(KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(&store));
        EXPECT_EQ(notifierLines(log),
                  QStringList{QStringLiteral("KRSystemNotifications|WARN|The saved boot volume creation "
                                             "date(2017-07-14 02:40:00 +0000) differs from the current(%1). "
                                             "Kavro was restored from another computer.")
                                  .arg(NSCatString::dateDescription(current))});
        EXPECT_EQ(store.getBootVolumeCreationDate(), saved);
    }
}

// Without a current date there is nothing to compare, so the answer is no, whether or not a date
// was saved.
TEST_F(RestoredComputerTest, AnUnknownCurrentDateNeverMeansRestored)
{
    const QByteArray root = qgetenv("KAVRO_ROOT");
    // The root now names a folder that does not exist, so the current date cannot be read. The
    // stores still work, because folder was worked out from the old root.
    qputenv("KAVRO_ROOT", root + "/missing");
    struct Case {
        QDateTime saved;
        QStringList lines;
    };
    // With nothing saved, the missing date is logged as an error. With a saved date the check is
    // silent.
    const Case cases[] = {
        {QDateTime(), {"KRSystemNotifications|ERROR|Cannot retrieve boot volume creation date"}},
        {QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC), {}},
    };
    for (const Case& c : cases) {
        KRServiceDataStore fresh;
        // The flag becomes 0 or 1, so the cases use unknown0 and unknown1 and cannot read each
        // other's file.
        fresh.setPath(folder + QStringLiteral("/unknown%1").arg(c.saved.isValid()));
        QDir().mkpath(fresh.getPath());
        if (c.saved.isValid())
            fresh.setBootVolumeCreationDate(c.saved);
        LogRecorder log;
        EXPECT_FALSE(KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(&fresh));
        EXPECT_EQ(notifierLines(log), c.lines);
        // Neither case may write: an empty store stays without a date, and a saved date stays as
        // it was.
        EXPECT_EQ(fresh.getBootVolumeCreationDate(), c.saved);
    }
    // Environment variables belong to the whole process, so the root is put back for the tests
    // that follow.
    qputenv("KAVRO_ROOT", root);
}

} // namespace
