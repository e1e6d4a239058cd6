/*
 * Moves exact byte counts over a QIODevice, whose single calls may transfer less than asked. The
 * inner loops report a shortfall through their result, and the callers decide whether it is an
 * error.
 */
#include "service/transfer/KRAppleDoubleStreamIO.h"

#include "core/util/KRException.h"
#include "service/transfer/KRAppleDoubleTypes.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr qint64 kGrowthStep = 64 * 1024;

}

void KRAppleDoubleStreamIO::raise(const QString& reason)
{
    throw KRException(kAppleDoubleExceptionName, reason);
}

void KRAppleDoubleStreamIO::checkWritable(QIODevice* stream)
{
    if (!stream || !stream->isWritable())
        raise(QStringLiteral("Stream is NULL or has no space available"));
}

void KRAppleDoubleStreamIO::checkReadable(QIODevice* stream)
{
    // A pipe cannot tell before it is read whether bytes will come; a file or a buffer can.
    if (!stream || !stream->isReadable() || (!stream->isSequential() && stream->atEnd()))
        raise(QStringLiteral("Stream is NULL or has no bytes available"));
}

bool KRAppleDoubleStreamIO::writeAll(QIODevice* stream, const char* bytes, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 wrote = stream->write(bytes + done, size - done);
        // Zero counts as failure too; otherwise a device that accepts nothing would keep this loop
        // running forever.
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

void KRAppleDoubleStreamIO::writeData(QIODevice* stream, const QByteArray& bytes)
{
    checkWritable(stream);
    if (!writeAll(stream, bytes.constData(), bytes.size()))
        raise(QStringLiteral("Unable to write more data to stream"));
}

qint64 KRAppleDoubleStreamIO::readInto(QIODevice* stream, char* buffer, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = stream->read(buffer + done, size - done);
        // A read error ends the loop like the end of the stream does, so the caller sees only a
        // smaller count.
        if (got < 0)
            break;
        if (got == 0) {
            // A socket or a process may simply have nothing yet; a file at its end says no more.
            if (stream->isSequential() && stream->waitForReadyRead(-1))
                continue;
            break;
        }
        done += got;
    }
    return done;
}

QByteArray KRAppleDoubleStreamIO::readUpTo(QIODevice* stream, qint64 size)
{
    QByteArray bytes;
    if (!stream || size <= 0)
        return bytes;
    while (bytes.size() < size) {
        // Asked for 200000 bytes when 70000 arrive, the first step fills 65536, the second gets
        // 4464 and is trimmed to that, and the loop ends without a third.
        const qint64 step = std::min(kGrowthStep, size - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + step);
        const qint64 got = readInto(stream, bytes.data() + at, step);
        bytes.resize(at + got);
        if (got < step)
            break;
    }
    return bytes;
}
