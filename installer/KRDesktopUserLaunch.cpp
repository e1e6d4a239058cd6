/*
 * Works out how to start a desktop program for the console user, then starts it detached. The
 * decision takes all its inputs as arguments, and launch() supplies the real ones: the effective
 * user id, the console user and the process environment. The answer is a direct start, a start
 * through setpriv with a rebuilt environment, or nothing, which launch() logs and reports as
 * false.
 */
#include "installer/KRDesktopUserLaunch.h"

#include "core/util/KRLog.h"

#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRDesktopUserLaunch")

std::optional<KRDesktopUserLaunch::Invocation>
KRDesktopUserLaunch::invocation(const QString& programPath, uid_t installerUid,
                                const std::optional<SystemInfo::ConsoleUser>& consoleUser,
                                const QProcessEnvironment& installerEnvironment)
{
    // Tested before the console user is required, so an installer not run as root starts the
    // program directly even when nobody is known at the console.
    if (installerUid != 0 || (consoleUser && consoleUser->uid == 0))
        return Invocation{programPath, {}, {}};
    if (!consoleUser || consoleUser->name == QLatin1String(SystemInfo::kLoginWindowName))
        return std::nullopt;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A missing account returns 0 with found left null, hence both tests. The strings found points
    // to lie in buffer, so they must be copied while it is in scope.
    if (::getpwuid_r(consoleUser->uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;

    // The user's session as a login gives it; the display the installer was shown on.
    QProcessEnvironment environment;
    // User id 1000 gives /run/user/1000, and the bus address below becomes
    // unix:path=/run/user/1000/bus.
    const QString runtime = QStringLiteral("/run/user/%1").arg(consoleUser->uid);
    environment.insert(QStringLiteral("HOME"), QFile::decodeName(found->pw_dir));
    environment.insert(QStringLiteral("USER"), QFile::decodeName(found->pw_name));
    environment.insert(QStringLiteral("LOGNAME"), QFile::decodeName(found->pw_name));
    environment.insert(QStringLiteral("SHELL"), QFile::decodeName(found->pw_shell));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/bus").arg(runtime));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "LC_ALL",
                             "QT_QPA_PLATFORM", "KAVRO_ROOT", "KAVRO_CONSOLE_USER"}) {
        const QString key = QLatin1String(name);
        // Variables the installer lacks stay unset instead of becoming empty; nothing else of
        // root's environment is carried over.
        if (installerEnvironment.contains(key))
            environment.insert(key, installerEnvironment.value(key));
    }
    // --init-groups replaces root's supplementary groups with the user's own, and "--" keeps
    // programPath from being read as an option.
    return Invocation{QLatin1String(kSetpriv),
                      {QStringLiteral("--reuid=%1").arg(consoleUser->uid),
                       QStringLiteral("--regid=%1").arg(consoleUser->gid), QStringLiteral("--init-groups"),
                       QStringLiteral("--"), programPath},
                      environment};
}

bool KRDesktopUserLaunch::launch(const QString& programPath)
{
    const std::optional<Invocation> how = invocation(programPath, ::geteuid(), SystemInfo::consoleUser(),
                                                     QProcessEnvironment::systemEnvironment());
    if (!how) {
        KR_LOG_INFO(QStringLiteral("%1 is not started: the user at the console is not known").arg(programPath));
        return false;
    }
    QProcess process;
    process.setProgram(how->program);
    process.setArguments(how->arguments);
    // Left unset, QProcess passes on this process's own environment, as the direct start needs.
    if (!how->environment.isEmpty())
        process.setProcessEnvironment(how->environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        KR_LOG_ERROR(QStringLiteral("Cannot start %1").arg(programPath));
        return false;
    }
    return true;
}
