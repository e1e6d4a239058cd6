/*
 * Checks HMAC-SHA1 through both entry points: the byte array wrapper in Crypto against published
 * test vectors, and the raw pointer function against libcrypto with random input. The lengths are
 * chosen around the points where the algorithm changes its path.
 */
#include "core/util/Crypto.h"
#include "core/util/HMAC.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {
QByteArray randomBytes(int length)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}
}

TEST(HMACTest, RFC2202TestCases)
{
    QByteArray key4;
    for (int i = 1; i <= 25; ++i)
        key4.append(char(i));
    const struct {
        QByteArray key;
        QByteArray data;
        const char* digest;
    } cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, QByteArray(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {QByteArray(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // 80-byte keys are hashed first.
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    // Data comes first and the key second, the reverse of the order in the table.
    for (const auto& c : cases)
        EXPECT_EQ(Crypto::hmac_sha1(c.data, c.key).toHex(), QByteArray(c.digest)) << c.data.constData();
}

TEST(HMACTest, MatchesLibcryptoForKeysAroundTheBlockSize)
{
    // SHA-1 works on 64-byte blocks. Keys up to 64 bytes are used directly and filled up with
    // zeros; from 65 on they are hashed first.
    for (int keyLength : {0, 1, 20, 63, 64, 65, 100, 200}) {
        // SHA-1 padding takes at least 9 bytes, so 55 bytes still fit into one block and 56 need
        // another.
        for (int dataLength : {0, 1, 55, 56, 64, 300}) {
            const QByteArray key = randomBytes(keyLength);
            const QByteArray data = randomBytes(dataLength);
            unsigned char expected[EVP_MAX_MD_SIZE];
            unsigned expectedLength = 0;
            // A plain call means libcrypto's function, while the name before :: below can only
            // mean our own type or namespace.
            HMAC(EVP_sha1(), key.constData(), int(key.size()),
                 reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), expected,
                 &expectedLength);
            // A SHA-1 digest is 20 bytes, and the caller provides the room.
            uint8_t digest[20];
            HMAC::hmac_sha1(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()),
                            reinterpret_cast<const uint8_t*>(key.constData()), int(key.size()), digest);
            // The libcrypto result is cut to its reported length, so a digest of another size
            // would fail too.
            ASSERT_EQ(QByteArray(reinterpret_cast<char*>(digest), 20),
                      QByteArray(reinterpret_cast<char*>(expected), int(expectedLength)))
                << "key " << keyLength << " data " << dataLength;
        }
    }
}
