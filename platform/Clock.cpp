/*
 * Supplies time and timers from the system's clocks or from a test clock moved by hand. One shared
 * TestClock, guarded by its mutex, decides which: Clock's getters ask it on each call, and
 * ClockTimer::start on each start, which puts the timer into the test clock's set or onto a
 * QTimer. Clock::advance steps test time from one due timer to the next and has each fired through
 * RunLoop.
 */
#include "platform/Clock.h"

#include "platform/RunLoop.h"

#include <mutex>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <set>

namespace {

struct TestClock {
    std::mutex lock;
    bool active = false;
    QDateTime start;
    double monotonic = 0; // seconds since the test clock started
    // Not owned: a timer leaves the set in stop(), which its destructor calls.
    std::set<ClockTimer*> timers;
    quint64 sequence = 0; // of the last start
};

TestClock& testClock()
{
    // Never deleted, because a ClockTimer destroyed at exit still takes the lock.
    static TestClock* clock = new TestClock;
    return *clock;
}

}

QDateTime Clock::now()
{
    TestClock& t = testClock();
    std::lock_guard<std::mutex> locker(t.lock);
    if (t.active)
        return t.start.addMSecs(qint64(std::llround(t.monotonic * 1000)));
    return QDateTime::currentDateTimeUtc();
}

double Clock::monotonicSeconds()
{
    TestClock& t = testClock();
    {
        std::lock_guard<std::mutex> locker(t.lock);
        if (t.active)
            return t.monotonic;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

quint64 Clock::ticks()
{
    // Cut down to whole ticks: 1.99 s is 119.4, so 119.
    return quint64(monotonicSeconds() * 60.0);
}

// Timers already running on a QTimer stay there; only later starts follow test time.
void Clock::useTestClock(const QDateTime& start)
{
    TestClock& t = testClock();
    std::lock_guard<std::mutex> locker(t.lock);
    t.active = true;
    t.start = start.toUTC();
    t.monotonic = 0;
}

void Clock::useSystemClock()
{
    TestClock& t = testClock();
    std::lock_guard<std::mutex> locker(t.lock);
    t.active = false;
    t.timers.clear();
}

bool Clock::isTestClock()
{
    TestClock& t = testClock();
    std::lock_guard<std::mutex> locker(t.lock);
    return t.active;
}

void Clock::advance(double seconds)
{
    TestClock& t = testClock();
    double target;
    {
        std::lock_guard<std::mutex> locker(t.lock);
        target = t.monotonic + seconds;
    }
    // Looks for the earliest timer afresh each pass, as an action may start or stop others. From
    // 0, a 10 s repeating timer and advance(25) give firings at 10 and 20, a next due time of 30
    // and a clock at 25.
    for (;;) {
        ClockTimer* next = nullptr;
        {
            std::lock_guard<std::mutex> locker(t.lock);
            // Timers due at the same time fire in the order they were started, as Qt's do.
            for (ClockTimer* timer : t.timers) {
                if (timer->m_due <= target
                    && (!next || timer->m_due < next->m_due
                        || (timer->m_due == next->m_due && timer->m_sequence < next->m_sequence)))
                    next = timer;
            }
            if (!next) {
                t.monotonic = target;
                return;
            }
            t.monotonic = std::max(t.monotonic, next->m_due);
            if (next->m_repeating) {
                // The 1 ms minimum lets the loop end: with interval 0 the timer would stay due
                // forever.
                next->m_due += std::max(next->m_interval, 1e-3);
                next->m_sequence = ++t.sequence;
            }
            else
                t.timers.erase(next);
        }
        // Runs with the lock released, since the action may read the clock or start a timer, which
        // takes the same non-recursive mutex.
        RunLoop::performAndWait(next, [next] { next->fire(); });
    }
}

ClockTimer::ClockTimer(std::function<void()> action) : m_action(std::move(action)) {}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start(double seconds, bool repeating)
{
    stop();
    m_interval = seconds;
    m_repeating = repeating;
    m_active = true;
    TestClock& t = testClock();
    {
        std::lock_guard<std::mutex> locker(t.lock);
        if (t.active) {
            m_due = t.monotonic + seconds;
            m_sequence = ++t.sequence;
            t.timers.insert(this);
            return;
        }
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { fire(); });
    }
    m_timer->setSingleShot(!repeating);
    m_timer->start(int(std::llround(seconds * 1000)));
}

// Clears both places, because the clock may have been switched since the start.
void ClockTimer::stop()
{
    m_active = false;
    if (m_timer)
        m_timer->stop();
    TestClock& t = testClock();
    std::lock_guard<std::mutex> locker(t.lock);
    t.timers.erase(this);
}

void ClockTimer::fire()
{
    // Cleared before the action, so that an action which starts the timer again leaves it active.
    if (!m_repeating)
        m_active = false;
    if (m_action)
        m_action();
}
