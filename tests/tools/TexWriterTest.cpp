/*
 * Checks texture files built by TexWriter from small computed images in two ways: by reading raw
 * bytes at offsets counted by hand, and by parsing the file with TexReader and comparing levels
 * and decoded texels. A test sets the image and its options first and calls Build last; the 32-bit
 * kTexA8R8G8B8 chain is expected without being added, except in compressed-only mode. Other tests
 * damage a finished file to see it refused, or try TexImage alone with PNG files, colour keying
 * and halving.
 */
#include "tools/ByteWriter.h"
#include "tools/TexImage.h"
#include "tools/TexWriter.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace tex_writer_test {

namespace {

// Reads 16 bits, low byte first. Neither this nor U32At checks bounds, so the tests assert the
// buffer's size before they look inside.
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened to unsigned first: as an int, a byte of 128 or more shifted by 24
    // would run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Every channel follows from the position, so a swapped axis or channel shows up: texel (3, 2) is
// 90, 100, 6, 225. Values wrap at 256, as in row 6, where green is 300 - 256 = 44.
TexImage Pattern(int w, int h)
{
    TexImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.At(x, y) = {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x * y),
                            static_cast<uint8_t>(255 - x * 10)};
    return img;
}

std::vector<uint8_t> Build(const TexWriter& w)
{
    ByteWriter out;
    std::string error;
    EXPECT_TRUE(w.Build(out, error)) << error;
    return out.Data();
}

} // namespace

// Header, format table and chain offsets of a two-format file with mips and an extra block,
// counted by hand: 16-bit levels 8x4, 4x2, 2x1, 1x1 take 4+64, 4+16, 4+4, 4+2 bytes; the
// 32-bit chain 4+128, 4+32, 4+8, 4+4.
TEST(TexWriter, HeaderAndChainOffsets)
{
    TexWriter w;
    std::string error;
    w.SetImage(Pattern(8, 4));
    ASSERT_TRUE(w.AddFormat(kTexR5G6B5, error));
    // 0 asks for the whole chain down to 1x1, which is four levels for 8x4.
    w.SetMaxLevels(0);
    w.SetExtra({1, 2, 3, 4, 5});
    std::vector<uint8_t> b = Build(w);

    // 103 bytes come before the first chain: 11 of signature, 4 for width and height, 16 table
    // entries of 5, and 8 for the extra block's offset and size. The rest are the two chains and
    // the 5 extra bytes, 398 in all.
    ASSERT_EQ(b.size(), 103u + 102u + 188u + 5u);
    EXPECT_EQ(0, std::memcmp(b.data(), "TEX1999C\r\n\x1a", 11));
    EXPECT_EQ(U16At(b, 11), 8u);
    EXPECT_EQ(U16At(b, 13), 4u);
    for (int f = 0; f < 16; ++f) {
        // A table entry is a 32-bit offset and a level count in one byte. The second chain starts
        // where the first ends, at 103 + 102 = 205.
        uint32_t offset = U32At(b, 15 + 5 * f);
        uint32_t levels = b[15 + 5 * f + 4];
        if (f == kTexR5G6B5) {
            EXPECT_EQ(offset, 103u);
            EXPECT_EQ(levels, 4u);
        } else if (f == kTexA8R8G8B8) {
            EXPECT_EQ(offset, 205u);
            EXPECT_EQ(levels, 4u);
        } else {
            EXPECT_EQ(offset, 0u) << f;
            EXPECT_EQ(levels, 0u) << f;
        }
    }
    EXPECT_EQ(U32At(b, 95), 393u);
    EXPECT_EQ(U32At(b, 99), 5u);
    EXPECT_EQ(b[393], 1);
    EXPECT_EQ(b[397], 5);
    // Level records: row count, bytes per row.
    EXPECT_EQ(U16At(b, 103), 4u);
    EXPECT_EQ(U16At(b, 105), 16u);
    EXPECT_EQ(U16At(b, 103 + 68), 2u);
    EXPECT_EQ(U16At(b, 103 + 68 + 2), 8u);
    EXPECT_EQ(U16At(b, 205), 4u);
    EXPECT_EQ(U16At(b, 207), 32u);
    EXPECT_EQ(U16At(b, 205 + 132 + 36 + 12), 1u); // 1x1 level: one row
    EXPECT_EQ(U16At(b, 205 + 132 + 36 + 12 + 2), 4u);
}

