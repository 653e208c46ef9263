// Pixel formats and vertex formats of the graphics device, without a device.

#include "platform/PGfxPixels.h"
#include "platform/PGfxTypes.h"

#include <gtest/gtest.h>

#include <vector>

// Checks the conversion, size and layout functions against values worked out by hand, with no
// device and no state shared between tests. Colours pass through 32-bit ARGB as the common form:
// packed or compressed bytes are decoded to it, and the uncompressed formats are also encoded
// back. The vertex tests turn format codes into byte offsets and primitive counts into vertex
// counts.
TEST(PGfxPixels, SixteenBitFormatsDecodeTheirBitFields)
{
    // Each value must survive the trip both ways. Narrow fields widen by repeating their bits, so
    // alpha 8 in A4R4G4B4 becomes 0x88. The X1R5G5B5 row has its unused top bit set because
    // encoding writes that bit as 1, and 0x001F would come back as 0x801F.
    struct Case {
        PGfxFormat f;
        uint16_t v;
        uint32_t argb;
    } cases[] = {
        {PGFX_FMT_R5G6B5, 0xF800, 0xFFFF0000},   {PGFX_FMT_R5G6B5, 0x07E0, 0xFF00FF00},
        {PGFX_FMT_R5G6B5, 0x001F, 0xFF0000FF},   {PGFX_FMT_A4R4G4B4, 0x8F00, 0x88FF0000},
        {PGFX_FMT_A1R5G5B5, 0x7C00, 0x00FF0000}, {PGFX_FMT_A1R5G5B5, 0x83E0, 0xFF00FF00},
        {PGFX_FMT_X1R5G5B5, 0x801F, 0xFF0000FF}, {PGFX_FMT_A8R3G3B2, 0x40E0, 0x40FF0000},
        {PGFX_FMT_A8R3G3B2, 0xFF03, 0xFF0000FF}, {PGFX_FMT_A8L8, 0x8040, 0x80404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        // Pixels are stored low byte first, whatever the byte order of the machine running the
        // test.
        uint8_t bytes[2] = {uint8_t(c.v), uint8_t(c.v >> 8)};
        uint32_t out = 0;
        ASSERT_TRUE(PGfxPixels::ToArgb(c.f, bytes, &out, 1));
        EXPECT_EQ(out, c.argb);
        uint8_t back[2];
        ASSERT_TRUE(PGfxPixels::FromArgb(c.f, &out, back, 1));
        EXPECT_EQ(back[0] | (back[1] << 8), c.v);
    }
}

TEST(PGfxPixels, ThirtyTwoBitFormatsAreBlueGreenRedAlphaInMemory)
{
    const uint8_t mem[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t c = 0;
    PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, mem, &c, 1);
    EXPECT_EQ(c, 0x44332211u);
    PGfxPixels::ToArgb(PGFX_FMT_X8R8G8B8, mem, &c, 1);
    // The fourth byte, 0x44, is ignored in the X format and alpha reads as opaque. Writing
    // likewise stores 0xFF in place of the alpha 0x80 below.
    EXPECT_EQ(c, 0xFF332211u);
    uint8_t out[4];
    uint32_t in = 0x80AABBCC;
    PGfxPixels::FromArgb(PGFX_FMT_X8R8G8B8, &in, out, 1);
    EXPECT_EQ(out[0], 0xCC);
    EXPECT_EQ(out[2], 0xAA);
    EXPECT_EQ(out[3], 0xFF);
}

TEST(PGfxPixels, RowSizesOfBlockFormatsCountBlocks)
{
    // Four blocks of 8 bytes. DXT5 blocks take 16 bytes, hence 64 on the next line.
    EXPECT_EQ(PGfxPixels::Pitch(PGFX_FMT_DXT1, 16), 32u);
    EXPECT_EQ(PGfxPixels::Pitch(PGFX_FMT_DXT5, 16), 64u);
    EXPECT_EQ(PGfxPixels::Pitch(PGFX_FMT_DXT1, 2), 8u); // a 2-pixel level still takes a block
    EXPECT_EQ(PGfxPixels::Rows(PGFX_FMT_DXT3, 6), 2u);
    EXPECT_EQ(PGfxPixels::Pitch(PGFX_FMT_R5G6B5, 10), 20u);
    // The longer side sets the chain: 256 halves to 1 in nine levels. The shorter one stays at 1
    // once it gets there, as the next line checks.
    EXPECT_EQ(PGfxPixels::FullChain(256, 64), 9u);
    EXPECT_EQ(PGfxPixels::LevelSide(64, 8), 1u);
    EXPECT_FALSE(PGfxPixels::CanConvert(PGFX_FMT_P8));
    EXPECT_FALSE(PGfxPixels::CanConvert(PGFX_FMT_V8U8));
    EXPECT_EQ(PGfxPixels::Find(PGfxFormat(12345)), nullptr);
}

TEST(PGfxPixels, BlockDecodingFollowsTheColourAndAlphaModes)
{
    // DXT1, c0 = red > c1 = blue: four colours, two interpolated at thirds.
    const uint8_t opaque[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}; // row 0 indices 0,1,2,3
    uint32_t px[16];
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT1, opaque, 8, 4, 4, px, 4));
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u);
    EXPECT_EQ(px[3], 0xFF5500AAu);
    EXPECT_EQ(px[4], 0xFFFF0000u); // index 0 in the other rows
    // c0 <= c1: three colours and transparent black.
    const uint8_t holes[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT1, holes, 8, 4, 4, px, 4));
    // The third colour is the plain average, and 255 / 2 is rounded down to 0x7F.
    EXPECT_EQ(px[2], 0xFF7F007Fu);
    EXPECT_EQ(px[3], 0x00000000u);
    // DXT3: explicit 4-bit alpha; DXT5: a0 > a1 gives 8 steps, a0 <= a1 six plus 0 and 255.
    uint8_t dxt3[16] = {0x8F, 0x04};
    std::copy(opaque, opaque + 8, dxt3 + 8);
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT3, dxt3, 16, 4, 4, px, 4));
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    EXPECT_EQ(px[1] >> 24, 0x88u);
    EXPECT_EQ(px[2] >> 24, 0x44u);
    EXPECT_EQ(px[3] >> 24, 0x00u);
    uint8_t dxt5[16] = {200, 100, 0x88, 0x06}; // indices 0, 1, 2, 3 for the first four pixels
    std::copy(opaque, opaque + 8, dxt5 + 8);
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT5, dxt5, 16, 4, 4, px, 4));
    EXPECT_EQ(px[0] >> 24, 200u);
    EXPECT_EQ(px[1] >> 24, 100u);
    // Alpha indices take three bits each. Index 2 is (1200 + 100) / 7 = 185 and index 3 is 1200 /
    // 7 = 171, both rounded down.
    EXPECT_EQ(px[2] >> 24, (6u * 200 + 100) / 7);
    EXPECT_EQ(px[3] >> 24, (5u * 200 + 2 * 100) / 7);
    uint8_t dxt5b[16] = {100, 200, 0xF0, 0x0F}; // indices 0, 6, 7, 7 (six-step mode)
    std::copy(opaque, opaque + 8, dxt5b + 8);
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT5, dxt5b, 16, 4, 4, px, 4));
    EXPECT_EQ(px[0] >> 24, 100u);
    EXPECT_EQ(px[1] >> 24, 0u);
    EXPECT_EQ(px[2] >> 24, 255u);
    // Images smaller than a block write only their own pixels.
    uint32_t tiny[4] = {1, 2, 3, 4};
    ASSERT_TRUE(PGfxPixels::DecodeBlocks(PGFX_FMT_DXT1, opaque, 8, 2, 2, tiny, 2));
    EXPECT_EQ(tiny[0], 0xFFFF0000u);
    EXPECT_EQ(tiny[2], 0xFFFF0000u);
}

