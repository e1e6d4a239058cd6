/*
 * Drives the sleep and wake handling against a fake logind on a private bus. A test starts the
 * events object, waits until it holds a delay lock, announces a sleep or a wake through the fake,
 * and then checks two things: the signals noted in a log and the locks the fake has seen released.
 * Replies and signals travel over the bus, so most results are waited for while a few are checked
 * after the event loop has run once.
 */
#include "platform/Clock.h"
#include "platform/PowerEvents.h"
#include "testing/FakeLogind.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <thread>

namespace {

// Gives each test its own bus, fake logind and events object. Members are destroyed in reverse
// order, so the events object goes before the fake it talks to, and the bus goes last.
class PowerEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        logind = std::make_unique<FakeLogind>(bus.address());
        ASSERT_TRUE(logind->isRunning());
        // Connected before any test calls start, so no announcement can slip by unlogged.
        QObject::connect(&events, &PowerEvents::willSleep, [this] { log << "sleep"; });
        QObject::connect(&events, &PowerEvents::hasPoweredOn, [this] { log << "wake"; });
    }

    // Started and holding its first inhibitor.
    void startHolding()
    {
        ASSERT_TRUE(events.start(bus.address()));
        // A successful start does not yet mean that a lock is held: the lock arrives with logind's
        // reply, so it has to be waited for.
        ASSERT_TRUE(waitFor([&] { return events.holdsInhibitor(); }));
        ASSERT_EQ(logind->heldCount(), 1);
    }

    PrivateSystemBus bus;
    std::unique_ptr<FakeLogind> logind;
    PowerEvents events;
    QStringList log;
};

TEST_F(PowerEventsTest, HoldsADelayLockForSleepAndReleasesItOnlyWhenAllowed)
{
    startHolding();
    const QList<FakeLogind::Inhibition> calls = logind->inhibitions();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(calls[0].mode, QStringLiteral("delay"));
    EXPECT_FALSE(calls[0].who.isEmpty());
    EXPECT_FALSE(calls[0].why.isEmpty());

    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return log == QStringList{"sleep"}; }));
    // The owner has not reacted yet: the machine keeps waiting.
    QThread::msleep(50);
    // Sleeping does not run the event loop. This handles whatever arrived meanwhile, so a release
    // caused by it would show in the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(logind->isReleased(0));
    EXPECT_TRUE(events.isSleepPending());

    events.allowSleep();
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    EXPECT_FALSE(events.holdsInhibitor());

    // Wake: a new lock for the next sleep.
    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return log == QStringList({"sleep", "wake"}); }));
    ASSERT_TRUE(waitFor([&] { return events.holdsInhibitor(); }));
    // Exactly one more request was made for the wake. Locks are numbered in the order of the
    // requests, so the new one has index 1.
    EXPECT_EQ(logind->inhibitions().size(), 2);
    EXPECT_FALSE(logind->isReleased(1));
}

TEST_F(PowerEventsTest, AllowingOutsideASleepKeepsTheLockAndAnAllowFromAnotherThreadWorks)
{
    startHolding();
    // No sleep is pending, so this must neither give up the lock nor count in advance for the next
    // sleep.
    events.allowSleep();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.holdsInhibitor());
    EXPECT_FALSE(logind->isReleased(0));

    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return events.isSleepPending(); }));
    std::thread stopper([&] { events.allowSleep(); });
    // The main thread blocks here and runs no event loop, so allowSleep must be able to return
    // without the main thread's help.
    stopper.join();
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
}

TEST_F(PowerEventsTest, ASleepNobodyAllowsIsReleasedAfterTheTimeout)
{
    // The release timeout follows this clock, so twenty seconds can pass without waiting for them.
    Clock::useTestClock();
    startHolding();
    events.setReleaseTimeout(20.0);
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return events.isSleepPending(); }));
    Clock::advance(19.9);
    EXPECT_FALSE(logind->isReleased(0));
    // 19.9 and 0.1 add up to the full 20 seconds, at which the lock is let go.
    Clock::advance(0.1);
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    EXPECT_FALSE(events.isSleepPending());
    // A late allow finds nothing to release.
    events.allowSleep();
    Clock::useSystemClock();
}

