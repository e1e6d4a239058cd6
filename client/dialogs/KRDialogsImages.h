#pragma once

#include <QImage>

// The dialogs' own images ("folder_16_16.tif", "folder_16_16_deleted.tif",
// "FolderPassword_64x64"), by the name the screens use; the extension is not looked at.
class KRDialogsImages {
public:
    static QImage image(const QString& name);
};
