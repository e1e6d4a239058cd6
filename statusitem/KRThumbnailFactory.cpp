/*
 * Makes a preview and a thumbnail JPEG from one image file, by one of three ways: a function from
 * a dynamic library loaded on first use, a reader with the EXIF orientation applied, or a reader
 * without it. The two reader ways decode the picture once, at preview size, and scale the
 * thumbnail down from that. Results go out through pointers, and a false return may still leave
 * one of the JPEGs filled. The library's function pointers are shared by all calls and loaded
 * under a lock.
 */
#include "statusitem/KRThumbnailFactory.h"

#include "core/util/KRLog.h"
#include "core/util/KRSupportedImages.h"
#include "platform/SystemInfo.h"
#include "statusitem/exif/KRImageCoding.h"
#include "statusitem/exif/KavroEXIFSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <dlfcn.h>
#include <mutex>

KR_DEFINE_LOGGER("KRThumbnailFactory")

namespace {

constexpr int kThumbnailType = KRImageCoding::kThumbnailType;
constexpr int kPreviewType = KRImageCoding::kPreviewType;
constexpr unsigned kTigerVersion = 0x1040;

struct LibraryFunctions {
    std::mutex lock;
    bool initialized = false;
    GetEXIFOrientationForFileFunction orientation = nullptr;
    JpegsUsingCoreGraphicsFunction jpegs = nullptr;
};

LibraryFunctions& library()
{
    static LibraryFunctions functions;
    return functions;
}

void loadLibraryLocked(LibraryFunctions& functions)
{
    // Set before the attempt, so that a failed load is not repeated by each later call; only
    // initialize() tries again.
    functions.initialized = true;
    functions.orientation = nullptr;
    functions.jpegs = nullptr;
    // The mask drops the lowest hex digit before comparing: 0x1045 counts as 0x1040 and passes,
    // 0x1039 counts as 0x1030 and does not. Both pointers then stay null.
    if ((SystemInfo::systemVersion() & 0xFFF0) < kTigerVersion)
        return;
    // Opened once and kept for the life of the process.
    void* handle = ::dlopen(QFile::encodeName(KRThumbnailFactory::libraryPath()).constData(), RTLD_LAZY);
    if (!handle) {
        KR_LOG_ERROR(QStringLiteral("Method from EXIF dynamic library is not accessible"));
        return;
    }
    KR_LOG_INFO(QStringLiteral("Methods from EXIF dynamic library succesfully accessed"));
    // dlsym() gives null for a missing symbol, so either function can be absent on its own and
    // callers test the one they need.
    functions.orientation =
        reinterpret_cast<GetEXIFOrientationForFileFunction>(::dlsym(handle, kGetEXIFOrientationForFileName));
    functions.jpegs = reinterpret_cast<JpegsUsingCoreGraphicsFunction>(::dlsym(handle, kJpegsUsingCoreGraphicsFuncName));
}

LibraryFunctions& loadedLibrary()
{
    LibraryFunctions& functions = library();
    std::lock_guard guard(functions.lock);
    if (!functions.initialized)
        loadLibraryLocked(functions);
    return functions;
}

// Converting a double outside the target's range is undefined in C++, so the value is clamped
// first. The negated test also catches NaN, which becomes 0 like negative values; 133.9 becomes
// 133.
quint32 toUInt32(double value)
{
    if (!(value > 0))
        return 0;
    if (value > 4294967295.0)
        return 4294967295u;
    return quint32(std::trunc(value));
}

QSize fitted(const QSize& size, const QSizeF& box)
{
    quint32 width = 0;
    quint32 height = 0;
    KRThumbnailFactory::calcNewImageSize(size.width(), size.height(), box.width(), box.height(), &width, &height);
    // QSize holds signed ints, so larger values are cut to INT_MAX. calcNewImageSize() returns at
    // least 1 for each side, so the result is never empty.
    return {int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX))};
}

}

void KRThumbnailFactory::initialize()
{
    LibraryFunctions& functions = library();
    std::lock_guard guard(functions.lock);
    // Loads again even if a load was done before, unlike loadedLibrary().
    loadLibraryLocked(functions);
}

