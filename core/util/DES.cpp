/*
 * Enciphers and deciphers single 8-byte blocks with DES and triple DES. Key setup expands each key
 * into 32 words of round keys, and a reversed copy of them serves the other direction. The block
 * routine is the same both ways: the schedule it is handed alone decides whether it encrypts or
 * decrypts. Triple DES lays three schedules end to end and runs three passes over them. A context
 * must be filled by a key-setting function before a block is processed, and is only read
 * afterwards.
 */
#include "core/util/DES.h"

#include <array>
#include <cstddef>

// The round works on each half rotated left by one bit: then the eight 6-bit inputs of
// the S-boxes (the expansion E) are the byte-aligned windows of the half and of the
// half rotated right by four, and each round key is kept as those eight 6-bit groups.
// SB1 to SB8 combine each S-box with the permutation P in that rotated form.

namespace {

// Each box is four rows of 16 values, stored one after the other, so an entry is found at row * 16
// + column.
constexpr unsigned char S[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Bit positions count from 1 at the most significant bit, as in the standard's tables.
constexpr unsigned char P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The initial permutation: its first entry moves input bit 58 to the top.
constexpr unsigned char IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Picks 56 of the 64 key bits. Positions 8, 16 and so on up to 64 do not occur, which is how the
// parity bits are dropped. The first 28 entries form one half of the key state, the last 28 the
// other.
constexpr unsigned char PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks 48 of the 56 state bits for a round key; the first 24 come from the first half only, the
// last 24 from the second.
constexpr unsigned char PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after round 16 both halves are back at their starting position.
constexpr unsigned char SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Both rotations need n from 1 to 31, because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Output bit i (from the top) of an outBits-wide result is input bit table[i] of an
// inBits-wide value.
template <std::size_t N>
constexpr uint64_t permute(uint64_t in, int inBits, const unsigned char (&table)[N])
{
    // Bits are collected from the top down. With inBits 64, the entry 57 shifts by 7 and so reads
    // the top bit of the eighth byte.
    uint64_t out = 0;
    for (std::size_t i = 0; i < N; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    return out;
}

using SBox = std::array<uint32_t, 64>;

constexpr SBox makeSB(int box)
{
    SBox table{};
    for (uint32_t i = 0; i < 64; ++i) {
        // The two outer bits of the 6-bit input choose the row and the four inner ones the column.
        // Input 27, binary 011011, gives row 1 and column 13, which is 5 in the first box.
        const uint32_t row = ((i >> 4) & 2) | (i & 1);
        const uint32_t column = (i >> 1) & 0xF;
        // Puts the four output bits where the permutation P expects this box: the top of the word
        // for box 0, the lowest four bits for box 7.
        const uint32_t nibble = uint32_t(S[box][row * 16 + column]) << (28 - 4 * box);
        // The extra rotation matches the halves, which are kept rotated by one throughout the
        // rounds, so results can be XORed in directly.
        table[i] = rotl(uint32_t(permute(nibble, 32, P)), 1);
    }
    return table;
}

constexpr SBox SB1 = makeSB(0), SB2 = makeSB(1), SB3 = makeSB(2), SB4 = makeSB(3);
constexpr SBox SB5 = makeSB(4), SB6 = makeSB(5), SB7 = makeSB(6), SB8 = makeSB(7);

// Swaps position and value, both counted from 1. IP starts with 58, so entry 58 of the inverse is
// 1.
constexpr std::array<unsigned char, 64> inverse(const unsigned char (&table)[64])
{
    std::array<unsigned char, 64> inv{};
    for (int i = 0; i < 64; ++i)
        inv[table[i] - 1] = static_cast<unsigned char>(i + 1);
    return inv;
}

constexpr auto FP_ARRAY = inverse(IP);

uint64_t finalPermutation(uint64_t in)
{
    uint64_t out = 0;
    // The same loop as permute, which takes only built-in arrays and so cannot be given this
    // std::array.
    for (int i = 0; i < 64; ++i)
        out = (out << 1) | ((in >> (64 - FP_ARRAY[i])) & 1);
    return out;
}

// The first byte becomes the most significant, which makes it bits 1 to 8 in the numbering of the
// tables.
uint64_t load64(const unsigned char b[8])
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}

void store64(uint64_t v, unsigned char b[8])
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        b[i] = static_cast<unsigned char>(v);
}

// The 16 round keys of an 8-byte key, two words each.
void des_main_ks(uint32_t SK[32], const unsigned char key[8])
{
    const uint64_t cd = permute(load64(key), 64, PC1);
    uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = uint32_t(cd) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        const int s = SHIFTS[round];
        // A rotation within 28 bits; the mask removes what the left shift pushes above them.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const uint64_t k = permute((uint64_t(c) << 28) | d, 56, PC2);
        uint32_t group[8];
        // Group 0 is the top six bits of the 48, and belongs to the first S-box.
        for (int j = 0; j < 8; ++j)
            group[j] = uint32_t(k >> (42 - 6 * j)) & 0x3F;
        // Each group gets a byte of its own, in the order f reads them: the first word feeds SB8,
        // SB6, SB4 and SB2 from its low byte up, the second SB7, SB5, SB3 and SB1. Any change here
        // must be made in f as well.
        SK[2 * round] = (group[1] << 24) | (group[3] << 16) | (group[5] << 8) | group[7];
        SK[2 * round + 1] = (group[0] << 24) | (group[2] << 16) | (group[4] << 8) | group[6];
    }
}

