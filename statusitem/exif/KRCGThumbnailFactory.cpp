/*
 * Makes a thumbnail and a preview JPEG from one reduced decode of a picture, and reads its EXIF
 * orientation from a file or a block. The file is opened once and shared by the orientation lookup
 * and the image reader, so the lookup must leave it at its beginning. The decoded image is turned
 * upright first and then resized, encoded and measured. A failing step is logged and ends the call
 * with false.
 */
#include "statusitem/exif/KRCGThumbnailFactory.h"

#include "statusitem/exif/KRImageCoding.h"

#include <QFile>
#include <QImageReader>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <log4cxx/logger.h>

#include <memory>

namespace {

// The library links no other deliverable, so it logs through log4cxx itself; the process's
// configuration reaches this logger all the same.
void logError(const QString& message)
{
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("KRCGThumbnailFactory");
    LOG4CXX_ERROR(logger, message.toStdString());
}

constexpr int kThumbnailType = KRImageCoding::kThumbnailType;
constexpr int kPreviewType = KRImageCoding::kPreviewType;
// A JPEG's EXIF segment comes early, within its first 64 KiB segments.
constexpr qint64 kMaxJPEGHeadBytes = 1 << 20;
// 64 MiB, which also keeps the length well within the unsigned int that libexif takes.
constexpr qint64 kMaxEXIFBlockBytes = 64LL << 20;
// The length is given because the text ends in two zero bytes, at which a plain C string would
// stop.
const QByteArray kExifHeader("Exif\0\0", 6);

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

struct ExifLoaderDeleter {
    void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};

bool isTIFF(const QByteArray& head)
{
    // "II" marks little-endian and "MM" big-endian files; the number 42 ('*') follows in that byte
    // order.
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

// Reads from the file's current place, so the caller must have it at the beginning, and moves it
// on. The result is null when the loader found no EXIF data.
ExifDataPtr exifDataOfJPEG(QFile& file)
{
    std::unique_ptr<ExifLoader, ExifLoaderDeleter> loader(exif_loader_new());
    if (!loader)
        return nullptr;
    qint64 total = 0;
    char chunk[4096];
    while (total < kMaxJPEGHeadBytes) {
        const qint64 got = file.read(chunk, sizeof chunk);
        // The end of the file and a read error both stop here; what was gathered so far is still
        // tried.
        if (got <= 0)
            break;
        total += got;
        // The loader returns 0 once it needs no more bytes, so usually only a small part of the
        // file is read.
        if (!exif_loader_write(loader.get(), reinterpret_cast<unsigned char*>(chunk), static_cast<unsigned int>(got)))
            break;
    }
    return ExifDataPtr(exif_loader_get_data(loader.get()));
}

ExifDataPtr exifDataOfBlock(const QByteArray& block)
{
    // A bare TIFF structure is an EXIF block without its header.
    const QByteArray data = block.startsWith(kExifHeader) ? block : kExifHeader + block;
    ExifDataPtr exif(exif_data_new());
    if (!exif)
        return nullptr;
    // Must come before loading: with this option set, libexif corrects the entries to the
    // specification afterwards, and the orientation would no longer be judged as stored.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                        static_cast<unsigned int>(data.size()));
    return exif;
}

// A TIFF's orientation is a tag of its first directory, which may lie behind the pixels:
// the decoder reads it there. Other pictures carry it in their EXIF segment.
int orientationOfPicture(KRImageCoding::Picture& picture)
{
    // peek() leaves the file where it is for the reader. exifOrientation() answers 1 for an
    // untransformed picture, so a TIFF without the tag gives 1 here, not -1.
    if (isTIFF(picture.file->peek(4)))
        return KRImageCoding::exifOrientation(picture.reader->transformation());
    const ExifDataPtr exif = exifDataOfJPEG(*picture.file);
    // The loader has moved the file by up to 1 MiB; the image reader shares it and would otherwise
    // start in the middle.
    picture.file->seek(0);
    return KRCGThumbnailFactory::extractOrientation(exif.get()).value_or(-1);
}

}

std::optional<int> KRCGThumbnailFactory::extractOrientation(ExifData* data)
{
    if (!data)
        return std::nullopt;
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // Checked before the value is read, since exif_get_short() takes two bytes from the entry
    // without knowing its size.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 || !entry->data)
        return std::nullopt;
    // The bytes 00 06 in big-endian data and 06 00 in little-endian data both give 6. Values
    // outside 1 to 8 are passed on; upright() leaves the picture as it is for them.
    return int(exif_get_short(entry->data, exif_data_get_byte_order(data)));
}

int KRCGThumbnailFactory::getEXIFOrientationForBlock(const QByteArray& block)
{
    if (block.isEmpty() || block.size() > kMaxEXIFBlockBytes)
        return -1;
    const ExifDataPtr exif = exifDataOfBlock(block);
    return extractOrientation(exif.get()).value_or(-1);
}

// A symbolic link or anything but a regular file also gives -1, as openPicture() refuses it.
int KRCGThumbnailFactory::getEXIFOrientationForFile(const char* utf8Path)
{
    if (!utf8Path)
        return -1;
    const auto picture = KRImageCoding::openPicture(QByteArray(utf8Path));
    if (!picture)
        return -1;
    return orientationOfPicture(*picture);
}

// A reader that cannot tell the size returns an invalid one of -1 x -1; it becomes 0 x 0.
QSize KRCGThumbnailFactory::sizeForImageSource(QImageReader* source)
{
    if (!source)
        return {0, 0};
    const QSize size = source->size();
    return size.isValid() ? size : QSize(0, 0);
}

QSizeF KRCGThumbnailFactory::sizeForThumbnailType(int type)
{
    return KRImageCoding::sizeForThumbnailType(type);
}

bool KRCGThumbnailFactory::jpegsUsingCoreGraphics(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                                 QByteArray* jpegLarge, QSizeF* outLargeSize)
{
    const QByteArray localPath = QFile::encodeName(path);
    const auto picture = KRImageCoding::openPicture(localPath);
    // Read before the reader looks at the file, so that both start at its beginning.
    const int orientation = picture ? orientationOfPicture(*picture) : -1;
    if (!picture || !picture->reader->canRead()) {
        logError(QStringLiteral("Error at CGImageSourceCreateWithURL for file '%1'").arg(path));
        return false;
    }

    // The bound limits the longer side: 480 for a portrait picture, 640 otherwise.
    const QSize size = sizeForImageSource(picture->reader.get());
    const QSizeF previewBox = sizeForThumbnailType(kPreviewType);
    const QSizeF thumbnailBox = sizeForThumbnailType(kThumbnailType);
    // Judged on the stored size, before turning. A square picture counts as landscape, and the
    // width test avoids a division by zero.
    const bool portrait = size.width() > 0 && double(size.height()) / double(size.width()) > 1;
    const int previewBound = portrait ? int(previewBox.height()) : int(previewBox.width());
    const int thumbnailBound = portrait ? int(thumbnailBox.height()) : int(thumbnailBox.width());

    // The one full decode: straight into the preview's size, then upright.
    QImage intermediate;
    if (size.width() > 0 && size.height() > 0) {
        // A 4000 x 3000 picture has the bound 640 and is decoded at 640 x 480; a smaller one keeps
        // its size. Over the decode budget the image stays null.
        intermediate = KRImageCoding::readScaled(*picture->reader, KRImageCoding::fitLongerSide(size, previewBound));
    }
    if (intermediate.isNull()) {
        logError(QStringLiteral("Error at CGImageSourceCreateThumbnailAtIndex(for BMP intermediate image) for file '%1'")
                     .arg(path));
        return false;
    }
    intermediate = KRImageCoding::upright(intermediate, orientation);

    // With orientation 6 those 640 x 480 pixels now stand as 480 x 640, and the thumbnail becomes
    // 48 x 64. Turning keeps the longer side, so the preview already fits and is used unchanged.
    const QImage thumbnail =
        KRImageCoding::resized(intermediate, KRImageCoding::fitLongerSide(intermediate.size(), thumbnailBound));
    const QImage preview =
        KRImageCoding::resized(intermediate, KRImageCoding::fitLongerSide(intermediate.size(), previewBound));
    if (thumbnail.isNull() || preview.isNull()) {
        logError(QStringLiteral("Failed at CGImageSourceCreateThumbnailAtIndex for file '%1'").arg(path));
        return false;
    }

    const QByteArray small = KRImageCoding::jpegData(thumbnail);
    const QByteArray large = KRImageCoding::jpegData(preview);
    // The bytes are handed out before the checks below, so a caller must go by the return value
    // and not by whether they were set. Null out-parameters are skipped.
    if (jpegSmall)
        *jpegSmall = small;
    if (jpegLarge)
        *jpegLarge = large;
    if (small.isEmpty() || large.isEmpty()) {
        logError(QStringLiteral("Could not generate thumbnail/preview for '%1'").arg(path));
        return false;
    }

    // Measured from the encoded data, so the sizes reported are those the JPEG headers state.
    const QSize smallSize = KRImageCoding::pixelSize(small);
    const QSize largeSize = KRImageCoding::pixelSize(large);
    if (!smallSize.isValid() || !largeSize.isValid()) {
        logError(QStringLiteral("Could not get thumbnail/preview sizes for '%1'").arg(path));
        return false;
    }
    // Written last, so the sizes change only when the call succeeds.
    if (outLargeSize)
        *outLargeSize = QSizeF(largeSize);
    if (outSmallSize)
        *outSmallSize = QSizeF(smallSize);
    return true;
}