TEST(TexWriter, OneLevelArgbInDirect3DByteOrder)
{
    TexImage img(4, 4, {0x10, 0x20, 0x30, 0x40});
    img.At(3, 2) = {0xAA, 0xBB, 0xCC, 0xDD};
    TexWriter w;
    w.SetImage(img);
    std::vector<uint8_t> b = Build(w);
    ASSERT_EQ(b.size(), 103u + 4u + 64u);
    EXPECT_EQ(U32At(b, 95), 0u) << "no extra block";
    EXPECT_EQ(b[15 + 5 * kTexA8R8G8B8 + 4], 1);
    EXPECT_EQ(U16At(b, 103), 4u);
    EXPECT_EQ(U16At(b, 105), 16u);
    const uint8_t first[4] = {0x30, 0x20, 0x10, 0x40}; // B, G, R, A
    EXPECT_EQ(0, std::memcmp(&b[107], first, 4));
    const uint8_t texel[4] = {0xCC, 0xBB, 0xAA, 0xDD};
    // Texels start at 107, behind the level record; texel (3, 2) is two rows of 16 bytes and three
    // texels of 4 further on, at 151.
    EXPECT_EQ(0, std::memcmp(&b[107 + 2 * 16 + 3 * 4], texel, 4));
}

TEST(TexWriter, SixteenBitTexelWords)
{
    // Each case fills an image with one colour whose word shows where the bits go. One-bit alpha
    // is pinned just below the middle: 127 leaves the top bit clear, so white gives 0x7FFF. In the
    // last case the alpha byte stays whole above 3, 3 and 2 bits of colour, 0x80 and 0xFC.
    struct Case {
        int format;
        TexPixel p;
        uint32_t word;
    } cases[] = {
        {kTexR5G6B5, {255, 0, 0, 255}, 0xF800},      {kTexR5G6B5, {0, 255, 0, 0}, 0x07E0},
        {kTexR5G6B5, {0, 0, 255, 255}, 0x001F},      {kTexA4R4G4B4, {255, 0, 0, 128}, 0x8F00},
        {kTexA4R4G4B4, {0, 0, 0, 255}, 0xF000},      {kTexA1R5G5B5, {0, 0, 255, 255}, 0x801F},
        {kTexA1R5G5B5, {255, 255, 255, 127}, 0x7FFF}, {kTexA8R3G3B2, {255, 255, 0, 0x80}, 0x80FC},
    };
    for (const Case& c : cases) {
        TexWriter::Level l = TexWriter::EncodeLevel(c.format, TexImage(4, 4, c.p));
        EXPECT_EQ(l.rows, 4);
        EXPECT_EQ(l.bytesPerRow, 8);
        ASSERT_EQ(l.bytes.size(), 32u);
        EXPECT_EQ(U16At(l.bytes, 0), c.word) << TexWriter::FormatName(c.format);
    }
}

