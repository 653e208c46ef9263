#include "engine/DCrc32.h"

#include <gtest/gtest.h>

#include <string>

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
