#pragma once

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QImageReader;
typedef struct _ExifData ExifData;

// The thumbnail library's maker: the whole picture is decoded once into a preview-sized,
// upright image, and the thumbnail and the preview are made from that. Class methods only.
class __attribute__((visibility("default"))) KRCGThumbnailFactory {
public:
    // The EXIF orientation 1 to 8 as stored in the file (JPEG or TIFF), or -1.
    static int getEXIFOrientationForFile(const char* utf8Path);
    // The same from an EXIF block as a JPEG's APP1 segment holds it ("Exif\0\0" and a TIFF
    // structure) or from a bare TIFF structure.
    static int getEXIFOrientationForBlock(const QByteArray& block);
    // The orientation entry of parsed EXIF data, when there is one.
    static std::optional<int> extractOrientation(ExifData* data);
    // The pixel size of the reader's picture; 0 x 0 for none.
    static QSize sizeForImageSource(QImageReader* source);
    // 0: 64 x 64, 1: 640 x 480, other: 0 x 0.
    static QSizeF sizeForThumbnailType(int type);

    static bool jpegsUsingCoreGraphics(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                       QByteArray* jpegLarge, QSizeF* outLargeSize);
};
