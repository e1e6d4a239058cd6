#pragma once

#include "platform/SystemInfo.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;

// Watches the console user of SystemInfo: logind announces every change of the sessions
// and of seat0's active session on the system bus, and the watcher then asks logind for
// seat0's active session and its user (SystemInfo's answer when logind cannot be asked,
// and always while KAVRO_CONSOLE_USER fakes the console user); a different user is a
// login, nobody is a logout. Nothing is polled.
// Lives on the thread that creates it; signals are delivered there.
class SystemInfoWatcher : public QObject {
    Q_OBJECT

public:
    explicit SystemInfoWatcher(QObject* parent = nullptr);
    ~SystemInfoWatcher() override;

    // Takes the current console user as the starting point (no signal for it) and
    // listens on the system bus, or on the bus at the address when one is given (tests).
    // False when the bus cannot be reached.
    bool start(const QString& busAddress = QString());

    // The console user seen last.
    std::optional<SystemInfo::ConsoleUser> consoleUser() const { return m_consoleUser; }

    // Tests: sets the fake console user (KAVRO_CONSOLE_USER's syntax: empty is nobody)
    // and has every live watcher read it at once, as after a change announced by logind.
    static void changeFakeConsoleUserForTests(const QByteArray& value);

signals:
    void consoleUserLoggedIn(const QString& name, uint uid, uint gid);
    void consoleUserLoggedOut();

private slots:
    void logindChanged(const QDBusMessage& message);

private:
    void readConsoleUser();
    std::optional<SystemInfo::ConsoleUser> currentConsoleUser();
    // The console user as logind has it: nothing when logind cannot be asked.
    std::optional<std::optional<SystemInfo::ConsoleUser>> askLogind();

    std::unique_ptr<QDBusConnection> m_bus;
    bool m_started = false;
    std::optional<SystemInfo::ConsoleUser> m_consoleUser;
};
