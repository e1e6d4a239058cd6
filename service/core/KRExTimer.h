#pragma once

#include <functional>
#include <memory>

class ClockTimer;
class KRExTimer;

// A repeating timer that sends its action, with itself as the argument, on the thread
// that started it. Built on the suite's clock, so tests can drive it with the test clock.
class KRExTimer {
public:
    using Action = std::function<void(KRExTimer*)>;

    KRExTimer();
    ~KRExTimer();
    KRExTimer(const KRExTimer&) = delete;
    KRExTimer& operator=(const KRExTimer&) = delete;

    void setAction(Action action) { m_action = std::move(action); }
    void setTriggerTime(double seconds) { m_triggerTime = seconds; }
    double triggerTime() const { return m_triggerTime; }

    // Fires every trigger time on the calling thread's event loop from now on.
    void startTimer();
    void stopTimer();
    void restartTimer();
    bool isStarted() const;

private:
    void timerProc();

    std::unique_ptr<ClockTimer> m_timer;
    Action m_action;
    double m_triggerTime = 0;
};
