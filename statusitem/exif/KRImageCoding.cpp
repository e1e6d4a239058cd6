#include "statusitem/exif/KRImageCoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QPair>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kJPEGQuality = 80;
constexpr double kDotsPerInch = 72.0;
constexpr double kMetresPerInch = 0.0254;
// Above the JPEG decoder's threshold for smooth scaling after a reduced decode; the decoder
// then reads at twice the reduction's size.
constexpr int kReadQuality = 75;

// How far into a JPEG its frame header and first scan header are looked for.
constexpr qint64 kMaxJPEGHeadBytes = 1 << 20;

// What a JPEG's headers tell of the memory its decoder sets up.
struct JpegFrame {
    qint64 width = 0;
    qint64 height = 0;
    bool progressive = false;
    QList<QPair<int, int>> sampling; // each component's horizontal and vertical factors
    int firstScanComponents = 0;
};

quint16 bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

// The frame header and the number of components of the first scan, found by walking the
// segments from the start; none when the walk meets anything it does not expect.
std::optional<JpegFrame> jpegFrame(const QByteArray& head)
{
    if (head.size() < 4 || quint8(head[0]) != 0xFF || quint8(head[1]) != 0xD8)
        return std::nullopt;
    std::optional<JpegFrame> frame;
    qsizetype at = 2;
    for (;;) {
        if (at >= head.size() || quint8(head[at]) != 0xFF)
            return std::nullopt;
        while (at < head.size() && quint8(head[at]) == 0xFF)
            ++at; // fill bytes
        if (at + 2 >= head.size())
            return std::nullopt;
        const quint8 marker = quint8(head[at]);
        ++at;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD8 || marker == 0xD9)
            return std::nullopt;
        const qsizetype length = bigEndian16(head, at);
        if (length < 2 || at + length > head.size())
            return std::nullopt;
        const qsizetype body = at + 2;
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (frame || length < 8)
                return std::nullopt;
            const int components = quint8(head[body + 5]);
            if (components < 1 || length < 8 + 3 * components)
                return std::nullopt;
            JpegFrame found;
            found.height = bigEndian16(head, body + 1);
            found.width = bigEndian16(head, body + 3);
            found.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            for (int i = 0; i < components; ++i) {
                const quint8 factors = quint8(head[body + 6 + 3 * i + 1]);
                found.sampling.append({std::max(1, factors >> 4), std::max(1, factors & 0x0F)});
            }
            frame = found;
        } else if (marker == 0xDA) {
            if (!frame || length < 3)
                return std::nullopt;
            frame->firstScanComponents = quint8(head[body]);
            return frame;
        }
        at += length;
    }
}

qint64 roundedUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

// The coefficients a decoder keeps when it reads the picture in several scans: 64 of two
// bytes for each 8 x 8 block of every component, the blocks of a component rounded up to
// whole units of its sampling, as libjpeg allocates them.
qint64 jpegCoefficientBytes(const JpegFrame& frame)
{
    if (!frame.progressive && frame.firstScanComponents >= frame.sampling.size())
        return 0;
    int maxH = 1;
    int maxV = 1;
    for (const auto& [h, v] : frame.sampling) {
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
    }
    qint64 bytes = 0;
    for (const auto& [h, v] : frame.sampling) {
        const qint64 columns = roundedUp((frame.width * h + qint64(maxH) * 8 - 1) / (qint64(maxH) * 8), h);
        const qint64 rows = roundedUp((frame.height * v + qint64(maxV) * 8 - 1) / (qint64(maxV) * 8), v);
        bytes += columns * rows * 128;
    }
    return bytes;
}

// The costliest JPEG of a size: four components, none subsampled, read in several scans.
JpegFrame costliestJpeg(const QSize& size)
{
    JpegFrame frame;
    frame.width = size.width();
    frame.height = size.height();
    frame.progressive = true;
    frame.sampling = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    return frame;
}

