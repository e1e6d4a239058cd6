#pragma once

#include <QString>

#include <sys/types.h>

// Every fixed location of the suite, so that tests run entirely inside a temporary root.
// KAVRO_ROOT (default empty) prefixes every machine-wide path; HOME and the XDG base
// variables give the per-user ones (an unset, empty or relative XDG variable falls back
// to its default under HOME). Nothing here creates a folder.
class Paths {
public:
    enum Location {
        // Machine-wide, under KAVRO_ROOT.
        DaemonLogFolder,        // /var/log/kavro: the daemons' logs and level files (root, 0755)
        UninstallerLogFile,     // /var/log/kavro/KavroUninstaller.log
        ProductSupportFolder,   // /var/lib/kavro: Config.plist, History/, Installer/
        HistoryFolder,          // /var/lib/kavro/History
        InstallerFolder,        // /var/lib/kavro/Installer
        DaemonTemporaryFolder,  // /var/lib/kavro/tmp (0700)
        RestoreOrdersFolder,    // /var/lib/kavro/Restores (0700): restores under way
        ProgramsFolder,         // /opt/kavro
        BinFolder,              // /opt/kavro/bin
        LibFolder,              // /opt/kavro/lib
        LibexecFolder,          // /opt/kavro/libexec
        ShareFolder,            // /opt/kavro/share
        PluginsFolder,          // /opt/kavro/plugins
        RootRunnerFile,         // /opt/kavro/libexec/kavro-root-runner
        LaunchdFolder,          // /etc/kavro/launchd: the daemons' job plists
        SystemdUnitFolder,      // /etc/systemd/system
        SystemAutostartFolder,  // /etc/xdg/autostart
        RootRuntimeFolder,      // /run/kavro: root's names (root, 0755)
        RootNotificationFolder, // /run/kavro/notifications
        HiddenNamesFile,        // /.hidden: names hidden directly under the root folder
        // Per user, from HOME and the XDG variables.
        HomeFolder,             // $HOME
        UserLogFolder,          // $XDG_STATE_HOME/kavro: the client's and status item's logs
        UserSupportFolder,      // $XDG_DATA_HOME/kavro (0700)
        UserDefaultsFolder,     // $XDG_CONFIG_HOME/kavro
        UserAutostartFolder,    // $XDG_CONFIG_HOME/autostart
        DesktopFolder,          // the XDG desktop folder
    };

    static QString location(Location which);

    // A machine-wide path (absolute, as on a real system) under KAVRO_ROOT.
    static QString machinePath(const QString& absolutePath);
    // /run/user/<uid>/kavro under KAVRO_ROOT: a user's names and notification sockets (0700).
    static QString userRuntimeFolder(uid_t uid);
    static QString userNotificationFolder(uid_t uid);
    // $XDG_CONFIG_HOME/kavro/<program>.conf: a program's user defaults.
    static QString userDefaultsFile(const QString& program);
};
