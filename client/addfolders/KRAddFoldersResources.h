#pragma once

#include <QString>

// The add-folder screens' resources: the recommended folders' list and their images.
class KRAddFoldersResources {
public:
    // Registers the resources of this static library once.
    static void initialize();
    static QString path(const QString& name);
};
