#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <memory>
#include <optional>

class QFile;
class QImageReader;

// Reading and writing of the status item's pictures, shared by the thumbnail library and the
// status item's own thumbnail factory: pictures are opened without following a final link and
// only when they are regular files (a pipe named like a picture would block the reader), read
// at a reduced scale where the decoder allows it, and written as JPEG at quality 80 and 72 dpi.
class KRImageCoding {
public:
    // Image types of the requests: the box each is made to fit.
    static constexpr int kThumbnailType = 0;
    static constexpr int kPreviewType = 1;
    static QSizeF sizeForThumbnailType(int type);

    // An open picture: the file and a reader on it. Null when the path is not a regular
    // file that can be opened for reading.
    struct Picture {
        std::unique_ptr<QFile> file;
        std::unique_ptr<QImageReader> reader;
        ~Picture();
    };
    static std::unique_ptr<Picture> openPicture(const QByteArray& localPath);

    // The most pixels a picture may declare to be decoded, a bound on the decoder's time.
    static constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;
    // The most memory decoding one picture may take. The pixel count alone does not bound
    // it: a progressive JPEG keeps every coefficient of the whole picture whatever size it
    // is asked for (6 bytes a pixel in 4:4:4 colour), so a header of a few hundred bytes
    // within the pixel bound could still claim 400 MB.
    static constexpr qint64 kMaxDecodeBytes = 128LL * 1024 * 1024;
    // What decoding the reader's picture at the given size takes at most, from its header
    // alone: the decoded image and a copy of it for scaling, plus, for a JPEG read in
    // several scans, the coefficients of the whole picture; for a TIFF, the strip or tile
    // its decoder reads whole, every sample of it (a picture with hundreds of samples a
    // pixel in one strip takes gigabytes however small its image). A JPEG header that cannot
    // be followed counts as the costliest one of its size. None when the size is unknown or
    // a TIFF's first directory cannot be followed.
    static std::optional<qint64> decodeCost(QImageReader& reader, const QSize& size);
    // Whether the reader's picture may be decoded at the given size: within the pixel and
    // the memory budget.
    static bool isWithinDecodeBudget(QImageReader& reader, const QSize& size);

    // The whole picture, decoded straight at the given size where the format can (JPEG
    // scales while decoding), otherwise decoded whole and scaled smoothly. Null on failure,
    // and for a picture whose declared size is unknown or beyond the decode budget.
    static QImage readScaled(QImageReader& reader, const QSize& size);

    // The size that fits into bound x bound by the longer side, proportions kept, fractions
    // cut off, never enlarged, never below 1.
    static QSize fitLongerSide(const QSize& size, int bound);

    // The image resized to exactly the given size, smoothly.
    static QImage resized(const QImage& image, const QSize& size);

    // EXIF orientation (1 to 8) as the drawing that turns the stored picture upright;
    // identity for any other value. QImage::transformed drops the translation.
    static QTransform orientationTransform(int orientation);
    static QImage upright(const QImage& image, int orientation);
    // The EXIF orientation of a decoder's transformation (1 for none).
    static int exifOrientation(QImageIOHandler::Transformations transformation);

    // JPEG at quality 80 with a resolution of 72 dots per inch; empty when encoding fails.
    static QByteArray jpegData(const QImage& image);
    // The pixel size of encoded image bytes; invalid when they cannot be read.
    static QSize pixelSize(const QByteArray& data);
};
