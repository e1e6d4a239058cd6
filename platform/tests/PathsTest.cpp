/*
 * Pins down which path each location gives, first under the root prefix and then from the user's
 * HOME and XDG variables. The tests change the environment between lookups and expect the next
 * answer to follow, so a location must not be remembered from an earlier call. The last test also
 * puts a user-dirs file in the configuration folder and expects the desktop to move with it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

#include "platform/Paths.h"

// Each test runs in a process of its own, so changing the environment here is safe.

TEST(Paths, MachineWideLocationsLieUnderTheRoot)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    // With an empty root the table below would compare plain system paths and prove nothing about
    // the prefix.
    ASSERT_FALSE(root.isEmpty());
    const struct {
        Paths::Location location;
        const char* path;
    } cases[] = {
        {Paths::DaemonLogFolder, "/var/log/kavro"},
        {Paths::UninstallerLogFile, "/var/log/kavro/KavroUninstaller.log"},
        {Paths::ProductSupportFolder, "/var/lib/kavro"},
        {Paths::HistoryFolder, "/var/lib/kavro/History"},
        {Paths::InstallerFolder, "/var/lib/kavro/Installer"},
        {Paths::DaemonTemporaryFolder, "/var/lib/kavro/tmp"},
        {Paths::RestoreOrdersFolder, "/var/lib/kavro/Restores"},
        {Paths::PluginsFolder, "/opt/kavro/plugins"},
        {Paths::RootRunnerFile, "/opt/kavro/libexec/kavro-root-runner"},
        {Paths::LaunchdFolder, "/etc/kavro/launchd"},
        {Paths::SystemdUnitFolder, "/etc/systemd/system"},
        {Paths::SystemAutostartFolder, "/etc/xdg/autostart"},
        {Paths::RootRuntimeFolder, "/run/kavro"},
        {Paths::RootNotificationFolder, "/run/kavro/notifications"},
        {Paths::HiddenNamesFile, "/.hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::location(c.location), root + QLatin1String(c.path)) << c.path;
    EXPECT_EQ(Paths::userRuntimeFolder(1000), root + QStringLiteral("/run/user/1000/kavro"));
    EXPECT_EQ(Paths::userNotificationFolder(0), root + QStringLiteral("/run/user/0/kavro/notifications"));

    // Without a root (a real installation) the paths are the system's own.
    ::unsetenv("KAVRO_ROOT");
    EXPECT_EQ(Paths::location(Paths::HistoryFolder), QStringLiteral("/var/lib/kavro/History"));
    ::setenv("KAVRO_ROOT", "/tmp/r/", 1);
    // The root's trailing slash is not doubled: "/tmp/r/" and "/var/log/kavro" join with a single
    // slash.
    EXPECT_EQ(Paths::location(Paths::DaemonLogFolder), QStringLiteral("/tmp/r/var/log/kavro"));
}

TEST(Paths, PerUserLocationsFollowTheXdgVariables)
{
    ::setenv("HOME", "/home/ann/", 1);
    ::setenv("XDG_STATE_HOME", "/s", 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // HOME was set with a trailing slash, which is dropped here and in the paths built on it.
    EXPECT_EQ(Paths::location(Paths::HomeFolder), QStringLiteral("/home/ann"));
    EXPECT_EQ(Paths::location(Paths::UserLogFolder), QStringLiteral("/s/kavro"));
    // A relative XDG value counts as unset, so the default below HOME is used.
    EXPECT_EQ(Paths::location(Paths::UserSupportFolder), QStringLiteral("/home/ann/.local/share/kavro"));
    // An empty variable counts as unset too.
    EXPECT_EQ(Paths::location(Paths::UserDefaultsFolder), QStringLiteral("/home/ann/.config/kavro"));
    EXPECT_EQ(Paths::userDefaultsFile(QStringLiteral("Kavro")), QStringLiteral("/home/ann/.config/kavro/Kavro.conf"));
    EXPECT_EQ(Paths::location(Paths::UserAutostartFolder), QStringLiteral("/home/ann/.config/autostart"));
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Paths::location(Paths::UserLogFolder), QStringLiteral("/home/ann/.local/state/kavro"));
}

TEST(Paths, DesktopComesFromUserDirsElseHomeDesktop)
{
    const QString home = qEnvironmentVariable("HOME");
    // No user-dirs file has been written yet, so this is the fallback.
    EXPECT_EQ(Paths::location(Paths::DesktopFolder), home + QStringLiteral("/Desktop"));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Opening a file for writing does not create its parent folders.
    ASSERT_TRUE(QDir().mkpath(config));
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The comment line and the download entry must be passed over, and $HOME in the desktop entry
    // must be replaced by the home folder.
    dirs.write("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    dirs.close();
    EXPECT_EQ(Paths::location(Paths::DesktopFolder), home + QStringLiteral("/Schreibtisch"));
}
