#include "core/util/KRCondition.h"

void KRCondition::waitForCondition()
{
    if (m_cleared)
        return;
    QMutexLocker locker(&m_lock);
    while (m_condition != 1)
        m_changed.wait(&m_lock);
    if (!m_cleared)
        m_condition = 0;
}

void KRCondition::signalCondition()
{
    QMutexLocker locker(&m_lock);
    m_condition = 1;
    m_changed.wakeAll();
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
