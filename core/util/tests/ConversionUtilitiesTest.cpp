/*
 * Pins down the results of the size, date, time zone and octal mode conversions, and the packing
 * of a file mode into an attribute word, mostly by comparing against literal values. The fixture
 * sets the process time zone before each of its tests, because the expected date texts are local
 * times while the fixed inputs are in UTC. The attribute word tests need no zone and use no
 * fixture. Calls are static, so the zone environment is the state the tests share.
 */
#include <gtest/gtest.h>

#include "core/util/KRConversionUtilities.h"
#include "core/util/KRFileAttributesConversion.h"

#include <cstdlib>
#include <ctime>

namespace {

class ConversionUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overwrites an existing TZ value (last argument 1), and tzset makes the C library take it
        // up. Running before each test also undoes the switch to another zone made in
        // TimeZoneText.
        setenv("TZ", "Europe/Paris", 1);
        tzset();
    }
};

TEST_F(ConversionUtilitiesTest, SizesAsNumbers)
{
    // Units step by 1024, and the result keeps its fraction: 1536 / 1024 = 1.5.
    EXPECT_EQ(KRConversionUtilities::convertBytesToKilo(1536), QVariant(1.5));
    EXPECT_EQ(KRConversionUtilities::convertBytesToMega(3145728), QVariant(3.0));
    EXPECT_EQ(KRConversionUtilities::convertBytesToGiga(qint64(5368709120)), QVariant(5.0));
    EXPECT_EQ(KRConversionUtilities::convertKBytesToMega(512), QVariant(0.5));
    EXPECT_EQ(KRConversionUtilities::convertKBytesToGiga(2097152), QVariant(2.0));

    // The unit changes exactly at its own size. 1023 stays a whole number of bytes, 1024 becomes
    // 1.0, and 1048575 is still counted in kilobytes as 1023.999 rather than rounded up to a
    // megabyte.
    const struct {
        QVariant bytes;
        QVariant result;
    } bytes[] = {
        {1023, 1023},
        {1024, 1.0},
        {1048575, 1048575 / 1024.0},
        {1048576, 1.0},
        {1073741823, 1073741823 / 1048576.0},
        {qint64(1073741824), 1.0},
    };
    for (const auto& c : bytes)
        EXPECT_EQ(KRConversionUtilities::convertBytesToAproperly(c.bytes), c.result) << c.bytes.toLongLong();
    EXPECT_EQ(KRConversionUtilities::convertKBytesToAproperly(1023), QVariant(1023));
    EXPECT_EQ(KRConversionUtilities::convertKBytesToAproperly(1024), QVariant(1.0));
    EXPECT_EQ(KRConversionUtilities::convertKBytesToAproperly(2097152), QVariant(2.0));
    // An invalid input gives an invalid result, not zero.
    EXPECT_FALSE(KRConversionUtilities::convertBytesToAproperly(QVariant()).isValid());
}

TEST_F(ConversionUtilitiesTest, SizesAsTexts)
{
    // One number is fed to three functions, but only the first reads it as bytes; the other two
    // read it as kilobytes. So 1536 is 1.50 KB for the first and 1.50 MB for the second.
    const struct {
        qint64 value;
        const char* bytes;
        const char* kiloBytes;
        const char* truncated;
    } cases[] = {
        {0, "0 bytes", "0.00 KB", "0 KB"},
        {512, "512 bytes", "512.00 KB", "512 KB"},
        {1023, "1023 bytes", "1023.00 KB", "1023 KB"},
        {1024, "  1.00 KB", "1.00 MB", "1 MB"},
        {1536, "  1.50 KB", "1.50 MB", "2 MB"},
        {2048, "  2.00 KB", "2.00 MB", "2 MB"},
        {1048576, "  1.00 MB", "1.00 GB", "1 GB"},
        {5368709120, "  5.00 GB", "5120.00 GB", "5120 GB"},
    };
    // Three details matter in the texts: scaled byte sizes are padded to six characters before the
    // unit, the "truncated" form rounds (1.5 MB gives "2 MB"), and gigabytes are the largest unit
    // for kilobyte input, so 5368709120 KB reads 5120 GB.
    for (const auto& c : cases) {
        EXPECT_EQ(KRConversionUtilities::convertBytesToAproperlyWithMeasureUnit(c.value), QLatin1String(c.bytes));
        EXPECT_EQ(KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(c.value),
                  QLatin1String(c.kiloBytes));
        EXPECT_EQ(KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(c.value),
                  QLatin1String(c.truncated));
    }
    EXPECT_TRUE(KRConversionUtilities::convertBytesToAproperlyWithMeasureUnit(QVariant()).isNull());
}

