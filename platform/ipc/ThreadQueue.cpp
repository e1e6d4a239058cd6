#include "platform/ipc/ThreadQueue.h"

#include "platform/Log.h"
#include "platform/LoopWaker.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

PLATFORM_DEFINE_LOGGER("ThreadQueue")

struct ThreadQueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadQueueHolder()
    {
        if (queue)
            queue->detachFromThread();
    }
};

namespace {
thread_local ThreadQueueHolder t_holder;
}

std::shared_ptr<ThreadQueue> ThreadQueue::current()
{
    if (!t_holder.queue)
        t_holder.queue = std::make_shared<ThreadQueue>();
    return t_holder.queue;
}

void ThreadQueue::endOfThread()
{
    if (t_holder.queue)
        t_holder.queue->detachFromThread();
}

ThreadQueue::ThreadQueue()
    : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      // The waker goes before the queue does (detachFromThread, on this thread's end),
      // so it may call the queue directly.
      m_context(new LoopWaker([this] { drain(); })), m_owner(std::this_thread::get_id())
{
}

ThreadQueue::~ThreadQueue()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ThreadQueue::wake()
{
    m_cv.notify_all();
    if (m_socketWaits > 0) {
        const quint64 one = 1;
        (void)::write(m_wakeFd, &one, sizeof one);
    }
}

void ThreadQueue::detachFromThread()
{
    // Nothing runs tasks here any more: what is queued goes now, with what it holds (a
    // task that holds a connection holding this queue would otherwise keep both alive).
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        delete m_context; // and the socket notifiers it holds
        m_context = nullptr;
        for (auto& [fd, socket] : m_sockets)
            socket.notifier = nullptr;
        m_detached = true;
        dropped.swap(m_tasks);
        m_deferred = 0;
    }
    // Outside the lock: their destructors may post here (and find the queue detached).
    // Nothing is logged: at the process's end the logging may already be gone.
    dropped.clear();
}

bool ThreadQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_owner;
}

void ThreadQueue::scheduleDrainLocked()
{
    if (!m_context || m_drainPosted)
        return;
    m_drainPosted = true;
    m_context->wake();
}

void ThreadQueue::post(std::function<void()> task)
{
    enqueue({std::move(task), std::nullopt});
}

void ThreadQueue::postRequest(std::function<void()> task, Conversation origin)
{
    enqueue({std::move(task), origin});
}

void ThreadQueue::enqueue(Task task)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The thread has ended: the task is dropped (after the lock, with its captures).
        if (m_detached)
            return;
        m_tasks.push_back(std::move(task));
        if (m_runsQueuedSoon)
            return;
        scheduleDrainLocked();
    }
    wake();
}

void ThreadQueue::addSocket(int fd, std::function<void()> onReadable)
{
    auto add = [this, fd, onReadable = std::move(onReadable)]() mutable {
        QSocketNotifier* notifier = nullptr;
        if (m_context) {
            notifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_context);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, fd] { socketReadable(fd); });
        }
        m_sockets[fd] = {std::move(onReadable), notifier};
    };
    if (isCurrent())
        add();
    else
        post(std::move(add));
}

void ThreadQueue::removeSocket(int fd, bool closeSocket)
{
    std::function<void()> close;
    if (closeSocket)
        close = [fd] { ::close(fd); };
    removeSocket(fd, std::move(close));
}

void ThreadQueue::removeSocket(int fd, std::function<void()> afterRemoval)
{
    {
        // The thread has ended: no notifier or wait can see the socket any more.
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_detached) {
            m_sockets.erase(fd);
            guard.unlock();
            if (afterRemoval)
                afterRemoval();
            return;
        }
    }
    // Queued even on this thread: after an addition still queued, and never under a
    // wait that is polling the socket.
    post([this, fd, afterRemoval = std::move(afterRemoval)] {
        auto it = m_sockets.find(fd);
        if (it != m_sockets.end()) {
            if (QSocketNotifier* notifier = it->second.notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
            m_sockets.erase(it);
        }
        if (afterRemoval)
            afterRemoval();
    });
}

namespace {

// How long a connection thread keeps watching a socket it has just served before it
// sleeps (a few polls' worth of processor time per burst), and how long it serves one
// socket before its event loop runs again.
constexpr auto kLinger = std::chrono::microseconds(50);
constexpr auto kLongestTurn = std::chrono::milliseconds(2);

void runTask(const std::function<void()>& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        PLATFORM_LOG_ERROR(QStringLiteral("Exception caught in a queued request: %1").arg(QString::fromUtf8(e.what())));
    }
}

}

