/*
 * Checks conversions between Qt dates and catalogue times, which count seconds from the start of
 * 1904. The time appears either as one 64-bit number, with whole seconds in the upper 48 bits and
 * 1/65536 fractions below, or as a record of three parts. The tests tie both forms to the same
 * moments.
 */
#include <gtest/gtest.h>

#include "core/util/NSCatCalendarDate.h"
#include "core/util/NSCatDate.h"

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(DateHelpersTest, ConvertsCatalogueNumbers)
{
    EXPECT_EQ(NSCatDate::dateForJan1904(), utc(1904, 1, 1));
    // Zero does not give the 1904 epoch but the start of 1970.
    EXPECT_EQ(NSCatDate::convertUTCtoNSDate(0), utc(1970, 1, 1));
    EXPECT_EQ(NSCatDate::convertUTCtoNSDate(65536), utc(1904, 1, 1, 0, 0, 1));
    EXPECT_EQ(NSCatDate::convertUTCtoNSDate(65536 + 65535), utc(1904, 1, 1, 0, 0, 1)); // fraction dropped
    // Writing keeps the fraction that reading drops: 1.5 * 65536 = 98304.
    EXPECT_EQ(NSCatDate::convertNSDatetoUTC(utc(1904, 1, 1, 0, 0, 1, 500)), 98304u);
    // Invalid dates and dates before the epoch both become 0.
    EXPECT_EQ(NSCatDate::convertNSDatetoUTC(QDateTime()), 0u);
    EXPECT_EQ(NSCatDate::convertNSDatetoUTC(utc(1903, 12, 31)), 0u);

    // A real date goes there and back to the second.
    const QDateTime date = utc(2008, 3, 10, 9, 5, 7);
    const quint64 number = NSCatDate::convertNSDatetoUTC(date);
    EXPECT_EQ(number & 0xFFFF, 0u);
    EXPECT_EQ(NSCatDate::convertUTCtoNSDate(number), date);

    // Values of 2^63 and more.
    const quint64 large = (quint64(1) << 63) + (quint64(5) << 16);
    EXPECT_EQ(NSCatDate::convertNSDatetoUTC(NSCatDate::convertUTCtoNSDate(large)), large);
}

TEST(DateHelpersTest, ReadsCatalogueRecords)
{
    EXPECT_EQ(NSCatCalendarDate::epoch(), utc(1904, 1, 1));
    // 32768 / 65536 is half a second, and records do keep it.
    EXPECT_EQ(NSCatCalendarDate::dateFromUTCDateTime(UTCDateTime{0, 1, 32768}), utc(1904, 1, 1, 0, 0, 1, 500));

    // The record and the 64-bit number name the same moment.
    const QDateTime date = utc(2040, 6, 1, 12);
    const quint64 number = NSCatDate::convertNSDatetoUTC(date);
    // By this date more than 2^32 seconds have passed since 1904, so the high part of the record
    // is not zero and is really tested.
    const UTCDateTime record{quint16(number >> 48), quint32(number >> 16), quint16(number)};
    EXPECT_EQ(NSCatCalendarDate::dateFromUTCDateTime(record), date);
    EXPECT_EQ(NSCatCalendarDate::dateFromUTCDateTime(UTCDateTime{1, 0, 0}),
              utc(1904, 1, 1).addSecs(qint64(1) << 32));
}

} // namespace
