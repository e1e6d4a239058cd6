#include "service/core/KRExTimer.h"

#include "platform/Clock.h"

KRExTimer::KRExTimer() = default;

KRExTimer::~KRExTimer()
{
    stopTimer();
    m_action = nullptr;
}

void KRExTimer::startTimer()
{
    m_timer = std::make_unique<ClockTimer>([this] { timerProc(); });
    m_timer->start(m_triggerTime, true);
}

void KRExTimer::stopTimer()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

void KRExTimer::restartTimer()
{
    stopTimer();
    startTimer();
}

bool KRExTimer::isStarted() const
{
    return m_timer && m_timer->isActive();
}

void KRExTimer::timerProc()
{
    if (m_action)
        m_action(this);
}
