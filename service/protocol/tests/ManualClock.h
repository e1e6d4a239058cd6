#pragma once

#include "service/protocol/KRDiscoveryClock.h"

#include <QList>

#include <memory>

// A clock that only moves when the test advances it; due timers fire in time order.
class ManualClock : public KRDiscoveryClock {
public:
    quint32 tickCount() const override { return quint32(m_now * 60.0 + 0.5); }
    std::unique_ptr<Timer> startRepeating(double interval, double firstDelay, std::function<void()> fire) override;

    double now() const { return m_now; }
    // Moves to the given time, firing every timer that falls due on the way.
    void advanceTo(double seconds);
    int runningTimers() const;

private:
    struct Schedule {
        double interval;
        double nextRepeat;
        double extraFire; // < 0 once fired
        std::function<void()> fire;
        bool alive = true;
    };
    class Handle;

    double m_now = 0.0;
    QList<std::shared_ptr<Schedule>> m_schedules;
};
