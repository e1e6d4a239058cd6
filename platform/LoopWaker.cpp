#include "platform/LoopWaker.h"

#include "platform/SanitizerHooks.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kWake = QEvent::Type(QEvent::User + 17);
}

LoopWaker::LoopWaker(std::function<void()> onWake, QObject* parent) : QObject(parent), m_onWake(std::move(onWake)) {}

void LoopWaker::wake()
{
    QEvent* event = nullptr;
    {
        // Qt hands the event on and frees it; the application's event filters read it first.
        SanitizerHooks::UntrackedScope untracked;
        event = new QEvent(kWake);
    }
    SanitizerHooks::release(this);
    QCoreApplication::postEvent(this, event);
}

bool LoopWaker::event(QEvent* event)
{
    SanitizerHooks::acquire(this);
    if (event->type() != kWake)
        return QObject::event(event);
    m_onWake();
    return true;
}
