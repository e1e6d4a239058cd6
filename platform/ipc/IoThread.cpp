#include "platform/ipc/IoThread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSocketNotifier>

#include <unistd.h>

IoThread* IoThread::instance()
{
    // Never destroyed: sockets are read until the process ends.
    static IoThread* thread = [] {
        auto* t = new IoThread;
        t->setObjectName(QStringLiteral("ipc-io"));
        t->start();
        t->m_ready.acquire();
        // Stops before the application and the static objects it reads go away.
        qAddPostRoutine([] { instance()->stop(); });
        return t;
    }();
    return thread;
}

void IoThread::stopAtExit(QThread* thread)
{
    thread->quit();
    thread->wait(1000);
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
    QObject context;
    m_context.store(&context, std::memory_order_release);
    m_ready.release();
    exec();
    for (const auto& [fd, notifier] : m_notifiers)
        delete notifier;
    m_notifiers.clear();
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
    QMetaObject::invokeMethod(m_context.load(std::memory_order_acquire), std::move(task),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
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
