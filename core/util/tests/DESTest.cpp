/*
 * Compares the single-block DES and triple DES functions with a fixed known answer and with
 * libcrypto, block by block. Each comparison follows the same path: set up a key context, encrypt
 * a block with both implementations, compare, then decrypt and expect the plain block back. The
 * context must be filled by a key function before it is used, and one context serves both
 * directions.
 */
#include "core/util/DES.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

// libcrypto's single-block DES calls are deprecated but remain the reference here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <cstring>

namespace {

void randomFill(unsigned char* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(QRandomGenerator::global()->bounded(256));
}

// Blocks are compared as hex text so that a failure prints readable values; exactly 8 bytes are
// read.
QByteArray hexOf(const unsigned char* bytes) { return QByteArray(reinterpret_cast<const char*>(bytes), 8).toHex(); }

}

TEST(DESTest, KnownAnswer)
{
    const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const unsigned char plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    unsigned char cipher[8];
    unsigned char back[8];
    des_context ctx;
    EXPECT_EQ(des_set_key(&ctx, key), 0);
    des_encrypt(&ctx, plain, cipher);
    EXPECT_EQ(hexOf(cipher), "85e813540f0ab405");
    des_decrypt(&ctx, cipher, back);
    EXPECT_EQ(std::memcmp(back, plain, 8), 0);
}

TEST(DESTest, MatchesLibcryptoForRandomAndWeakKeys)
{
    // Keys are taken unchanged: wrong parity and weak keys included.
    unsigned char keys[6][8] = {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
                                {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
                                {0, 0, 0, 0, 0, 0, 0, 0}};
    // The first three rows are fixed, the other three are drawn anew on each run.
    for (int i = 3; i < 6; ++i)
        randomFill(keys[i], 8);
    for (auto& key : keys) {
        des_context ours;
        des_set_key(&ours, key);
        DES_key_schedule theirs;
        // The unchecked variant is needed because libcrypto's checked one refuses keys with wrong
        // parity and weak keys, which are tested here on purpose.
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key), &theirs);
        for (int n = 0; n < 50; ++n) {
            unsigned char plain[8], a[8], b[8], back[8];
            randomFill(plain, 8);
            des_encrypt(&ours, plain, a);
            // ECB on one block is plain DES without chaining, so it compares directly with
            // des_encrypt.
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(plain), reinterpret_cast<DES_cblock*>(b), &theirs,
                            DES_ENCRYPT);
            // ASSERT ends the test at the first mismatch and prints the key, since a random key
            // could not be found again otherwise.
            ASSERT_EQ(hexOf(a), hexOf(b)) << hexOf(key).constData();
            des_decrypt(&ours, a, back);
            ASSERT_EQ(hexOf(back), hexOf(plain));
        }
    }
}

TEST(DESTest, TripleDesMatchesLibcryptoWithTwoAndThreeKeys)
{
    for (int n = 0; n < 50; ++n) {
        unsigned char k1[8], k2[8], k3[8], plain[8], a[8], b[8], back[8];
        randomFill(k1, 8);
        randomFill(k2, 8);
        randomFill(k3, 8);
        randomFill(plain, 8);
        DES_key_schedule s1, s2, s3;
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k1), &s1);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k2), &s2);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(k3), &s3);

        // Triple DES encrypts with the first key, decrypts with the second and encrypts with the
        // third. Both sides must use the keys in this order to agree.
        des3_context three;
        EXPECT_EQ(des3_set_3keys(&three, k1, k2, k3), 0);
        des3_encrypt(&three, plain, a);
        DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(plain), reinterpret_cast<DES_cblock*>(b), &s1, &s2,
                         &s3, DES_ENCRYPT);
        ASSERT_EQ(hexOf(a), hexOf(b));
        // Decryption uses the same context, so des3_set_3keys has to prepare both directions.
        des3_decrypt(&three, a, back);
        ASSERT_EQ(hexOf(back), hexOf(plain));

        des3_context two;
        EXPECT_EQ(des3_set_2keys(&two, k1, k2), 0);
        des3_encrypt(&two, plain, a);
        // With two keys the first is used again as the third, hence s1 appears twice.
        DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(plain), reinterpret_cast<DES_cblock*>(b), &s1, &s2,
                         &s1, DES_ENCRYPT);
        ASSERT_EQ(hexOf(a), hexOf(b));
        des3_decrypt(&two, a, back);
        ASSERT_EQ(hexOf(back), hexOf(plain));
    }
}