// The size a JPEG decoder reads at for the requested one: reduced by a power of two up to 8
// while the result stays at least twice the requested size.
QSize jpegDecodedSize(const QSize& declared, const QSize& requested)
{
    int reduction = 1;
    if (requested.isValid() && !requested.isEmpty()) {
        const int most = std::min({8, declared.width() / requested.width(), declared.height() / requested.height()});
        while (reduction * 2 <= most)
            reduction *= 2;
        reduction = std::max(1, reduction / 2);
    }
    return {(declared.width() + reduction - 1) / reduction, (declared.height() + reduction - 1) / reduction};
}

// The first bytes of the reader's file, read without moving the reader's place in it.
QByteArray headOf(QIODevice* device)
{
    if (!device || device->isSequential())
        return {};
    const qint64 at = device->pos();
    if (!device->seek(0))
        return {};
    const QByteArray head = device->read(kMaxJPEGHeadBytes);
    device->seek(at);
    return head;
}

// A product of sizes from a header, saturated well beyond any budget rather than overflowing.
qint64 boundedProduct(std::initializer_list<qint64> factors)
{
    constexpr qint64 kBeyondAnyBudget = qint64(1) << 50;
    qint64 product = 1;
    for (qint64 factor : factors) {
        if (factor < 0 || __builtin_mul_overflow(product, factor, &product) || product > kBeyondAnyBudget)
            return kBeyondAnyBudget;
    }
    return product;
}

// What a TIFF's first directory tells of the memory its decoder sets up: libtiff reads a
// strip (or a tile) into one buffer whole, every sample of every pixel of it, whatever the
// picture is later turned into.
struct TiffLayout {
    qint64 width = 0;
    qint64 height = 0;
    qint64 samplesPerPixel = 1;
    qint64 bitsPerSample = 1;
    qint64 rowsPerStrip = 0; // none given: the whole picture is one strip
    qint64 tileWidth = 0;
    qint64 tileLength = 0;
    qint64 planarConfiguration = 1; // 2: stored plane by plane
};

// The device's bytes at the offset, all of them or none, its place in it kept.
QByteArray bytesAt(QIODevice* device, quint64 offset, qint64 length)
{
    const qint64 at = device->pos();
    QByteArray bytes;
    if (offset <= quint64(device->size()) && device->seek(qint64(offset)))
        bytes = device->read(length);
    device->seek(at);
    return bytes.size() == length ? bytes : QByteArray();
}

// The first directory's layout, read from the header and the directory wherever it is in
// the file (writers often put it after the pixels); none when anything does not add up.
// A tag given twice counts with its larger value, an array with its largest.
std::optional<TiffLayout> tiffLayout(QIODevice* device)
{
    if (!device || device->isSequential())
        return std::nullopt;
    const QByteArray header = bytesAt(device, 0, 16);
    if (header.size() < 16 || (!header.startsWith("II") && !header.startsWith("MM")))
        return std::nullopt;
    const bool little = header[0] == 'I';
    const auto number = [little](const QByteArray& bytes, qsizetype at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const int shift = little ? 8 * i : 8 * (size - 1 - i);
            value |= quint64(quint8(bytes[at + i])) << shift;
        }
        return value;
    };
    const quint64 magic = number(header, 2, 2);
    const bool big = magic == 43;
    if (magic != 42 && !(big && number(header, 4, 2) == 8 && number(header, 6, 2) == 0))
        return std::nullopt;
    const quint64 directory = big ? number(header, 8, 8) : number(header, 4, 4);
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const int inlineSize = big ? 8 : 4;
    const QByteArray countBytes = bytesAt(device, directory, countSize);
    if (countBytes.isEmpty())
        return std::nullopt;
    const quint64 count = number(countBytes, 0, countSize);
    if (count == 0 || count > 65535)
        return std::nullopt;
    const QByteArray entries = bytesAt(device, directory + quint64(countSize), qint64(count) * entrySize);
    if (entries.isEmpty())
        return std::nullopt;

    TiffLayout layout;
    bool hasWidth = false;
    bool hasHeight = false;
    for (quint64 i = 0; i < count; ++i) {
        const qsizetype entry = qsizetype(i) * entrySize;
        const quint64 tag = number(entries, entry, 2);
        qint64* field = tag == 256 ? &layout.width
            : tag == 257           ? &layout.height
            : tag == 258           ? &layout.bitsPerSample
            : tag == 277           ? &layout.samplesPerPixel
            : tag == 278           ? &layout.rowsPerStrip
            : tag == 322           ? &layout.tileWidth
            : tag == 323           ? &layout.tileLength
            : tag == 284           ? &layout.planarConfiguration
                                   : nullptr;
        if (!field)
            continue;
        // The unsigned and signed integers of one to eight bytes, as libtiff takes them here.
        const quint64 type = number(entries, entry + 2, 2);
        const int size = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4
                       : type == 16 || type == 17 ? 8 : 0;
        const quint64 values = big ? number(entries, entry + 4, 8) : number(entries, entry + 4, 4);
        if (size == 0 || values == 0 || values > 65535)
            return std::nullopt;
        const qsizetype valueAt = entry + 4 + (big ? 8 : 4);
        QByteArray stored;
        if (quint64(size) * values <= quint64(inlineSize))
            stored = entries.mid(valueAt, inlineSize);
        else if ((stored = bytesAt(device, number(entries, valueAt, inlineSize), qint64(values) * size)).isEmpty())
            return std::nullopt;
        for (quint64 v = 0; v < values; ++v)
            *field = std::max(*field, qint64(std::min<quint64>(number(stored, qsizetype(v) * size, size), quint64(1) << 40)));
        hasWidth = hasWidth || tag == 256;
        hasHeight = hasHeight || tag == 257;
    }
    if (!hasWidth || !hasHeight || layout.samplesPerPixel < 1 || layout.bitsPerSample < 1)
        return std::nullopt;
    return layout;
}

