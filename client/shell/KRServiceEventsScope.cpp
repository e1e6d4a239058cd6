/*
 * Notes how many events had arrived when it opens, the mark follow() compares deliveries with, and
 * cuts its connections when destroyed.
 */
#include "client/shell/KRServiceEventsScope.h"

KRServiceEventsScope::KRServiceEventsScope(KRServiceEvents* events)
    : m_events(events), m_openedAfter(events ? events->arrivals() : 0)
{
}

KRServiceEventsScope::~KRServiceEventsScope()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}
