#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

// Time for the suite: "now", monotonic seconds, ticks (1/60 s) and timers. In
// production the system clock, CLOCK_MONOTONIC and QTimer; in unit tests a clock that
// stands still until the test advances it, firing the timers that fall due, so no test
// sleeps for minutes.
class Clock {
public:
    static QDateTime now(); // UTC
    static double monotonicSeconds();
    static quint64 ticks(); // sixtieths of a second on the monotonic clock

    // Tests: from now on time stands still at the start until advance().
    static void useTestClock(const QDateTime& start = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC));
    static bool isTestClock();
    // Tests: back to the system's clocks (timers started on the test clock are dropped).
    static void useSystemClock();
    // Tests: moves time on and fires every timer that falls due, in time order, each on
    // its own thread (which must run its event loop), waiting for each.
    static void advance(double seconds);
};

// A timer of the thread that creates it: started, stopped and fired on that thread.
class ClockTimer : public QObject {
public:
    explicit ClockTimer(std::function<void()> action);
    ~ClockTimer() override;

    void start(double seconds, bool repeating);
    void stop();
    bool isActive() const { return m_active; }

private:
    friend class Clock;
    void fire();

    std::function<void()> m_action;
    QTimer* m_timer = nullptr; // production
    double m_interval = 0;
    bool m_repeating = false;
    bool m_active = false;
    double m_due = 0; // test clock: when it falls due (monotonic seconds)
    quint64 m_sequence = 0; // test clock: when it was started, for timers due together
};
