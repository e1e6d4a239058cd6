#include "platform/ipc/ThreadQueue.h"

#include "core/util/KRLog.h"

#include <QCoreApplication>
#include <QThread>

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

ThreadQueue::ThreadQueue() : m_context(new QObject) {}

ThreadQueue::~ThreadQueue() = default;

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
    m_cv.notify_all();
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

void ThreadQueue::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_drainPosted = false;
    while (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        runTask(task);
        lock.lock();
    }
}

bool ThreadQueue::waitUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!done()) {
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            runTask(task);
            lock.lock();
            continue;
        }
        if (!deadline) {
            m_cv.wait(lock);
        } else if (m_cv.wait_until(lock, *deadline) == std::cv_status::timeout && !done() && m_tasks.empty()) {
            return false;
        }
    }
    return true;
}
