/*
 * Computes SHA-1 digests incrementally in a context that the caller owns. SHA1Reset must come
 * first; SHA1Input then gathers bytes into a 64-byte block and hashes the block whenever it fills,
 * and SHA1Result pads the rest, hashes it and writes the digest. The hash words, bit count and
 * fill index carry the state between calls. Computed and Corrupted guard the order: feeding bytes
 * after a result marks the context corrupted, and SHA1Result then gives an error until the context
 * is reset.
 */
#include "core/util/SHA1.h"

#include <cstring>

namespace {
// bits must lie in 1 to 31, since a shift by 32 would be undefined; the callers use 1, 5 and 30.
inline uint32_t circularShift(int bits, uint32_t word)
{
    return (word << bits) | (word >> (32 - bits));
}
}

int SHA1::SHA1Reset(SHA1Context* context)
{
    if (!context)
        return shaNull;
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Message_Block_Index = 0;
    std::memset(context->Message_Block, 0, sizeof context->Message_Block);
    context->Intermediate_Hash[0] = 0x67452301;
    context->Intermediate_Hash[1] = 0xEFCDAB89;
    context->Intermediate_Hash[2] = 0x98BADCFE;
    context->Intermediate_Hash[3] = 0x10325476;
    context->Intermediate_Hash[4] = 0xC3D2E1F0;
    context->Computed = 0;
    context->Corrupted = 0;
    return shaSuccess;
}

int SHA1::SHA1Input(SHA1Context* context, const uint8_t* data, unsigned length)
{
    // Tested before the pointers, so null data with length 0 succeeds.
    if (!length)
        return shaSuccess;
    if (!context || !data)
        return shaNull;
    if (context->Computed) {
        context->Corrupted = shaStateError;
        return shaStateError;
    }
    if (context->Corrupted)
        return context->Corrupted;
    while (length-- && !context->Corrupted) {
        context->Message_Block[context->Message_Block_Index++] = *data;
        // Counts bits. 2^32 is a multiple of 8, so the low word wraps to exactly 0, after 2^29
        // bytes, and the test below catches the carry.
        context->Length_Low += 8;
        if (context->Length_Low == 0) {
            context->Length_High++;
            if (context->Length_High == 0)
                context->Corrupted = 1; // the message is longer than 2^64 bits
        }
        // Processing sets the index back to 0, so between calls it stays within 0 to 63 and the
        // padding has room for its 0x80.
        if (context->Message_Block_Index == 64)
            SHA1ProcessMessageBlock(context);
        data++;
    }
    return shaSuccess;
}

int SHA1::SHA1Result(SHA1Context* context, uint8_t digest[SHA1HashSize])
{
    if (!context || !digest)
        return shaNull;
    if (context->Corrupted)
        return context->Corrupted;
    // Padding changes the hash words, so it must run once; a repeated call just writes the same
    // words out again.
    if (!context->Computed) {
        SHA1PadMessage(context);
        // The message may be sensitive: clear it.
        std::memset(context->Message_Block, 0, sizeof context->Message_Block);
        context->Length_Low = 0;
        context->Length_High = 0;
        context->Computed = 1;
    }
    // Writes each word big-endian: i = 5 takes word 1 shifted right by 16, so a word 0xEFCDAB89
    // would give 0xCD.
    for (int i = 0; i < SHA1HashSize; ++i)
        digest[i] = uint8_t(context->Intermediate_Hash[i >> 2] >> 8 * (3 - (i & 3)));
    return shaSuccess;
}

void SHA1::SHA1ProcessMessageBlock(SHA1Context* context)
{
    static const uint32_t K[] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t W[80];
    // Assembled big-endian whatever the host's byte order: the bytes of abc followed by 0x80 give
    // 0x61626380.
    for (int t = 0; t < 16; ++t) {
        W[t] = uint32_t(context->Message_Block[t * 4]) << 24;
        W[t] |= uint32_t(context->Message_Block[t * 4 + 1]) << 16;
        W[t] |= uint32_t(context->Message_Block[t * 4 + 2]) << 8;
        W[t] |= uint32_t(context->Message_Block[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t)
        W[t] = circularShift(1, W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16]);

    uint32_t A = context->Intermediate_Hash[0];
    uint32_t B = context->Intermediate_Hash[1];
    uint32_t C = context->Intermediate_Hash[2];
    uint32_t D = context->Intermediate_Hash[3];
    uint32_t E = context->Intermediate_Hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        const uint32_t temp = circularShift(5, A) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = circularShift(30, B);
        B = A;
        A = temp;
    }
    context->Intermediate_Hash[0] += A;
    context->Intermediate_Hash[1] += B;
    context->Intermediate_Hash[2] += C;
    context->Intermediate_Hash[3] += D;
    context->Intermediate_Hash[4] += E;
    context->Message_Block_Index = 0;
}

void SHA1::SHA1PadMessage(SHA1Context* context)
{
    // 0x80, zeros, then the 64-bit big-endian bit length; a second block when fewer
    // than 8 bytes remain after the 0x80.
    if (context->Message_Block_Index > 55) {
        // With index 56, the 0x80 and seven zeros fill this block, and the length goes into the
        // next one.
        context->Message_Block[context->Message_Block_Index++] = 0x80;
        while (context->Message_Block_Index < 64)
            context->Message_Block[context->Message_Block_Index++] = 0;
        SHA1ProcessMessageBlock(context);
        // Fills from position 0, because the call above reset the index.
        while (context->Message_Block_Index < 56)
            context->Message_Block[context->Message_Block_Index++] = 0;
    } else {
        context->Message_Block[context->Message_Block_Index++] = 0x80;
        while (context->Message_Block_Index < 56)
            context->Message_Block[context->Message_Block_Index++] = 0;
    }
    // For the message abc the length is 24 bits, so byte 63 becomes 0x18 and bytes 56 to 62 are 0.
    for (int i = 0; i < 4; ++i) {
        context->Message_Block[56 + i] = uint8_t(context->Length_High >> 8 * (3 - i));
        context->Message_Block[60 + i] = uint8_t(context->Length_Low >> 8 * (3 - i));
    }
    SHA1ProcessMessageBlock(context);
}
