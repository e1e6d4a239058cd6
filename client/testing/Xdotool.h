#pragma once

#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// The window manager and the X server's input driven as a user would, through xdotool.
//
// Keys and buttons go through the X server's test input to whatever has the focus or lies
// under the pointer, never to a window xdotool was told of: given a window, xdotool sends a
// key's release to it directly once the focus has left it, so a key whose press closed the
// window fails on its release (BadWindow) and stays held down in the server, repeating into
// the next window that takes the focus.
class Xdotool {
public:
    static QString path() { return QStringLiteral("/usr/bin/xdotool"); }
    static bool isInstalled() { return QFileInfo::exists(path()); }

    // Window actions (windowactivate --sync, windowsize, windowmove, mousemove --window; "%1"
    // names the window) on the visible window whose title matches the pattern, until xdotool
    // has done them all: the window found first may be one Qt is still replacing. Only actions
    // that may be done twice belong here.
    static bool onWindow(const QString& titlePattern, const QStringList& actions)
    {
        return waitFor(
            [&] {
                return ChildProcess::run(path(),
                                         QStringList{"search", "--sync", "--onlyvisible", "--name", titlePattern} + actions,
                                         testBudget(20000)) == 0;
            },
            10000);
    }

    // Keys ({"key", "ctrl+t"}), buttons ({"click", "1"}) or pointer moves ({"mousemove", "0",
    // "0"}) through the X server's test input, once: each press is released whatever it did.
    static bool input(const QStringList& actions) { return ChildProcess::run(path(), actions, testBudget(20000)) == 0; }

    // The visible windows whose title matches the pattern, as X window ids.
    static QList<quint32> windows(const QString& titlePattern)
    {
        QByteArray found;
        if (ChildProcess::run(path(), {"search", "--onlyvisible", "--name", titlePattern}, testBudget(20000), &found) != 0)
            return {};
        QList<quint32> ids;
        for (const QByteArray& id : found.split('\n'))
            if (!id.trimmed().isEmpty())
                ids.append(id.trimmed().toUInt());
        return ids;
    }
};
