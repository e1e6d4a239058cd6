#include "platform/ipc/IpcRuntime.h"

#include "platform/Paths.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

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
    if (::stat(path.constData(), &st) != 0)
        return 0;
    std::lock_guard guard(lock);
    knownPath = path;
    knownUid = st.st_uid;
    return st.st_uid;
}

bool IpcRuntime::ensureFolder(const QString& path, mode_t mode, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !ensureFolder(parent, 0755, error))
        return false;
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::chmod(native.constData(), mode);
    return true;
}