TEST_F(ConversionUtilitiesTest, DatesWithTodayAndYesterday)
{
    // Fixed dates far from now, in the local zone (CET in winter, CEST in summer).
    const QDateTime march = QDateTime(QDate(2008, 3, 10), QTime(8, 5, 42), Qt::UTC); // 09:05 in Paris
    EXPECT_EQ(KRConversionUtilities::convertDateToString(march), QStringLiteral("March 10, 2008, 09:05 AM"));
    // The backup form has a short month name and ends in a blank, which is part of the expected
    // text.
    EXPECT_EQ(KRConversionUtilities::convertDateToBackupInProgressString(march),
              QStringLiteral("Mar 10, 2008, 09:05 AM "));
    EXPECT_EQ(KRConversionUtilities::convertDateToCompactedString(march),
              QStringLiteral("March 10, 2008, 09:05 AM"));
    const QDateTime july = QDateTime(QDate(2009, 7, 4), QTime(20, 30), Qt::UTC); // 22:30 in Paris
    // The date and time patterns are filled in separately and joined as they are, so the blank
    // between the two parts comes from the start of the time pattern.
    EXPECT_EQ(KRConversionUtilities::convertDateToCompactedString(july, QStringLiteral("%d/%m/%y"),
                                                                  QStringLiteral(" %H:%M %Z")),
              QStringLiteral("04/07/09 22:30 CEST"));

    // Today and yesterday, whatever the time the test runs at.
    const QDateTime startOfToday = QDateTime(QDate::currentDate(), QTime(0, 0));
    const QDateTime yesterdayNoon = startOfToday.addDays(-1).addSecs(12 * 3600);
    // Midnight is written as 12 AM on the twelve-hour clock, not as 00.
    EXPECT_EQ(KRConversionUtilities::convertDateToCompactedString(startOfToday), QStringLiteral("Today, 12:00 AM"));
    EXPECT_EQ(KRConversionUtilities::convertDateToCompactedString(yesterdayNoon),
              QStringLiteral("Yesterday, 12:00 PM"));
    EXPECT_EQ(KRConversionUtilities::convertDateToBackupInProgressString(startOfToday),
              QStringLiteral("today at 12:00 AM "));
    EXPECT_TRUE(KRConversionUtilities::convertDateToString(yesterdayNoon).endsWith(QLatin1String(" (yesterday)")));
    EXPECT_TRUE(KRConversionUtilities::convertDateToString(startOfToday).endsWith(QLatin1String(" (today)")));
    // Later today, and the same day a year back, are neither.
    const QDateTime tomorrow = startOfToday.addDays(1).addSecs(60);
    EXPECT_FALSE(KRConversionUtilities::convertDateToString(tomorrow).contains(QLatin1Char('(')));
    EXPECT_FALSE(KRConversionUtilities::convertDateToString(yesterdayNoon.addYears(-1)).contains(QLatin1Char('(')));

    EXPECT_TRUE(KRConversionUtilities::convertDateToString(QDateTime()).isNull());
    EXPECT_TRUE(KRConversionUtilities::convertDateToBackupInProgressString(QDateTime()).isNull());
}

TEST_F(ConversionUtilitiesTest, TimeZoneText)
{
    const QString text = KRConversionUtilities::abbreviatedTimezone();
    // The expected offset depends on the season in which the test runs, so it is chosen at run
    // time.
    const bool summer = QDateTime::currentDateTime().isDaylightTime();
    EXPECT_EQ(text, summer ? QStringLiteral("GMT+0200") : QStringLiteral("GMT+0100"));
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    // Either offset is accepted, for winter and summer. The text must follow the new zone at once,
    // so a value kept from the first call would fail here.
    EXPECT_TRUE(KRConversionUtilities::abbreviatedTimezone() == QLatin1String("GMT-0800")
                || KRConversionUtilities::abbreviatedTimezone() == QLatin1String("GMT-0700"));
}

TEST_F(ConversionUtilitiesTest, OctalModes)
{
    // 493 is 7*64 + 5*8 + 5, hence 755. 4095 is octal 7777, of which the lowest nine bits are
    // kept.
    EXPECT_EQ(KRConversionUtilities::makeOctalRepresentationFromDecimal(493), QStringLiteral("755"));
    EXPECT_EQ(KRConversionUtilities::makeOctalRepresentationFromDecimal(4095), QStringLiteral("777"));
    EXPECT_EQ(KRConversionUtilities::makeOctalRepresentationFromDecimal(0644), QStringLiteral("644"));
    // Here the decimal digits themselves are read as octal: 700 means 0700. Adding 0555 gives 755;
    // 1600 gives 1755, and the leading digit is dropped.
    EXPECT_EQ(KRConversionUtilities::setReadExecuteAttributesForAll(700), QStringLiteral("755"));
    EXPECT_EQ(KRConversionUtilities::setReadExecuteAttributesForAll(1600), QStringLiteral("755"));
    // The two modes are combined bit by bit, not added: 644 with 22 gives 666.
    EXPECT_EQ(KRConversionUtilities::setFlags(5, 770), QStringLiteral("775"));
    EXPECT_EQ(KRConversionUtilities::setFlags(644, 22), QStringLiteral("666"));
    // A digit that is not octal is no mode.
    EXPECT_TRUE(KRConversionUtilities::setFlags(5, 790).isNull());
    EXPECT_TRUE(KRConversionUtilities::setReadExecuteAttributesForAll(QVariant()).isNull());
}

TEST(KRFileAttributesConversionTest, ModeAndAttributeWord)
{
    // 288 is octal 0440 and 432 is 0660, so the lowest bit of the word takes away the write
    // permissions.
    EXPECT_EQ(KRFileAttributesConversion::winToMac(1), 288u);
    EXPECT_EQ(KRFileAttributesConversion::winToMac(0), 432u);

    const quint32 writable = KRFileAttributesConversion::macToWin(0644);
    // The mode sits in the upper 16 bits, and bit 31 marks the word as carrying one.
    EXPECT_EQ(writable, (0644u << 16) | 0x80000000u | 0x80u);
    EXPECT_TRUE(KRFileAttributesConversion::isMac(writable));
    // Shifting the word back down leaves the marker as 0x8000 beside the mode, so the round trip
    // does not return plain 0644.
    EXPECT_EQ(KRFileAttributesConversion::winToMac(writable), 0644u | 0x8000u);

    const quint32 readOnly = KRFileAttributesConversion::macToWin(0444);
    // 0444 grants no write permission, which sets the lowest bit as well.
    EXPECT_EQ(readOnly, (0444u << 16) | 0x80000000u | 0x80u | 1u);
    // All bits but the marker are set, and that is not enough.
    EXPECT_FALSE(KRFileAttributesConversion::isMac(0x7FFFFFFFu));
}

} // namespace