TEST(TexWriter, CompressedLevelsAreRowsOfBlocks)
{
    TexWriter w;
    std::string error;
    w.SetImage(Pattern(8, 8));
    ASSERT_TRUE(w.AddFormat(kTexDxt1, error));
    ASSERT_TRUE(w.AddFormat(kTexDxt5, error));
    w.SetMaxLevels(0);
    TexReader r;
    ASSERT_TRUE(r.Parse(Build(w), error)) << error;
    const auto& d1 = r.Levels(kTexDxt1);
    ASSERT_EQ(d1.size(), 4u);
    // Rows are rows of blocks here: 8x8 is two rows of two blocks, at 8 bytes a block for DXT1 and
    // 16 for DXT5.
    EXPECT_EQ(d1[0].rows, 2);
    EXPECT_EQ(d1[0].bytesPerRow, 16);
    for (size_t l = 1; l < 4; ++l) { // 4x4, 2x2, 1x1 all take one block
        EXPECT_EQ(d1[l].rows, 1);
        EXPECT_EQ(d1[l].bytesPerRow, 8);
    }
    EXPECT_EQ(r.Levels(kTexDxt5)[0].bytesPerRow, 32);
    EXPECT_EQ(r.Levels(kTexDxt3).size(), 0u);
}

TEST(TexWriter, LevelLimitAndSizesOfTheChain)
{
    TexWriter w;
    std::string error;
    w.SetImage(Pattern(16, 4));
    w.SetMaxLevels(3);
    TexReader r;
    ASSERT_TRUE(r.Parse(Build(w), error));
    ASSERT_EQ(r.Levels(kTexA8R8G8B8).size(), 3u);
    // The chain runs 16x4, 8x2, 4x1, so the third level is one row of four 4-byte texels.
    EXPECT_EQ(r.Levels(kTexA8R8G8B8)[2].rows, 1);
    EXPECT_EQ(r.Levels(kTexA8R8G8B8)[2].bytesPerRow, 16);
    w.SetMaxLevels(0);
    ASSERT_TRUE(r.Parse(Build(w), error));
    EXPECT_EQ(r.Levels(kTexA8R8G8B8).size(), 5u) << "16x4 halves to 1x1 in four steps";
}

