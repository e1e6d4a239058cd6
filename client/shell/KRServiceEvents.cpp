#include "client/shell/KRServiceEvents.h"

KRServiceEvents::KRServiceEvents(QObject* parent) : QObject(parent) {}

void KRServiceEvents::deliver(quint64 arrival, const std::function<void()>& emission)
{
    const quint64 outer = m_delivering;
    m_delivering = arrival;
    // A receiver that raises must not leave the next delivery marked as this one.
    struct Restore {
        quint64& delivering;
        quint64 value;
        ~Restore() { delivering = value; }
    } restore{m_delivering, outer};
    emission();
}
