#include "platform/RunLoop.h"

#include "platform/LoopWaker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <future>

namespace {
std::atomic<int> modalSessions{0};
}

void RunLoop::performAndWait(QObject* context, const std::function<void()>& work)
{
    if (context->thread() == QThread::currentThread()) {
        work();
        return;
    }
    // The work crosses in this call's own objects, never in Qt's queue, so the hand-off is
    // one the thread sanitizer sees; Qt only wakes the context's thread. As with a queued
    // call to the context, nothing runs once the context has gone.
    QPointer<QObject> guard(context);
    std::promise<void> done;
    auto* waker = new LoopWaker([&] {
        if (guard)
            work();
        done.set_value();
    });
    waker->moveToThread(context->thread());
    waker->wake();
    done.get_future().wait();
    waker->deleteLater();
}

void RunLoop::performOnMainThreadAndWait(const std::function<void()>& work)
{
    performAndWait(QCoreApplication::instance(), work);
}

void RunLoop::beginModalSession()
{
    ++modalSessions;
}

void RunLoop::endModalSession()
{
    --modalSessions;
}

int RunLoop::modalSessionCount()
{
    return modalSessions;
}
