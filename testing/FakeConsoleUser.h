#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

// Who is at the console, for as long as the object lives (KAVRO_CONSOLE_USER, read by
// platform/SystemInfo, and inherited by the processes the test starts meanwhile).
class FakeConsoleUser {
public:
    // A user with or without an account.
    FakeConsoleUser(const QByteArray& name, uid_t uid, gid_t gid)
        : FakeConsoleUser(name + ':' + QByteArray::number(uid) + ':' + QByteArray::number(gid))
    {
    }
    // Nobody logged in at the console.
    static FakeConsoleUser nobody() { return FakeConsoleUser(QByteArray("")); }

    ~FakeConsoleUser()
    {
        if (m_wasSet)
            qputenv("KAVRO_CONSOLE_USER", m_previous);
        else
            qunsetenv("KAVRO_CONSOLE_USER");
    }
    FakeConsoleUser(const FakeConsoleUser&) = delete;
    FakeConsoleUser& operator=(const FakeConsoleUser&) = delete;

private:
    explicit FakeConsoleUser(const QByteArray& value)
        : m_wasSet(qEnvironmentVariableIsSet("KAVRO_CONSOLE_USER")), m_previous(qgetenv("KAVRO_CONSOLE_USER"))
    {
        qputenv("KAVRO_CONSOLE_USER", value);
    }

    bool m_wasSet;
    QByteArray m_previous;
};
