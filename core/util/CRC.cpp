/*
 * Computes table-driven checksums, one byte per step. The 32-bit register shifts right and the
 * 64-bit one shifts left, so each has its own table builder, which tests the bit about to leave.
 */
#include "core/util/CRC.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr uint64_t kCrc64Poly = 0x0060034000F0D50Bull;
constexpr uint64_t kCrc64Start = 0xFAC432B10CD5E44Aull;

constexpr std::array<uint64_t, 256> makeCrc64Table()
{
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000000000000000ull) ? (c << 1) ^ kCrc64Poly : c << 1;
        table[i] = c;
    }
    return table;
}

// Built at compile time, so concurrent first calls share one finished table.
constexpr std::array<uint32_t, 256> kCrc32Table = makeCrc32Table();
constexpr std::array<uint64_t, 256> kCrc64Table = makeCrc64Table();

}

uint32_t crc_32(uint32_t crc, const unsigned char* bytes, size_t length)
{
    if (!bytes)
        return crc;
    // Undoes the inversion made on return, so a previous result continues where it stopped; 0
    // becomes a register of all ones.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint64_t crc_64(const char* text)
{
    uint64_t r = kCrc64Start;
    // Null gives the same value as an empty text.
    if (!text)
        return r;
    // Each byte enters at the low end and reaches the table index eight steps later. XORing it
    // into the index instead would change the stored values.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        r = (r << 8) ^ *p ^ kCrc64Table[r >> 56];
    return r;
}

uint64_t crc64(const char* text)
{
    const uint64_t r = crc_64(text);
    return (r << 32) | (r >> 32);
}

void crc_64_init() {}

void crc64_init() {}
