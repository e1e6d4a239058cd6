#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// An X server of the test's own (Xvfb on a free display number, found with -displayfd)
// with a small window manager, for window tests that need moves, activation or focus.
// Both processes end with the session.
class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts both and sets DISPLAY; on failure answers false and says why in error().
    bool start();
    void stop();

    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    bool waitForWindowManager(int milliseconds);

    pid_t m_server = -1;
    pid_t m_windowManager = -1;
    QTemporaryDir m_settings;
    QString m_display;
    QString m_error;
};
