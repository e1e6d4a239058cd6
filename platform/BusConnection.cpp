#include "platform/BusConnection.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QObject>

QDBusConnection BusConnection::forReceiver(QObject* receiver, const QString& busAddress, const QString& namePrefix)
{
    if (busAddress.isEmpty()) {
        // The process's shared connection: QtDBus keeps it to the end and forgets the
        // receiver on its destroyed().
        return QDBusConnection::systemBus();
    }
    static QAtomicInteger<int> counter;
    const QString name = QStringLiteral("%1-%2").arg(namePrefix).arg(counter.fetchAndAddRelaxed(1));
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
    QObject::connect(receiver, &QObject::destroyed, [held = bus, name]() mutable {
        QDBusConnection::disconnectFromBus(name);
        held = QDBusConnection(QString());
    });
    return bus;
}