TEST(TexWriter, RefusesSizesThatAreNotPowersOfTwoOfAtLeastFour)
{
    // One bad width, both sides too small, one bad height, and 8192, a power of two that is
    // refused for being too large.
    for (auto [w, h] : {std::pair{6, 8}, {2, 2}, {8, 3}, {8192, 4}}) {
        TexWriter tw;
        tw.SetImage(TexImage(w, h));
        ByteWriter out;
        std::string error;
        EXPECT_FALSE(tw.Build(out, error)) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    TexWriter tw;
    EXPECT_FALSE(tw.AddFormat(kTexP8, error));
    EXPECT_NE(error.find("p8"), std::string::npos);
    EXPECT_EQ(TexWriter::FormatByName("DXT5"), kTexDxt5);
    EXPECT_EQ(TexWriter::FormatByName("x8r8g8b8"), -1);
}

// A large picture stored compressed only: its DXT chain and nothing else, so that the game
// samples the blocks at any texture quality; without a DXT format there is nothing to store.
TEST(TexWriter, CompressedOnlyStoresTheBlocksAlone)
{
    TexImage img(16, 16);
    // Red changes only at x = 8, a block edge, so within a block just green varies, by 16 a row.
    // Two end points can follow that, which keeps the tolerances below small.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            img.At(x, y) = {static_cast<uint8_t>(x < 8 ? 200 : 40), static_cast<uint8_t>(y * 16), 90, 255};
    TexWriter w;
    std::string error;
    w.SetImage(img);
    w.SetMaxLevels(0);
    w.SetCompressedOnly(true);
    ByteWriter none;
    EXPECT_FALSE(w.Build(none, error)) << "no DXT format added";
    EXPECT_NE(error.find("DXT"), std::string::npos) << error;
    ASSERT_TRUE(w.AddFormat(kTexDxt1, error));
    // AddFormat accepts a plain format in this mode as well; the loop below checks that Build then
    // leaves it out.
    ASSERT_TRUE(w.AddFormat(kTexR5G6B5, error));
    TexReader r;
    ASSERT_TRUE(r.Parse(Build(w), error)) << error;
    for (int f = 0; f < kTexFormatCount; ++f)
        EXPECT_EQ(r.Format(f).levels, f == kTexDxt1 ? 5 : 0) << TexWriter::FormatName(f);
    TexImage back = r.Decode(kTexDxt1, 0);
    ASSERT_EQ(back.Width(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_NEAR(back.At(x, y).r, img.At(x, y).r, 8) << x << "," << y;
            EXPECT_NEAR(back.At(x, y).g, img.At(x, y).g, 12) << x << "," << y;
        }
}

// A normal map's smaller levels: the box average of a ridge's two slopes (normals tilted
// 60 degrees either way) comes out short, a surface lit darker from afar; stored as a normal
// map the average faces straight out at full length, and a slope's own level keeps its
// direction. The picture's own level is stored as it is.
TEST(TexWriter, ANormalMapsSmallerLevelsAreUnitVectors)
{
    // Maps -1..1 to 0..255, so 0 becomes 128 (127.5 rounded up) and the two slopes become 238 and
    // 17 in red.
    auto code = [](float v) { return static_cast<uint8_t>(std::lround((v + 1.0f) * 127.5f)); };
    const float s = std::sin(1.047f), c = std::cos(1.047f);
    TexImage img(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Columns 0..3 alternate the two slopes; 4..7 slope one way throughout.
            const float nx = x < 4 && x % 2 ? -s : s;
            img.At(x, y) = {code(nx), code(0.0f), code(c), 255};
        }
    auto length = [](const TexPixel& p) {
        const float v[3] = {p.r / 127.5f - 1, p.g / 127.5f - 1, p.b / 127.5f - 1};
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    for (bool normals : {false, true}) {
        SCOPED_TRACE(normals ? "normal map" : "picture");
        TexWriter w;
        std::string error;
        w.SetImage(img);
        w.SetMaxLevels(0);
        w.SetNormalMap(normals);
        TexReader r;
        ASSERT_TRUE(r.Parse(Build(w), error)) << error;
        EXPECT_EQ(r.Decode(kTexA8R8G8B8, 0).Pixels(), img.Pixels());
        const TexImage half = r.Decode(kTexA8R8G8B8, 1);
        ASSERT_EQ(half.Width(), 4);
        // Each texel of the half level covers 2x2 of the picture: (0, 0) takes columns 0 and 1,
        // one of either slope, and (3, 0) takes columns 6 and 7, which are alike.
        const TexPixel ridge = half.At(0, 0), slope = half.At(3, 0);
        if (normals) {
            EXPECT_NEAR(length(ridge), 1.0f, 0.02f);
            EXPECT_NEAR(ridge.r, 128, 1) << "faces straight out";
            EXPECT_NEAR(ridge.b, 255, 1);
        } else {
            EXPECT_NEAR(length(ridge), c, 0.02f) << "the plain box average";
        }
        EXPECT_NEAR(length(slope), 1.0f, 0.02f);
        EXPECT_NEAR(slope.r, img.At(7, 0).r, 1);
        const TexImage last = r.Decode(kTexA8R8G8B8, 3);
        ASSERT_EQ(last.Width(), 1);
        // At 1x1 the plain average has x = 0.866 / 2 = 0.433, as the alternating half cancels out,
        // and z = 0.5: the length is the root of 0.1875 + 0.25, about 0.66.
        EXPECT_NEAR(length(last.At(0, 0)), normals ? 1.0f : 0.66f, 0.03f);
    }
}

TEST(TexWriter, ReaderDecodesWhatWasWritten)
{
    TexImage img = Pattern(8, 8);
    TexWriter w;
    std::string error;
    w.SetImage(img);
    ASSERT_TRUE(w.AddFormat(kTexA4R4G4B4, error));
    TexReader r;
    ASSERT_TRUE(r.Parse(Build(w), error));
    EXPECT_EQ(r.Decode(kTexA8R8G8B8, 0).Pixels(), img.Pixels());
    TexImage q = r.Decode(kTexA4R4G4B4, 0);
    ASSERT_EQ(q.Width(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Four bits give steps of 255 / 15 = 17, so the nearest one is at most 8 away.
            EXPECT_NEAR(q.At(x, y).r, img.At(x, y).r, 9);
            EXPECT_NEAR(q.At(x, y).a, img.At(x, y).a, 9);
        }
    EXPECT_TRUE(r.Decode(kTexR5G6B5, 0).Empty()) << "not stored";
}

TEST(TexReader, RejectsDamagedFiles)
{
    TexWriter w;
    w.SetImage(Pattern(4, 4));
    w.SetExtra({9, 9, 9});
    std::vector<uint8_t> good = Build(w);
    std::string error;
    TexReader r;
    ASSERT_TRUE(r.Parse(good, error));

    // Every shorter file fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        // The extra block's 3 bytes end the file, so even a cut of one byte takes something the
        // header promises.
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(r.Parse(cut, error)) << n;
    }
    std::vector<uint8_t> bad = good;
    bad[3] = 'Y';
    EXPECT_FALSE(r.Parse(bad, error));
    bad = good;
    // The offset's low byte goes from 103 to 240, while the file has only 103 + 68 + 3 = 174
    // bytes.
    bad[15 + 5 * kTexA8R8G8B8] = 0xF0; // chain offset past the end
    EXPECT_FALSE(r.Parse(bad, error));
    bad = good;
    bad[99] = 0xFF; // extra block larger than the file
    EXPECT_FALSE(r.Parse(bad, error));
}

TEST(TexImage, PngRoundTripKeyAndHalving)
{
    std::string dir = testpaths::MakeTempDir("teximage");
    ASSERT_FALSE(dir.empty());
    std::string error;
    TexImage img = Pattern(8, 4);
    ASSERT_TRUE(img.SavePng(dir + "/a.png", error)) << error;
    TexImage back;
    ASSERT_TRUE(back.LoadPng(dir + "/a.png", error)) << error;
    EXPECT_EQ(back.Pixels(), img.Pixels());
    TexImage opaque(4, 4, {1, 2, 3, 255});
    ASSERT_TRUE(opaque.SavePng(dir + "/b.png", error));
    ASSERT_TRUE(back.LoadPng(dir + "/b.png", error));
    EXPECT_EQ(back.Pixels(), opaque.Pixels());

    EXPECT_FALSE(back.LoadPng(dir + "/missing.png", error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    {
        FILE* f = std::fopen((dir + "/junk.png").c_str(), "wb");
        std::fputs("not a png at all", f);
        std::fclose(f);
    }
    EXPECT_FALSE(back.LoadPng(dir + "/junk.png", error));

    TexImage keyed(4, 4, {255, 0, 0, 255});
    keyed.At(1, 1) = {254, 0, 0, 255};
    // The key must match exactly: 254 stays, and a matching texel loses its colour along with its
    // alpha.
    keyed.KeyOut(255, 0, 0);
    EXPECT_EQ(keyed.At(0, 0), (TexPixel{0, 0, 0, 0}));
    EXPECT_EQ(keyed.At(1, 1), (TexPixel{254, 0, 0, 255}));

    // Transparent texels do not darken the average.
    TexImage half(2, 2, {0, 0, 0, 0});
    half.At(0, 0) = {200, 100, 0, 255};
    // Colour is weighted by alpha, so the one opaque texel gives 200 and 100, where a plain
    // average would give 50 and 25. Alpha itself is a plain average, 255 / 4 = 63.75, rounded to
    // 64.
    TexImage h = half.Halved();
    ASSERT_EQ(h.Width(), 1);
    EXPECT_EQ(h.At(0, 0), (TexPixel{200, 100, 0, 64}));
    std::filesystem::remove_all(dir);
}

} // namespace tex_writer_test
