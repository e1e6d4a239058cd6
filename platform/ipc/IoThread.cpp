#include "platform/ipc/IoThread.h"

#include "platform/SanitizerHooks.h"
#include "platform/LoopWaker.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <future>

#include <unistd.h>

IoThread* IoThread::instance()
{
    // Never destroyed: sockets are read until the process ends.
    static IoThread* thread = [] {
        auto* t = new IoThread;
        t->setObjectName(QStringLiteral("ipc-io"));
        t->start();
        t->m_ready.acquire();
        SanitizerHooks::acquire(&t->m_ready);
        // Stops before the application and the static objects it reads go away.
        qAddPostRoutine([] { instance()->stop(); });
        return t;
    }();
    return thread;
}

void IoThread::stopAtExit(QThread* thread)
{
    thread->quit();
    if (thread->wait(1000))
        SanitizerHooks::acquire(thread); // what the thread did before it ended (see run())
}

void IoThread::stop()
{
    {
        // After a waiting post still in progress, and before any other.
        std::lock_guard<std::mutex> guard(m_postLock);
        m_stopped = true;
    }
    stopAtExit(this);
}

void IoThread::run()
{
    LoopWaker context([this] { runTasks(); });
    m_context.store(&context, std::memory_order_release);
    SanitizerHooks::release(&m_ready);
    m_ready.release();
    exec();
    // Tasks taken before the stop whose wake came too late for the loop (a program that
    // posts and ends at once) are still run: a post that was taken is not lost.
    runTasks();
    for (const auto& [fd, notifier] : m_notifiers)
        delete notifier;
    m_notifiers.clear();
    SanitizerHooks::release(this);
}

void IoThread::runTasks()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(m_tasksLock);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

bool IoThread::post(std::function<void()> task, bool wait)
{
    if (isCurrent()) {
        task();
        return true;
    }
    std::lock_guard<std::mutex> guard(m_postLock);
    if (m_stopped)
        return false;
    // The task travels in this thread's own queue, never through Qt's: the hand-off is
    // then one the thread sanitizer sees.
    std::promise<void> done;
    bool idle = false;
    {
        std::lock_guard<std::mutex> tasks(m_tasksLock);
        // runTasks drains the queue until it finds it empty: a task queued behind others
        // is run by the wake they already sent, so only the first one wakes the thread.
        idle = m_tasks.empty();
        if (wait) {
            m_tasks.push_back([&task, &done] {
                task();
                done.set_value();
            });
        } else {
            m_tasks.push_back(std::move(task));
        }
    }
    if (idle)
        m_context.load(std::memory_order_acquire)->wake();
    if (wait)
        done.get_future().wait();
    return true;
}

void IoThread::addSocket(int fd, std::function<void()> onReadable)
{
    post(
        [this, fd, onReadable = std::move(onReadable)] {
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onReadable] { onReadable(); });
            m_notifiers[fd] = notifier;
        },
        true);
}

void IoThread::removeSocket(int fd, bool closeSocket)
{
    std::function<void()> close;
    if (closeSocket)
        close = [fd] { ::close(fd); };
    removeSocket(fd, std::move(close));
}

void IoThread::removeSocket(int fd, std::function<void()> afterRemoval)
{
    const bool posted = post(
        [this, fd, afterRemoval] {
            auto it = m_notifiers.find(fd);
            if (it != m_notifiers.end()) {
                it->second->setEnabled(false);
                it->second->deleteLater();
                m_notifiers.erase(it);
            }
            if (afterRemoval)
                afterRemoval();
        },
        false);
    // The thread has stopped at the application's end: nothing watches the socket.
    if (!posted && afterRemoval)
        afterRemoval();
}
