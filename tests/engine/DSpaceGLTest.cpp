// The renderer on OpenGL (SDL's offscreen driver), reading back real pixels: blend modes,
// viewports in thirds, screen quads with clipping, and screenshots. Every test skips when
// no OpenGL context can be made.

#include "support/RenderSpace.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include "engine/DFrameImage.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dspacegl_test {

using rendertest::ColourNear;
using rendertest::FillScreenRect;

namespace {

uint32_t Pixel(const DFrameImage& img, int x, int y) { return img.pixels[size_t(y) * img.width + x]; }

} // namespace

TEST(SpaceGL, BlendModesGiveTheirColours)
{
    OPEN_GL(gl, 32, 16);
    DSpace& s = *gl.space;
    // Source (0.8, 0.4, 0.2) with alpha 0.6 over (0.2, 0.5, 0.9).
    const float src[3] = {0.8f, 0.4f, 0.2f}, sa = 0.6f, dst[3] = {0.2f, 0.5f, 0.9f};
    const uint32_t srcArgb = 0x99CC6633u, dstArgb = 0xFF3380E6u;
    enum F { Zero, One, SrcC, InvSrcC, SrcA, InvSrcA, DstC, InvDstC };
    const F factors[11][2] = {{One, Zero},    {SrcA, InvSrcA}, {One, InvSrcC}, {One, One},
                              {SrcA, One},    {Zero, SrcC},    {Zero, InvSrcC}, {DstC, One},
                              {InvDstC, InvSrcC}, {InvSrcA, InvSrcA}, {Zero, One}};
    auto factor = [&](F f, int ch) {
        switch (f) {
        case Zero: return 0.0f;
        case One: return 1.0f;
        case SrcC: return src[ch];
        case InvSrcC: return 1 - src[ch];
        case SrcA: return sa;
        case InvSrcA: return 1 - sa;
        case DstC: return dst[ch];
        case InvDstC: return 1 - dst[ch];
        }
        return 0.0f;
    };
    for (int mode = -1; mode <= 11; ++mode) {
        const int row = (mode < 1 || mode > 10) ? 0 : mode;
        uint32_t want = 0;
        for (int ch = 0; ch < 3; ++ch) {
            float v = src[ch] * factor(factors[row][0], ch) + dst[ch] * factor(factors[row][1], ch);
            want |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) << (16 - 8 * ch);
        }
        s.BeginFrame();
        s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET, dstArgb, 1.0f, 0);
        s.SetBlendMode(mode);
        FillScreenRect(s, 0, 0, 32, 16, srcArgb);
        s.SetBlendMode(0);
        s.EndFrame();
        DFrameImage img;
        ASSERT_TRUE(s.ReadBackBuffer(img));
        EXPECT_TRUE(ColourNear(Pixel(img, 16, 8), want)) << "blend mode " << mode;
    }
}

TEST(SpaceGL, ViewportsInThirds)
{
    OPEN_GL(gl, 96, 24);
    DSpace& s = *gl.space;
    s.BeginFrame();
    const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int m = 1; m <= 3; ++m) {
        s.SetMonitor(m);
        s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET, colours[m - 1], 1.0f, 0); // clears its third only
    }
    // A quad over the whole screen drawn in the middle third shows only there.
    s.SetMonitor(2);
    FillScreenRect(s, 0, 0, 96, 12, 0xFFFFFFFF);
    s.SetMonitor(0);
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    for (int x : {0, 31, 32, 63, 64, 95}) {
        EXPECT_TRUE(ColourNear(Pixel(img, x, 20), colours[x / 32], 0)) << "x " << x;
        EXPECT_TRUE(ColourNear(Pixel(img, x, 5), x / 32 == 1 ? 0xFFFFFFu : colours[x / 32], 0)) << "x " << x;
    }
}

TEST(SpaceGL, QuadsShowTheirTextureAndClipIt)
{
    OPEN_GL(gl, 64, 32);
    DSpace& s = *gl.space;
    // 8 x 8: the left half red, the right half blue, opaque; the bottom row transparent.
    texbytes::Tex file;
    file.width = file.height = 8;
    texbytes::Level level;
    level.rows = 8;
    level.rowBytes = 32;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t argb = y == 7 ? 0x00FFFFFFu : x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
            for (int b = 0; b < 4; ++b)
                level.bytes.push_back(uint8_t(argb >> (8 * b)));
        }
    file.chains[DTexture::FormatA8R8G8B8].push_back(level);
    const std::vector<uint8_t> bytes = file.Build();
    DTexture* t = DTexture::CreateFromMemory(&s, "halves", bytes.data(), bytes.size(), 0);
    ASSERT_NE(t, nullptr);

    s.BeginFrame();
    s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    s.SetFilter(0, PGFX_TEXF_POINT);
    s.SetBlendMode(1);
    // Unclipped on the left: red then blue, the transparent row shows the green below.
    t->SetQuad(0, 0, 32, 32, 0xFFFFFFFF, nullptr, 0, 0, -1, -1, nullptr);
    t->DrawQuad();
    // On the right, half cut away by the clip rectangle: only the blue half remains.
    const float clip[4] = {48, 0, 64, 32};
    t->SetQuad(32, 0, 64, 32, 0xFFFFFFFF, clip, 0, 0, -1, -1, nullptr);
    t->DrawQuad();
    s.SetBlendMode(0);
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    EXPECT_TRUE(ColourNear(Pixel(img, 2, 2), 0xFF0000, 0));
    EXPECT_TRUE(ColourNear(Pixel(img, 20, 2), 0x0000FF, 0));
    EXPECT_TRUE(ColourNear(Pixel(img, 2, 30), 0x00FF00, 0));  // transparent texels
    EXPECT_TRUE(ColourNear(Pixel(img, 40, 2), 0x00FF00, 0));  // clipped away
    EXPECT_TRUE(ColourNear(Pixel(img, 49, 2), 0x0000FF, 0));  // the inner half of the picture
    EXPECT_TRUE(ColourNear(Pixel(img, 62, 10), 0x0000FF, 0));
    delete t;
}

