// Any bytes as a picture the thumbnail library is asked for, and as an EXIF block: malformed
// JPEG, PNG and TIFF headers and EXIF directories may fail but never crash, read out of bounds
// or hand out a JPEG beyond the bounds, and a picture that claims more pixels or decoder memory
// than the decode budget is never decoded (the table's malloc limit catches a decoder that sets
// up for them).
#include "statusitem/exif/KRCGThumbnailFactory.h"
#include "statusitem/exif/KRImageCoding.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSizeF>

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString picturePath;

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    static QCoreApplication app(*argc, *argv);
    // Small pictures only: a fuzzed header may announce gigapixels.
    QImageReader::setAllocationLimit(64);
    picturePath = QDir::temp().filePath(QStringLiteral("KRCGThumbnailFactoryFuzz-%1.picture").arg(getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const int fromBlock = KRCGThumbnailFactory::getEXIFOrientationForBlock(bytes);
    if (fromBlock < -1 || fromBlock > 65535)
        std::abort();

    QFile file(picturePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    const int fromFile = KRCGThumbnailFactory::getEXIFOrientationForFile(QFile::encodeName(picturePath).constData());
    if (fromFile < -1 || fromFile > 65535)
        std::abort();

    QByteArray small, large;
    QSizeF smallSize, largeSize;
    if (KRCGThumbnailFactory::jpegsUsingCoreGraphics(picturePath, &small, &smallSize, &large, &largeSize)) {
        if (small.isEmpty() || large.isEmpty() || smallSize.width() > 64 || smallSize.height() > 64
            || largeSize.width() > 640 || largeSize.height() > 640)
            std::abort();
        // Made only from a picture within the decode budget, pixels and memory.
        QImageReader declared(picturePath);
        const QSize size = declared.size();
        const int previewBound = size.height() > size.width() ? 480 : 640;
        if (!KRImageCoding::isWithinDecodeBudget(declared, KRImageCoding::fitLongerSide(size, previewBound)))
            std::abort();
    }
    return 0;
}
