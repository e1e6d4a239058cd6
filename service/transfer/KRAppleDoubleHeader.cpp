/*
 * Builds, reads and checks the front part of an AppleDouble stream, and passes data work on to the
 * entries. Reading goes in stream order: the header gives the descriptor count, the descriptors
 * create the entries, and checkEntriesFit belongs before their data is touched. For writing, the
 * lengths must be set before computeOffsets, and the offsets before the descriptors go out. The
 * count in the file header and the number of entries held are separate values and may differ.
 */
#include "service/transfer/KRAppleDoubleHeader.h"

#include "core/util/KRLog.h"
#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"
#include "service/transfer/KRCompleteFileDatesEntry.h"
#include "service/transfer/KRCompleteFinderInfoEntry.h"
#include "service/transfer/KRFileCommentEntry.h"
#include "service/transfer/KRMacintoshFileInfoEntry.h"
#include "service/transfer/KRResourceForkEntry.h"

#include <QIODevice>

#include <algorithm>
#include <cstdio>

KR_DEFINE_LOGGER("KRAppleDoubleHeader")

namespace {

// Maps a descriptor's id to the subclass that understands its data. Null means the id is not
// handled, which readEntriesFromStream takes as a reason to skip the descriptor, not as an error.
std::unique_ptr<KRAppleDoubleEntry> entryForID(quint32 entryID)
{
    switch (entryID) {
    case kADResourceForkEntryID:
        return KRResourceForkEntry::resourceForkEntry();
    case kADFileCommentEntryID:
        return KRFileCommentEntry::fileCommentEntry();
    case kADFileDatesEntryID:
        return KRCompleteFileDatesEntry::completeFileDatesEntry();
    case kADFinderInfoEntryID:
        return KRCompleteFinderInfoEntry::completeFinderInfoEntry();
    case kADMacFileInfoEntryID:
        return KRMacintoshFileInfoEntry::macintoshFileInfoEntry();
    default:
        return nullptr;
    }
}

}

std::unique_ptr<KRAppleDoubleHeader> KRAppleDoubleHeader::appleDoubleHeader()
{
    return std::make_unique<KRAppleDoubleHeader>();
}

void KRAppleDoubleHeader::setFileHeader(const ADFileHeader* header)
{
    if (header)
        m_fileHeader = *header;
}

// Does not touch numberOfEntries in the file header; whoever builds a stream sets that through
// setNoEntries.
void KRAppleDoubleHeader::addEntry(std::unique_ptr<KRAppleDoubleEntry> entry)
{
    if (entry)
        m_entries.push_back(std::move(entry));
}

KRAppleDoubleEntry* KRAppleDoubleHeader::entryAtIndex(qsizetype index) const
{
    return index >= 0 && index < entriesCount() ? m_entries[size_t(index)].get() : nullptr;
}

bool KRAppleDoubleHeader::isValid() const
{
    return m_fileHeader.magicNumber == kAppleDoubleMagicNumber && m_fileHeader.versionNumber == kAppleDoubleVersionNumber;
}

// Counts the entries held, not numberOfEntries, so the two must agree before writing. With two
// entries of 32 and 100 bytes the table ends at 26 + 2 * 12 = 50, which gives offsets 50 and 82.
void KRAppleDoubleHeader::computeOffsets()
{
    quint32 offset = quint32(adfhsize + adedsize * entriesCount());
    for (const auto& entry : m_entries) {
        entry->setOffset(offset);
        offset += entry->getLength();
    }
}

// Uses the count from the header because skipped descriptors take up room in the stream too: with
// 3 descriptors, one of them skipped, the table still ends at 26 + 36 = 62.
qint64 KRAppleDoubleHeader::descriptorTableEnd() const
{
    return adfhsize + qint64(adedsize) * m_fileHeader.numberOfEntries;
}

void KRAppleDoubleHeader::writeHeaderToStream(QIODevice* stream) const
{
    KRAppleDoubleStreamIO::writeData(
        stream, KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapADFileHeaderFromHostToBig(m_fileHeader)));
}

void KRAppleDoubleHeader::writeEntriesToStream(QIODevice* stream) const
{
    for (const auto& entry : m_entries)
        entry->writeHeaderToStream(stream);
}

// Writes the data back to back in list order without seeking or padding, which is the layout
// computeOffsets assumes.
void KRAppleDoubleHeader::writeEntriesDataToStream(QIODevice* stream) const
{
    for (const auto& entry : m_entries)
        entry->writeDataToStream(stream);
}

