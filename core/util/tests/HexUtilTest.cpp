/*
 * Checks hex conversion in both directions, including the difference between null and empty: null
 * input or unreadable text gives null, while empty input gives an empty result that is not null.
 */
#include "core/util/HexUtil.h"

#include <gtest/gtest.h>

TEST(HexUtilTest, WritesUpperCaseDigitsHighFirst)
{
    // The length is given because the first byte is zero and would otherwise end the string.
    EXPECT_EQ(HexUtil::dataToHex(QByteArray("\x00\xAB\x1F", 3)), QStringLiteral("00AB1F"));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(HexUtil::dataToHex(all), QString::fromLatin1(all.toHex().toUpper()));

    const QString empty = HexUtil::dataToHex(QByteArray(""));
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(HexUtil::dataToHex(QByteArray()).isNull());
}

TEST(HexUtilTest, WritesARangeAndSinglePairs)
{
    const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    // The arguments are start and byte count: three bytes from index 2.
    EXPECT_EQ(HexUtil::dataToHex(bytes, 2, 3), QStringLiteral("456789"));
    EXPECT_EQ(HexUtil::dataToHex(bytes, 0, 0), QString());

    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // The position counts characters in the buffer. Exactly two are written, with no terminator,
    // so the neighbours stay as they were.
    HexUtil::appendHexPair(0xC5, 2, buffer);
    EXPECT_EQ(QByteArray(buffer, 6), QByteArray("xxC5xx"));
}

TEST(HexUtilTest, ReadsEitherCaseAndRefusesAnythingElse)
{
    EXPECT_EQ(HexUtil::hexToData(QStringLiteral("00ab1F")), QByteArray("\x00\xAB\x1F", 3));
    EXPECT_EQ(HexUtil::hexToData(QStringLiteral("0123456789abcdefABCDEF")),
              QByteArray::fromHex("0123456789abcdefABCDEF"));
    const QByteArray empty = HexUtil::hexToData(QStringLiteral(""));
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    // Covers wrong characters in either place, a sign, a prefix and odd lengths.
    for (const char* bad : {"0G", "0 ", "-1", "0x12", "ABC", "0"})
        EXPECT_TRUE(HexUtil::hexToData(QString::fromLatin1(bad)).isNull()) << bad;
    EXPECT_TRUE(HexUtil::hexToData(QStringLiteral("\u0661\u0662")).isNull()); // non-ASCII digits
    EXPECT_TRUE(HexUtil::hexToData(QString()).isNull());
}
