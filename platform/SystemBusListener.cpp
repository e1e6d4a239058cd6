/*
 * Keeps a record of the bus signals a receiver is connected to, so that close() can undo precisely
 * those. open() closes whatever was open before, then listen() connects and records; the
 * destructor closes too. The receiver must outlive the listener, as close() still uses it.
 */
#include "platform/SystemBusListener.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>

// Starting with an unconnected handle keeps m_bus non-null, so bus() and lastError() work before
// open().
SystemBusListener::SystemBusListener(QObject* receiver, const QString& connectionPrefix)
    : m_receiver(receiver), m_connectionPrefix(connectionPrefix),
      m_bus(std::make_unique<QDBusConnection>(QString()))
{
}

SystemBusListener::~SystemBusListener()
{
    close();
}

bool SystemBusListener::open(const QString& busAddress)
{
    close();
    if (busAddress.isEmpty()) {
        *m_bus = QDBusConnection::systemBus();
    } else {
        // connectToBus() hands back the existing connection for a name already in use, so the
        // number gives each one its own: prefix-0, prefix-1.
        static QAtomicInteger<int> counter;
        m_connectionName = QStringLiteral("%1-%2").arg(m_connectionPrefix).arg(counter.fetchAndAddRelaxed(1));
        *m_bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    }
    return m_bus->isConnected();
}

QString SystemBusListener::lastError() const
{
    return m_bus->lastError().message();
}

bool SystemBusListener::listen(const QString& service, const QString& path, const QString& interface,
                               const QString& name, const char* slot)
{
    if (!m_bus->connect(service, path, interface, name, m_receiver, slot))
        return false;
    // Recorded only once connected.
    m_signals.append({service, path, interface, name, QByteArray(slot)});
    return true;
}

void SystemBusListener::close()
{
    // Each disconnect returns once the bus thread has dropped the signal.
    for (const Signal& signal : std::as_const(m_signals))
        m_bus->disconnect(signal.service, signal.path, signal.interface, signal.name, m_receiver,
                         signal.slot.constData());
    if (!m_signals.isEmpty())
        forgetObject(m_receiver);
    m_signals.clear();
    *m_bus = QDBusConnection(QString());
    // Empty for the shared system bus, which is therefore never disconnected by name.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
}

void SystemBusListener::forgetObject(QObject* object)
{
    // QtDBus's watch is a connection to the object's destroyed() signal; nothing else of
    // these objects' users watches it.
    QObject::disconnect(object, &QObject::destroyed, nullptr, nullptr);
}
