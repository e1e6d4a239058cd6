/*
 * Keeps a signal in a flag, so one sent before anyone waits is not lost.
 */
#include "core/util/KRCondition.h"

void KRCondition::waitForCondition()
{
    if (m_cleared)
        return;
    std::unique_lock locker(m_lock);
    while (m_condition != 1)
        m_changed.wait(locker);
    // The passing waiter uses up the signal, but after a clear the flag stays 1 and lets the
    // others through.
    if (!m_cleared)
        m_condition = 0;
}

void KRCondition::signalCondition()
{
    std::lock_guard locker(m_lock);
    m_condition = 1;
    m_changed.notify_all();
}

void KRCondition::broadcastCondition()
{
    signalCondition();
}

void KRCondition::clearCondition()
{
    m_cleared = true;
    signalCondition();
}
