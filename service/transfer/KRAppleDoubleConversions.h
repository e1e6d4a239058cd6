#pragma once

#include "service/transfer/KRAppleDoubleTypes.h"

#include <QDateTime>

// Byte-order conversions of the stream's records. Both directions of a pair perform the
// same swap; the filler and the Finder info's reserved words come back as zero, and the
// two single-byte Finder fields are copied as they are.
class KRAppleDoubleConversions {
public:
    KRAppleDoubleConversions() = delete;

    static ADFileHeader swapADFileHeaderFromBigToHost(const ADFileHeader& record);
    static ADFileHeader swapADFileHeaderFromHostToBig(const ADFileHeader& record);
    static ADEntryDescriptor swapADEntryDescriptorFromBigToHost(const ADEntryDescriptor& record);
    static ADEntryDescriptor swapADEntryDescriptorFromHostToBig(const ADEntryDescriptor& record);
    static CompleteFinderInfo swapCompleteFinderInfoFromBigToHost(const CompleteFinderInfo& record);
    static CompleteFinderInfo swapCompleteFinderInfoFromHostToBig(const CompleteFinderInfo& record);
    static CompleteFileDates swapCompleteFileDatesFromBigToHost(const CompleteFileDates& record);
    static CompleteFileDates swapCompleteFileDatesFromHostToBig(const CompleteFileDates& record);
    static quint32 swapMacintoshFileInfoFromBigToHost(quint32 word);
    static quint32 swapMacintoshFileInfoFromHostToBig(quint32 word);

    // Dates of the file-dates entry: whole seconds since 2001-01-01 00:00:00 GMT, the
    // fraction cut off towards zero. A null date is the unknown value 0x80000000; dates
    // beyond the 32-bit range are held at its ends.
    static constexpr qint32 kUnknownDate = qint32(0x80000000);
    static qint32 appleDoubleDateFromDate(const QDateTime& date);
    static QDateTime dateFromAppleDoubleDate(qint32 seconds); // null for the unknown value
};
