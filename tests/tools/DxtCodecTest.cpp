#include "tools/DxtCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>

namespace {

std::array<TexPixel, 16> Solid(TexPixel p)
{
    std::array<TexPixel, 16> b;
    b.fill(p);
    return b;
}

// A smooth picture with some texture: what the game's effect and hull pictures look like.
TexImage Picture(int size)
{
    TexImage img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.At(x, y) = {static_cast<uint8_t>(x * 255 / (size - 1)), static_cast<uint8_t>(y * 255 / (size - 1)),
                            static_cast<uint8_t>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2)),
                            static_cast<uint8_t>((x + y) * 255 / (2 * size - 2))};
    return img;
}

} // namespace

// A solid colour block has both end points equal and every index 0.
TEST(DxtCodec, SolidRedBlockBytes)
{
    uint8_t out[8];
    DxtCodec::EncodeBlock(DxtCodec::Dxt1, Solid({255, 0, 0, 255}), out);
    const uint8_t expect[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expect, 8));
}

// A block made by hand decodes with the Direct3D rules: four-colour mode when c0 > c1,
// two thirds / one third blends, index bits from the low end of each row byte.
TEST(DxtCodec, DecodesHandMadeBlocks)
{
    const uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0}; // white, black; row 0: 0 1 2 3
    std::array<TexPixel, 16> t;
    DxtCodec::DecodeBlock(DxtCodec::Dxt1, four, t);
    EXPECT_EQ(t[0], (TexPixel{255, 255, 255, 255}));
    EXPECT_EQ(t[1], (TexPixel{0, 0, 0, 255}));
    EXPECT_EQ(t[2], (TexPixel{170, 170, 170, 255}));
    EXPECT_EQ(t[3], (TexPixel{85, 85, 85, 255}));
    EXPECT_EQ(t[4], t[0]);

    const uint8_t three[8] = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0}; // c0 <= c1: index 3 transparent
    DxtCodec::DecodeBlock(DxtCodec::Dxt1, three, t);
    EXPECT_EQ(t[2], (TexPixel{128, 128, 128, 255}));
    EXPECT_EQ(t[3].a, 0);

    // DXT5 alpha: a0 = 255 > a1 = 0 gives eight values; index 2 = (6 x 255 + 0) / 7.
    uint8_t five[16] = {255, 0, 0x02, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DxtCodec::DecodeBlock(DxtCodec::Dxt5, five, t);
    EXPECT_EQ(t[0].a, 219);
    EXPECT_EQ(t[1].a, 255);
    // DXT3 alpha: four bits per texel, low nibble first.
    uint8_t dxt3[16] = {0x0F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DxtCodec::DecodeBlock(DxtCodec::Dxt3, dxt3, t);
    EXPECT_EQ(t[0].a, 255);
    EXPECT_EQ(t[1].a, 0);
}

TEST(DxtCodec, SolidBlocksRoundTripExactly)
{
    for (auto kind : {DxtCodec::Dxt1, DxtCodec::Dxt3, DxtCodec::Dxt5}) {
        // 565-representable colour, full alpha.
        std::array<TexPixel, 16> in = Solid({255, 130, 0, 255}), out;
        uint8_t block[16];
        DxtCodec::EncodeBlock(kind, in, block);
        DxtCodec::DecodeBlock(kind, block, out);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(out[i].r, 255, 0);
            EXPECT_NEAR(out[i].g, 130, 2);
            EXPECT_EQ(out[i].b, 0);
            EXPECT_EQ(out[i].a, 255);
        }
    }
}

// Whole pictures decode back close to the source in every layout.
TEST(DxtCodec, PicturesDecodeCloseToTheSource)
{
    TexImage img = Picture(32);
    for (auto kind : {DxtCodec::Dxt1, DxtCodec::Dxt3, DxtCodec::Dxt5}) {
        std::vector<uint8_t> data = DxtCodec::Encode(kind, img);
        ASSERT_EQ(data.size(), 64u * DxtCodec::BlockBytes(kind));
        TexImage back = DxtCodec::Decode(kind, data.data(), 32, 32);
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const TexPixel &a = img.At(x, y), &b = back.At(x, y);
                bool keyed = kind == DxtCodec::Dxt1 && a.a < 128; // black and transparent
                for (int d : {a.r - b.r, a.g - b.g, a.b - b.b}) {
                    if (keyed)
                        break;
                    sum += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
                if (kind == DxtCodec::Dxt3) {
                    EXPECT_NEAR(a.a, b.a, 9);
                } else if (kind == DxtCodec::Dxt5) {
                    EXPECT_NEAR(a.a, b.a, 10);
                } else {
                    EXPECT_EQ(b.a, a.a < 128 ? 0 : 255);
                }
            }
        EXPECT_LT(sum / (32 * 32 * 3), 6.0) << kind; // two independent ramps per block: a line fits them to within a few steps
        EXPECT_LE(worst, 40) << kind;
    }
}

// Texels below half alpha become transparent; the others keep their colour.
TEST(DxtCodec, Dxt1PunchThrough)
{
    std::array<TexPixel, 16> in = Solid({40, 200, 90, 255}), out;
    for (int i : {0, 5, 10, 15})
        in[i] = {255, 255, 255, 20};
    uint8_t block[8];
    DxtCodec::EncodeBlock(DxtCodec::Dxt1, in, block);
    EXPECT_LE(block[0] | (block[1] << 8), block[2] | (block[3] << 8)) << "three-colour mode";
    DxtCodec::DecodeBlock(DxtCodec::Dxt1, block, out);
    for (int i = 0; i < 16; ++i) {
        if (i % 5 == 0) {
            EXPECT_EQ(out[i].a, 0) << i;
        } else {
            EXPECT_EQ(out[i].a, 255) << i;
            EXPECT_NEAR(out[i].g, 200, 4) << i;
        }
    }
}

// Sides that are not whole blocks repeat their edge texels into the padding.
TEST(DxtCodec, SmallLevelsTakeOneBlock)
{
    TexImage tiny(2, 1, {10, 20, 30, 255});
    std::vector<uint8_t> data = DxtCodec::Encode(DxtCodec::Dxt1, tiny);
    ASSERT_EQ(data.size(), 8u);
    TexImage back = DxtCodec::Decode(DxtCodec::Dxt1, data.data(), 2, 1);
    EXPECT_NEAR(back.At(1, 0).b, 30, 5);
}
