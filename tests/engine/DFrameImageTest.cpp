#include "engine/DFrameImage.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

DFrameImage Sample()
{
    // 3 x 2: top row red, green, blue; bottom row white, black, grey.
    DFrameImage img;
    img.width = 3;
    img.height = 2;
    img.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    return img;
}

} // namespace

TEST(DFrameImage, BitmapHeadersRowsBottomUpAndPadding)
{
    std::vector<uint8_t> b = Sample().EncodeBmp();
    const size_t row = 12; // 9 bytes padded to 12
    ASSERT_EQ(b.size(), 54 + row * 2);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), 3u);
    EXPECT_EQ(U32(b, 22), 2u);
    EXPECT_EQ(b[26] | (b[27] << 8), 1);
    EXPECT_EQ(b[28] | (b[29] << 8), 24);
    for (size_t i = 30; i < 54; ++i)
        EXPECT_EQ(b[i], 0) << "header byte " << i;
    // First stored row is the bottom one: white, black, grey as blue, green, red.
    const std::vector<uint8_t> bottom = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
    const std::vector<uint8_t> top = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.begin() + 54 + row), bottom);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54 + row, b.end()), top);
}

TEST(DFrameImage, RowSizesOfCommonWidths)
{
    struct Case {
        int width;
        size_t row;
    };
    for (Case c : {Case{1366, 4100}, Case{1024, 3072}, Case{1, 4}, Case{2, 8}}) {
        DFrameImage img;
        img.width = c.width;
        img.height = 1;
        img.pixels.assign(c.width, 0);
        EXPECT_EQ(img.EncodeBmp().size(), 54 + c.row) << c.width;
    }
}

TEST(DFrameImage, NoPixelsNoBitmap)
{
    DFrameImage empty;
    EXPECT_TRUE(empty.EncodeBmp().empty());
    DFrameImage wrong = Sample();
    wrong.pixels.pop_back();
    EXPECT_TRUE(wrong.EncodeBmp().empty());
    DFrameImage negative = Sample();
    negative.height = -2;
    EXPECT_TRUE(negative.EncodeBmp().empty());
    EXPECT_FALSE(empty.WriteBmp("never.bmp"));
}

TEST(DFrameImage, WritesTheFileThroughAGamePath)
{
    std::string dir = testpaths::MakeTempDir("bmp");
    ASSERT_FALSE(dir.empty());
    DFrameImage img = Sample();
    std::string path = dir + "\\shot.bmp";
    ASSERT_TRUE(img.WriteBmp(path.c_str()));
    std::ifstream in(dir + "/shot.bmp", std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, img.EncodeBmp());
    EXPECT_FALSE(img.WriteBmp((dir + "\\missing\\shot.bmp").c_str()));
    std::filesystem::remove_all(dir);
}
