/*
 * Checks that the converter shifts UTC stamps to local ones and back by the offset in force at the
 * stamp, and that it holds its zone until told to initialise. Both tests drive the one shared
 * instance through the process's TZ variable, so each sets its own zone before converting.
 */
#include <gtest/gtest.h>

#include "core/util/KRTimeZoneConverter.h"

#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace {

qint64 stamp(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
}

// The order matters: tzset() makes the C library take up the new TZ value, and only then does the
// converter initialise from it.
void useZone(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
    KRTimeZoneConverter::getInstance()->initialize();
}

// Whatever the season now, the current offset and the daylight correction together
// give the zone's offset at the stamp.
TEST(TimeZoneConverterTest, ShiftsByTheOffsetAtTheStamp)
{
    KRTimeZoneConverter* converter = KRTimeZoneConverter::getInstance();
    const struct {
        const char* zone;
        qint64 stamp;
        // Seconds to add to UTC, negative west of it: New York in July is -4 * 3600 = -14400.
        qint64 shift;
    } cases[] = {
        {"Europe/Paris", stamp(2008, 7, 1), 7200},
        {"Europe/Paris", stamp(2008, 1, 15), 3600},
        {"America/New_York", stamp(2008, 7, 1), -4 * 3600},
        {"America/New_York", stamp(2008, 1, 15), -5 * 3600},
        {"Australia/Sydney", stamp(2008, 1, 15), 11 * 3600},
        {"Asia/Tokyo", stamp(2008, 7, 1), 9 * 3600},
        {"UTC", stamp(2008, 7, 1), 0},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(converter->currentTimeZone().id(), QByteArray(c.zone));
        EXPECT_EQ(converter->UTCTimeStampToUTCLocalTimestamp(c.stamp), c.stamp + c.shift) << c.zone;
        EXPECT_EQ(converter->UTCLocalTimestampToUTCTimeStamp(c.stamp + c.shift), c.stamp) << c.zone;
    }
}

// The held zone changes only when the converter is initialised again.
TEST(TimeZoneConverterTest, KeepsItsZoneUntilInitialised)
{
    useZone("Asia/Tokyo");
    setenv("TZ", "UTC", 1);
    tzset();
    KRTimeZoneConverter* converter = KRTimeZoneConverter::getInstance();
    // TZ already says UTC here, yet Tokyo's nine hours still apply: 1000000 becomes 1032400.
    EXPECT_EQ(converter->UTCTimeStampToUTCLocalTimestamp(1000000), 1000000 + 9 * 3600);
    converter->initialize();
    EXPECT_EQ(converter->UTCTimeStampToUTCLocalTimestamp(1000000), 1000000);
}

} // namespace
