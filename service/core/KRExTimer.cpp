#include "service/core/KRExTimer.h"

#include "platform/Clock.h"

KRExTimer::KRExTimer() = default;

KRExTimer::~KRExTimer()
{
    stopTimer();
    m_action = nullptr;
}

// The platform timer is kept once made: the action may stop or restart this timer from
// inside its own tick, which must not destroy the timer that is firing.
void KRExTimer::startTimer()
{
    if (!m_timer)
        m_timer = std::make_unique<ClockTimer>([this] { timerProc(); });
    m_timer->start(m_triggerTime, true);
}

void KRExTimer::stopTimer()
{
    if (m_timer)
        m_timer->stop();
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
