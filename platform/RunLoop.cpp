#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {
std::atomic<int> modalSessions{0};
}

void RunLoop::performAndWait(QObject* context, const std::function<void()>& work)
{
    if (context->thread() == QThread::currentThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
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
