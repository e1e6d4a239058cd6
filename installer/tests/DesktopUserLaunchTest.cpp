// Who the status item runs as once the install is done.
#include "installer/KRDesktopUserLaunch.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace {

// Compares the launch that KRDesktopUserLaunch::invocation works out from the installer's uid, the
// console user and the installer's environment with the expected one. A table first covers the
// plain launch and the cases that give none. The account "nobody" then stands in as console user
// of a root installer, where the program must be wrapped in setpriv and given a rebuilt
// environment.
const QString kProgram = QStringLiteral("/opt/kavro/bin/KavroStatusItem");

// An id that no account has.
uid_t idWithoutAccount()
{
    // Counts up from 4711 until the lookup finds no entry: if 4711 and 4712 are taken, 4713 is
    // returned.
    uid_t uid = 4711;
    while (::getpwuid(uid))
        ++uid;
    return uid;
}

}

TEST(DesktopUserLaunch, AUsersInstallerStartsItItselfAndRootStartsItOnlyAsAKnownConsoleUser)
{
    // HOME and SUDO_USER must not get through to the console user, while DISPLAY and XAUTHORITY
    // must.
    QProcessEnvironment installer;
    installer.insert(QStringLiteral("DISPLAY"), QStringLiteral(":3"));
    installer.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/home/ann/.Xauthority"));
    installer.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    installer.insert(QStringLiteral("SUDO_USER"), QStringLiteral("ann"));
    const uid_t stranger = idWithoutAccount();
    const struct {
        const char* what;
        uid_t installerUid;
        std::optional<SystemInfo::ConsoleUser> console;
        bool started;
    } cases[] = {
        {"a user's installer", 1000, SystemInfo::ConsoleUser{1000, 1000, QStringLiteral("ann")}, true},
        {"a user's installer, nobody at the console", 1000, std::nullopt, true},
        {"root at the console", 0, SystemInfo::ConsoleUser{0, 0, QStringLiteral("root")}, true},
        {"nobody at the console", 0, std::nullopt, false},
        {"the login screen", 0, SystemInfo::ConsoleUser{120, 120, QLatin1String(SystemInfo::kLoginWindowName)}, false},
        {"an id without an account", 0, SystemInfo::ConsoleUser{stranger, stranger, QString::number(stranger)}, false},
    };
    for (const auto& c : cases) {
        const auto how = KRDesktopUserLaunch::invocation(kProgram, c.installerUid, c.console, installer);
        ASSERT_EQ(how.has_value(), c.started) << c.what;
        if (how) {
            // A plain launch has neither arguments nor environment of its own, although the
            // installer's environment is filled. Root at the console counts here too, as uid 0 has
            // no one to switch to.
            EXPECT_EQ(*how, (KRDesktopUserLaunch::Invocation{kProgram, {}, {}})) << c.what;
        }
    }

    // A user with an account, under sudo: that user, the user's own session, root's display.
    const struct passwd* account = ::getpwnam("nobody");
    ASSERT_NE(account, nullptr);
    const auto how = KRDesktopUserLaunch::invocation(
        kProgram, 0, SystemInfo::ConsoleUser{account->pw_uid, account->pw_gid, QStringLiteral("nobody")}, installer);
    ASSERT_TRUE(how.has_value());
    EXPECT_EQ(how->program, QStringLiteral("/usr/bin/setpriv"));
    // The "--" ends setpriv's own options, so what follows is the command to run.
    EXPECT_EQ(how->arguments, (QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                           QStringLiteral("--regid=%1").arg(account->pw_gid),
                                           QStringLiteral("--init-groups"), QStringLiteral("--"), kProgram}));
    const QString runtime = QStringLiteral("/run/user/%1").arg(account->pw_uid);
    // Keep these entries in sorted order, since they are compared with a sorted list. The
    // comparison is of whole lists, so one extra variable, such as SUDO_USER, fails it.
    QStringList expected = {
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime + QStringLiteral("/bus"),
        QStringLiteral("DISPLAY=:3"),
        QStringLiteral("HOME=") + QString::fromLocal8Bit(account->pw_dir),
        QStringLiteral("LOGNAME=nobody"),
        QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
        QStringLiteral("SHELL=") + QString::fromLocal8Bit(account->pw_shell),
        QStringLiteral("USER=nobody"),
        QStringLiteral("XAUTHORITY=/home/ann/.Xauthority"),
        QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
    };
    QStringList environment = how->environment.toStringList();
    environment.sort();
    EXPECT_EQ(environment, expected);
}
