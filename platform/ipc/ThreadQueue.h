#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The requests queued for one thread. A thread serves them from its event loop, or,
// while it waits for an answer, from inside the wait: that is what lets calls call back
// (directly or through another program) without deadlock, and why the waiting thread's
// timers do not fire inside a wait.
class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    using Clock = std::chrono::steady_clock;

    // The queue of the calling thread, made on first use.
    static std::shared_ptr<ThreadQueue> current();

    ThreadQueue();
    ~ThreadQueue();

    // Runs the task on the queue's thread, after the tasks posted before it.
    void post(std::function<void()> task);
    // Serves queued tasks until done() (asked under mutex()) holds; false when the
    // deadline passed first.
    bool waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);
    // Wakes the waits after a change to what their done() reads (made under mutex()).
    void wake() { m_cv.notify_all(); }
    std::mutex& mutex() { return m_mutex; }

private:
    friend struct ThreadQueueHolder;
    void drain();
    void detachFromThread();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    QObject* m_context = nullptr; // lives in the queue's thread; wakes its event loop
    bool m_drainPosted = false;
};
