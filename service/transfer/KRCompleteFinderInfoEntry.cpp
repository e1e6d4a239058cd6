/*
 * Keeps one Finder information record in host byte order and converts it to or from big-endian
 * bytes when it crosses a stream or a buffer. Both readers meet in setFromBigEndianBytes, while
 * setData and setDataNoCopy expect a record already in host order. The text form adds the record's
 * fields to the base entry's description.
 */
#include "service/transfer/KRCompleteFinderInfoEntry.h"

#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleStreamIO.h"

KRCompleteFinderInfoEntry::KRCompleteFinderInfoEntry() : KRAppleDoubleEntry(kADFinderInfoEntryID) {}

std::unique_ptr<KRCompleteFinderInfoEntry> KRCompleteFinderInfoEntry::completeFinderInfoEntry()
{
    return std::make_unique<KRCompleteFinderInfoEntry>();
}

void KRCompleteFinderInfoEntry::setCompleteFinderInfo(const CompleteFinderInfo* record)
{
    if (!record)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL param"));
    m_cfi = *record;
}

void KRCompleteFinderInfoEntry::setData(const void* data)
{
    setCompleteFinderInfo(static_cast<const CompleteFinderInfo*>(data));
}

// Copies just as setData does, so the caller's record need not outlive the call.
void KRCompleteFinderInfoEntry::setDataNoCopy(const void* data)
{
    setCompleteFinderInfo(static_cast<const CompleteFinderInfo*>(data));
}

void KRCompleteFinderInfoEntry::writeDataToStream(QIODevice* stream)
{
    KRAppleDoubleStreamIO::writeData(
        stream, KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapCompleteFinderInfoFromHostToBig(m_cfi)));
}

void KRCompleteFinderInfoEntry::readDataFromStream(QIODevice* stream)
{
    setFromBigEndianBytes(readFixedData(stream, kCompleteFinderInfoSize).constData());
}

void KRCompleteFinderInfoEntry::readDataFromStreamBuffer(const char* buffer)
{
    if (!buffer)
        KRAppleDoubleStreamIO::raise(QStringLiteral("NULL buffer"));
    setFromBigEndianBytes(buffer);
}

// Takes no length: the caller must supply at least kCompleteFinderInfoSize readable bytes.
void KRCompleteFinderInfoEntry::setFromBigEndianBytes(const char* bytes)
{
    m_cfi = KRAppleDoubleConversions::swapCompleteFinderInfoFromBigToHost(KRAppleDoubleRecords::rawCompleteFinderInfo(bytes));
}

namespace {

// Shifts the highest byte out first, so the text is the same on any host: 0x54455854 gives "TEXT".
QString fourCharCode(quint32 code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    // The length is passed because the array has no terminator; a zero byte stays in the string as
    // a character.
    return QString::fromLatin1(text, 4);
}

}

QString KRCompleteFinderInfoEntry::description() const
{
    const FInfo& f = m_cfi.finfo;
    const FXInfo& x = m_cfi.fxinfo;
    // The int casts make arg() format fdScript and fdXFlags as numbers whatever their own type.
    return KRAppleDoubleEntry::description() + QStringLiteral("\tFInfo.fdType = %1\n").arg(fourCharCode(f.fdType)) +
           QStringLiteral("\tFInfo.fdCreator = %1\n").arg(fourCharCode(f.fdCreator)) +
           QStringLiteral("\tFInfo.fdFlags = %1\n").arg(f.fdFlags) +
           QStringLiteral("\tFInfo.fdLocation.v = %1\n").arg(f.fdLocation.v) +
           QStringLiteral("\tFInfo.fdLocation.h = %1\n").arg(f.fdLocation.h) +
           QStringLiteral("\tFInfo.fdFldr = %1\n").arg(f.fdFldr) +
           QStringLiteral("\tFXInfo.fdIconID = %1\n").arg(x.fdIconID) +
           QStringLiteral("\tFXInfo.fdScript = %1\n").arg(int(x.fdScript)) +
           QStringLiteral("\tFXInfo.fdXFlags = %1\n").arg(int(x.fdXFlags)) +
           QStringLiteral("\tFXInfo.fdComment = %1\n").arg(x.fdComment) +
           QStringLiteral("\tFXInfo.fdPutAway = %1\n").arg(x.fdPutAway);
}
