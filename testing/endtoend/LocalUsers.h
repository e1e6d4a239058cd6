#pragma once

#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Local users without accounts, for end-to-end tests where the daemons serve someone other
// than root: their folders are made by root inside the test's own root.
class LocalUsers {
public:
    // Why this machine cannot run the built programs as another user; null when it can.
    static QString whyUnavailableHere()
    {
        if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
            return QStringLiteral("the build folder cannot be reached by another user");
        if (::geteuid() != 0)
            return QStringLiteral("needs root for the daemons' network namespace, port 80 and other users");
        return QString();
    }

    // The folder (and its missing parents) made, then given to the owner with that mode.
    static bool makeFolder(const QString& folder, uid_t owner, mode_t mode)
    {
        return QDir().mkpath(folder) && ::chown(QFile::encodeName(folder).constData(), owner, owner) == 0
            && ::chmod(QFile::encodeName(folder).constData(), mode) == 0;
    }

    // A home and a runtime folder of the user's own, below folders anyone may pass; the
    // home's path, null when one could not be made.
    static QString makeUser(uid_t uid, const QString& name)
    {
        const QString home = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/users/") + name;
        const QString runtime = QFileInfo(Paths::userRuntimeFolder(uid)).path();
        if (!QDir().mkpath(QFileInfo(home).path()) || !QDir().mkpath(QFileInfo(runtime).path())
            || !TemporaryRoot::openDownTo(QFileInfo(home).path()) || !TemporaryRoot::openDownTo(QFileInfo(runtime).path())
            || !makeFolder(home, uid, 0700) || !makeFolder(runtime, uid, 0700))
            return QString();
        return home;
    }
};