TEST(PGfxFvf, LayoutsOfTheGamesVertexFormats)
{
    // Offsets are in bytes and -1 marks an absent part. For 0x1C2 the position takes 12 bytes,
    // then diffuse at 12, specular at 16 and one coordinate pair at 20 give a stride of 28. In
    // 0x10142 the high bit gives the first set three floats instead of two.
    struct Case {
        uint32_t fvf, stride;
        int normal, diffuse, specular, tex0;
        uint32_t tex0Size;
    } cases[] = {
        {0x212, 40, 12, -1, -1, 24, 2},  {0x112, 32, 12, -1, -1, 24, 2}, {0x1C2, 28, -1, 12, 16, 20, 2},
        {0x144, 28, -1, 16, -1, 20, 2},  {0x42, 16, -1, 12, -1, -1, 0},  {0x10142, 28, -1, 12, -1, 16, 3},
        {0x1D2, 40, 12, 24, 28, 32, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        PGfxFvfLayout l = PGfxGetFvfLayout(c.fvf);
        ASSERT_TRUE(l.valid);
        EXPECT_EQ(l.stride, c.stride);
        EXPECT_EQ(l.normal, c.normal);
        EXPECT_EQ(l.diffuse, c.diffuse);
        EXPECT_EQ(l.specular, c.specular);
        EXPECT_EQ(l.tex[0], c.tex0);
        EXPECT_EQ(l.texSize[0], c.tex0Size);
    }
    EXPECT_TRUE(PGfxGetFvfLayout(0x144).rhw);
    // The second set follows the first pair: 24 + 8 = 32.
    EXPECT_EQ(PGfxGetFvfLayout(0x212).tex[1], 32);
    EXPECT_FALSE(PGfxGetFvfLayout(0).valid);                  // no position
    // A position already transformed to the screen cannot be combined with a normal.
    EXPECT_FALSE(PGfxGetFvfLayout(PGFX_FVF_XYZRHW | PGFX_FVF_NORMAL).valid);
    EXPECT_FALSE(PGfxGetFvfLayout(PGFX_FVF_XYZ | 0x900).valid); // nine coordinate sets
    // A fan needs two vertices more than it has triangles, and a line strip one more than it has
    // lines. An unknown type gives 0.
    EXPECT_EQ(PGfxVertexCount(PGFX_PT_TRIANGLEFAN, 4), 6u);
    EXPECT_EQ(PGfxVertexCount(PGFX_PT_LINESTRIP, 4), 5u);
    EXPECT_EQ(PGfxVertexCount(PGfxPrimitiveType(9), 4), 0u);
}
