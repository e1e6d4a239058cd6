/*
 * Keeps one 32-bit word in host byte order and converts it at the edges. Reads from a stream or a
 * buffer both end in setFromBigEndianBytes, which swaps from big-endian, and writeDataToStream
 * swaps back. A word set from memory is taken as host order already and is not swapped.
 */
#include "service/transfer/KRMacintoshFileInfoEntry.h"

#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"

KRMacintoshFileInfoEntry::KRMacintoshFileInfoEntry() : KRAppleDoubleEntry(kADMacFileInfoEntryID) {}

std::unique_ptr<KRMacintoshFileInfoEntry> KRMacintoshFileInfoEntry::macintoshFileInfoEntry()
{
    return std::make_unique<KRMacintoshFileInfoEntry>();
}

void KRMacintoshFileInfoEntry::setMacintoshFileInfo(const quint32* record)
{
    if (!record)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    m_mfi = *record;
}

void KRMacintoshFileInfoEntry::setData(const void* data)
{
    setMacintoshFileInfo(static_cast<const quint32*>(data));
}

void KRMacintoshFileInfoEntry::setDataNoCopy(const void* data)
{
    // The word is copied here as well, so the caller's memory need not outlive the call.
    setMacintoshFileInfo(static_cast<const quint32*>(data));
}

void KRMacintoshFileInfoEntry::writeDataToStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::writeData(
        stream, KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapMacintoshFileInfoFromHostToBig(m_mfi)));
}

void KRMacintoshFileInfoEntry::readDataFromStream(QIODevice* stream)
{
    setFromBigEndianBytes(readFixedData(stream, kMacintoshFileInfoSize).constData());
}

void KRMacintoshFileInfoEntry::readDataFromStreamBuffer(const char* buffer)
{
    if (!buffer)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL buffer"));
    // No length comes with the buffer; the caller must make sure a whole word can be read from it.
    setFromBigEndianBytes(buffer);
}

void KRMacintoshFileInfoEntry::setFromBigEndianBytes(const char* bytes)
{
    m_mfi = KRAppleDoubleConversions::swapMacintoshFileInfoFromBigToHost(KRAppleDoubleRecords::rawWord(bytes));
}
