#include "statusitem/exif/KRImageCoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kJPEGQuality = 80;
constexpr double kDotsPerInch = 72.0;
constexpr double kMetresPerInch = 0.0254;

}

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

bool KRImageCoding::isWithinDecodeBudget(const QSize& declared)
{
    return declared.isValid() && !declared.isEmpty()
        && qint64(declared.width()) * qint64(declared.height()) <= kMaxDecodedPixels;
}

QImage KRImageCoding::readScaled(QImageReader& reader, const QSize& size)
{
    // Read from the header before the decoder sets anything up.
    const QSize declared = reader.size();
    if (!isWithinDecodeBudget(declared))
        return {};
    if (size.isValid() && size != declared)
        reader.setScaledSize(size);
    // Above the decoders' threshold for smooth scaling after a reduced decode.
    reader.setQuality(75);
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
