#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// An event flag that one thread waits on and another sets. One signal lets one waiter
// pass; once cleared, no wait blocks again.
class KRCondition {
public:
    KRCondition() = default;
    KRCondition(const KRCondition&) = delete;
    KRCondition& operator=(const KRCondition&) = delete;

    void waitForCondition();
    void signalCondition();
    // The same effect as signalCondition: one waiter passes.
    void broadcastCondition();
    // Releases every waiting and every later waitForCondition, for good.
    void clearCondition();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_condition = 0;
    std::atomic<bool> m_cleared{false};
};
