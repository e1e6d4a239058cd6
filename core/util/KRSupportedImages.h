#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Decides whether a thumbnail or preview can be made of a file, and by which image
// maker, from its name extension or its HFS file type. The tables never change after
// the instance is made, so every method may run on any thread.
class KRSupportedImages {
public:
    // Image maker numbers carried by image requests.
    enum Composer { ComposerNone = -1, ComposerQuickTime = 0, ComposerImageEPS = 1, ComposerCoreGraphics = 2 };

    static KRSupportedImages* getInstance();

    // A four-character code as a number: 'JPEG'.
    static constexpr quint32 fourCharCode(const char (&code)[5])
    {
        return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16
            | quint32(quint8(code[2])) << 8 | quint32(quint8(code[3]));
    }
    // The HFS file type kept in the file's Finder info; 0 when it has none. A final
    // link is not followed.
    static quint32 hfsFileType(const QString& path);

    // YES when a maker can handle the file; retThumbnailComposer, when given, receives
    // its number (CoreGraphics first, then QuickTime, then EPS; -1 for none).
    bool isFileSupported(const QString& path, int* retThumbnailComposer = nullptr) const;
    bool isImageSupportedByCoreGraphics(const QString& extension, quint32 fileType) const;
    bool isImageSupportedByQuickTime(const QString& extension, quint32 fileType) const;
    bool isImageSupportedByImageEPS(const QString& extension, quint32 fileType) const;
    bool doesImageSupportEXIFData(const QString& path) const;

    QStringList getCoreGraphicsExtensions() const { return m_coreGraphicsExtensions; }
    QList<quint32> getCoreGraphicsFileTypes() const { return m_coreGraphicsFileTypes; }
    QStringList getQuickTimeExtensions() const { return m_quickTimeExtensions; }
    QList<quint32> getQuickTimeFileTypes() const { return m_quickTimeFileTypes; }
    QStringList getImageEPSExtensions() const { return m_imageEPSExtensions; }
    QList<quint32> getImageEPSFileTypes() const { return m_imageEPSFileTypes; }

private:
    KRSupportedImages();
    KRSupportedImages(const KRSupportedImages&) = delete;
    KRSupportedImages& operator=(const KRSupportedImages&) = delete;

    QStringList m_coreGraphicsExtensions;
    QList<quint32> m_coreGraphicsFileTypes;
    QStringList m_quickTimeExtensions;
    QList<quint32> m_quickTimeFileTypes;
    QStringList m_EXIFExtensions;
    QList<quint32> m_EXIFTypes;
    QStringList m_imageEPSExtensions;
    QList<quint32> m_imageEPSFileTypes;
};
