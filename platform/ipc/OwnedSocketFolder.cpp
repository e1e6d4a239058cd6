/*
 * Reaches a user's sockets through descriptors rather than paths, so that a check and the use
 * after it concern the same object. The constructor walks from the base to the folder one
 * component at a time and keeps the last descriptor. Listing, connecting and removing then work
 * relative to that descriptor, and each copes with a folder that did not open. Failures to open or
 * connect are told through errno, which is therefore set or restored after the clean-up calls.
 */
#include "platform/ipc/OwnedSocketFolder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

}

OwnedSocketFolder::OwnedSocketFolder(const QString& base, const QString& folder, uid_t owner) : m_owner(owner)
{
    // The slash at the end keeps "/run/user2/x" from passing as a folder below "/run/user". The
    // base itself is refused too, as it leaves no component to check.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!folder.startsWith(prefix) || folder.size() == prefix.size()) {
        errno = EINVAL;
        return;
    }
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Each step opens the next component relative to the one before and then lets go of the
    // earlier descriptor, so fd is the only one held between steps. An empty component, as from a
    // doubled or final slash, is refused with EINVAL.
    for (const QString& component : folder.mid(prefix.size()).split(QLatin1Char('/'))) {
        const QByteArray name = QFile::encodeName(component);
        int next = -1;
        if (!isPlainName(name)) {
            errno = EINVAL;
        } else if ((next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0) {
            struct stat status {};
            if (::fstat(next, &status) == 0 && status.st_uid == owner) {
                ::close(fd);
                fd = next;
                continue;
            }
            ::close(next);
            errno = EPERM;
        }
        // close() may change errno, which the caller reads for the reason.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return;
    }
    m_fd = fd;
}

OwnedSocketFolder::~OwnedSocketFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList OwnedSocketFolder::sockets(int most) const
{
    QStringList names;
    if (m_fd < 0)
        return names;
    // A fresh open of "." has a read position of its own, so each listing starts at the beginning;
    // closedir() then closes this descriptor and leaves m_fd open.
    const int listed = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        // What the listing already tells to be something else costs no look-up.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_SOCK)
            continue;
        const QByteArray name(entry->d_name);
        struct stat status {};
        if (!isPlainName(name) || ::fstatat(m_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(status.st_mode) || status.st_uid != m_owner)
            continue;
        const QString decoded = QFile::decodeName(name);
        // A name that does not survive decoding and encoding again could not be found later by its
        // QString, so it is left out.
        if (QFile::encodeName(decoded) == name)
            names << decoded;
    }
    ::closedir(folder);
    // Sorted before the cut, so that the same names are kept whatever order readdir gives. A
    // negative number means no limit.
    std::sort(names.begin(), names.end());
    if (most >= 0 && names.size() > most)
        names.resize(most);
    return names;
}

int OwnedSocketFolder::connectTo(const QString& name, bool nonBlocking) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    const QByteArray native = QFile::encodeName(name);
    if (!isPlainName(native)) {
        errno = EINVAL;
        return -1;
    }
    // The entry itself, held without following a link, is what gets connected to: through
    // its descriptor's name in /proc, so that nothing put at the name meanwhile is reached.
    const int entry = ::openat(m_fd, native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0)
        return -1;
    struct stat status {};
    if (::fstat(entry, &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != m_owner) {
        ::close(entry);
        errno = EPERM;
        return -1;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Connecting to this path leads to the inode held by entry, so entry must stay open until
    // connect() has returned.
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", entry);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    int failure = 0;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        failure = errno;
    } else {
        ucred credentials {};
        socklen_t length = sizeof credentials;
        // For a listening Unix socket these are the credentials its process had when it called
        // listen(), so a socket file of the right owner is not enough by itself.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            failure = errno;
        else if (credentials.uid != m_owner)
            failure = EPERM;
    }
    ::close(entry);
    if (failure == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    errno = failure;
    return -1;
}

// With no flags unlinkat() refuses a directory and removes a link itself, not its target. Neither
// the type nor the owner of the entry is checked here.
bool OwnedSocketFolder::remove(const QString& name) const
{
    const QByteArray native = QFile::encodeName(name);
    return m_fd >= 0 && isPlainName(native) && ::unlinkat(m_fd, native.constData(), 0) == 0;
}
