/*
 * Computes HMAC-SHA1 in two hash passes: the data behind the key block mixed with one constant,
 * then that digest behind the key block mixed with another. Both passes, and the shortening of a
 * long key, go through one helper that prefers libcrypto and otherwise uses the suite's SHA1
 * class.
 */
#include "core/util/HMAC.h"

#include "core/util/SHA1.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {
const int kBlockSize = 64;

// libcrypto's digest: every appliance request is signed, and a byte-at-a-time SHA-1 cost
// a tenth of the service's work per uploaded file. Fetched once, as fetching is a lookup.
const EVP_MD* sha1Digest()
{
    // A failed fetch is remembered too: the null pointer stays, and every later hash takes the
    // fallback.
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return digest;
}

// Hashes the two buffers as one message, so the pad and the data need not be copied together.
void sha1Of(const uint8_t* first, int firstLength, const uint8_t* second, int secondLength,
            uint8_t* digest)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int length = 0;
    const bool done = context && sha1Digest() && EVP_DigestInit_ex(context.get(), sha1Digest(), nullptr) == 1 &&
                      (firstLength <= 0 || EVP_DigestUpdate(context.get(), first, size_t(firstLength)) == 1) &&
                      (secondLength <= 0 || EVP_DigestUpdate(context.get(), second, size_t(secondLength)) == 1) &&
                      EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == SHA1::SHA1HashSize;
    // The fallback starts again from both buffers, so a libcrypto pass that broke off halfway
    // leaves no trace in the digest.
    if (!done) {
        // Without libcrypto's digest, the one of our own.
        SHA1Context own;
        SHA1::SHA1Reset(&own);
        if (firstLength > 0)
            SHA1::SHA1Input(&own, first, unsigned(firstLength));
        if (secondLength > 0)
            SHA1::SHA1Input(&own, second, unsigned(secondLength));
        SHA1::SHA1Result(&own, digest);
    }
}
}

void HMAC::hmac_sha1(const uint8_t* data, int dataLength, const uint8_t* key, int keyLength,
                     uint8_t* digest)
{
    if (!digest)
        return;
    if (!data)
        dataLength = 0;
    if (!key)
        keyLength = 0;

    // The zeros are the padding: a 20-byte key, or the digest of a long one, is followed by 44 of
    // them.
    uint8_t keyBlock[kBlockSize] = {};
    if (keyLength > kBlockSize)
        sha1Of(key, keyLength, nullptr, 0, keyBlock);
    else if (keyLength > 0)
        std::memcpy(keyBlock, key, size_t(keyLength));

    uint8_t innerPad[kBlockSize];
    uint8_t outerPad[kBlockSize];
    for (int i = 0; i < kBlockSize; ++i) {
        innerPad[i] = keyBlock[i] ^ 0x36;
        outerPad[i] = keyBlock[i] ^ 0x5C;
    }
    uint8_t innerDigest[SHA1::SHA1HashSize];
    sha1Of(innerPad, kBlockSize, data, dataLength, innerDigest);
    sha1Of(outerPad, kBlockSize, innerDigest, SHA1::SHA1HashSize, digest);

    // Key material stays off the stack once done.
    explicit_bzero(keyBlock, sizeof keyBlock);
    explicit_bzero(innerPad, sizeof innerPad);
    explicit_bzero(outerPad, sizeof outerPad);
}
