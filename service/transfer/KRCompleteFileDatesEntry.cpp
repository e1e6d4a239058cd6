/*
 * Keeps one dates record in host byte order and converts it at each boundary: both readers pass
 * big-endian bytes through setFromBigEndianBytes, and writing swaps a copy back to big-endian.
 * setData and setDataNoCopy take a host-order record instead, so bytes read from a file must not
 * be handed to them.
 */
#include "service/transfer/KRCompleteFileDatesEntry.h"

#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"

KRCompleteFileDatesEntry::KRCompleteFileDatesEntry() : KRAppleDoubleEntry(kADFileDatesEntryID) {}

std::unique_ptr<KRCompleteFileDatesEntry> KRCompleteFileDatesEntry::completeFileDatesEntry()
{
    return std::make_unique<KRCompleteFileDatesEntry>();
}

void KRCompleteFileDatesEntry::setCompleteFileDates(const CompleteFileDates* record)
{
    if (!record)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    m_cfd = *record;
}

void KRCompleteFileDatesEntry::setData(const void* data)
{
    setCompleteFileDates(static_cast<const CompleteFileDates*>(data));
}

// Copies just as setData does, so the caller's record need not outlive the call.
void KRCompleteFileDatesEntry::setDataNoCopy(const void* data)
{
    setCompleteFileDates(static_cast<const CompleteFileDates*>(data));
}

void KRCompleteFileDatesEntry::writeDataToStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::writeData(
        stream, KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapCompleteFileDatesFromHostToBig(m_cfd)));
}

void KRCompleteFileDatesEntry::readDataFromStream(QIODevice* stream)
{
    setFromBigEndianBytes(readFixedData(stream, kCompleteFileDatesSize).constData());
}

void KRCompleteFileDatesEntry::readDataFromStreamBuffer(const char* buffer)
{
    if (!buffer)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL buffer"));
    setFromBigEndianBytes(buffer);
}

// Takes no length: the caller must supply at least kCompleteFileDatesSize readable bytes.
void KRCompleteFileDatesEntry::setFromBigEndianBytes(const char* bytes)
{
    m_cfd = KRAppleDoubleConversions::swapCompleteFileDatesFromBigToHost(KRAppleDoubleRecords::rawCompleteFileDates(bytes));
}
