#include "core/util/HMAC.h"

#include "core/util/SHA1.h"

#include <cstring>

namespace {
const int kBlockSize = 64;

void sha1Of(const uint8_t* first, int firstLength, const uint8_t* second, int secondLength,
            uint8_t* digest)
{
    SHA1Context context;
    SHA1::SHA1Reset(&context);
    if (firstLength > 0)
        SHA1::SHA1Input(&context, first, unsigned(firstLength));
    if (secondLength > 0)
        SHA1::SHA1Input(&context, second, unsigned(secondLength));
    SHA1::SHA1Result(&context, digest);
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
