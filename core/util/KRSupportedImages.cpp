/*
 * Matches a file's name extension and its stored four-byte type against fixed tables, one pair for
 * each image maker and one for EXIF data. The path-based queries extract both values and pass them
 * to one shared test, where either match is enough. The tables overlap, so the order in which the
 * makers are asked decides which one gets a file. They are filled once, when the single instance
 * is made on first use.
 */
#include "core/util/KRSupportedImages.h"

#include <QFile>

#include <sys/xattr.h>

namespace {

// The extension of the path's last component, lower-cased; empty when it has none.
QString lowerExtension(const QString& path)
{
    // Cutting the folders off first keeps their dots out: "/a.b/photo" gives an empty extension,
    // while "/a.b/Photo.JPG" gives "jpg". Without a slash, lastIndexOf returns -1 and the whole
    // text is the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool supported(const QStringList& extensions, const QList<quint32>& types, const QString& extension,
               quint32 fileType)
{
    // Lower-cased again because the public maker queries pass on their caller's extension as it
    // is. Type 0 stands for no type and is never looked up.
    return extensions.contains(extension.toLower()) || (fileType != 0 && types.contains(fileType));
}

} // namespace

KRSupportedImages* KRSupportedImages::getInstance()
{
    static KRSupportedImages* const instance = new KRSupportedImages;
    return instance;
}

// Extensions must be entered in lower case, as they are compared with lower-cased text. Type codes
// must match exactly, with case and padding: "PNG " and "PNGf" are separate entries. Each
// CoreGraphics entry is also in the QuickTime tables.
KRSupportedImages::KRSupportedImages()
    : m_coreGraphicsExtensions({QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("tiff"),
                                QStringLiteral("tif"), QStringLiteral("qtif")}),
      m_coreGraphicsFileTypes({fourCharCode("JPEG"), fourCharCode("TIFF"), fourCharCode("qtif")}),
      m_quickTimeExtensions({QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("tiff"),
                             QStringLiteral("tif"), QStringLiteral("qtif"), QStringLiteral("tga"),
                             QStringLiteral("sgi"), QStringLiteral("png"), QStringLiteral("psd"),
                             QStringLiteral("pdf"), QStringLiteral("pntg"), QStringLiteral("jp2"),
                             QStringLiteral("bmp"), QStringLiteral("pict"), QStringLiteral("gif")}),
      m_quickTimeFileTypes({fourCharCode("qtif"), fourCharCode("TIFF"), fourCharCode("JPEG"),
                            fourCharCode("TPIC"), fourCharCode(".SGI"), fourCharCode("PNG "),
                            fourCharCode("PNGf"), fourCharCode("8BPS"), fourCharCode("PDF "),
                            fourCharCode("PDFf"), fourCharCode("PNTG"), fourCharCode("jp2 "),
                            fourCharCode("BMP "), fourCharCode("BMPf"), fourCharCode("BMPp"),
                            fourCharCode("GIFf"), fourCharCode("GIF "), fourCharCode("PICT")}),
      m_EXIFExtensions({QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("tiff"),
                        QStringLiteral("tif")}),
      m_EXIFTypes({fourCharCode("JPEG"), fourCharCode("TIFF")}),
      m_imageEPSExtensions({QStringLiteral("eps"), QStringLiteral("ps")}),
      m_imageEPSFileTypes({fourCharCode("EPSF")})
{
}

quint32 KRSupportedImages::hfsFileType(const QString& path)
{
    if (path.isEmpty())
        return 0;
    unsigned char finderInfo[32];
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo",
                                     finderInfo, sizeof finderInfo);
    // Also covers the -1 that lgetxattr returns when the attribute is absent or cannot be read.
    if (size < 4)
        return 0;
    // The first byte becomes the highest, as in fourCharCode, so the two compare directly on any
    // machine: the bytes J, P, E, G give 0x4A504547.
    return quint32(finderInfo[0]) << 24 | quint32(finderInfo[1]) << 16 | quint32(finderInfo[2]) << 8
        | quint32(finderInfo[3]);
}

bool KRSupportedImages::isFileSupported(const QString& path, int* retThumbnailComposer) const
{
    int composer = ComposerNone;
    if (!path.isNull()) {
        const QString extension = lowerExtension(path);
        const quint32 fileType = hfsFileType(path);
        // CoreGraphics has to be asked before QuickTime, which accepts all its files too and would
        // otherwise take them. With no stored type, "scan.tif" gives 2, "logo.png" falls through
        // to QuickTime and gives 0, and "page.eps" gives 1. A "logo.png" stored with type JPEG
        // gives 2, as the type alone is enough.
        if (isImageSupportedByCoreGraphics(extension, fileType))
            composer = ComposerCoreGraphics;
        else if (isImageSupportedByQuickTime(extension, fileType))
            composer = ComposerQuickTime;
        else if (isImageSupportedByImageEPS(extension, fileType))
            composer = ComposerImageEPS;
    }
    // Written on failure as well, so the caller's variable never keeps an older number.
    if (retThumbnailComposer)
        *retThumbnailComposer = composer;
    return composer != ComposerNone;
}

bool KRSupportedImages::isImageSupportedByCoreGraphics(const QString& extension, quint32 fileType) const
{
    return supported(m_coreGraphicsExtensions, m_coreGraphicsFileTypes, extension, fileType);
}

bool KRSupportedImages::isImageSupportedByQuickTime(const QString& extension, quint32 fileType) const
{
    return supported(m_quickTimeExtensions, m_quickTimeFileTypes, extension, fileType);
}

bool KRSupportedImages::isImageSupportedByImageEPS(const QString& extension, quint32 fileType) const
{
    return supported(m_imageEPSExtensions, m_imageEPSFileTypes, extension, fileType);
}

bool KRSupportedImages::doesImageSupportEXIFData(const QString& path) const
{
    if (path.isNull())
        return false;
    // Uses its own tables, apart from the choice of maker: "a.png" without a stored type has a
    // maker but gives false here.
    return supported(m_EXIFExtensions, m_EXIFTypes, lowerExtension(path), hfsFileType(path));
}
