#include "engine/DCrc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The CRC of zip and PNG: the check value of "123456789", and the same CRC however the bytes
// are handed over (eight at a time, one at a time, in runs that start at any alignment).
TEST(Crc32, IsTheCrcOfZipAndPngHoweverTheBytesComeIn)
{
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 5, 0x1234u), 0x1234u);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 131 + (i >> 3));
    uint32_t byByte = 0;
    for (char c : bytes)
        byByte = Crc32(&c, 1, byByte);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), byByte);
    for (size_t cut : {1u, 3u, 7u, 8u, 9u, 500u, 999u}) {
        const uint32_t head = Crc32(bytes.data() + 1, cut);
        EXPECT_EQ(Crc32(bytes.data() + 1 + cut, bytes.size() - 1 - cut, head), Crc32(bytes.data() + 1, bytes.size() - 1))
            << cut;
    }
}

// Long runs are folded many bytes a step where the processor can: every length around the
// step sizes (16 and 64 bytes) and a few long ones, at every alignment of an 16-byte block,
// with bytes of every value, give the CRC the bit-by-bit definition gives.
TEST(Crc32, LongRunsGiveTheCrcOfTheDefinition)
{
    auto bitByBit = [](const uint8_t* p, size_t n, uint32_t previous) {
        uint32_t c = ~previous;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    std::vector<uint8_t> bytes(70000 + 16);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 23);
    }
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : {255u, 256u, 257u, 1023u, 4096u, 4111u, 65536u, 70000u})
        lengths.push_back(n);
    for (size_t n : lengths)
        for (size_t start : {0u, 1u, 7u, 15u})
            for (uint32_t previous : {0u, 0xCBF43926u}) {
                ASSERT_EQ(Crc32(bytes.data() + start, n, previous), bitByBit(bytes.data() + start, n, previous))
                    << "length " << n << ", from byte " << start << ", after " << previous;
            }
    // Runs of all-zero and all-one bytes.
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
        const std::vector<uint8_t> same(1000, fill);
        EXPECT_EQ(Crc32(same.data(), same.size()), bitByBit(same.data(), same.size(), 0)) << int(fill);
    }
}
