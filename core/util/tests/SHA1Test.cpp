/*
 * Checks the SHA1 functions against published digests, against libcrypto on random data, and for
 * their status codes. Each computation runs on a context owned by the caller: SHA1Reset, then any
 * number of SHA1Input calls, then SHA1Result. After the result the context refuses input until the
 * next reset. One helper cuts messages into chunks, so the same digest must come out wherever the
 * cuts fall.
 */
#include "core/util/SHA1.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <openssl/evp.h>

namespace {

// Hashes data, repeated the given number of times, as one message. Ten bytes in chunks of 7 go in
// as 7 and then 3. Empty data makes no SHA1Input call at all. The chunk size must be positive, or
// the loop would not advance.
QByteArray sha1InChunks(const QByteArray& data, int chunk, int repeat = 1)
{
    SHA1Context context;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(SHA1::SHA1Reset(&context), SHA1::shaSuccess);
    for (int r = 0; r < repeat; ++r) {
        for (qsizetype i = 0; i < data.size(); i += chunk) {
            const qsizetype n = std::min<qsizetype>(chunk, data.size() - i);
            EXPECT_EQ(SHA1::SHA1Input(&context, reinterpret_cast<const uint8_t*>(data.constData()) + i,
                                      unsigned(n)),
                      SHA1::shaSuccess);
        }
    }
    QByteArray digest(SHA1::SHA1HashSize, '\0');
    EXPECT_EQ(SHA1::SHA1Result(&context, reinterpret_cast<uint8_t*>(digest.data())), SHA1::shaSuccess);
    return digest;
}

QByteArray opensslSha1(const QByteArray& data)
{
    QByteArray digest(20, '\0');
    unsigned length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
               &length, EVP_sha1(), nullptr);
    return digest;
}

}

TEST(SHA1Test, StandardTestVectors)
{
    // RFC 3174 section 7.3.
    EXPECT_EQ(sha1InChunks("abc", 64).toHex().toUpper(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(sha1InChunks("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 64).toHex().toUpper(),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    // One million single-byte calls, so the context has to gather each block from 64 separate
    // inputs.
    EXPECT_EQ(sha1InChunks("a", 1, 1000000).toHex().toUpper(), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(sha1InChunks("0123456701234567012345670123456701234567012345670123456701234567", 64, 10)
                  .toHex()
                  .toUpper(),
              "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452");
    EXPECT_EQ(sha1InChunks("", 64).toHex().toUpper(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(SHA1Test, MatchesLibcryptoAcrossBlockAndPaddingBoundaries)
{
    // Lengths around 55/56/64 bytes take the one- and two-block padding paths.
    for (int length = 0; length <= 200; ++length) {
        // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block,
        // while 56 bytes need a second.
        QByteArray data(length, '\0');
        for (int i = 0; i < length; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        const QByteArray expected = opensslSha1(data);
        // Chunks of 7 straddle the 64-byte blocks, and 1000 exceeds the longest message, so it
        // goes in whole.
        for (int chunk : {1, 7, 64, 1000})
            ASSERT_EQ(sha1InChunks(data, chunk), expected) << "length " << length << " chunk " << chunk;
    }
}

TEST(SHA1Test, StatusCodesForAbsentArgumentsAndReuse)
{
    const uint8_t byte = 'x';
    uint8_t digest[SHA1::SHA1HashSize];
    uint8_t again[SHA1::SHA1HashSize];
    SHA1Context context;

    EXPECT_EQ(SHA1::SHA1Reset(nullptr), SHA1::shaNull);
    ASSERT_EQ(SHA1::SHA1Reset(&context), SHA1::shaSuccess);
    EXPECT_EQ(SHA1::SHA1Input(nullptr, &byte, 1), SHA1::shaNull);
    EXPECT_EQ(SHA1::SHA1Input(&context, nullptr, 1), SHA1::shaNull);
    // A null pointer is accepted when the length is zero.
    EXPECT_EQ(SHA1::SHA1Input(&context, nullptr, 0), SHA1::shaSuccess);
    EXPECT_EQ(SHA1::SHA1Result(nullptr, digest), SHA1::shaNull);
    EXPECT_EQ(SHA1::SHA1Result(&context, nullptr), SHA1::shaNull);

    ASSERT_EQ(SHA1::SHA1Input(&context, &byte, 1), SHA1::shaSuccess);
    ASSERT_EQ(SHA1::SHA1Result(&context, digest), SHA1::shaSuccess);
    // Taking the result again gives the same digest.
    ASSERT_EQ(SHA1::SHA1Result(&context, again), SHA1::shaSuccess);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(again), 20), QByteArray(reinterpret_cast<char*>(digest), 20));
    // The digest covers the single byte only, which shows that the refused calls above left the
    // context untouched.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(digest), 20), opensslSha1("x"));

    // Input after the result corrupts the context for good.
    EXPECT_EQ(SHA1::SHA1Input(&context, &byte, 1), SHA1::shaStateError);
    EXPECT_EQ(SHA1::SHA1Input(&context, &byte, 1), SHA1::shaStateError);
    EXPECT_EQ(SHA1::SHA1Result(&context, digest), SHA1::shaStateError);

    // Reset makes the context usable again.
    ASSERT_EQ(SHA1::SHA1Reset(&context), SHA1::shaSuccess);
    EXPECT_EQ(SHA1::SHA1Input(&context, &byte, 1), SHA1::shaSuccess);
}

TEST(SHA1Test, LengthOverflowCorruptsTheContext)
{
    SHA1Context context;
    SHA1::SHA1Reset(&context);
    // The message length is kept in bits across two 32-bit words. One more byte adds 8, so the low
    // word wraps to 0 and its carry overflows the high word.
    context.Length_High = 0xFFFFFFFF;
    context.Length_Low = 0xFFFFFFF8; // one byte short of 2^64 bits
    const uint8_t byte = 'x';
    // The call that overflows still returns success; the error shows in the Corrupted field and in
    // what later calls return.
    EXPECT_EQ(SHA1::SHA1Input(&context, &byte, 1), SHA1::shaSuccess);
    EXPECT_EQ(context.Corrupted, 1);
    EXPECT_EQ(SHA1::SHA1Input(&context, &byte, 1), 1);
    uint8_t digest[SHA1::SHA1HashSize];
    EXPECT_EQ(SHA1::SHA1Result(&context, digest), 1);
}
