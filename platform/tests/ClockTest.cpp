/*
 * Moves a test clock by hand and checks when, in what order and on which thread its timers fire,
 * then runs one real timer through the event loop. The choice of clock is shared by the process,
 * so a test that turns the test clock on must turn the system clock back on at its end; the last
 * test asserts that this was done.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "testing/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <vector>

TEST(Clock, TestClockStandsStillAndFiresDueTimersInOrder)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    Clock::useTestClock(start);
    QStringList fired;
    ClockTimer once([&] { fired << QStringLiteral("once@%1").arg(Clock::monotonicSeconds()); });
    ClockTimer every([&] { fired << QStringLiteral("every@%1").arg(Clock::monotonicSeconds()); });
    once.start(5.0, false);
    every.start(2.0, true);

    Clock::advance(1.0);
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_EQ(Clock::now(), start.addSecs(1));
    // Goes from 1 to 5.5 seconds: the repeating timer is due at 2 and 4, the single one at 5, and
    // 6 is out of reach. Each callback reads its own due time, not the 5.5 at the end.
    Clock::advance(4.5);
    EXPECT_EQ(fired, (QStringList{"every@2", "every@4", "once@5"}));
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(every.isActive());
    // Ticks run at 60 a second, so 5.5 seconds give 330.
    EXPECT_EQ(Clock::ticks(), quint64(5.5 * 60));

    every.stop();
    Clock::advance(10);
    EXPECT_EQ(fired.size(), 3);
    Clock::useSystemClock();
}

TEST(Clock, TimersDueTogetherFireInTheOrderTheyWereStarted)
{
    Clock::useTestClock();
    // Made in the reverse order of their starts, so that no layout of memory gives the order.
    std::vector<std::unique_ptr<ClockTimer>> timers;
    QList<int> fired;
    for (int i = 0; i < 6; ++i)
        timers.push_back(std::make_unique<ClockTimer>([&fired, i] { fired << i; }));
    for (int i = 5; i >= 0; --i)
        timers[size_t(i)]->start(0.5, false);
    Clock::advance(0.5);
    EXPECT_EQ(fired, (QList<int>{5, 4, 3, 2, 1, 0}));
    Clock::useSystemClock();
}

TEST(Clock, TimersFireOnTheThreadThatOwnsThem)
{
    Clock::useTestClock();
    QThread worker;
    worker.start();
    ClockTimer* timer = nullptr;
    QThread* firedOn = nullptr;
    QObject context;
    context.moveToThread(&worker);
    RunLoop::performAndWait(&context, [&] {
        timer = new ClockTimer([&] { firedOn = QThread::currentThread(); });
        timer->start(1.0, false);
    });
    // firedOn is read without a further wait, so advance() may return only once the worker has run
    // the callback.
    Clock::advance(1.0);
    EXPECT_EQ(firedOn, &worker);
    // The timer is deleted on its own thread, and before quit(), while that thread's event loop
    // can still take the call.
    RunLoop::performAndWait(&context, [&] { delete timer; });
    worker.quit();
    worker.wait();
    Clock::useSystemClock();
}

TEST(Clock, RealTimersUseTheEventLoop)
{
    ASSERT_FALSE(Clock::isTestClock());
    bool fired = false;
    ClockTimer timer([&] { fired = true; });
    timer.start(0.01, false);
    QDeadlineTimer deadline(testBudget(5000));
    while (!fired && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fired);
    EXPECT_LE(qAbs(Clock::now().secsTo(QDateTime::currentDateTimeUtc())), 1);
}
