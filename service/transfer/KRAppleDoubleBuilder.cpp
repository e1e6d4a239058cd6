/*
 * Turns the Mac metadata of one file into an AppleDouble stream: a header, a table of entry
 * descriptors, then the data of the entries. A build from a path and a build from a record the
 * caller has read meet in headerForRecord, which makes the header and its entries out of a
 * CatalogRecord. The path build writes everything and closes the stream, while
 * streamUpToResourceFork returns the bytes before the fork and leaves the fork to its caller. The
 * state they share is m_filePath, which is copied into the fork entry, so a path build sets it
 * before making the header.
 */
#include "service/transfer/KRAppleDoubleBuilder.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRAppleDoubleUtils.h"
#include "service/transfer/KRCompleteFileDatesEntry.h"
#include "service/transfer/KRCompleteFinderInfoEntry.h"
#include "service/transfer/KRMacintoshFileInfoEntry.h"
#include "service/transfer/KRResourceForkEntry.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>

KR_DEFINE_LOGGER("KRAppleDoubleBuilder")

namespace {

constexpr quint64 kFileStreamForkSize = 2097152;

// Brings the stored Finder bytes to exactly kCompleteFinderInfoSize before they are read as a
// record: longer data is cut, shorter data is padded at the end. With 10 bytes stored,
// kCompleteFinderInfoSize - 10 zeros follow them; the cut comes first, so that count cannot be
// negative.
CompleteFinderInfo hostFinderInfo(const MacMetadata& metadata)
{
    QByteArray bytes = metadata.finderInfo.left(kCompleteFinderInfoSize);
    bytes.append(QByteArray(kCompleteFinderInfoSize - bytes.size(), '\0')); // none stored: all zero
    return KRAppleDoubleConversions::swapCompleteFinderInfoFromBigToHost(
        KRAppleDoubleRecords::rawCompleteFinderInfo(bytes.constData()));
}

// Closes the stream however the build ends; a file's buffered bytes that cannot be
// written make a successful build fail.
void closeStream(QIODevice* stream, bool checkFlush)
{
    if (!stream->isOpen())
        return;
    auto* file = qobject_cast<QFileDevice*>(stream);
    // Flushed by hand before closing, because close() returns nothing that would tell of a failed
    // write. A device that is not a file, such as a QBuffer, counts as flushed.
    const bool flushed = !file || file->flush();
    stream->close();
    if (checkFlush && !flushed)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to write more data to stream"));
}

}

void KRAppleDoubleBuilder::buildForTargetFile(const QString& path, QIODevice* stream)
{
    if (!stream)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL stream"));
    if (!stream->isOpen())
        stream->open(QIODevice::WriteOnly);
    try {
        QByteArray ref;
        if (!NSCatFileManager::getUnresolvedFSRef(&ref, path))
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to get unresolved FSRef for %1").arg(path));
        // Has to come before the header is made: getResourceForkEntry copies the path into its
        // entry, which would otherwise carry the path of an earlier build.
        setFilePath(path);
        const auto header = getAppleDoubleHeaderUsingFSRef(ref);
        header->writeHeaderToStream(stream);
        header->writeEntriesToStream(stream);
        header->writeEntriesDataToStream(stream);
    } catch (...) {
        // The flush result is ignored here, so a second exception cannot take the place of the one
        // being passed on.
        closeStream(stream, false);
        throw;
    }
    closeStream(stream, true);
}

bool KRAppleDoubleBuilder::shouldUseFileStreamForFile(const QString& path)
{
    // The comparison is strict: a fork of exactly 2097152 bytes gives false, one byte more gives
    // true.
    return KRAppleDoubleUtils::resourceForkSize(path) > kFileStreamForkSize;
}

std::unique_ptr<KRAppleDoubleHeader> KRAppleDoubleBuilder::getAppleDoubleHeaderUsingFSRef(const QByteArray& ref)
{
    CatalogRecord record;
    if (getCatalogInfo(&record, ref))
        return headerForRecord(&record);
    KR_LOG_ERROR(QStringLiteral("Unable to read the catalog information of %1").arg(QFile::decodeName(ref)));
    // An unreadable record does not fail the build: the stream then holds a valid header with zero
    // entries.
    return headerForRecord(nullptr);
}

std::unique_ptr<KRAppleDoubleHeader> KRAppleDoubleBuilder::headerForRecord(const CatalogRecord* record) const
{
    auto header = KRAppleDoubleHeader::appleDoubleHeader();
    header->setMagicNumber(kAppleDoubleMagicNumber);
    header->setVersion(kAppleDoubleVersionNumber);
    if (record) {
        header->addEntry(getFinderInfoEntry(*record));
        header->addEntry(getMacAttributesEntry(*record));
        // The fork has to stay the last entry added. streamUpToResourceFork leaves its data out
        // and lets the caller append it, so the data of an entry added after it would land in
        // front of the fork's bytes.
        header->addEntry(getResourceForkEntry(*record));
    }
    // The count and the offsets are settled only after the last addEntry, since both depend on
    // which entries the record produced.
    header->setNoEntries(quint16(header->entriesCount()));
    header->computeOffsets();
    return header;
}

