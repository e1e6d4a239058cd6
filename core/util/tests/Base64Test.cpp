/*
 * Pins down the Base64 helper in both directions: known vectors and Qt's own encoder fix the
 * output, and decoding must give the input back. Further cases hold the difference between null
 * and empty, the refusal of text that is not plain Base64, and the alphabet lookup that answers 65
 * for characters outside the alphabet. The tests share no state.
 */
#include "core/util/Base64.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

TEST(Base64Test, EncodesAndDecodesStandardVectors)
{
    // RFC 4648 section 10, plus one- to three-byte groups.
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"A", "QQ=="},
        {"AB", "QUI="},   {"ABC", "QUJD"},
    };
    for (const auto& c : cases) {
        const QByteArray plain(c.plain);
        EXPECT_EQ(Base64::encode(plain), QString::fromLatin1(c.encoded)) << c.plain;
        EXPECT_EQ(Base64::decode(QString::fromLatin1(c.encoded)), plain) << c.encoded;
    }
}

TEST(Base64Test, MatchesQtForEveryByteAndLengthWithoutLineBreaks)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(Base64::encode(all), QString::fromLatin1(all.toBase64()));

    for (int length = 0; length < 300; ++length) {
        QByteArray data(length, '\0');
        // Rounding down keeps the fill inside the buffer: length 7 gets one random 32-bit word,
        // and its last 3 bytes stay 0.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), length / 4);
        const QString text = Base64::encode(data);
        ASSERT_EQ(text, QString::fromLatin1(data.toBase64())) << length;
        ASSERT_EQ(Base64::decode(text), data) << length;
    }
    const QString hundred = Base64::encode(QByteArray(100, 'x'));
    // 100 bytes make 34 groups, the last one filled up, and 34 * 4 = 136. That is long enough to
    // expose an encoder that breaks lines at 76 characters.
    EXPECT_EQ(hundred.size(), 136);
    EXPECT_FALSE(hundred.contains(QLatin1Char('\n')));
}

TEST(Base64Test, NullAndEmptyInput)
{
    EXPECT_TRUE(Base64::encode(QByteArray()).isNull());
    EXPECT_TRUE(Base64::decode(QString()).isNull());

    // Qt compares a null and an empty string as equal, so EXPECT_EQ could not tell them apart;
    // hence the separate isNull checks.
    const QString emptyText = Base64::encode(QByteArray(""));
    EXPECT_FALSE(emptyText.isNull());
    EXPECT_TRUE(emptyText.isEmpty());
    const QByteArray emptyData = Base64::decode(QStringLiteral(""));
    EXPECT_FALSE(emptyData.isNull());
    EXPECT_TRUE(emptyData.isEmpty());
}

TEST(Base64Test, TextThatIsNotPlainBase64DecodesToNothing)
{
    const char* bad[] = {
        "Zm9",          // not a whole group
        "Zm9vY",        // ditto, after a whole group
        "Zm9v\nYmFy",   // line break
        "Zm 9v",        // space
        "Zg==Zm9v",     // fill before the last group
        "=m9v",         // fill at the start of a group
        "Z=9v",         // fill in the middle
        "Zm9*",         // outside the alphabet
    };
    for (const char* text : bad)
        EXPECT_TRUE(Base64::decode(QString::fromLatin1(text)).isNull()) << text;
    // A group of the right length whose third character lies outside ASCII.
    EXPECT_TRUE(Base64::decode(QStringLiteral("Zm\u00e9v")).isNull());
}

TEST(Base64Test, FindPosGivesAlphabetIndexOr65)
{
    EXPECT_EQ(Base64::findPos('A'), 0);
    EXPECT_EQ(Base64::findPos('Z'), 25);
    EXPECT_EQ(Base64::findPos('a'), 26);
    EXPECT_EQ(Base64::findPos('0'), 52);
    EXPECT_EQ(Base64::findPos('+'), 62);
    EXPECT_EQ(Base64::findPos('/'), 63);
    // char(0xC3) is negative where char is signed, so this also covers a negative argument.
    for (char c : {'=', '\0', '\n', ' ', '-', '_', char(0xC3)})
        EXPECT_EQ(Base64::findPos(c), 65) << int(c);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Base64::findPos(Base64::base64Alphabet[i]), i);
}
