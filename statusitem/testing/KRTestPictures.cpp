#include "statusitem/testing/KRTestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libexif/exif-data.h>

#include <cstdlib>

QImage KRTestPictures::pattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, std::max(1, size.width() / 2), std::max(1, size.height() / 2)), Qt::red);
    return image;
}

QByteArray KRTestPictures::exifBlock(int orientation)
{
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(entry);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    QByteArray block(reinterpret_cast<const char*>(bytes), int(size));
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

QByteArray KRTestPictures::withExifSegment(const QByteArray& jpeg, const QByteArray& block)
{
    const int length = int(block.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(block);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool KRTestPictures::write(const QString& path, const QSize& size, const char* format, int orientation)
{
    const QImage image = pattern(size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    const bool tiff = qstrcmp(format, "tiff") == 0;
    if (tiff && orientation > 0)
        writer.setTransformation(QImageIOHandler::Transformations(
            orientation == 6 ? QImageIOHandler::TransformationRotate90
            : orientation == 8 ? QImageIOHandler::TransformationRotate270
            : orientation == 3 ? QImageIOHandler::TransformationRotate180
                               : QImageIOHandler::TransformationNone));
    if (!writer.write(image))
        return false;
    if (qstrcmp(format, "jpeg") == 0 && orientation > 0)
        bytes = withExifSegment(bytes, exifBlock(orientation));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage KRTestPictures::decodedJpeg(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    return reader.read();
}

int KRTestPictures::redCorner(const QImage& image)
{
    if (image.isNull())
        return -1;
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    const QPoint corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    int found = -1;
    for (int i = 0; i < 4; ++i) {
        const QColor colour = image.pixelColor(corners[i]);
        if (colour.red() > 160 && colour.blue() < 100) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}
