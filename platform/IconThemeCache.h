#pragma once

#include "platform/Authorization.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The cache that GTK programs read an icon theme from: refreshed as root, through the root
// runner, after icons were added to or removed from the machine's hicolor theme, so that
// menus show the new icons (and stop showing removed ones) without waiting for another
// package's install to refresh it.
class IconThemeCache {
public:
    static constexpr const char* kTool = "/usr/bin/gtk-update-icon-cache";

    // The machine's hicolor theme (under KAVRO_ROOT in tests).
    static QString hicolorFolder();
    // Where the machine has the tool and the folder is a theme (it has its index.theme).
    static bool canRefresh();
    static QList<QByteArray> arguments();
    // Authorises when the process has no runner yet; NotStarted where there is nothing to refresh.
    static Authorization::RunStatus refresh();
};
