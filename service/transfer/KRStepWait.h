#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The transfer engine's waits: whole steps of a fixed length on the suite's clock. A wait
// of n steps ends after the n-th step, or early once its stop flag is on; wake() makes
// a waiter look at its flag at once, so a stop never waits for the rest of a step.
// Steps are counted from the start of the wait, so under the test clock a wait of n
// steps ends exactly when the clock has moved n steps on.
class KRStepWait {
public:
    explicit KRStepWait(double stepSeconds);
    KRStepWait(const KRStepWait&) = delete;
    KRStepWait& operator=(const KRStepWait&) = delete;

    double stepSeconds() const { return m_stepSeconds; }

    // Sleeps up to n steps (none for 0). Answers true when all of them passed, false
    // when it ended early because the flag was on.
    bool waitSteps(quint32 steps, const std::atomic<bool>& stop);
    // The same, with the steps counted from that time of the suite's clock: a caller that
    // tells others its wait has begun reads the time first, so that a test clock moved
    // on in between still ends the wait.
    bool waitStepsFrom(double start, quint32 steps, const std::atomic<bool>& stop);
    // Wakes every waiter to look at its stop flag (set the flag first); until a waiter
    // waits again, nobody counts as waiting.
    void wake();

    // Tests: the number of the step a thread waits in now (each step begun gets the next
    // number, from 1), or 0 while nobody waits.
    quint64 waitingStep() const { return m_waitingStep; }

private:
    const double m_stepSeconds;
    // Standard locks, so that the thread sanitizer sees the waits and wake-ups.
    std::mutex m_lock;
    std::condition_variable m_woken;
    std::atomic<quint64> m_stepsBegun{0};
    std::atomic<quint64> m_waitingStep{0};
};
