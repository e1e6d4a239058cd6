/*
 * Chooses the folders that sockets live in and prepares them on disk. The folder getters pass
 * through to Paths, while a connection name goes to a user's or root's folder by the number it
 * ends in. The owner of the root folder is cached per path behind a lock. Folder creation makes
 * missing parents first, then opens the folder and checks and corrects it through that one
 * descriptor.
 */
#include "platform/ipc/IpcRuntime.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PLATFORM_DEFINE_LOGGER("IpcRuntime")

QString IpcRuntime::rootFolder()
{
    return Paths::location(Paths::RootRuntimeFolder);
}

QString IpcRuntime::userFolder(uid_t uid)
{
    return Paths::userRuntimeFolder(uid);
}

QString IpcRuntime::rootNotificationFolder()
{
    return Paths::location(Paths::RootNotificationFolder);
}

QString IpcRuntime::userNotificationFolder(uid_t uid)
{
    return Paths::userNotificationFolder(uid);
}

// Only trailing digits count: "agent.501" gives three digits, so user 501's folder. "agent" has
// none, "501" is nothing but digits, and a number too large for a uint fails the conversion; these
// all get the root folder.
QString IpcRuntime::folderForName(const QString& name)
{
    int digits = 0;
    while (digits < name.size() && name.at(name.size() - 1 - digits).isDigit())
        ++digits;
    bool ok = false;
    const uint uid = name.right(digits).toUInt(&ok);
    if (digits > 0 && digits < name.size() && ok)
        return userFolder(uid_t(uid));
    return rootFolder();
}

uid_t IpcRuntime::rootUid()
{
    // Asked at every post and every check of a peer: the owner of a folder that only its
    // owner can replace is looked up once per path (tests move the runtime root).
    static std::mutex lock;
    static QByteArray knownPath;
    static uid_t knownUid = 0;
    const QByteArray path = QFile::encodeName(rootFolder());
    {
        std::lock_guard guard(lock);
        if (!knownPath.isNull() && knownPath == path)
            return knownUid;
    }
    struct stat st {};
    // A failed look-up answers 0 but is not cached, so the next call tries again.
    if (::stat(path.constData(), &st) != 0)
        return 0;
    std::lock_guard guard(lock);
    knownPath = path;
    knownUid = st.st_uid;
    return st.st_uid;
}

namespace {

// Returns false in every case, so that callers can fail in one statement; a null error drops the
// reason.
bool failed(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The folders above a runtime folder are the system's (or a test root's): only missing ones
// are made.
bool makeMissingFolders(const QString& path, QString* error)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) || failed(error, QStringLiteral("%1 is not a folder").arg(path));
    const QString parent = QFileInfo(path).path();
    // The recursion ends at an existing ancestor, or where a path is its own parent, as "/" is;
    // folders are then made from the top down.
    if (parent != path && !makeMissingFolders(parent, error))
        return false;
    // Another process may make the folder after the stat above, so EEXIST is no failure.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST)
        return failed(error, QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    return true;
}

} // namespace

bool IpcRuntime::ensureFolder(const QString& path, mode_t mode, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    bool made = false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(path).path();
        if (parent != path && !makeMissingFolders(parent, error))
            return false;
        // On EEXIST the checks below judge whatever now stands at the path.
        made = ::mkdir(native.constData(), mode) == 0;
        if (!made && errno != EEXIST)
            return failed(error, QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    }
    // Opened without following a link, so that what is checked is what is changed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failed(error, QStringLiteral("%1 is not a folder: %2").arg(path, systemError()));
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        return failed(error, QStringLiteral("cannot read %1: %2").arg(path, systemError()));
    if (st.st_uid != ::geteuid())
        return failed(error, QStringLiteral("%1 belongs to user %2, not to user %3").arg(path).arg(st.st_uid).arg(::geteuid()));
    if ((st.st_mode & 07777) == mode)
        return true;
    if (!made)
        PLATFORM_LOG_WARN(QStringLiteral("%1 had the mode %2: set to %3")
                              .arg(path, QString::number(st.st_mode & 07777, 8), QString::number(mode, 8)));
    // This also completes a folder just made, since mkdir's mode is cut by the umask: 0755 under a
    // umask of 077 comes out as 0700.
    if (::fchmod(fd, mode) != 0)
        return failed(error, QStringLiteral("cannot set the mode of %1: %2").arg(path, systemError()));
    return true;
}
