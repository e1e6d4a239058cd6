#pragma once

#include "testing/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, standing in for the system bus while the object lives:
// it listens on a socket in a temporary folder, lets every local peer own any name and
// send anything, and DBUS_SYSTEM_BUS_ADDRESS points at it (inherited by the processes the
// test starts meanwhile). The real system bus is never touched.
class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Whether the daemon runs (false when dbus-daemon is missing or failed to start).
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    ChildProcess m_daemon;
    QString m_address;
    bool m_hadAddress = false;
    QByteArray m_previousAddress;
};