QString KRThumbnailFactory::libraryPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libKavroEXIFSupport.so"));
}

bool KRThumbnailFactory::hasCoreGraphicsFunction()
{
    return loadedLibrary().jpegs != nullptr;
}

QSizeF KRThumbnailFactory::sizeForThumbnailType(int type)
{
    return KRImageCoding::sizeForThumbnailType(type);
}

void KRThumbnailFactory::calcNewImageSize(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight,
                                          quint32* newWidth, quint32* newHeight)
{
    // The smaller ratio makes both sides fit and keeps the proportions: 4000 by 3000 in a box of
    // 1000 by 1000 gives 0.25, hence 1000 by 750. From a ratio of 1 up the source size is kept, so
    // small pictures are not enlarged.
    const double ratio = std::min(boxWidth / sourceWidth, boxHeight / sourceHeight);
    quint32 width = 0;
    quint32 height = 0;
    if (ratio >= 1) {
        width = toUInt32(sourceWidth);
        height = toUInt32(sourceHeight);
    } else {
        width = toUInt32(double(toUInt32(sourceWidth)) * ratio);
        height = toUInt32(double(toUInt32(sourceHeight)) * ratio);
    }
    // A very flat picture can round down to nothing: 4000 by 2 at ratio 0.25 gives a height of 0,
    // which is raised to 1.
    if (newWidth)
        *newWidth = width == 0 ? 1 : width;
    if (newHeight)
        *newHeight = height == 0 ? 1 : height;
}

int KRThumbnailFactory::getEXIFOrientationForImagePath(const QString& path)
{
    const GetEXIFOrientationForFileFunction orientation = loadedLibrary().orientation;
    // -1 tells the caller that no orientation could be asked for, because the library function is
    // missing or the image type carries no EXIF data.
    if (!orientation || !KRSupportedImages::getInstance()->doesImageSupportEXIFData(path))
        return -1;
    return orientation(QFile::encodeName(path).constData());
}

QTransform KRThumbnailFactory::buildEXIFTransformationMatrix(int orientation, QSizeF* previewSize,
                                                             QSizeF* thumbnailSize)
{
    // Only the quarter turns exchange the sizes: an unknown orientation draws the picture
    // as it is stored, so its sizes stay as they are.
    const bool exchanged = orientation >= 5 && orientation <= 8;
    if (exchanged && thumbnailSize) {
        // For orientation 6, a preview of 1000 by 750 becomes 750 by 1000, matching the picture
        // after its turn.
        for (QSizeF* size : {previewSize, thumbnailSize}) {
            if (size)
                *size = QSizeF(size->height(), std::trunc(size->width()));
        }
    }
    return KRImageCoding::orientationTransform(orientation);
}

bool KRThumbnailFactory::jpegsUsingCoreGraphics(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                                QByteArray* jpegLarge, QSizeF* outLargeSize)
{
    const JpegsUsingCoreGraphicsFunction jpegs = loadedLibrary().jpegs;
    // Without the library this way fails, which lets the caller go on to the next one.
    if (!jpegs)
        return false;
    return jpegs(path, jpegSmall, outSmallSize, jpegLarge, outLargeSize);
}

