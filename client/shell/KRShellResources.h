#pragma once

#include <QString>

// The client's own resources (class tables, images, the user guide), compiled into the
// shell's static library.
class KRShellResources {
public:
    // ":/shell/<name>", with the resources registered first.
    static QString path(const QString& name);
    // Installs the English texts of the client's keys; without them a screen shows its keys.
    static bool installTexts();
};
