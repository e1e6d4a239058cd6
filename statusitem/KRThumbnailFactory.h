#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QTransform>

// Turns one picture into a JPEG thumbnail within 64 x 64 and a JPEG preview within 640 x 480,
// in three ways that the image maker chains: through the thumbnail library (opened at run
// time), with the decoder's own reading and the EXIF orientation applied, and as a plain image
// without orientation (which also stands for the EPS reader, of which there is none here).
// Class methods only. Each way writes an out-parameter only when its image was made.
class KRThumbnailFactory {
public:
    // Opens the thumbnail library and looks up its two functions; run once at first use, and
    // again by tests. Before 10.4 (KAVRO_OS_VERSION) the library is not used.
    static void initialize();
    // The library's file: lib/ beside the program's folder.
    static QString libraryPath();
    static bool hasCoreGraphicsFunction();

    // 0: 64 x 64, 1: 640 x 480, other: 0 x 0.
    static QSizeF sizeForThumbnailType(int type);
    // The size that fits into the box, proportions kept, never enlarged, fractions cut off,
    // never 0.
    static void calcNewImageSize(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight,
                                 quint32* newWidth, quint32* newHeight);
    // The library's orientation of the picture when its type carries EXIF data; -1 otherwise.
    static int getEXIFOrientationForImagePath(const QString& path);
    // The drawing that turns the picture upright; for the orientations that turn it a quarter,
    // the two sizes given exchange their width and height.
    static QTransform buildEXIFTransformationMatrix(int orientation, QSizeF* previewSize, QSizeF* thumbnailSize);

    static bool jpegsUsingCoreGraphics(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                       QByteArray* jpegLarge, QSizeF* outLargeSize);
    static bool jpegsUsingQuickTime(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                    QByteArray* jpegLarge, QSizeF* outLargeSize);
    static bool jpegsUsingNSFoundation(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                       QByteArray* jpegLarge, QSizeF* outLargeSize, bool isEPSImage);
};
