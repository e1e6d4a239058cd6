#include "statusitem/exif/KavroEXIFSupport.h"

#include "statusitem/exif/KRCGThumbnailFactory.h"

// Nothing may escape through the C boundary: a failure of any kind is a NO or a -1.

extern "C" __attribute__((visibility("default"))) bool jpegsUsingCoreGraphicsFunc(const QString& path,
                                                                                  QByteArray* jpegSmall,
                                                                                  QSizeF* outSmallSize,
                                                                                  QByteArray* jpegLarge,
                                                                                  QSizeF* outLargeSize)
{
    try {
        return KRCGThumbnailFactory::jpegsUsingCoreGraphics(path, jpegSmall, outSmallSize, jpegLarge, outLargeSize);
    } catch (...) {
        return false;
    }
}

extern "C" __attribute__((visibility("default"))) int getEXIFOrientationForFile(const char* path)
{
    try {
        return KRCGThumbnailFactory::getEXIFOrientationForFile(path);
    } catch (...) {
        return -1;
    }
}

// Make sure the two pointer types and the exported functions agree.
[[maybe_unused]] static const JpegsUsingCoreGraphicsFunction checkJpegs = &jpegsUsingCoreGraphicsFunc;
[[maybe_unused]] static const GetEXIFOrientationForFileFunction checkOrientation = &getEXIFOrientationForFile;
