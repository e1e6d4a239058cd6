#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a file or folder in the desktop's file manager: org.freedesktop.FileManager1's
// ShowItems on the session bus, else the folder that holds it opened with the desktop's
// own opener (xdg-open). The answer comes back on the main thread: whether either worked.
class KRFileRevealer {
public:
    static void reveal(const QString& path, std::function<void(bool revealed)> done);

    // Tests: the bus asked, and the opener of the holding folder.
    static void setBus(const QDBusConnection& bus);
    static void useSessionBus();
    static void setFolderOpener(std::function<bool(const QUrl& folder)> opener);
};
