/*
 * Serves images from two hash caches and loads them on a miss, bundle images from the compiled-in
 * resources and file icons from the icon source or the system. Only non-null results are stored,
 * so a failed lookup is tried again at the next call. The one instance registers the resources in
 * its constructor, before a lookup can run.
 */
#include "client/controls/ImageFactory.h"

#include <QFileIconProvider>
#include <QFileInfo>

// Stays a free function at global scope, since Q_INIT_RESOURCE cannot be used inside a namespace.
static void initControlsResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(controls);
}

ImageFactory::ImageFactory()
{
    initControlsResources();
}

ImageFactory* ImageFactory::getInstance()
{
    static ImageFactory* instance = new ImageFactory;
    return instance;
}

QImage ImageFactory::imageFromBundle(const QString& name)
{
    if (name.isNull())
        return {};
    auto it = m_imagesFromBundle.constFind(name);
    if (it != m_imagesFromBundle.constEnd())
        return *it;
    // "Genie.icns" gives the base "Genie", tried as Genie.svg and then Genie.png. A name such as
    // ".icns" has an empty base and is used whole.
    const QString base = QFileInfo(name).completeBaseName().isEmpty() ? name : QFileInfo(name).completeBaseName();
    for (const char* extension : {".svg", ".png"}) {
        QImage image(QStringLiteral(":/controls/images/") + base + QLatin1String(extension));
        if (!image.isNull()) {
            m_imagesFromBundle.insert(name, image);
            return image;
        }
    }
    return {};
}

QIcon ImageFactory::imageForFileType(const QString& extension)
{
    if (extension.isNull())
        return {};
    const QString key = extension.isEmpty() ? QStringLiteral("_emptyextension") : QStringLiteral("_") + extension;
    auto it = m_iconsForFileType.constFind(key);
    if (it != m_iconsForFileType.constEnd())
        return *it;
    // A made-up name that carries just the extension: "pdf" asks for the icon of "file.pdf".
    const QString fileName = extension.isEmpty() ? QStringLiteral("file") : QStringLiteral("file.") + extension;
    QIcon icon;
    if (m_iconSource) {
        icon = m_iconSource(fileName);
    } else {
        static QFileIconProvider provider;
        icon = provider.icon(QFileInfo(fileName));
        if (icon.isNull())
            icon = provider.icon(QAbstractFileIconProvider::File);
    }
    if (!icon.isNull())
        m_iconsForFileType.insert(key, icon);
    return icon;
}

QIcon ImageFactory::imageForFileNamed(const QString& name)
{
    // Only the last part counts: "a.tar.gz" gives "gz".
    const QString extension = QFileInfo(name).suffix();
    return imageForFileType(extension.isNull() ? QStringLiteral("") : extension);
}

QImage ImageFactory::genieImage()
{
    return imageFromBundle(QStringLiteral("Genie.icns"));
}

QImage ImageFactory::globeImage()
{
    return imageFromBundle(QStringLiteral("Globe.icns"));
}

void ImageFactory::setIconSource(std::function<QIcon(const QString&)> source)
{
    // Icons already cached stay, so a new source affects only extensions without a cached icon.
    m_iconSource = std::move(source);
}
