#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QDBusConnection;
class QObject;

// One receiver's connection to the system bus (or, in tests, to the bus at an address) and
// the bus signals it listens to. QtDBus delivers on a thread of its own and, when the last
// handle of a connection goes, closes the connection there, reading every receiver it still
// knows, while the receiver's own end waits for that only through QtDBus's internal locks.
// So the listener forgets the receiver synchronously before it goes: keep it as a member of
// the receiver, whose members end before its QObject does.
class SystemBusListener {
public:
    // The prefix names the private connection to a test's bus.
    SystemBusListener(QObject* receiver, const QString& connectionPrefix);
    ~SystemBusListener();
    SystemBusListener(const SystemBusListener&) = delete;
    SystemBusListener& operator=(const SystemBusListener&) = delete;

    // The system bus, or the bus at the address when one is given. False when it cannot
    // be reached (lastError() tells why).
    bool open(const QString& busAddress);
    // Delivers the signal to the receiver's slot (SLOT(...)). False when the bus refuses.
    bool listen(const QString& service, const QString& path, const QString& interface, const QString& name,
                const char* slot);
    // The receiver's signals are dropped at once and the connection is let go.
    void close();

    // Not connected before open() and after close().
    QDBusConnection& bus() { return *m_bus; }
    QString lastError() const;

    // QtDBus watches an object it delivers to or serves for its end, and reads it from its
    // own thread when the connection closes later. Once the object is no longer listening
    // nor registered on any connection, this drops that watch, on the object's side.
    static void forgetObject(QObject* object);

private:
    struct Signal {
        QString service;
        QString path;
        QString interface;
        QString name;
        QByteArray slot;
    };

    QObject* m_receiver;
    QString m_connectionPrefix;
    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_bus;
    QList<Signal> m_signals;
};
