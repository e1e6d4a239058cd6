#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Exact reads and writes on the codec's streams, and its one exception.
class KRAppleDoubleStreamIO {
public:
    KRAppleDoubleStreamIO() = delete;

    // Raises "AppleDouble Exception" with the reason.
    [[noreturn]] static void raise(const QString& reason);

    // Raises unless the stream exists and is open for writing.
    static void checkWritable(QIODevice* stream);
    // Raises unless the stream exists and is open for reading with bytes still to come.
    static void checkReadable(QIODevice* stream);

    // Writes all the bytes or raises "Unable to write more data to stream".
    static void writeData(QIODevice* stream, const QByteArray& bytes);
    // Writes all the bytes; false when fewer were written.
    static bool writeAll(QIODevice* stream, const char* bytes, qint64 size);

    // Up to size bytes, fewer only at the end of the stream. Memory grows with what
    // actually arrives, never with the size asked for, so a length taken from outside
    // cannot make a large allocation by itself.
    static QByteArray readUpTo(QIODevice* stream, qint64 size);
    // Reads into a buffer of at least size bytes; the count read (fewer only at the end).
    static qint64 readInto(QIODevice* stream, char* buffer, qint64 size);
};