// Neighbouring 6-bit windows of the expansion share two bits, so one word can supply only every
// other box; the half rotated right by four supplies the rest. Masking with 0x3F drops the two
// bits between windows. Each box sets different output bits, so XOR simply joins the eight
// results.
inline uint32_t f(uint32_t half, const uint32_t* sk)
{
    uint32_t t = sk[0] ^ half;
    uint32_t out = SB8[t & 0x3F] ^ SB6[(t >> 8) & 0x3F] ^ SB4[(t >> 16) & 0x3F] ^ SB2[(t >> 24) & 0x3F];
    t = sk[1] ^ rotr(half, 4);
    out ^= SB7[t & 0x3F] ^ SB5[(t >> 8) & 0x3F] ^ SB3[(t >> 16) & 0x3F] ^ SB1[(t >> 24) & 0x3F];
    return out;
}

void des_crypt(const uint32_t SK[32], const unsigned char input[8], unsigned char output[8])
{
    const uint64_t block = permute(load64(input), 64, IP);
    uint32_t x = rotl(uint32_t(block >> 32), 1);
    uint32_t y = rotl(uint32_t(block), 1);
    // Two rounds per turn, with x and y changing roles, save the swap of halves after each round.
    // Each round uses two words: the turn with round 14 takes words 28 to 31.
    for (int round = 0; round < 16; round += 2) {
        x ^= f(y, SK + 2 * round);
        y ^= f(x, SK + 2 * round + 2);
    }
    // The last round's halves go out swapped.
    const uint64_t preoutput = (uint64_t(rotr(y, 1)) << 32) | rotr(x, 1);
    store64(finalPermutation(preoutput), output);
}

void des3_crypt(const uint32_t SK[96], const unsigned char input[8], unsigned char output[8])
{
    // Intermediate blocks, so output is written only by the last pass. As des_crypt reads its
    // whole input before storing, input and output may be the same array.
    unsigned char a[8];
    unsigned char b[8];
    des_crypt(SK, input, a);
    des_crypt(SK + 32, a, b);
    des_crypt(SK + 64, b, output);
}

// Decryption uses the round keys in reverse order.
void reverseSchedule(const uint32_t in[32], uint32_t out[32])
{
    // Pairs change place but keep their inner order, since f needs the two words of a round as
    // they are: words 30 and 31 become 0 and 1. The two arrays must differ, or early writes would
    // destroy words still to be read.
    for (int i = 0; i < 32; i += 2) {
        out[i] = in[30 - i];
        out[i + 1] = in[31 - i];
    }
}

}

int des_set_key(des_context* ctx, const unsigned char key[8])
{
    des_main_ks(ctx->esk, key);
    reverseSchedule(ctx->esk, ctx->dsk);
    return 0;
}

void des_encrypt(des_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    des_crypt(ctx->esk, input, output);
}

void des_decrypt(des_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    des_crypt(ctx->dsk, input, output);
}

int des3_set_3keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8],
                   const unsigned char key3[8])
{
    // Both directions of all three keys are needed, because each triple schedule mixes encryption
    // and decryption passes.
    uint32_t ek[3][32];
    uint32_t dk[3][32];
    const unsigned char* keys[3] = {key1, key2, key3};
    for (int i = 0; i < 3; ++i) {
        des_main_ks(ek[i], keys[i]);
        reverseSchedule(ek[i], dk[i]);
    }
    // Encrypt: E1, D2, E3. Decrypt: D3, E2, D1.
    for (int i = 0; i < 32; ++i) {
        // Each stretch of 32 words is one pass, in running order. With three equal keys the first
        // two passes cancel out, which leaves single DES.
        ctx->esk[i] = ek[0][i];
        ctx->esk[32 + i] = dk[1][i];
        ctx->esk[64 + i] = ek[2][i];
        ctx->dsk[i] = dk[2][i];
        ctx->dsk[32 + i] = ek[1][i];
        ctx->dsk[64 + i] = dk[0][i];
    }
    return 0;
}

int des3_set_2keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8])
{
    // The first key serves again in the third pass.
    return des3_set_3keys(ctx, key1, key2, key1);
}

void des3_encrypt(des3_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    des3_crypt(ctx->esk, input, output);
}

void des3_decrypt(des3_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    // The middle and outer passes are already reversed in dsk, so the block routine needs no
    // direction flag.
    des3_crypt(ctx->dsk, input, output);
}
