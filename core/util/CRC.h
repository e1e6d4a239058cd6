#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of ISO 3309 / IEEE 802.3 with zlib's running-value convention: 0 starts a
// new checksum, a previous result continues it over further bytes.
uint32_t crc_32(uint32_t crc, const unsigned char* bytes, size_t length);

// 64-bit CRC of a zero-terminated text (polynomial 0x0060034000F0D50B, register
// starting at 0xFAC432B10CD5E44A, no final inversion). The monitor stores these values
// on disk as path hashes: they must never change. crc64 answers the same value with
// its two 32-bit halves exchanged.
uint64_t crc_64(const char* text);
uint64_t crc64(const char* text);

// The 64-bit table is a compile-time constant; these remain for callers that prepare
// it explicitly.
void crc_64_init();
void crc64_init();
