#pragma once

#include <cstdint>

// SHA-1 (FIPS 180-1) with the context and status codes of RFC 3174. The caller owns
// the context and passes it to every call.
struct SHA1Context {
    uint32_t Intermediate_Hash[5];
    uint32_t Length_Low;  // message length in bits, low word
    uint32_t Length_High; // and high word
    int_least16_t Message_Block_Index;
    uint8_t Message_Block[64];
    int Computed;
    int Corrupted;
};

class SHA1 {
public:
    enum { shaSuccess = 0, shaNull = 1, shaInputTooLong = 2, shaStateError = 3 };
    static const int SHA1HashSize = 20;

    static int SHA1Reset(SHA1Context* context);
    // 0 for length 0; shaNull for an absent context or bytes; shaStateError once the
    // result was taken (the context stays corrupted with it); the corrupted code after
    // the length overflowed.
    static int SHA1Input(SHA1Context* context, const uint8_t* data, unsigned length);
    // Pads once and writes the digest; taking it again gives the same digest.
    static int SHA1Result(SHA1Context* context, uint8_t digest[SHA1HashSize]);
    static void SHA1ProcessMessageBlock(SHA1Context* context);
    static void SHA1PadMessage(SHA1Context* context);
};
