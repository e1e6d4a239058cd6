#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class LoopWaker;
class QSocketNotifier;

// The requests queued for one thread. A thread serves them from its event loop, or,
// while it waits for an answer, from inside the wait: that is what lets calls call back
// (directly or through another program) without deadlock, and why the waiting thread's
// timers do not fire inside a wait. Inside a wait it serves only the requests of its own
// conversation; the others stay queued, in order, until the wait ends.
class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    using Clock = std::chrono::steady_clock;

    // Where a request comes from, and what a wait accepts. A request belongs to a wait
    // when it comes from the peer the wait is for, or carries the wait's conversation.
    struct Conversation {
        quint64 peer = 0; // the other side: its process id, or the key of an in-process pair
        quint64 id = 0;   // the call chain it belongs to; 0: none
        bool includes(const Conversation& request) const
        {
            return (peer != 0 && request.peer == peer) || (id != 0 && request.id == id);
        }
    };

    // The queue of the calling thread, made on first use.
    static std::shared_ptr<ThreadQueue> current();

    // Ends the calling thread's queue (what is queued is dropped) where the thread's own
    // end would come too late: a QThread's wait() returns before its thread-local objects
    // go, so a thread stopped at the application's end calls this last in its run().
    static void endOfThread();

    ThreadQueue();
    ~ThreadQueue();

    // Runs the task on the queue's thread, after the tasks posted before it. Once that
    // thread has ended the task is dropped, and with it what it holds.
    // Such a task runs inside the thread's waits too.
    void post(std::function<void()> task);
    // A request of a peer: inside a wait of the thread it runs only when it belongs to
    // that wait's conversation (or an outer wait's), otherwise after the waits end.
    void postRequest(std::function<void()> task, Conversation origin);
    // Serves queued tasks of the conversation until done() (asked under mutex()) holds;
    // false when the deadline passed first. With a socket, the wait also watches it and
    // calls onReadable when it has data: a caller reads its answer itself instead of
    // waiting for the I/O thread to hand it over.
    bool waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                   Conversation conversation, int socket = -1, const std::function<void()>& onReadable = {});
    // Wakes the waits after a change to what their done() reads (made under mutex()).
    void wake();
    std::mutex& mutex() { return m_mutex; }

    // A queue whose thread is given to serving connections (a connection thread) reads
    // their sockets itself: a request is then served without a hand-off between threads.
    void setReadsOwnSockets() { m_readsOwnSockets = true; }
    bool readsOwnSockets() const { return m_readsOwnSockets; }
    // Has this queue's thread call onReadable whenever the socket has data (or is
    // closed), from its event loop and from inside its waits alike. From any thread.
    void addSocket(int fd, std::function<void()> onReadable);
    // Stops watching the socket (and closes it when asked). From any thread.
    void removeSocket(int fd, bool closeSocket);
    // Stops watching the socket, then runs afterRemoval (if any) on this queue's thread,
    // where no notifier or wait can see the socket any more. From any thread.
    void removeSocket(int fd, std::function<void()> afterRemoval);

private:
    friend struct ThreadQueueHolder;
    struct Task {
        std::function<void()> run;
        std::optional<Conversation> origin; // a request's; none: runs in any wait
    };
    void drain();
    void enqueue(Task task);
    // The first task the thread's waits let run (any task outside a wait), or the end.
    std::deque<Task>::iterator firstRunnableLocked();
    bool hasRunnableLocked() { return firstRunnableLocked() != m_tasks.end(); }
    // Runs the first runnable task, if any, outside the lock.
    bool runOneTask(std::unique_lock<std::mutex>& lock);
    void detachFromThread();
    bool isCurrent() const;
    void scheduleDrainLocked();
    // Runs a socket's handler; what it queues here is run by this thread right after.
    void runSocketHandler(const std::function<void()>& handler);
    // The event loop's side of a watched socket.
    void socketReadable(int fd);
    bool waitOnSockets(const std::function<bool()>& done, std::optional<Clock::time_point> deadline, int socket,
                       const std::function<void()>& onReadable, std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_wakeFd = -1; // wakes a wait that watches a socket
    std::atomic<int> m_socketWaits{0};
    std::deque<Task> m_tasks;
    // The conversations of the waits under way on this thread, innermost last (touched by
    // the thread under m_mutex), and how many tasks at the front of the queue none of them
    // lets run: requests only go to the back, so those stay unrunnable until a wait begins
    // or ends.
    std::vector<Conversation> m_waits;
    size_t m_deferred = 0;
    LoopWaker* m_context = nullptr; // lives in the queue's thread; wakes its event loop
    bool m_drainPosted = false;
    std::thread::id m_owner;
    // Set while this queue's thread handles a socket: it runs what gets queued meanwhile
    // itself, so posting needs no wake-up.
    bool m_runsQueuedSoon = false;
    bool m_readsOwnSockets = false;
    // The thread has ended (under m_mutex): posted tasks are dropped, sockets removed at once.
    bool m_detached = false;
    struct WatchedSocket {
        std::function<void()> onReadable;
        QSocketNotifier* notifier = nullptr;
    };
    std::map<int, WatchedSocket> m_sockets; // touched on the queue's thread only
};
