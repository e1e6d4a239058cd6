#pragma once

#include "service/transfer/KRAppleDoubleTypes.h"

#include <QString>

class QIODevice;

// Moves resource-fork bytes between a file and a stream, and sets Finder information.
// A file's fork and Finder info are its Mac metadata in the file catalogue (extended
// attributes or the "._" side file), read and written without following a final link.
class KRAppleDoubleUtils {
public:
    KRAppleDoubleUtils() = delete;

    static constexpr qint64 kBlockSize = 8192;

    // Copies the file's whole fork into the stream; raises when it cannot, or when the
    // fork does not hold exactly expectedSize bytes.
    static void readResourceFork(const QString& path, quint64 expectedSize, QIODevice* stream);
    // Reads exactly size bytes from the stream and makes them the file's whole fork; raises
    // on failure. A size of 0 leaves the fork as it is.
    static void writeResourceFork(const QString& path, quint64 size, QIODevice* stream);
    // 0 when the file cannot be examined.
    static quint64 resourceForkSize(const QString& path);
    // The bytes as the file's whole fork; false at once for no bytes, a length of 0 or no path.
    static bool setResourceFork(const char* bytes, quint64 length, const QString& path);
    // The Finder info and extended Finder info, given in host order.
    static bool setFinderInfo(const CompleteFinderInfo* info, const QString& path);

    static QString stringForEntryID(quint32 entryID);
};
