/*
 * Checks small engine helpers for zeroed memory, strings, rectangles and heap measurement against
 * fixed expected results. The string checks reuse one 64-byte buffer, so each result must be
 * compared before a later call overwrites it. Blocks from AllocZeroed and AppendString belong to
 * the caller and are released with std::free.
 */
#include "engine/DUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(DUtilTest, AllocZeroedGivesZeroedMemory)
{
    auto* p = static_cast<unsigned char*>(AllocZeroed(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0);
    std::free(p);
    std::free(AllocZeroed(0));
}

TEST(DUtilTest, StringHelpers)
{
    char dst[64];
    EXPECT_EQ(Substring(dst, "kestrune", 2, 4), 4);
    EXPECT_STREQ(dst, "stru");
    // The length is clipped to what remains: from index 6 of 8 characters, a request for 10 yields
    // 2.
    EXPECT_EQ(Substring(dst, "kestrune", 6, 10), 2);
    EXPECT_STREQ(dst, "ne");
    EXPECT_EQ(Substring(dst, "kestrune", 8, 1), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(Substring(dst, "kestrune", -1, 3), 0);
    EXPECT_EQ(Substring(dst, "kestrune", 1, -3), 0);

    char name[] = "hull.back.tex";
    // The cut falls at the first dot, index 4, so both suffixes go.
    char* cut = CutExtension(name);
    EXPECT_STREQ(name, "hull");
    EXPECT_EQ(cut, name + 4);
    char plain[] = "noext";
    EXPECT_EQ(CutExtension(plain), nullptr);
    EXPECT_STREQ(plain, "noext");

    // Must start as null, since AppendString takes the pointer's current value as the text to
    // extend.
    char* holder = nullptr;
    AppendString(&holder, "abc");
    AppendString(&holder, "def");
    EXPECT_STREQ(holder, "abcdef");
    std::free(holder);

    EXPECT_EQ(FileNameOf(dst, "textures\\meshes\\hull.tex"), 8);
    EXPECT_STREQ(dst, "hull.tex");
    EXPECT_EQ(FileNameOf(dst, "hull.tex"), 0);
    EXPECT_EQ(FileNameOf(dst, "textures\\"), 0);

    char numbers[] = "1.500 2.0 30 4.250";
    // The point itself stays, so 2.0 becomes "2.", while 30 has no point and keeps its zero.
    TrimDecimalZeros(numbers);
    EXPECT_STREQ(numbers, "1.5 2. 30 4.25");
    char spaced[] = "text   ";
    TrimRight(spaced);
    EXPECT_STREQ(spaced, "text");

    FormatPadded(dst, sizeof(dst), "seq", 4, 7);
    EXPECT_STREQ(dst, "seq0007");
    // The width is a minimum: 123 keeps its three digits at width 2.
    FormatPadded(dst, sizeof(dst), "n", 2, 123);
    EXPECT_STREQ(dst, "n123");

    int rect[4];
    EXPECT_TRUE(SetRect4(rect, 1, 2, 3, 4));
    EXPECT_EQ(rect[3], 4);
    EXPECT_FALSE(SetRect4(nullptr, 1, 2, 3, 4));
    float frect[4];
    EXPECT_TRUE(RectFromSize(frect, 10, 20, 5, 6));
    EXPECT_EQ(frect[2], 15.0f);
    EXPECT_EQ(frect[3], 26.0f);
    EXPECT_FALSE(RectFromSize(nullptr, 0, 0, 1, 1));
}

// The heap's bytes in use grow by a block held and shrink again once it is freed.
TEST(DUtilTest, HeapUsageFollowsABlockHeldAndFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps a heap of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer keeps a heap of its own";
#endif
#endif
    const size_t before = HeapUsage();
    constexpr size_t kBlock = 64 * 1024; // below the size the allocator maps on its own
    // The volatile pointer keeps the compiler from optimising the allocation away.
    char* volatile block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    const size_t held = HeapUsage();
    EXPECT_GE(held, before + kBlock);
    std::free(block);
    EXPECT_LT(HeapUsage(), held);
}
