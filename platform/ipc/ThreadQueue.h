#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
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
    // deadline passed first. With a socket, the wait also watches it and calls
    // onReadable when it has data: a caller reads its answer itself instead of waiting
    // for the I/O thread to hand it over.
    bool waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline, int socket = -1,
                   const std::function<void()>& onReadable = {});
    // Wakes the waits after a change to what their done() reads (made under mutex()).
    void wake();
    std::mutex& mutex() { return m_mutex; }

private:
    friend struct ThreadQueueHolder;
    void drain();
    // Runs the first queued task, if any, outside the lock.
    bool runOneTask(std::unique_lock<std::mutex>& lock);
    void detachFromThread();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_wakeFd = -1; // wakes a wait that watches a socket
    std::atomic<int> m_socketWaits{0};
    std::deque<std::function<void()>> m_tasks;
    QObject* m_context = nullptr; // lives in the queue's thread; wakes its event loop
    bool m_drainPosted = false;
};
