/*
 * Runs a SystemInfoWatcher against a fake logind on a private bus and checks which changes of the
 * console user come out as logins and logouts. The fixture writes both signals as text into one
 * list, so a test compares the whole history, with its order and repeats. Where logind drives the
 * test, what the watcher will find is changed first, through KAVRO_CONSOLE_USER or the fake's
 * active session, and the announcement follows, since that is what makes the watcher look.
 */
#include "platform/SystemInfoWatcher.h"
#include "testing/FakeConsoleUser.h"
#include "testing/FakeLogind.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

#include <functional>

namespace {

class SystemInfoWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test's body, so no test goes on without its
        // bus or its logind.
        ASSERT_TRUE(bus.isRunning());
        logind = std::make_unique<FakeLogind>(bus.address());
        ASSERT_TRUE(logind->isRunning());
        QObject::connect(&watcher, &SystemInfoWatcher::consoleUserLoggedIn,
                         [this](const QString& name, uint uid, uint gid) {
                             events << QStringLiteral("login %1 %2 %3").arg(name).arg(uid).arg(gid);
                         });
        QObject::connect(&watcher, &SystemInfoWatcher::consoleUserLoggedOut, [this] { events << "logout"; });
    }

    // Lets a signal that should change nothing arrive, so its absence means something.
    void settle()
    {
        // The sleep comes first to give the signal time to reach this process; processEvents then
        // delivers what is waiting for this thread.
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the watcher and the fake logind are gone before
    // the bus they talk over stops.
    PrivateSystemBus bus;
    std::unique_ptr<FakeLogind> logind;
    FakeConsoleUser startUser{"alice", 5001, 100};
    SystemInfoWatcher watcher;
    // Nothing empties this list during a test, so expectations name all events since the start.
    QStringList events;
};

TEST_F(SystemInfoWatcherTest, LogindAnnouncementsBecomeLoginsAndLogoutsOfChangedUsersOnly)
{
    // The user found at the start is no event: the first step below announces alice again and
    // expects the list to be still empty.
    ASSERT_TRUE(watcher.start(bus.address()));
    ASSERT_TRUE(watcher.consoleUser());
    EXPECT_EQ(watcher.consoleUser()->name, QStringLiteral("alice"));

    // Every kind of announcement makes the watcher look again; only a change is an event.
    struct Step {
        // Name, uid and gid with colons between them; an empty value means that nobody is logged
        // in.
        QByteArray consoleUser;
        std::function<void()> announce;
        QStringList expected;
    };
    const Step steps[] = {
        {"alice:5001:100", [&] { logind->emitSessionNew("c2"); }, {}},
        {"bob:5002:101", [&] { logind->emitActiveSessionChanged(); }, {"login bob 5002 101"}},
        {"", [&] { logind->emitSessionRemoved("c3"); }, {"login bob 5002 101", "logout"}},
        {"", [&] { logind->emitActiveSessionChanged(); }, {"login bob 5002 101", "logout"}},
        {"alice:5001:100", [&] { logind->emitSessionNew("c4"); },
         {"login bob 5002 101", "logout", "login alice 5001 100"}},
    };
    for (const Step& step : steps) {
        // The variable must change before the announcement, or the watcher could look while the
        // old user is still set.
        qputenv("KAVRO_CONSOLE_USER", step.consoleUser);
        step.announce();
        // For a step that adds nothing this wait ends at once, as the list already matches; the
        // second check after settle() is the one that catches an unwanted event.
        EXPECT_TRUE(waitFor([&] { return events == step.expected; })) << step.consoleUser.constData();
        settle();
        EXPECT_EQ(events, step.expected) << step.consoleUser.constData();
    }
}

TEST_F(SystemInfoWatcherTest, WithoutAFakeUserLogindIsAskedForTheActiveSessionAndItsUser)
{
    // The fixture's fake user would otherwise answer as alice, and logind's session would not
    // decide the result.
    qunsetenv("KAVRO_CONSOLE_USER");
    logind->setActiveSession(QStringLiteral("c1"), 0);
    ASSERT_TRUE(watcher.start(bus.address()));
    ASSERT_TRUE(watcher.consoleUser());
    EXPECT_EQ(watcher.consoleUser()->name, QStringLiteral("root"));

    // A user without an account goes by its id.
    logind->setActiveSession(QStringLiteral("c2"), 4000321);
    // Without an account there is no name or group to look up, so the number 4000321 stands for
    // name, uid and gid alike.
    logind->emitActiveSessionChanged();
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{"login 4000321 4000321 4000321"});

    // The login screen takes the seat: its user goes by the login window's name.
    logind->setActiveSession(QStringLiteral("c3"), 4000322, QStringLiteral("greeter"));
    // The removed session is c2 while c3 is already active, so one user follows the other with a
    // single login event and no logout between them.
    logind->emitSessionRemoved(QStringLiteral("c2"));
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), QStringLiteral("login loginwindow 4000322 4000322"));

    // An empty session id leaves the seat without an active session, which counts as a logout.
    logind->setActiveSession(QString(), 0);
    logind->emitSessionRemoved(QStringLiteral("c3"));
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    EXPECT_EQ(events.last(), QStringLiteral("logout"));
}

TEST_F(SystemInfoWatcherTest, SignalsOfOtherSendersOrObjectsAreIgnored)
{
    ASSERT_TRUE(watcher.start(bus.address()));
    // The watcher started with alice, so if it heeded the forged signal it would find bob and
    // record a login.
    qputenv("KAVRO_CONSOLE_USER", "bob:5002:101");
    // A session signal sent by a peer that is not logind.
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("impostor"));
    // Path, interface and signal name are those of the real announcement; only the sender differs.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("SessionNew"));
    forged << QStringLiteral("c9") << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/login1/session/c9"));
    ASSERT_TRUE(other.send(forged));
    settle();
    EXPECT_TRUE(events.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST_F(SystemInfoWatcherTest, TheTestHookChangesTheFakeUserAndDeliversAtOnce)
{
    ASSERT_TRUE(watcher.start(bus.address()));
    // There is no wait before the check: the event must be in the list when the call returns.
    SystemInfoWatcher::changeFakeConsoleUserForTests("bob:5002:101");
    EXPECT_EQ(events, QStringList{"login bob 5002 101"});
    // Setting the same user again adds nothing, so the logout follows directly after the one
    // login.
    SystemInfoWatcher::changeFakeConsoleUserForTests("bob:5002:101");
    SystemInfoWatcher::changeFakeConsoleUserForTests("");
    EXPECT_EQ(events, QStringList({"login bob 5002 101", "logout"}));
    EXPECT_FALSE(watcher.consoleUser());
}

TEST(SystemInfoWatcherBusTest, AnUnreachableBusIsReported)
{
    SystemInfoWatcher watcher;
    EXPECT_FALSE(watcher.start(QStringLiteral("unix:path=/nonexistent/kavro-test-bus")));
}

} // namespace
