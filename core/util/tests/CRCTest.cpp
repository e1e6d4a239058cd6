#include "core/util/CRC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {
uint32_t crc32Of(const char* text, uint32_t previous = 0)
{
    return crc_32(previous, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}
}

TEST(CRCTest, Crc32CheckValuesAndContinuation)
{
    EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32Of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc32Of(""), 0u);
    // A result continued over further bytes equals the checksum of the joined bytes.
    EXPECT_EQ(crc32Of("56789", crc32Of("1234")), 0xCBF43926u);
    EXPECT_EQ(crc32Of("", 0xCBF43926u), 0xCBF43926u);
}

TEST(CRCTest, Crc64ValuesArePinned)
{
    // These values are stored on disk as path hashes; they must never change.
    const struct {
        const char* text;
        uint64_t crc_64;
        uint64_t crc64;
    } cases[] = {
        {"", 0xFAC432B10CD5E44Aull, 0x0CD5E44AFAC432B1ull},
        {"abc", 0x4FDB891241280CA9ull, 0x41280CA94FDB8912ull},
        {"/Users/jo/Documents/Report 2006.doc", 0x54F94FADAC791C4Dull, 0xAC791C4D54F94FADull},
        {"/home/j\xc3\xb6/Fotos/\xc3\xa9t\xc3\xa9.jpg", 0x2BE2322B3D1FCD5Dull, 0x3D1FCD5D2BE2322Bull},
    };
    crc64_init();
    crc_64_init();
    for (const auto& c : cases) {
        EXPECT_EQ(crc_64(c.text), c.crc_64) << c.text;
        EXPECT_EQ(crc64(c.text), c.crc64) << c.text;
    }
    // The text ends at its first zero byte.
    EXPECT_EQ(crc_64("abc\0def"), 0x4FDB891241280CA9ull);
}

TEST(CRCTest, Crc64FromManyThreadsAtOnceAgrees)
{
    std::vector<uint64_t> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = crc64("abc"); });
    for (auto& t : threads)
        t.join();
    for (uint64_t r : results)
        EXPECT_EQ(r, 0x41280CA94FDB8912ull);
}
