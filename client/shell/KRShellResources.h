#pragma once

#include <QString>
#include <QStringList>

// The client's own resources (class tables, images, the user guide), compiled into the
// shell's static library.
class KRShellResources {
public:
    // ":/shell/<name>", with the resources registered first.
    static QString path(const QString& name);
    // The compiled English texts, one file per component of the client (the shell's first).
    static QStringList textFiles();
    // Installs the English texts of the client's keys; without them a screen shows its keys.
    static bool installTexts();
};