// The buffer libtiff decodes one strip or tile into: every sample of its rows, and for
// pictures stored plane by plane, one such buffer for each of at least four planes.
qint64 tiffBlockBytes(const TiffLayout& layout)
{
    const bool tiled = layout.tileWidth > 0 && layout.tileLength > 0;
    const qint64 columns = tiled ? layout.tileWidth : layout.width;
    const qint64 rows = tiled ? layout.tileLength
        : layout.rowsPerStrip > 0 ? std::min(layout.rowsPerStrip, layout.height)
                                  : layout.height;
    const bool separatePlanes = layout.planarConfiguration == 2;
    const qint64 samples = separatePlanes ? 1 : layout.samplesPerPixel;
    const qint64 rowBytes = (boundedProduct({columns, samples, layout.bitsPerSample}) + 7) / 8;
    const qint64 planes = separatePlanes ? std::max<qint64>(layout.samplesPerPixel, 4) : 1;
    return boundedProduct({rowBytes, rows, planes});
}

// The reader's format, or when it no longer tells (a TIFF reader whose headers were read
// has moved on in the file), the one the file's first bytes show.
QByteArray formatOf(QImageReader& reader)
{
    const QByteArray format = reader.format().toLower();
    QIODevice* device = reader.device();
    if (!format.isEmpty() || !device || device->isSequential())
        return format;
    const QByteArray magic = bytesAt(device, 0, 4);
    if (magic == QByteArray("II*\0", 4) || magic == QByteArray("MM\0*", 4) || magic == QByteArray("II+\0", 4) ||
        magic == QByteArray("MM\0+", 4))
        return "tiff";
    if (magic.startsWith("\xFF\xD8"))
        return "jpeg";
    return format;
}

qint64 bytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 8;
    return std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}

} // namespace

KRImageCoding::Picture::~Picture()
{
    reader.reset(); // the reader reads from the file
}

