#include "service/transfer/KRStepWait.h"

#include "platform/Clock.h"

#include <chrono>
#include <cmath>

namespace {

// The test clock moves without telling anyone: a waiter looks at it this often.
constexpr int kTestClockPollMilliseconds = 2;

}

KRStepWait::KRStepWait(double stepSeconds) : m_stepSeconds(stepSeconds) {}

bool KRStepWait::waitSteps(quint32 steps, const std::atomic<bool>& stop)
{
    return waitStepsFrom(Clock::monotonicSeconds(), steps, stop);
}

bool KRStepWait::waitStepsFrom(double start, quint32 steps, const std::atomic<bool>& stop)
{
    for (quint32 step = 1; step <= steps; ++step) {
        const double due = start + m_stepSeconds * step;
        std::unique_lock locker(m_lock);
        const quint64 number = ++m_stepsBegun;
        for (;;) {
            if (stop) {
                m_waitingStep = 0;
                return false;
            }
            const double left = due - Clock::monotonicSeconds();
            if (left <= 0)
                break;
            // Again after a wake that was not for this waiter's flag.
            m_waitingStep = number;
            const int milliseconds = Clock::isTestClock() ? kTestClockPollMilliseconds
                                                          : std::max(1, int(std::ceil(left * 1000)));
            m_woken.wait_for(locker, std::chrono::milliseconds(milliseconds));
        }
        m_waitingStep = 0;
    }
    return true;
}

void KRStepWait::wake()
{
    std::lock_guard locker(m_lock);
    // Woken, a waiter no longer waits until it waits again: a test that steps the clock
    // once the thread waits never steps it before the thread has seen why it was woken.
    m_waitingStep = 0;
    m_woken.notify_all();
}
