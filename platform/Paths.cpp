/*
 * Builds paths as text from the environment, which is read anew on each call, so a changed
 * variable takes effect at once. Machine-wide paths go through machinePath(), which puts
 * KAVRO_ROOT in front; per-user ones go through home() and xdgFolder() and ignore that prefix.
 * Only the desktop folder needs a file read, that of user-dirs.dirs.
 */
#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace {

QString environmentPath(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

// HOME wins; the password database entry of the real user ID serves when it is unset or empty.
// Trailing slashes go, so that callers can append "/...": "/home/ann/" becomes "/home/ann". The
// size check leaves a lone "/" as it is.
QString home()
{
    QString path = environmentPath("HOME");
    if (path.isEmpty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            path = QFile::decodeName(pw->pw_dir);
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// An XDG base folder: the variable when it holds an absolute path, else the default under HOME.
QString xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const QString path = environmentPath(variable);
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return home() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

// The desktop entry of user-dirs.dirs ("$HOME/..." or an absolute path), else ~/Desktop.
QString desktopFolder()
{
    QFile dirs(xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly)) {
        // The multiline option lets ^ and $ match at each line of the file, which is matched as
        // one text. A line starting with "#" doesn't match, since only white space may precede the
        // name.
        static const QRegularExpression line(QStringLiteral("^\\s*XDG_DESKTOP_DIR\\s*=\\s*\"([^\"]*)\"\\s*$"),
                                             QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(dirs.readAll()));
        if (m.hasMatch()) {
            QString value = m.captured(1);
            if (value.startsWith(QLatin1String("$HOME")))
                value = home() + value.mid(5);
            // "$HOME/" expands to the home folder with a slash, which names no separate desktop
            // folder, so it falls through to ~/Desktop like a relative value does.
            if (value.startsWith(QLatin1Char('/')) && value != home() + QLatin1Char('/'))
                return value;
        }
    }
    return home() + QStringLiteral("/Desktop");
}

}

// Trailing slashes of the root are dropped because absolutePath brings its own: "/tmp/t/" and
// "/etc/xdg" give "/tmp/t/etc/xdg". A root of "/" shrinks to nothing, which leaves the path
// unchanged.
QString Paths::machinePath(const QString& absolutePath)
{
    QString root = environmentPath("KAVRO_ROOT");
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + absolutePath;
}

// Built from the uid rather than from the environment, so a process can name the folder of a user
// other than its own: 1000 gives /run/user/1000/kavro.
QString Paths::userRuntimeFolder(uid_t uid)
{
    return machinePath(QStringLiteral("/run/user/%1/kavro").arg(uid));
}

QString Paths::userNotificationFolder(uid_t uid)
{
    return userRuntimeFolder(uid) + QStringLiteral("/notifications");
}

QString Paths::userDefaultsFile(const QString& program)
{
    return location(UserDefaultsFolder) + QLatin1Char('/') + program + QStringLiteral(".conf");
}

// The switch has no default label, so a compiler that warns of unhandled enumerators can point to
// a Location added without a path. A value outside the enumeration gets a null string.
QString Paths::location(Location which)
{
    switch (which) {
    case DaemonLogFolder:
        return machinePath(QStringLiteral("/var/log/kavro"));
    case UninstallerLogFile:
        return machinePath(QStringLiteral("/var/log/kavro/KavroUninstaller.log"));
    case ProductSupportFolder:
        return machinePath(QStringLiteral("/var/lib/kavro"));
    case HistoryFolder:
        return machinePath(QStringLiteral("/var/lib/kavro/History"));
    case InstallerFolder:
        return machinePath(QStringLiteral("/var/lib/kavro/Installer"));
    case DaemonTemporaryFolder:
        return machinePath(QStringLiteral("/var/lib/kavro/tmp"));
    case RestoreOrdersFolder:
        return machinePath(QStringLiteral("/var/lib/kavro/Restores"));
    case ProgramsFolder:
        return machinePath(QStringLiteral("/opt/kavro"));
    case BinFolder:
        return machinePath(QStringLiteral("/opt/kavro/bin"));
    case LibFolder:
        return machinePath(QStringLiteral("/opt/kavro/lib"));
    case LibexecFolder:
        return machinePath(QStringLiteral("/opt/kavro/libexec"));
    case ShareFolder:
        return machinePath(QStringLiteral("/opt/kavro/share"));
    case PluginsFolder:
        return machinePath(QStringLiteral("/opt/kavro/plugins"));
    case RootRunnerFile:
        return machinePath(QStringLiteral("/opt/kavro/libexec/kavro-root-runner"));
    case LaunchdFolder:
        return machinePath(QStringLiteral("/etc/kavro/launchd"));
    case SystemdUnitFolder:
        return machinePath(QStringLiteral("/etc/systemd/system"));
    case SystemAutostartFolder:
        return machinePath(QStringLiteral("/etc/xdg/autostart"));
    case RootRuntimeFolder:
        return machinePath(QStringLiteral("/run/kavro"));
    case RootNotificationFolder:
        return machinePath(QStringLiteral("/run/kavro/notifications"));
    case HiddenNamesFile:
        return machinePath(QStringLiteral("/.hidden"));
    case HomeFolder:
        return home();
    case UserLogFolder:
        return xdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/kavro");
    case UserSupportFolder:
        return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/kavro");
    case UserDefaultsFolder:
        return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/kavro");
    case UserAutostartFolder:
        return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart");
    case DesktopFolder:
        return desktopFolder();
    }
    return {};
}
