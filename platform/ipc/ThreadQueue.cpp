#include "platform/ipc/ThreadQueue.h"

#include "core/util/KRLog.h"

#include <QCoreApplication>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

KR_DEFINE_LOGGER("ThreadQueue")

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

ThreadQueue::ThreadQueue() : m_context(new QObject), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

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
    std::lock_guard<std::mutex> guard(m_mutex);
    delete m_context;
    m_context = nullptr;
}

void ThreadQueue::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_context && !m_drainPosted) {
            m_drainPosted = true;
            std::weak_ptr<ThreadQueue> weak = weak_from_this();
            QMetaObject::invokeMethod(
                m_context,
                [weak] {
                    if (auto queue = weak.lock())
                        queue->drain();
                },
                Qt::QueuedConnection);
        }
    }
    wake();
}

namespace {

void runTask(const std::function<void()>& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught in a queued request: %1").arg(QString::fromUtf8(e.what())));
    }
}

}

bool ThreadQueue::runOneTask(std::unique_lock<std::mutex>& lock)
{
    if (m_tasks.empty())
        return false;
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    runTask(task);
    lock.lock();
    return true;
}

void ThreadQueue::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_drainPosted = false;
    while (runOneTask(lock)) {
    }
}

bool ThreadQueue::waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline, int socket,
                            const std::function<void()>& onReadable)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (socket >= 0 && m_wakeFd >= 0) {
        // Counted before done() is asked, so a wake after it always reaches the poll.
        ++m_socketWaits;
        struct Count {
            std::atomic<int>& waits;
            ~Count() { --waits; }
        } count{m_socketWaits};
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
            lock.unlock();
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {socket, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[0].revents & POLLIN) {
                quint64 count;
                (void)::read(m_wakeFd, &count, sizeof count);
            }
            if (fds[1].revents)
                onReadable();
            lock.lock();
        }
    }
    while (!done()) {
        if (runOneTask(lock))
            continue;
        if (!deadline) {
            m_cv.wait(lock);
        } else if (m_cv.wait_until(lock, *deadline) == std::cv_status::timeout && !done() && m_tasks.empty()) {
            return false;
        }
    }
    return true;
}
