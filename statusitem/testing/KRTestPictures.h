#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures for the status item's tests and benchmark. A picture's top-left quarter is
// red and the rest blue, so that where the red corner ends up shows how it was turned.
class KRTestPictures {
public:
    static QImage pattern(const QSize& size);
    // Writes the pattern in the format ("jpeg", "png", "tiff") with the EXIF orientation
    // (0: none stored); whether it was written.
    static bool write(const QString& path, const QSize& size, const char* format, int orientation = 0);
    // The EXIF block ("Exif\0\0" and its TIFF structure) holding one orientation entry.
    static QByteArray exifBlock(int orientation);
    // A JPEG's bytes with the EXIF block inserted as its APP1 segment.
    static QByteArray withExifSegment(const QByteArray& jpeg, const QByteArray& block);

    // A picture of a few hundred bytes whose header claims the size: "jpeg" (baseline),
    // "jpeg-progressive" (grey), "jpeg-progressive-420" and "jpeg-progressive-444" (colour,
    // the chroma halved both ways or not at all), "png" or "tiff". Its pixels are missing, so
    // a decoder that sets up for the claimed size before it reads them allocates for all of
    // them.
    static QByteArray claimingSize(const char* format, const QSize& claimed);

    // A whole 1-bit PNG of the size: a few kilobytes that decode to every pixel of it.
    static QByteArray bilevelPng(const QSize& size);
    // A black RGB TIFF with extra 8-bit samples (three or more) for each pixel, all in one
    // deflate strip: small on disk, while a decoder that reads the strip whole takes
    // width x height x (3 + extra) bytes for it.
    static QByteArray tiffWithExtraSamples(const QSize& size, int extraSamples);

    // A JPEG's image as stored, not turned by its EXIF orientation.
    static QImage decodedJpeg(const QByteArray& jpeg);

    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    // Which corner of the image is red; -1 when none or more than one is.
    static int redCorner(const QImage& image);
};