QByteArray KRAppleDoubleBuilder::streamUpToResourceFork(const CatalogRecord* record, quint32* forkLength)
{
    const auto header = headerForRecord(record);
    QBuffer head;
    head.open(QIODevice::WriteOnly);
    header->writeHeaderToStream(&head);
    header->writeEntriesToStream(&head);
    *forkLength = 0;
    // The fork entry comes last, so everything before its data is here.
    for (qsizetype i = 0; i < header->entriesCount(); ++i) {
        // The descriptors written above already announce the fork's length, so the caller must
        // send exactly *forkLength bytes after the returned ones. Zero can only mean that there is
        // no fork entry, because getResourceForkEntry makes none for an empty fork.
        KRAppleDoubleEntry* entry = header->entryAtIndex(i);
        if (entry->getEntryID() == kADResourceForkEntryID)
            *forkLength = entry->getLength();
        else
            entry->writeDataToStream(&head);
    }
    return head.data();
}

// Fills the record only after both reads have succeeded; on failure it is left as it was, so a
// caller must not use it then.
bool KRAppleDoubleBuilder::getCatalogInfo(CatalogRecord* record, const QByteArray& ref)
{
    const auto info = FileCatalog::catalogInfo(ref);
    if (!info)
        return false;
    QString error;
    const auto metadata = FileCatalog::readMetadata(ref, &error);
    if (!metadata) {
        KR_LOG_ERROR(error);
        return false;
    }
    record->info = *info;
    record->metadata = *metadata;
    record->resourceForkLength = quint64(metadata->resourceFork.size());
    return true;
}

std::unique_ptr<KRCompleteFinderInfoEntry> KRAppleDoubleBuilder::getFinderInfoEntry(const CatalogRecord& record)
{
    auto entry = KRCompleteFinderInfoEntry::completeFinderInfoEntry();
    const CompleteFinderInfo info = hostFinderInfo(record.metadata);
    entry->setCompleteFinderInfo(&info);
    entry->setLength(kCompleteFinderInfoSize);
    return entry;
}

std::unique_ptr<KRMacintoshFileInfoEntry> KRAppleDoubleBuilder::getMacAttributesEntry(const CatalogRecord& record)
{
    // Only the locked and protected bits are kept. A fileInfo word with neither of them gives no
    // entry, even when other bits are set.
    const quint32 word = record.metadata.fileInfo & (MacMetadata::kLockedBit | MacMetadata::kProtectedBit);
    if (word == 0)
        return nullptr;
    auto entry = KRMacintoshFileInfoEntry::macintoshFileInfoEntry();
    entry->setMacintoshFileInfo(&word);
    entry->setLength(kMacintoshFileInfoSize);
    return entry;
}

// The Finder information is converted to host order first, because kSymLinkFileType is compared as
// a host-order number. Either sign of a link, the Finder type or the catalogue's own flag, is
// enough to leave the fork out.
std::unique_ptr<KRResourceForkEntry> KRAppleDoubleBuilder::getResourceForkEntry(const CatalogRecord& record) const
{
    // A symbolic link is described by its Finder information alone.
    if (hostFinderInfo(record.metadata).finfo.fdType == kSymLinkFileType || record.info.isSymbolicLink())
        return nullptr;
    // Taken from the record's own length and not from metadata.resourceFork, which may be empty
    // when the caller streams the fork.
    const quint64 size = record.resourceForkLength;
    if (size == 0)
        return nullptr;
    auto entry = KRResourceForkEntry::resourceForkEntry();
    entry->setLength(quint32(size));
    entry->setFilePath(m_filePath);
    return entry;
}

std::unique_ptr<KRCompleteFileDatesEntry> KRAppleDoubleBuilder::getFileDatesEntry(const CatalogRecord& record)
{
    // The values are positional and must follow the field order of CompleteFileDates: creation,
    // modification, backup, access. An invalid date becomes kUnknownDate.
    const CompleteFileDates dates {
        KRAppleDoubleConversions::appleDoubleDateFromDate(record.info.creationDate.toDateTime()),
        KRAppleDoubleConversions::appleDoubleDateFromDate(record.info.modificationDate.toDateTime()),
        KRAppleDoubleConversions::kUnknownDate,
        KRAppleDoubleConversions::appleDoubleDateFromDate(record.info.accessDate.toDateTime()),
    };
    auto entry = KRCompleteFileDatesEntry::completeFileDatesEntry();
    entry->setCompleteFileDates(&dates);
    entry->setLength(kCompleteFileDatesSize);
    return entry;
}
