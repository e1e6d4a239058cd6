/*
 * Mounts a file system in a mount namespace that the first successful set-up creates and later
 * calls reuse.
 */
#include "testing/PrivateMount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

bool mountPrivately(const QByteArray& type, const QByteArray& folder, QString* reason, const QByteArray& options)
{
    static bool unshared = false;
    if (!unshared) {
        // A new namespace starts with copies that may still share mount events with the old one,
        // so everything under / is made private before mounting.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *reason = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Set after both steps, so a failed set-up is tried again.
        unshared = true;
    }
    QDir().mkpath(QFile::decodeName(folder));
    if (::mount("none", folder.constData(), type.constData(), 0,
                options.isEmpty() ? nullptr : options.constData()) != 0) {
        *reason = QStringLiteral("cannot mount %1: %2")
                      .arg(QString::fromLatin1(type), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
