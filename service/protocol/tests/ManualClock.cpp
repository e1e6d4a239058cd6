/*
 * Drives repeating timers from a simulated time, so they fire only inside advanceTo. The list and
 * the handle given to the caller share each schedule: destroying the handle only marks it dead,
 * and the next advanceTo drops it.
 */
#include "ManualClock.h"

#include <limits>

class ManualClock::Handle : public KRDiscoveryClock::Timer {
public:
    explicit Handle(std::shared_ptr<Schedule> schedule) : m_schedule(std::move(schedule)) {}
    ~Handle() override { m_schedule->alive = false; }

private:
    std::shared_ptr<Schedule> m_schedule;
};

std::unique_ptr<KRDiscoveryClock::Timer> ManualClock::startRepeating(double interval, double firstDelay,
                                                                      std::function<void()> fire)
{
    // The first delay adds a firing and does not shift the repeats: started at 0 with interval 10
    // and delay 2, it fires at 2, 10 and 20.
    auto schedule = std::make_shared<Schedule>(Schedule{interval, m_now + interval, m_now + firstDelay, std::move(fire)});
    m_schedules.append(schedule);
    return std::make_unique<Handle>(schedule);
}

void ManualClock::advanceTo(double seconds)
{
    for (;;) {
        // Searched afresh on each pass, because a callback may start or stop timers.
        std::shared_ptr<Schedule> next;
        double due = std::numeric_limits<double>::max();
        for (const auto& schedule : m_schedules) {
            if (!schedule->alive)
                continue;
            const double when = schedule->extraFire >= 0 ? std::min(schedule->extraFire, schedule->nextRepeat)
                                                         : schedule->nextRepeat;
            if (when < due) {
                due = when;
                next = schedule;
            }
        }
        if (!next || due > seconds)
            break;
        // Set before the callback runs, so it reads its own due time.
        m_now = due;
        if (next->extraFire >= 0 && next->extraFire <= next->nextRepeat)
            next->extraFire = -1;
        else
            next->nextRepeat += next->interval;
        auto fire = next->fire;
        fire();
    }
    m_now = seconds;
    m_schedules.removeIf([](const auto& schedule) { return !schedule->alive; });
}

int ManualClock::runningTimers() const
{
    int count = 0;
    for (const auto& schedule : m_schedules)
        count += schedule->alive ? 1 : 0;
    return count;
}
