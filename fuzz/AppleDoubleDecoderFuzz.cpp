// Any bytes as an AppleDouble stream, read both ways (from memory and from a file) and
// applied to a scratch file: the decoder applies the stream or raises "AppleDouble
// Exception", and never crashes, reads out of bounds or allocates from an unchecked length.
#include "core/util/KRException.h"
#include "service/transfer/KRAppleDoubleDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir* scratch = nullptr;

QString scratchPath(const char* name)
{
    return scratch->path() + QLatin1Char('/') + QLatin1String(name);
}

void freshTarget(const QString& path)
{
    QFile::remove(path);
    QFile::remove(scratch->path() + QStringLiteral("/._target"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Rejected streams are logged; only the crashes matter here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/appledouble-fuzz-XXXXXX"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString target = scratchPath("target");

    freshTarget(target);
    try {
        KRAppleDoubleDecoder decoder;
        decoder.setAppleDoubleHeaderData(bytes);
        decoder.decodeForTargetFile(target);
    } catch (const KRException&) {
    }

    const QString streamFile = scratchPath("stream");
    {
        QFile file(streamFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    freshTarget(target);
    try {
        KRAppleDoubleDecoder decoder;
        decoder.setAppleDoubleHeaderDataFile(streamFile);
        decoder.decodeForTargetFile(target);
    } catch (const KRException&) {
    }
    return 0;
}
