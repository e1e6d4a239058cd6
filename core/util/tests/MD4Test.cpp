/*
 * Checks MD4 against published digests, then its streaming functions against themselves, then the
 * text rules of the QString wrappers. The three wrapper forms have to describe the same 16 bytes.
 */
#include "core/util/MD4.h"

#include <gtest/gtest.h>

TEST(MD4Test, RFC1320TestSuite)
{
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
        {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"message digest", "D9130A8164549FE818874806E1C7014B"},
        {"abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043F8582F241DB351CE627E153E7F0E4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "E33B4DDC9C38F2199C3E7B164FCC0536"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(MD4::hexHash(text), QString::fromLatin1(c.digest)) << c.text;
        EXPECT_EQ(MD4::hash(text), QByteArray::fromHex(c.digest));
        EXPECT_EQ(MD4::base64Hash(text), QString::fromLatin1(QByteArray::fromHex(c.digest).toBase64()));
    }
    // 16 bytes are five groups of three and one byte over, which base64 writes as 24 characters
    // ending in "==".
    EXPECT_TRUE(MD4::base64Hash(QStringLiteral("abc")).endsWith(QLatin1String("==")));
}

TEST(MD4Test, UpdatesInPiecesEqualOneUpdate)
{
    QByteArray data;
    for (int i = 0; i < 300; ++i)
        data.append(char(i * 7 + 3));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // Padding takes at least 9 bytes: a marker and an 8-byte length. 55 + 9 fills one 64-byte
    // block exactly, while 56 needs another; 119 and 120 repeat this at the second block.
    for (unsigned length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
        unsigned char whole[16];
        unsigned char pieces[16];
        MD4Context context;
        MD4Init(&context);
        MD4Update(&context, bytes, length);
        MD4Final(whole, &context);
        MD4Init(&context);
        // 13 does not divide 64, so pieces cross block borders and the context must carry partial
        // blocks. For 55 bytes the pieces are four of 13 and one of 3.
        for (unsigned i = 0; i < length; i += 13)
            MD4Update(&context, bytes + i, std::min(13u, length - i));
        MD4Final(pieces, &context);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(whole), 16), QByteArray(reinterpret_cast<char*>(pieces), 16))
            << length;
    }
}

TEST(MD4Test, HashesUtf8UpToTheFirstNulAndNothingForNull)
{
    // The expected digest is that of "abc", so text after an embedded NUL does not count.
    EXPECT_EQ(MD4::hexHash(QStringLiteral("abc\u0000def")), QStringLiteral("A448017AAF21D8525FC10AE87AA6729D"));
    // C3 A9 is the UTF-8 form of U+00E9; a Latin-1 conversion would hash the single byte E9.
    const unsigned char utf8[] = {0xC3, 0xA9};
    unsigned char digest[16];
    MD4Context context;
    MD4Init(&context);
    MD4Update(&context, utf8, 2);
    MD4Final(digest, &context);
    EXPECT_EQ(MD4::hash(QStringLiteral("\u00e9")), QByteArray(reinterpret_cast<char*>(digest), 16));
    EXPECT_TRUE(MD4::hash(QString()).isNull());
    EXPECT_TRUE(MD4::hexHash(QString()).isNull());
    EXPECT_TRUE(MD4::base64Hash(QString()).isNull());
}
