#pragma once

#include "platform/SystemInfo.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// Starts a program of the desktop (the status item) for the user at the console once the
// install is done. An installer run as root (sudo) starts it as that user, with the user's own
// session environment, through setpriv: a status item of root's in a user's session would
// show and act with root's rights there. When the user at the console is unknown (nobody, the
// login screen, an id without an account) it starts nothing: the login item starts it at the
// user's next login.
class KRDesktopUserLaunch {
public:
    static constexpr const char* kSetpriv = "/usr/bin/setpriv";

    struct Invocation {
        QString program;
        QStringList arguments;
        // Empty: the installer's own.
        QProcessEnvironment environment;
        bool operator==(const Invocation&) const = default;
    };

    // How the program is started by a process of that user id, with the console user and
    // the installer's own environment; nothing when it is not started.
    static std::optional<Invocation> invocation(const QString& programPath, uid_t installerUid,
                                                const std::optional<SystemInfo::ConsoleUser>& consoleUser,
                                                const QProcessEnvironment& installerEnvironment);
    // Starts it, detached, for this process and the machine's console user.
    static bool launch(const QString& programPath);
};
