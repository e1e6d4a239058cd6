/*
 * Binds a datagram socket under the test root and keeps what programs send to it. Datagrams wait
 * in the kernel until messagesOf drains them into m_lines and picks out one process's lines;
 * waitFor repeats that call until the message turns up or its budget ends.
 */
#include "testing/SystemLogReader.h"

#include "testing/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

SystemLogReader::SystemLogReader()
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    QDir().mkpath(root + QStringLiteral("/dev"));
    const QByteArray path = QFile::encodeName(root + QStringLiteral("/dev/log"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that the zeroed address still ends it with a null
    // byte.
    if (root.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        throw std::runtime_error("no test root for a system log");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot listen at the test root's system log");
}

SystemLogReader::~SystemLogReader()
{
    close(m_fd);
}

QStringList SystemLogReader::messagesOf(pid_t pid)
{
    drain();
    QStringList result;
    // The opening bracket keeps process 42 from matching "[142]: "; from "app[42]: ready" the
    // caller gets "ready".
    const QString tag = QStringLiteral("[%1]: ").arg(pid);
    for (const QString& line : m_lines) {
        const qsizetype at = line.indexOf(tag);
        if (at >= 0)
            result << line.mid(at + tag.size());
    }
    return result;
}

bool SystemLogReader::waitFor(pid_t pid, const QString& message, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The list's contains compares whole entries, so message must be the full text after the tag.
    // Messages that arrived before the call count too.
    while (!messagesOf(pid).contains(message)) {
        if (timer.elapsed() > testBudget(milliseconds))
            return false;
        QThread::msleep(20);
    }
    return true;
}

void SystemLogReader::drain()
{
    pollfd waiting{m_fd, POLLIN, 0};
    // The zero timeout makes poll return at once on an empty queue, where recv on this blocking
    // socket would hang.
    while (poll(&waiting, 1, 0) > 0) {
        char buffer[4096];
        const ssize_t length = recv(m_fd, buffer, sizeof buffer, 0);
        if (length <= 0)
            break;
        m_lines << QString::fromUtf8(buffer, length);
    }
}
