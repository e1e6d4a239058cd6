/*
 * Turns file paths into Unix-domain stream sockets, listening or connected, and reads what arrives
 * on them. Both ways of opening a socket build the address first and give up before a descriptor
 * exists when the path does not fit. Failures come back as return values with a text or errno, and
 * a descriptor that is returned belongs to the caller.
 */
#include "platform/ipc/UnixSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool UnixSocket::address(const QString& path, sockaddr_un* out)
{
    const QByteArray native = QFile::encodeName(path);
    std::memset(out, 0, sizeof *out);
    out->sun_family = AF_UNIX;
    // The comparison is >= because the zero byte left by the memset must stay as terminator: with
    // Linux's 108-byte sun_path, a path of 107 bytes fits and one of 108 does not.
    if (native.isEmpty() || size_t(native.size()) >= sizeof out->sun_path)
        return false;
    std::memcpy(out->sun_path, native.constData(), size_t(native.size()));
    return true;
}

int UnixSocket::listenAt(const QString& path, mode_t mode, QString* error)
{
    sockaddr_un addr;
    if (!address(path, &addr)) {
        *error = QStringLiteral("the socket path %1 is too long").arg(path);
        return -1;
    }
    ::unlink(addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::chmod(addr.sun_path, mode) == 0 &&
        ::listen(fd, SOMAXCONN) == 0)
        return fd;
    *error = QStringLiteral("cannot listen on %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return -1;
}

int UnixSocket::connectTo(const QString& path, bool nonBlocking)
{
    sockaddr_un addr;
    if (!address(path, &addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The close may change errno, so connect's own reason is put aside and restored for the
        // caller.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool UnixSocket::readAvailable(int fd, QByteArray& input)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            input.append(buffer, n);
            // A short read took all there was; the socket is watched for more.
            if (size_t(n) < sizeof buffer)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) and errors such as ECONNRESET count as closed; an open socket with
        // nothing left to read gives false.
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

void UnixSocket::peerCredentials(int fd, uid_t* uid, pid_t* pid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        *uid = credentials.uid;
        *pid = credentials.pid;
    }
}