void KRAppleDoubleHeader::readHeaderFromStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::checkReadable(stream);
    const QByteArray bytes = KRAppleDoubleStreamIO::readUpTo(stream, adfhsize);
    if (bytes.size() < adfhsize)
        KRAppleDoubleStreamIO::raise(QStringLiteral("Failed to read Apple Double Header"));
    m_fileHeader = KRAppleDoubleConversions::swapADFileHeaderFromBigToHost(KRAppleDoubleRecords::rawFileHeader(bytes.constData()));
    // The check needs the swapped fields, so the header is already stored when it raises. Only
    // magic number and version are compared; the filler and the entry count are not.
    if (!isValid())
        KRAppleDoubleStreamIO::raise(QStringLiteral("Invalid Apple Double Header"));
}

// Expects the stream to stand right behind the file header. Each descriptor is consumed even when
// its id is not handled, so that the next read starts at the next one. Two descriptors with the
// same id both become entries.
void KRAppleDoubleHeader::readEntriesFromStream(QIODevice* stream)
{
    for (int i = 0; i < m_fileHeader.numberOfEntries; ++i) {
        const QByteArray bytes = KRAppleDoubleStreamIO::readUpTo(stream, adedsize);
        if (bytes.size() < adedsize)
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble Entry"));
        const ADEntryDescriptor descriptor = KRAppleDoubleConversions::swapADEntryDescriptorFromBigToHost(
            KRAppleDoubleRecords::rawEntryDescriptor(bytes.constData()));
        if (auto entry = entryForID(descriptor.entryID)) {
            entry->setEntryDescriptor(&descriptor);
            addEntry(std::move(entry));
        }
    }
}

// Each entry seeks to its own offset, so the order of the data in the stream does not matter, but
// the stream must be seekable.
void KRAppleDoubleHeader::readEntriesDataFromStream(QIODevice* stream) const
{
    for (const auto& entry : m_entries)
        entry->readDataFromStream(stream);
}

void KRAppleDoubleHeader::checkEntriesFit(qint64 streamSize) const
{
    const qint64 dataStart = descriptorTableEnd();
    std::vector<std::pair<qint64, qint64>> ranges;
    for (const auto& entry : m_entries) {
        const qint64 offset = entry->getOffset();
        // Added in 64 bits so that the sum cannot wrap: offset 4294967280 with length 32 ends at
        // 4294967312, where 32 bits would give 16 and pass the check against the stream size.
        const qint64 end = offset + qint64(entry->getLength());
        const char* problem = nullptr;
        if (entry->getLength() < entry->requiredLength())
            problem = "is shorter than its data";
        else if (offset < dataStart || end > streamSize)
            problem = "lies outside the entry data";
        if (problem) {
            KR_LOG_WARN(QStringLiteral("AppleDouble entry %1 at offset %2 with length %3 %4 (entry data from %5 to %6)")
                            .arg(entry->getEntryID())
                            .arg(offset)
                            .arg(entry->getLength())
                            .arg(QLatin1String(problem))
                            .arg(dataStart)
                            .arg(streamSize));
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble Entry"));
        }
        // An empty entry covers no bytes and cannot overlap anything, though its offset had to
        // pass the bounds check above.
        if (end > offset)
            ranges.emplace_back(offset, end);
    }
    // Once sorted by start, comparing neighbours is enough: if two ranges overlap at all, some
    // adjacent pair does. Touching is allowed, so 50 to 82 followed by 82 to 182 passes, while a
    // second start of 81 raises.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            KR_LOG_WARN(QStringLiteral("AppleDouble entries overlap at offset %1").arg(ranges[i].first));
            KRAppleDoubleStreamIO::raise(QStringLiteral("Unable to read AppleDouble Entry"));
        }
    }
}

QString KRAppleDoubleHeader::description() const
{
    const auto hex8 = [](quint32 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); };
    return QStringLiteral("magicNumber = 0x%1\nversionNumber = 0x%2\nnumberOfEntries = %3\n")
        .arg(hex8(m_fileHeader.magicNumber), hex8(m_fileHeader.versionNumber))
        .arg(m_fileHeader.numberOfEntries);
}

void KRAppleDoubleHeader::log() const
{
    std::fputs(description().toUtf8().constData(), stdout);
    for (const auto& entry : m_entries)
        entry->log();
}
