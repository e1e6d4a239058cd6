#pragma once

#include <QString>

// The client's own resources (class tables, images, the user guide), compiled into the
// shell's static library.
class KRShellResources {
public:
    // ":/shell/<name>", with the resources registered first.
    static QString path(const QString& name);
};