TEST_F(PowerEventsTest, WakeWithoutAllowReleasesTheOldLockAndTakesANewOne)
{
    startHolding();
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return events.isSleepPending(); }));
    logind->emitPrepareForSleep(false);
    // Both conditions are needed: the second request may be counted before its reply is in, and
    // holding a lock alone could still mean the old one.
    ASSERT_TRUE(waitFor([&] { return logind->inhibitions().size() == 2 && events.holdsInhibitor(); }));
    EXPECT_TRUE(logind->isReleased(0));
    EXPECT_EQ(logind->heldCount(), 1);
    EXPECT_EQ(log, QStringList({"sleep", "wake"}));
}

TEST_F(PowerEventsTest, ARefusedLockStillDeliversSleepAndWake)
{
    // Set before the start, so that the very first request is refused.
    logind->setRefuseInhibit(true);
    ASSERT_TRUE(events.start(bus.address()));
    // Refused requests are listed as well, which makes the list usable as a sign that the request
    // has arrived.
    ASSERT_TRUE(waitFor([&] { return logind->inhibitions().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(events.holdsInhibitor());
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return log == QStringList{"sleep"}; }));
    events.allowSleep();
    // Lifted before the wake, because the wake is what makes the events object ask again.
    logind->setRefuseInhibit(false);
    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return events.holdsInhibitor(); }));
    EXPECT_EQ(log, QStringList({"sleep", "wake"}));
}

TEST_F(PowerEventsTest, TestHooksRaiseSleepAndWakeOnEveryInstance)
{
    startHolding();
    // Never started, so it has no bus connection of its own to hear from; the hooks must reach it
    // all the same.
    PowerEvents second;
    QStringList secondLog;
    QObject::connect(&second, &PowerEvents::willSleep, [&] { secondLog << "sleep"; });
    QObject::connect(&second, &PowerEvents::hasPoweredOn, [&] { secondLog << "wake"; });
    PowerEvents::raiseSleepForTests();
    // Checked without waiting: the hook delivers the signal before it returns.
    EXPECT_EQ(log, QStringList{"sleep"});
    EXPECT_EQ(secondLog, QStringList{"sleep"});
    events.allowSleep();
    // A raised sleep counts as a pending one, so allowing it releases the real lock.
    EXPECT_TRUE(waitFor([&] { return logind->isReleased(0); }));
    PowerEvents::raiseWakeForTests();
    EXPECT_EQ(log, QStringList({"sleep", "wake"}));
    EXPECT_EQ(secondLog, QStringList({"sleep", "wake"}));
}

TEST_F(PowerEventsTest, ASleepAnnouncedByAnotherPeerIsIgnored)
{
    startHolding();
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("impostor"));
    // Path, interface and member are those of logind's own signal; only the sender differs.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    forged << true;
    ASSERT_TRUE(other.send(forged));
    // A round trip to the bus after it: the bus has routed the forged signal before
    // logind's own announcement below, so nothing may come before that one.
    ASSERT_TRUE(other.interface()->registeredServiceNames().isValid());
    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return !log.isEmpty(); }));
    // A forged sleep that had been accepted would stand before the wake in the log.
    EXPECT_EQ(log, QStringList{"wake"});
    EXPECT_FALSE(events.isSleepPending());
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

// Needs no bus, so it does without the fixture. A failed start must also leave the object not
// started.
TEST(PowerEventsBusTest, AnUnreachableBusIsReported)
{
    PowerEvents events;
    EXPECT_FALSE(events.start(QStringLiteral("unix:path=/nonexistent/kavro-test-bus")));
    EXPECT_FALSE(events.isStarted());
}

} // namespace
