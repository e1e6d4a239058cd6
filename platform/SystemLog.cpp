/*
 * Sends a message through syslog(3), or, with a non-empty KAVRO_ROOT, as a hand-built datagram to
 * the socket under that root. Failures on the second way are dropped silently.
 */
#include "platform/SystemLog.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void SystemLog::write(int priority, const QString& message)
{
    const QByteArray text = message.toUtf8();
    if (qEnvironmentVariableIsEmpty("KAVRO_ROOT")) {
        // The fixed "%s" keeps percent signs in the message from being read as a format.
        syslog(priority, "%s", text.constData());
        return;
    }
    const QByteArray path = QFile::encodeName(Paths::machinePath(QStringLiteral("/dev/log")));
    sockaddr_un address{};
    // Equal length is refused too, which leaves room for the closing zero that address{} has put
    // there.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The same shape as syslog(3) sends: <priority>date ident[pid]: message
    const int withFacility = LOG_PRI(priority) | (LOG_FAC(priority) ? priority & LOG_FACMASK : LOG_USER);
    // Without facility bits LOG_USER is added: LOG_ERR gives 3 | 8 = 11, sent as "<11>".
    const QByteArray line = "<" + QByteArray::number(withFacility) + ">"
        + QDateTime::currentDateTime().toString(QStringLiteral("MMM d HH:mm:ss")).toUtf8() + " "
        + QByteArray(program_invocation_short_name) + "[" + QByteArray::number(getpid()) + "]: " + text;
    sendto(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
    close(fd);
}
