/*
 * Converts the records of an AppleDouble stream between big-endian and host byte order, and dates
 * between QDateTime and 32-bit second counts. The public swap functions come in pairs that share
 * one helper per record type, each built on a single per-field swap. The date functions work in
 * host order, so a date entry needs both steps: the conversion to seconds and the swap of the
 * record.
 */
#include "service/transfer/KRAppleDoubleConversions.h"

#include <QtEndian>

#include <limits>

namespace {

template <class T>
T swapped(T value)
{
    // On a little-endian host this reverses the bytes, so 0x12345678 becomes 0x78563412, and a
    // second call restores it; on a big-endian host it changes nothing. That is why one helper
    // serves both directions.
    return qToBigEndian(value);
}

ADFileHeader swapHeader(const ADFileHeader& in)
{
    ADFileHeader out;
    out.magicNumber = swapped(in.magicNumber);
    out.versionNumber = swapped(in.versionNumber);
    out.numberOfEntries = swapped(in.numberOfEntries);
    return out;
}

ADEntryDescriptor swapDescriptor(const ADEntryDescriptor& in)
{
    return ADEntryDescriptor {swapped(in.entryID), swapped(in.offset), swapped(in.length)};
}

CompleteFinderInfo swapFinderInfo(const CompleteFinderInfo& in)
{
    // Fields are copied one by one, so a field added to the record is lost in both directions
    // until it gets a line here.
    CompleteFinderInfo out;
    out.finfo.fdType = swapped(in.finfo.fdType);
    out.finfo.fdCreator = swapped(in.finfo.fdCreator);
    out.finfo.fdFlags = swapped(in.finfo.fdFlags);
    out.finfo.fdLocation.v = swapped(in.finfo.fdLocation.v);
    out.finfo.fdLocation.h = swapped(in.finfo.fdLocation.h);
    out.finfo.fdFldr = swapped(in.finfo.fdFldr);
    out.fxinfo.fdIconID = swapped(in.fxinfo.fdIconID);
    out.fxinfo.fdScript = in.fxinfo.fdScript;
    out.fxinfo.fdXFlags = in.fxinfo.fdXFlags;
    out.fxinfo.fdComment = swapped(in.fxinfo.fdComment);
    out.fxinfo.fdPutAway = swapped(in.fxinfo.fdPutAway);
    return out;
}

CompleteFileDates swapDates(const CompleteFileDates& in)
{
    return CompleteFileDates {swapped(in.creationDate), swapped(in.modificationDate), swapped(in.backupDate),
                              swapped(in.accessDate)};
}

// The local static is built on first use and then shared by both date functions, which must count
// from the same moment to undo each other.
const QDateTime& epoch2001()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

}

ADFileHeader KRAppleDoubleConversions::swapADFileHeaderFromBigToHost(const ADFileHeader& record)
{
    return swapHeader(record);
}

ADFileHeader KRAppleDoubleConversions::swapADFileHeaderFromHostToBig(const ADFileHeader& record)
{
    return swapHeader(record);
}

ADEntryDescriptor KRAppleDoubleConversions::swapADEntryDescriptorFromBigToHost(const ADEntryDescriptor& record)
{
    return swapDescriptor(record);
}

ADEntryDescriptor KRAppleDoubleConversions::swapADEntryDescriptorFromHostToBig(const ADEntryDescriptor& record)
{
    return swapDescriptor(record);
}

CompleteFinderInfo KRAppleDoubleConversions::swapCompleteFinderInfoFromBigToHost(const CompleteFinderInfo& record)
{
    return swapFinderInfo(record);
}

CompleteFinderInfo KRAppleDoubleConversions::swapCompleteFinderInfoFromHostToBig(const CompleteFinderInfo& record)
{
    return swapFinderInfo(record);
}

CompleteFileDates KRAppleDoubleConversions::swapCompleteFileDatesFromBigToHost(const CompleteFileDates& record)
{
    return swapDates(record);
}

CompleteFileDates KRAppleDoubleConversions::swapCompleteFileDatesFromHostToBig(const CompleteFileDates& record)
{
    return swapDates(record);
}

quint32 KRAppleDoubleConversions::swapMacintoshFileInfoFromBigToHost(quint32 word)
{
    return swapped(word);
}

quint32 KRAppleDoubleConversions::swapMacintoshFileInfoFromHostToBig(quint32 word)
{
    return swapped(word);
}

// msecsTo compares moments in UTC, so the time zone of the given date does not matter. A date 1500
// ms before the epoch gives -1500 / 1000 = -1, not -2.
qint32 KRAppleDoubleConversions::appleDoubleDateFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return kUnknownDate;
    // Milliseconds divided with truncation: the fraction is cut off towards zero.
    const qint64 seconds = epoch2001().msecsTo(date) / 1000;
    // Starting one above the minimum keeps a very early but valid date from being read back as
    // unknown: it is held at -2147483647.
    constexpr qint64 lowest = qint64(std::numeric_limits<qint32>::min()) + 1; // the minimum means "unknown"
    constexpr qint64 highest = std::numeric_limits<qint32>::max();
    return qint32(std::clamp(seconds, lowest, highest));
}

QDateTime KRAppleDoubleConversions::dateFromAppleDoubleDate(qint32 seconds)
{
    // Tested before the addition, as the marker would otherwise turn into a real date far before
    // 2001. A count of 86400 gives 2001-01-02 00:00:00 UTC.
    if (seconds == kUnknownDate)
        return QDateTime();
    return epoch2001().addSecs(seconds);
}
