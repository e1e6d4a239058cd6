#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>

#include <functional>

// The client's images, each loaded once and kept for the life of the process: images of
// the client's resources by name, file icons by extension, and two named images. Main
// thread only.
class ImageFactory {
public:
    static ImageFactory* getInstance();

    // Null for a null name or a name the resources lack (a miss is not kept). A name's
    // extension is ignored: the resources hold each image once, as SVG or PNG.
    QImage imageFromBundle(const QString& name);
    // The icon of files with that extension (without the dot, possibly empty); null for a
    // null extension.
    QIcon imageForFileType(const QString& extension);
    // The icon of a file by its name's extension: a name without one has the empty
    // extension (QFileInfo answers a null text there, which would give no icon).
    QIcon imageForFileNamed(const QString& name);
    QImage genieImage();
    QImage globeImage();

    // Tests: where icons by file name come from (null: the system's file icons).
    void setIconSource(std::function<QIcon(const QString& fileName)> source);

private:
    ImageFactory();
    QHash<QString, QImage> m_imagesFromBundle;
    QHash<QString, QIcon> m_iconsForFileType;
    std::function<QIcon(const QString&)> m_iconSource;
};
