#pragma once

#include <cstdint>

// HMAC-SHA1 (RFC 2104): block size 64, digest size 20.
class HMAC {
public:
    // Writes the 20-byte HMAC-SHA1 of the data under the key to digest. A key longer
    // than 64 bytes is replaced by its SHA-1 digest first.
    static void hmac_sha1(const uint8_t* data, int dataLength, const uint8_t* key, int keyLength,
                          uint8_t* digest);
};
