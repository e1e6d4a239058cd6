#pragma once

#include <QString>

class QDBusConnection;
class QObject;

// A connection to the system bus, or in tests to the bus at an address, for one receiver: an
// object that listens to bus signals or is served on the bus. QtDBus keeps the receiver in
// the connection's signal hooks and object tree until the receiver's destroyed(), and when a
// connection's last handle goes it closes the connection later on its own thread, reading
// every receiver it still keeps (their metaObject()). A receiver that dropped the connection
// in its own destructor was read there while it was still being destroyed. So the receiver's
// destroyed() holds a handle and lets it go: by then QtDBus sees a bare QObject, which it
// reads under its own locks, and it has run its own cleanup for the receiver.
class BusConnection {
public:
    // The system bus, or a private connection to the bus at the address when one is given
    // (named after the prefix, closed with the receiver). May be unconnected: its lastError()
    // tells why.
    static QDBusConnection forReceiver(QObject* receiver, const QString& busAddress, const QString& namePrefix);
};
