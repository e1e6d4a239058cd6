/*
 * Moves resource forks and Finder information between streams or memory and a file's metadata,
 * which FileCatalog reads and writes as a whole. The stream functions raise on failure, while the
 * others report it through their result. The read and write in the names are seen from the file:
 * readResourceFork fills the stream and writeResourceFork drains it.
 */
#include "service/transfer/KRAppleDoubleUtils.h"

#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "platform/FileCatalog.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace {

// Replaces one part of the file's metadata and keeps the rest.
template <class Change>
bool changeMetadata(const QString& path, Change change)
{
    const QByteArray bytes = QFile::encodeName(path);
    auto metadata = FileCatalog::readMetadata(bytes);
    // Without the current metadata there is nothing to preserve, so nothing is written; writing a
    // fresh record would lose the other parts.
    if (!metadata)
        return false;
    change(*metadata);
    return FileCatalog::writeMetadata(bytes, *metadata);
}

}

// The caller states the size it expects, typically one already announced in a descriptor, and a
// fork of any other size is refused.
void KRAppleDoubleUtils::readResourceFork(const QString& path, quint64 expectedSize, QIODevice* stream)
{
    if (path.isEmpty() || !stream)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    const auto metadata = FileCatalog::readMetadata(QFile::encodeName(path));
    if (!metadata)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read from resource fork for %1").arg(path));
    const QByteArray& fork = metadata->resourceFork;
    // Checked before anything is written, so a fork that changed size leaves no part of itself behind.
    if (quint64(fork.size()) != expectedSize)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Number of bytes expected to be read doesn't match for %1").arg(path));
    for (qsizetype at = 0; at < fork.size(); at += kBlockSize) {
        const qint64 block = std::min<qint64>(kBlockSize, fork.size() - at);
        // Uses writeAll instead of writeData so that the reason raised can name the file.
        if (!KRAppleDoubleStreamIO::writeAll(stream, fork.constData() + at, block))
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to write more bytes to stream for %1").arg(path));
    }
}

void KRAppleDoubleUtils::writeResourceFork(const QString& path, quint64 size, QIODevice* stream)
{
    if (path.isEmpty() || !stream)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    // Returns before the metadata is touched, so a size of 0 leaves an existing fork on the file
    // as it is.
    if (size == 0)
        return;
    // The whole fork is gathered first and stored in one step, so a stream that ends early raises
    // while the file is still unchanged. Reading block by block also keeps a large size from
    // reserving memory before its bytes arrive.
    QByteArray fork;
    for (quint64 done = 0; done < size;) {
        const qint64 block = qint64(std::min<quint64>(kBlockSize, size - done));
        const QByteArray bytes = KRAppleDoubleStreamIO::readUpTo(stream, block);
        if (bytes.size() < block)
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read data stream"));
        fork.append(bytes);
        done += quint64(block);
    }
    if (!changeMetadata(path, [&fork](MacMetadata& metadata) { metadata.resourceFork = fork; }))
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to write data to resource fork"));
}

// Zero can mean an empty fork, an empty path or unreadable metadata; the caller cannot tell them
// apart.
quint64 KRAppleDoubleUtils::resourceForkSize(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const auto metadata = FileCatalog::readMetadata(QFile::encodeName(path));
    return metadata ? quint64(metadata->resourceFork.size()) : 0;
}

// A length of 0 is refused with false, so this cannot be used to clear a fork.
bool KRAppleDoubleUtils::setResourceFork(const char* bytes, quint64 length, const QString& path)
{
    if (!bytes || length == 0 || path.isEmpty())
        return false;
    const QByteArray fork(bytes, qsizetype(length));
    return changeMetadata(path, [&fork](MacMetadata& metadata) { metadata.resourceFork = fork; });
}

bool KRAppleDoubleUtils::setFinderInfo(const CompleteFinderInfo* info, const QString& path)
{
    if (!info || path.isEmpty())
        return false;
    // The metadata holds the Finder information in big-endian order as one 32-byte block, so the
    // record is swapped before it is flattened.
    const QByteArray bytes =
        KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapCompleteFinderInfoFromHostToBig(*info));
    return changeMetadata(path, [&bytes](MacMetadata& metadata) { metadata.finderInfo = bytes; });
}

// Names more ids than KRAppleDoubleHeader creates entries for, since a descriptor may hold any
// number. Ids without a case, such as 7, share the default text.
QString KRAppleDoubleUtils::stringForEntryID(quint32 entryID)
{
    switch (entryID) {
    case 1: return QStringLiteral("Data fork entry");
    case 2: return QStringLiteral("Resource fork entry");
    case 3: return QStringLiteral("Real name entry");
    case 4: return QStringLiteral("File comment entry");
    case 5: return QStringLiteral("Black&White icon entry");
    case 6: return QStringLiteral("Color icon entry");
    case 8: return QStringLiteral("File dates entry");
    case 9: return QStringLiteral("Finder info entry");
    case 10: return QStringLiteral("Mac attributes entry");
    case 11: return QStringLiteral("ProDOS file info entry");
    case 12: return QStringLiteral("MS-DOS file info entry");
    case 13: return QStringLiteral("AFP short name entry");
    case 14: return QStringLiteral("AFP file info entry");
    case 15: return QStringLiteral("AFP dir ID entry");
    default: return QStringLiteral("Uknown entry");
    }
}
