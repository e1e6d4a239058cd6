/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and points
 * DBUS_SYSTEM_BUS_ADDRESS at the address the daemon prints. A failure on the way returns early
 * with m_address still empty. The destructor relies on this: a non-empty address means that the
 * variable was replaced and has to be put back.
 */
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <QFile>

PrivateSystemBus::PrivateSystemBus()
    : m_folder(QStringLiteral("/tmp/kavro-bus-XXXXXX")) // short: socket paths stop at 107 bytes
{
    if (!m_folder.isValid())
        return;
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow user=\"*\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(m_folder.filePath(QStringLiteral("system_bus_socket")))
                   .toUtf8());
    // Closing flushes the configuration to the file before the daemon reads it.
    file.close();

    ChildProcess::Options options;
    options.killedWithTheTest = true;
    // With --nofork the daemon stays the very process that m_daemon started, so terminate()
    // reaches it; --print-address=1 writes the address to standard output, which the wait below
    // depends on.
    if (!m_daemon.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                        options))
        return;
    // The daemon prints its address once it listens.
    const QByteArray address = m_daemon.readLine(testBudget(30000)).trimmed();
    if (address.isEmpty())
        return;
    m_address = QString::fromUtf8(address);
    // qgetenv() gives an empty array both for an unset and for an empty variable, so whether it
    // was set is kept apart.
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_previousAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
}

PrivateSystemBus::~PrivateSystemBus()
{
    if (!m_address.isEmpty()) {
        if (m_hadAddress)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    m_daemon.terminate();
}
