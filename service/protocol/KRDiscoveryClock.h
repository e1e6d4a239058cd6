#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Ticks and timers of discovery: the system's (CLOCK_MONOTONIC and Qt timers on the
// calling thread's event loop) in production, one that a test advances by hand in tests.
class KRDiscoveryClock {
public:
    // A running timer; destroying it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~KRDiscoveryClock() = default;

    // Sixtieths of a second since start-up.
    virtual quint32 tickCount() const = 0;
    // A repeating timer: first fires after firstDelay seconds, then every interval seconds.
    virtual std::unique_ptr<Timer> startRepeating(double interval, double firstDelay,
                                                  std::function<void()> fire) = 0;

    // The system clock, shared by the process.
    static KRDiscoveryClock* systemClock();
};