// Pictures larger than the band of rows the loader reads at once, of 32 and 16 bits, 300 x 300
// texels in a level of 512 x 512: on the card each row is the file's
// with zeros after it, the rows the file lacks are zero, and the load needs no memory the size
// of the picture beside the card's.
TEST(SpaceGL, LargePicturesLoadBandByBandAsTheirFileSays)
{
    OPEN_GL(gl, 64, 32);
    DSpace& s = *gl.space;
    for (int format : {DTexture::FormatA8R8G8B8, DTexture::FormatR5G6B5}) {
        SCOPED_TRACE(format);
        const int bpp = texbytes::PixelBytes(format);
        texbytes::Tex file;
        file.width = 300;
        file.height = 300;
        file.chains[format] = texbytes::Chain(format, 300, 300, 1);
        const std::vector<uint8_t> bytes = file.Build();
        DTexture* t = DTexture::CreateFromMemory(&s, "wide", bytes.data(), bytes.size(), 0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->format, format);
        const uint32_t pitch = 512u * uint32_t(bpp);
        ASSERT_GT(pitch * 512u, DTexture::LoadBand);
        EXPECT_LE(s.textureLoadBuffer.size(), size_t(DTexture::LoadBand));
        PGfxLockedRect lr;
        ASSERT_TRUE(t->texture->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY));
        ASSERT_EQ(uint32_t(lr.Pitch), pitch);
        int wrong = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                for (int b = 0; b < bpp; ++b) {
                    const uint8_t want = y < 300 && x < 300 ? texbytes::Fill(0, x, y) : 0;
                    const uint8_t got = static_cast<const uint8_t*>(lr.pBits)[size_t(y) * pitch + size_t(x) * bpp + b];
                    if (got != want && ++wrong <= 3)
                        ADD_FAILURE() << "texel " << x << ", " << y << " byte " << b << ": " << int(got) << " not "
                                      << int(want);
                }
        EXPECT_EQ(wrong, 0);
        t->texture->UnlockRect(0);
        delete t;
    }
}

TEST(SpaceGL, ScreenshotHoldsTheFrame)
{
    OPEN_GL(gl, 94, 20); // 282 bytes a row, padded to 284
    DSpace& s = *gl.space;
    s.BeginFrame();
    for (int i = 0; i < 6; ++i)
        FillScreenRect(s, float(i * 15), float(i * 3), float(i * 15 + 12), float(i * 3 + 5), 0xFF000000u | (0x2A1F07u * (i + 1)));
    s.EndFrame();
    DFrameImage frame;
    ASSERT_TRUE(s.ReadBackBuffer(frame));
    ASSERT_EQ(frame.width, 94);
    ASSERT_EQ(frame.height, 20);

    std::string dir = testpaths::MakeTempDir("shot");
    std::string path = dir + "/shot.bmp";
    ASSERT_TRUE(s.SaveScreenshot(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(f.size(), 54u + 284u * 20u);
    auto u32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24); };
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32(2), f.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 94u);
    EXPECT_EQ(u32(22), 20u);
    EXPECT_EQ(f[28], 24);
    int coloured = 0;
    for (int y = 0; y < 20; ++y) {
        const size_t row = 54 + size_t(19 - y) * 284; // bottom row first
        for (int x = 0; x < 94; ++x) {
            const uint32_t bgr = uint32_t(f[row + x * 3]) | uint32_t(f[row + x * 3 + 1]) << 8 |
                                 uint32_t(f[row + x * 3 + 2]) << 16;
            ASSERT_EQ(bgr, Pixel(frame, x, y)) << x << ", " << y;
            coloured += bgr != 0;
        }
        EXPECT_EQ(f[row + 282], 0);
        EXPECT_EQ(f[row + 283], 0);
    }
    EXPECT_EQ(coloured, 6 * 12 * 5);
}

} // namespace dspacegl_test