bool KRThumbnailFactory::jpegsUsingQuickTime(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                             QByteArray* jpegLarge, QSizeF* outLargeSize)
{
    const auto picture = KRImageCoding::openPicture(QFile::encodeName(path));
    if (!picture || !picture->reader->canRead())
        return false;
    const QSize bounds = picture->reader->size();
    if (bounds.width() < 0 || bounds.height() < 0)
        return false; // no bounds could be read
    // A picture without area counts as done: the outputs stay untouched and the caller tries no
    // other way.
    if (bounds.width() == 0 || bounds.height() == 0)
        return true;

    // Kept apart from previewSize, which may be exchanged below: the reader scales the pixels as
    // stored, before the turn. A sideways picture can be read at 1000 by 750 and reported as 750
    // by 1000.
    const QSize drawnPreview = fitted(bounds, sizeForThumbnailType(kPreviewType));
    QSizeF previewSize(drawnPreview);
    QSizeF thumbnailSize(fitted(bounds, sizeForThumbnailType(kThumbnailType)));
    const int orientation = getEXIFOrientationForImagePath(path);
    const QTransform upright = orientation == -1
        ? QTransform()
        : buildEXIFTransformationMatrix(orientation, &previewSize, &thumbnailSize);
    // The sizes are set before the picture is read, so a failed call can leave them filled; only a
    // non-empty JPEG shows that an image exists.
    if (outSmallSize)
        *outSmallSize = thumbnailSize;
    if (outLargeSize)
        *outLargeSize = previewSize;

    const QImage intermediate = KRImageCoding::readScaled(*picture->reader, drawnPreview);
    if (intermediate.isNull())
        return false;
    // The thumbnail is scaled from the preview after its turn, so the orientation is applied once
    // for both, and thumbnailSize already has the exchanged sides.
    const QImage preview = upright.isIdentity() ? intermediate : intermediate.transformed(upright);
    const QByteArray large = KRImageCoding::jpegData(preview);
    const QByteArray small = KRImageCoding::jpegData(KRImageCoding::resized(preview, thumbnailSize.toSize()));
    if (!large.isEmpty() && jpegLarge)
        *jpegLarge = large;
    if (!small.isEmpty() && jpegSmall)
        *jpegSmall = small;
    return !large.isEmpty() && !small.isEmpty();
}

bool KRThumbnailFactory::jpegsUsingNSFoundation(const QString& path, QByteArray* jpegSmall, QSizeF* outSmallSize,
                                                QByteArray* jpegLarge, QSizeF* outLargeSize, bool isEPSImage)
{
    std::unique_ptr<KRImageCoding::Picture> picture;
    if (isEPSImage) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            KR_LOG_ERROR(QStringLiteral("Unable to load data from file %1").arg(path));
        // No reader of EPS exists here, so an EPS picture never gets a representation.
    } else {
        picture = KRImageCoding::openPicture(QFile::encodeName(path));
    }
    // Each EPS request ends here too, as its picture stays null.
    if (!picture || !picture->reader->canRead()) {
        KR_LOG_ERROR(QStringLiteral("Unable to obtain rep for file %1. This might not be a valid image").arg(path));
        return false;
    }
    const QSize size = picture->reader->size();
    // An unreadable size gives an empty QSize and then a null image, so it ends in the same error
    // as a failed decode and never reaches fitted().
    const QSize previewSize = size.isValid() ? fitted(size, sizeForThumbnailType(kPreviewType)) : QSize();
    const QImage image = previewSize.isValid() ? KRImageCoding::readScaled(*picture->reader, previewSize) : QImage();
    if (image.isNull()) {
        KR_LOG_ERROR(QStringLiteral("File %1 is not a valid image").arg(path));
        return false;
    }

    // The size reported is that of the decoded image, and the thumbnail is fitted from it too. No
    // EXIF orientation is asked for here.
    if (outLargeSize)
        *outLargeSize = QSizeF(image.size());
    // Encoding is skipped when the caller passed no place for the result.
    const QByteArray large = jpegLarge ? KRImageCoding::jpegData(image) : QByteArray();
    if (jpegLarge && !large.isEmpty())
        *jpegLarge = large;
    const QSize thumbnailSize = fitted(image.size(), sizeForThumbnailType(kThumbnailType));
    if (outSmallSize)
        *outSmallSize = QSizeF(thumbnailSize);
    const QByteArray small = jpegSmall ? KRImageCoding::jpegData(KRImageCoding::resized(image, thumbnailSize)) : QByteArray();
    if (jpegSmall && !small.isEmpty())
        *jpegSmall = small;
    // Success needs both destinations and both JPEGs; with one pointer null the result is false,
    // even if the other image was made.
    return jpegSmall && jpegLarge && !small.isEmpty() && !large.isEmpty();
}
