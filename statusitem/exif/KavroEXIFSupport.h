#pragma once

// The functions of libKavroEXIFSupport.so that the status item looks up by name after
// opening the library.

#include <QByteArray>
#include <QSizeF>
#include <QString>

// Thumbnail (within 64 x 64) and preview (longer side 640, or 480 for a portrait picture)
// of the picture at path, upright by its EXIF orientation, as JPEG; YES when both exist.
using JpegsUsingCoreGraphicsFunction = bool (*)(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                                QByteArray* jpegLarge, QSizeF* outLargeSize);
// The EXIF orientation (1 to 8) stored in the picture at the UTF-8 path, or -1.
using GetEXIFOrientationForFileFunction = int (*)(const char* path);

inline constexpr const char* kJpegsUsingCoreGraphicsFuncName = "jpegsUsingCoreGraphicsFunc";
inline constexpr const char* kGetEXIFOrientationForFileName = "getEXIFOrientationForFile";
