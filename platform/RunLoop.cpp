#include "platform/RunLoop.h"

#include "platform/LoopWaker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace {
std::atomic<int> modalSessions{0};
// Work held while a modal session runs (main thread only), with its context.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> heldWork;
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

void RunLoop::perform(QObject* context, std::function<void()> work)
{
    // Everything the waker runs is in place before it wakes, so that its release covers it.
    auto self = std::make_shared<LoopWaker*>();
    auto* waker = new LoopWaker([guard = QPointer<QObject>(context), work = std::move(work), self] {
        if (guard)
            work();
        (*self)->deleteLater();
    });
    *self = waker;
    waker->moveToThread(context->thread());
    waker->wake();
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
    if (--modalSessions > 0)
        return;
    auto held = std::exchange(heldWork, {});
    for (auto& [context, work] : held)
        if (context)
            perform(context, std::move(work));
}

int RunLoop::modalSessionCount()
{
    return modalSessions;
}

void RunLoop::performOutsideModalSessions(QObject* context, std::function<void()> work)
{
    if (modalSessions > 0)
        heldWork.emplace_back(context, std::move(work));
    else
        work();
}
