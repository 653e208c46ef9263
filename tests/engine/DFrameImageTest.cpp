#include "engine/DFrameImage.h"

#include "support/FullDisk.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A picture goes into a temporary beside its file first and takes the file's place only once
// whole: on a disk that fills up halfway no part of it is left, an older picture of that name
// stays as it was, and the temporary goes.
TEST(DFrameImage, APictureThatDoesNotFitLeavesNoPartAndTheOldFileWhole)
{
    const std::string dir = testpaths::MakeTempDir("bmp");
    ASSERT_FALSE(dir.empty());
    DFrameImage big;
    big.width = big.height = 64; // 12 342 bytes
    big.pixels.assign(64 * 64, 0x336699);
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::vector<uint8_t> small = Sample().EncodeBmp();
    ASSERT_TRUE(Sample().WriteBmp((dir + "/old.bmp").c_str()));
    bool fresh = true, over = true;
    {
        testdisk::FullDisk full(4096);
        ASSERT_TRUE(full.Full());
        fresh = big.WriteBmp((dir + "/fresh.bmp").c_str());
        over = big.WriteBmp((dir + "/old.bmp").c_str(), false);
    }
    EXPECT_FALSE(fresh);
    EXPECT_FALSE(over);
    EXPECT_EQ(names(), std::vector<std::string>{"old.bmp"});
    std::ifstream in(dir + "/old.bmp", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), small);

    // With room, the new picture replaces the old one and nothing else is left.
    ASSERT_TRUE(big.WriteBmp((dir + "/old.bmp").c_str(), false));
    EXPECT_EQ(names(), std::vector<std::string>{"old.bmp"});
    EXPECT_EQ(std::filesystem::file_size(dir + "/old.bmp"), big.EncodeBmp().size());
    std::filesystem::remove_all(dir);
}