std::unique_ptr<KRImageCoding::Picture> KRImageCoding::openPicture(const QByteArray& localPath)
{
    if (localPath.isEmpty())
        return nullptr;
    const int fd = ::open(localPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto picture = std::make_unique<Picture>();
    picture->file = std::make_unique<QFile>();
    if (!picture->file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    picture->reader = std::make_unique<QImageReader>(picture->file.get());
    // Orientation is applied from the EXIF data, the same way for every format.
    picture->reader->setAutoTransform(false);
    return picture;
}

std::optional<qint64> KRImageCoding::decodeCost(QImageReader& reader, const QSize& size)
{
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        return std::nullopt;
    const QSize requested = size.isValid() && !size.isEmpty() ? size : declared;
    const QByteArray format = formatOf(reader);
    if (format == "jpeg" || format == "jpg") {
        const std::optional<JpegFrame> frame = jpegFrame(headOf(reader.device()));
        const bool followed = frame && frame->width == declared.width() && frame->height == declared.height();
        const QSize decoded = jpegDecodedSize(declared, requested);
        // The decoded image, and a 32-bit copy of it for smooth scaling.
        const qint64 image = qint64(decoded.width()) * decoded.height() * 4 * 2;
        return jpegCoefficientBytes(followed ? *frame : costliestJpeg(declared)) + image;
    }
    // Decoded whole: the image, and a copy for scaling or the decoder's own buffer.
    const qint64 pixel = bytesPerPixel(reader.imageFormat());
    const qint64 image = qint64(declared.width()) * declared.height() * (pixel + std::max<qint64>(pixel, 4));
    if (format == "tiff" || format == "tif") {
        // Besides, the strip or tile read whole; a directory that cannot be followed leaves
        // the cost unknown.
        const std::optional<TiffLayout> layout = tiffLayout(reader.device());
        if (!layout || layout->width != declared.width() || layout->height != declared.height())
            return std::nullopt;
        return image + tiffBlockBytes(*layout);
    }
    return image;
}

bool KRImageCoding::isWithinDecodeBudget(QImageReader& reader, const QSize& size)
{
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()
        || qint64(declared.width()) * qint64(declared.height()) > kMaxDecodedPixels)
        return false;
    const std::optional<qint64> cost = decodeCost(reader, size);
    return cost && *cost <= kMaxDecodeBytes;
}

QImage KRImageCoding::readScaled(QImageReader& reader, const QSize& size)
{
    // Read from the header before the decoder sets anything up.
    const QSize declared = reader.size();
    if (!isWithinDecodeBudget(reader, size))
        return {};
    if (size.isValid() && size != declared)
        reader.setScaledSize(size);
    reader.setQuality(kReadQuality);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    if (size.isValid() && image.size() != size)
        image = resized(image, size);
    return image;
}

QSize KRImageCoding::fitLongerSide(const QSize& size, int bound)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= bound || longer <= 0)
        return size;
    const double ratio = double(bound) / double(longer);
    const int width = std::max(1, int(std::trunc(size.width() * ratio)));
    const int height = std::max(1, int(std::trunc(size.height() * ratio)));
    return {std::min(width, bound), std::min(height, bound)};
}

QImage KRImageCoding::resized(const QImage& image, const QSize& size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QTransform KRImageCoding::orientationTransform(int orientation)
{
    const QTransform mirrorX = QTransform::fromScale(-1, 1);
    const QTransform mirrorY = QTransform::fromScale(1, -1);
    switch (orientation) {
    case 2:
        return mirrorX;
    case 3:
        return QTransform().rotate(180);
    case 4:
        return mirrorY;
    case 5:
        return QTransform().rotate(-90) * mirrorY;
    case 6:
        return QTransform().rotate(90);
    case 7:
        return QTransform().rotate(90) * mirrorY;
    case 8:
        return QTransform().rotate(-90);
    default:
        return {};
    }
}

QImage KRImageCoding::upright(const QImage& image, int orientation)
{
    const QTransform transform = orientationTransform(orientation);
    if (transform.isIdentity())
        return image;
    return image.transformed(transform);
}

int KRImageCoding::exifOrientation(QImageIOHandler::Transformations transformation)
{
    switch (int(transformation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

QByteArray KRImageCoding::jpegData(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage stamped = image;
    const int dotsPerMetre = int(std::lround(kDotsPerInch / kMetresPerInch));
    stamped.setDotsPerMeterX(dotsPerMetre);
    stamped.setDotsPerMeterY(dotsPerMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJPEGQuality);
    if (!writer.write(stamped))
        return {};
    return bytes;
}

QSize KRImageCoding::pixelSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

QSizeF KRImageCoding::sizeForThumbnailType(int type)
{
    switch (type) {
    case kThumbnailType:
        return {64, 64};
    case kPreviewType:
        return {640, 480};
    default:
        return {0, 0};
    }
}