std::deque<ThreadQueue::Task>::iterator ThreadQueue::firstRunnableLocked()
{
    if (m_waits.empty())
        return m_tasks.begin();
    auto it = m_tasks.begin() + qsizetype(m_deferred);
    for (; it != m_tasks.end(); ++it) {
        if (!it->origin)
            break;
        const Conversation& origin = *it->origin;
        if (std::any_of(m_waits.begin(), m_waits.end(), [&](const Conversation& w) { return w.includes(origin); }))
            break;
    }
    m_deferred = size_t(it - m_tasks.begin());
    return it;
}

bool ThreadQueue::runOneTask(std::unique_lock<std::mutex>& lock)
{
    const auto it = firstRunnableLocked();
    if (it == m_tasks.end())
        return false;
    {
        std::function<void()> task = std::move(it->run);
        m_tasks.erase(it);
        lock.unlock();
        runTask(task);
        // What the task holds goes before the lock is taken again: its destructors may post here.
    }
    lock.lock();
    return true;
}

void ThreadQueue::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_drainPosted = false;
    // What was queued when it began: a queue that keeps filling must not keep the event
    // loop (and the thread's timers) from their turn.
    for (size_t turn = m_tasks.size(); turn > 0 && runOneTask(lock); --turn) {
    }
    m_runsQueuedSoon = false;
    // Requests that a wait under way leaves alone wait for its end, not for the loop.
    if (hasRunnableLocked())
        scheduleDrainLocked();
}

void ThreadQueue::runSocketHandler(const std::function<void()>& handler)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_runsQueuedSoon = true;
    }
    runTask(handler);
}

void ThreadQueue::socketReadable(int fd)
{
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return;
    const std::function<void()> handler = it->second.onReadable;
    // A peer that sends in a burst finds this thread still awake: waking a sleeping thread
    // costs the sender more than the message itself. The event loop still gets its turn.
    const auto start = Clock::now();
    for (;;) {
        runSocketHandler(handler);
        drain();
        if (!m_sockets.count(fd))
            return;
        const auto idleUntil = Clock::now() + kLinger;
        if (idleUntil - start > kLongestTurn)
            return; // the notifier fires again for what is left
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) == 0 && Clock::now() < idleUntil) {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_tasks.empty())
                break;
        }
        if (!p.revents) {
            drain();
            return;
        }
    }
}

bool ThreadQueue::waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                            Conversation conversation, int socket, const std::function<void()>& onReadable)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A wait inside a socket handler: from here on, whatever is posted must wake it.
    m_runsQueuedSoon = false;
    m_waits.push_back(conversation);
    m_deferred = 0;
    // What the wait left alone goes to the event loop (or the next outer wait) when it ends.
    struct EndOfWait {
        ThreadQueue& queue;
        ~EndOfWait()
        {
            queue.m_waits.pop_back();
            queue.m_deferred = 0;
            if (!queue.m_tasks.empty())
                queue.scheduleDrainLocked();
        }
    } end{*this};
    if ((socket >= 0 || !m_sockets.empty()) && m_wakeFd >= 0)
        return waitOnSockets(done, deadline, socket, onReadable, lock);
    while (!done()) {
        if (runOneTask(lock))
            continue;
        if (!deadline) {
            m_cv.wait(lock);
        } else if (m_cv.wait_until(lock, *deadline) == std::cv_status::timeout && !done() && !hasRunnableLocked()) {
            return false;
        }
    }
    return true;
}

bool ThreadQueue::waitOnSockets(const std::function<bool()>& done, std::optional<Clock::time_point> deadline, int socket,
                                const std::function<void()>& onReadable, std::unique_lock<std::mutex>& lock)
{
    // Counted before done() is asked, so a wake after it always reaches the poll.
    ++m_socketWaits;
    struct Count {
        std::atomic<int>& waits;
        ~Count() { --waits; }
    } count{m_socketWaits};
    std::vector<pollfd> fds;
    for (;;) {
        if (done())
            return true;
        if (runOneTask(lock))
            continue;
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            timeout = int(left);
        }
        // The sockets this thread reads change only in its own tasks, never during the poll.
        fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        if (socket >= 0 && !m_sockets.count(socket))
            fds.push_back({socket, POLLIN, 0});
        for (const auto& [fd, watched] : m_sockets)
            fds.push_back({fd, POLLIN, 0});
        lock.unlock();
        ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (fds[0].revents & POLLIN) {
            quint64 wakes;
            (void)::read(m_wakeFd, &wakes, sizeof wakes);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto it = m_sockets.find(fds[i].fd);
            if (it != m_sockets.end())
                runSocketHandler(std::function<void()>(it->second.onReadable));
            else if (fds[i].fd == socket)
                runSocketHandler(onReadable);
        }
        lock.lock();
        m_runsQueuedSoon = false;
    }
}
