/*
 * Supplies the system implementation of the discovery clock: a monotonic tick counter and
 * repeating timers built on QTimer. The timers fire through the Qt event loop, so the thread that
 * starts one needs a running loop. Destroying the returned Timer ends the ticks.
 */
#include "service/protocol/KRDiscoveryClock.h"

#include <QTimer>

#include <time.h>

namespace {

class SystemTimer : public KRDiscoveryClock::Timer {
public:
    SystemTimer(double interval, double firstDelay, std::function<void()> fire)
        : m_first(new QTimer), m_repeating(new QTimer)
    {
        // The timer may be destroyed by its own tick: the QTimers go later, through the
        // event loop, and each tick runs a copy of the function.
        auto tick = [fire = std::move(fire)] { auto run = fire; run(); };
        m_first->setSingleShot(true);
        QObject::connect(m_first, &QTimer::timeout, tick);
        QObject::connect(m_repeating, &QTimer::timeout, tick);
        m_first->start(int(firstDelay * 1000));
        // Both timers start now, so the interval does not count from the first tick: with interval
        // 10 and firstDelay 2, ticks come at about 2, 10 and 20 seconds.
        m_repeating->start(int(interval * 1000));
    }

    ~SystemTimer() override
    {
        for (QTimer* timer : {m_first, m_repeating}) {
            timer->stop();
            QObject::disconnect(timer, nullptr, nullptr, nullptr);
            timer->deleteLater();
        }
    }

private:
    QTimer* m_first;
    QTimer* m_repeating;
};

class SystemClock : public KRDiscoveryClock {
public:
    quint32 tickCount() const override
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Counts sixtieths of a second: 2.5 s gives 120 + 30 = 150. The cast to 32 bits wraps
        // after about 828 days of clock time, so compare ticks by unsigned difference.
        return quint32(quint64(now.tv_sec) * 60 + quint64(now.tv_nsec) * 60 / 1000000000);
    }

    std::unique_ptr<Timer> startRepeating(double interval, double firstDelay, std::function<void()> fire) override
    {
        return std::make_unique<SystemTimer>(interval, firstDelay, std::move(fire));
    }
};

} // namespace

KRDiscoveryClock* KRDiscoveryClock::systemClock()
{
    static SystemClock clock;
    return &clock;
}
