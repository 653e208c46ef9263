// The layer drawn at half (or a quarter of the) size on OpenGL (SDL's offscreen driver), read back as real pixels:
// a backdrop in place of the cleared picture, a layer added behind what was drawn before it
// (the depth scaled down with it), and the places where it is refused. Every test skips when
// no OpenGL context can be made.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DReducedPass.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace reducedpass_test {

using rendertest::ColourNear;
using rendertest::FillScreenRect;

namespace {

// An untextured screen rectangle at depth z.
void FillRect(DSpace& s, float x0, float y0, float x1, float y1, float z, uint32_t argb)
{
    FillScreenRect(s, x0, y0, x1, y1, argb, z);
}

uint32_t Pixel(const DFrameImage& img, int x, int y) { return img.pixels[size_t(y) * img.width + x] & 0xFFFFFFu; }

} // namespace

TEST(ReducedPassGL, BackdropTakesThePlaceOfTheClearedPicture)
{
    OPEN_GL(gl, 64, 32);
    DSpace& s = *gl.space;
    s.BeginFrame();
    DReducedPass* pass = s.ReducedPass();
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->BeginBackdrop());
    EXPECT_TRUE(pass->Active());
    s.SetDepth(false, false);
    s.SetBlendMode(0);
    // Back-buffer pixels 0..31 of every row, given in back-buffer coordinates.
    FillRect(s, pass->ScreenX(-0.5f), pass->ScreenY(-0.5f), pass->ScreenX(31.5f), pass->ScreenY(31.5f), 0.0f,
             0xFFC08040u);
    pass->End(DReducedPass::Replace);
    EXPECT_FALSE(pass->Active());
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    for (int y : {1, 16, 30}) {
        for (int x : {1, 16, 29})
            EXPECT_TRUE(ColourNear(Pixel(img, x, y), 0xC08040u)) << x << ", " << y;
        for (int x : {34, 48, 62})
            EXPECT_TRUE(ColourNear(Pixel(img, x, y), 0)) << x << ", " << y;
    }
}

// At the pass's own size (half the width and height) and coarse (a quarter).
class ReducedLayerGL : public testing::TestWithParam<bool> {};

TEST_P(ReducedLayerGL, LayerIsAddedBehindWhatWasDrawnBeforeIt)
{
    const bool coarse = GetParam();
    OPEN_GL(gl, 64, 32);
    DSpace& s = *gl.space;
    s.BeginFrame();
    // A near rectangle over the left half (depth written), the right half grey.
    s.SetDepth(true, true);
    s.SetBlendMode(0);
    FillRect(s, -0.5f, -0.5f, 31.5f, 31.5f, 0.2f, 0xFF0000C0u);
    s.SetDepth(false, false);
    FillRect(s, 31.5f, -0.5f, 63.5f, 31.5f, 0.0f, 0xFF202020u);
    DReducedPass* pass = s.ReducedPass();
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->BeginBackdrop()); // the picture is no longer the cleared one
    const uint32_t blendBefore = s.device->GetRenderState(PGFX_RS_ALPHABLENDENABLE);
    const uint32_t filterBefore = s.device->GetTextureStageState(0, PGFX_TSS_MAGFILTER);

    // A farther layer over everything, tested against the scaled depth.
    ASSERT_TRUE(pass->Begin(true, coarse));
    EXPECT_FLOAT_EQ(pass->ScreenLength(8.0f), coarse ? 2.0f : 4.0f);
    s.SetDepth(true, false);
    FillRect(s, pass->ScreenX(-0.5f), pass->ScreenY(-0.5f), pass->ScreenX(63.5f), pass->ScreenY(31.5f), 0.5f,
             0xFF404040u);
    pass->End(DReducedPass::Add);
    EXPECT_EQ(s.device->GetRenderState(PGFX_RS_ALPHABLENDENABLE), blendBefore);
    EXPECT_EQ(s.device->GetTextureStageState(0, PGFX_TSS_MAGFILTER), filterBefore);

    // Drawing goes on into the back buffer, its depth as it was.
    s.SetDepth(true, false);
    FillRect(s, 47.5f, -0.5f, 63.5f, 31.5f, 0.1f, 0xFFFFFFFFu);
    FillRect(s, -0.5f, -0.5f, 15.5f, 31.5f, 0.3f, 0xFFFFFFFFu); // behind the near rectangle: hidden
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    for (int y : {1, 16, 30}) {
        for (int x : {1, 16, 29})
            EXPECT_TRUE(ColourNear(Pixel(img, x, y), 0x0000C0u)) << x << ", " << y;
        for (int x : {34, 40, 45})
            EXPECT_TRUE(ColourNear(Pixel(img, x, y), 0x606060u)) << x << ", " << y;
        EXPECT_TRUE(ColourNear(Pixel(img, 56, y), 0xFFFFFFu)) << y;
    }
}

// A layer drawn only inside a part of the screen and laid over that part alone shows what laid
// over the whole screen it shows, its filtered edges too, and leaves the rest as it was.
TEST_P(ReducedLayerGL, ALayerLaidOverThePartItWasDrawnInLooksAsLaidOverTheWhole)
{
    const bool coarse = GetParam();
    OPEN_GL(gl, 96, 64);
    DSpace& s = *gl.space;
    struct Shape {
        float x0, y0, x1, y1;
    };
    // Away from the edges, at an edge, and at odd pixels (the layer's texels straddle them).
    const Shape shapes[] = {{30.0f, 20.0f, 50.0f, 36.0f}, {-0.5f, 40.0f, 13.0f, 63.5f}, {61.0f, 3.0f, 67.0f, 9.0f}};
    for (const Shape& shape : shapes) {
        auto draw = [&](bool bounded) {
            s.BeginFrame();
            s.SetDepth(false, false);
            s.SetBlendMode(0);
            FillRect(s, -0.5f, -0.5f, 95.5f, 63.5f, 0.0f, 0xFF203040u);
            DReducedPass* pass = s.ReducedPass();
            EXPECT_TRUE(pass->Begin(false, coarse));
            FillRect(s, pass->ScreenX(shape.x0 - 0.5f), pass->ScreenY(shape.y0 - 0.5f), pass->ScreenX(shape.x1 - 0.5f),
                     pass->ScreenY(shape.y1 - 0.5f), 0.0f, 0xFF80A0C0u);
            const PGfxRect area = {int32_t(std::floor(shape.x0)), int32_t(std::floor(shape.y0)),
                                   int32_t(std::ceil(shape.x1)), int32_t(std::ceil(shape.y1))};
            pass->End(DReducedPass::Add, bounded ? &area : nullptr);
            s.EndFrame();
            DFrameImage img;
            EXPECT_TRUE(s.ReadBackBuffer(img));
            return img;
        };
        const DFrameImage whole = draw(false), part = draw(true);
        ASSERT_EQ(whole.pixels.size(), part.pixels.size());
        int most = 0, lit = 0;
        for (size_t i = 0; i < whole.pixels.size(); ++i) {
            lit += (whole.pixels[i] & 0xFFFFFFu) != 0x203040u;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int(whole.pixels[i] >> shift & 0xFF) - int(part.pixels[i] >> shift & 0xFF)));
        }
        EXPECT_LE(most, 1) << "the shape at " << shape.x0 << ", " << shape.y0;
        EXPECT_GT(lit, 20) << "the shape at " << shape.x0 << ", " << shape.y0;
    }
}

// A layer drawn in scattered parts of the screen and laid over the tiles round those parts
// shows there what laid over the whole screen it shows (filtered edges, parts at odd pixels,
// at the screen's edge, two overlapping), and lays nothing over the tiles no part touches:
// a shape drawn there without being named stays unseen.
TEST_P(ReducedLayerGL, ALayerLaidOverTheTilesOfItsPartsLooksAsLaidOverTheWhole)
{
    const bool coarse = GetParam();
    constexpr int kTile = DReducedPass::kCoverTile;
    OPEN_GL(gl, 4 * kTile, 3 * kTile);
    DSpace& s = *gl.space;
    struct Shape {
        float x0, y0, x1, y1;
    };
    // Named: near the top left, at the right edge in the middle row, and two overlapping in
    // the bottom left tile. Not named: one in the middle of the top row, two tiles away.
    const Shape named[] = {{3.0f, 5.0f, 11.0f, 13.0f},
                           {float(4 * kTile) - 7.0f, float(kTile) + 9.0f, float(4 * kTile) + 0.5f, float(kTile) + 17.0f},
                           {5.0f, float(2 * kTile) + 9.0f, 15.0f, float(2 * kTile) + 19.0f},
                           {11.0f, float(2 * kTile) + 15.0f, 21.0f, float(2 * kTile) + 25.0f}};
    const Shape hidden = {float(2 * kTile) + 9.0f, 9.0f, float(2 * kTile) + 21.0f, 21.0f};
    const uint32_t background = 0x203040u;
    auto draw = [&](bool parts) {
        s.BeginFrame();
        s.SetDepth(false, false);
        s.SetBlendMode(0);
        FillRect(s, -0.5f, -0.5f, float(4 * kTile) - 0.5f, float(3 * kTile) - 0.5f, 0.0f, 0xFF000000u | background);
        DReducedPass* pass = s.ReducedPass();
        EXPECT_TRUE(pass->Begin(false, coarse));
        std::vector<PGfxRect> areas;
        for (const Shape& shape : named) {
            FillRect(s, pass->ScreenX(shape.x0 - 0.5f), pass->ScreenY(shape.y0 - 0.5f), pass->ScreenX(shape.x1 - 0.5f),
                     pass->ScreenY(shape.y1 - 0.5f), 0.0f, 0xFF80A0C0u);
            areas.push_back({int32_t(std::floor(shape.x0)), int32_t(std::floor(shape.y0)), int32_t(std::ceil(shape.x1)),
                             int32_t(std::ceil(shape.y1))});
        }
        if (parts)
            FillRect(s, pass->ScreenX(hidden.x0 - 0.5f), pass->ScreenY(hidden.y0 - 0.5f), pass->ScreenX(hidden.x1 - 0.5f),
                     pass->ScreenY(hidden.y1 - 0.5f), 0.0f, 0xFFFFFFFFu);
        if (parts)
            pass->End(DReducedPass::Add, areas);
        else
            pass->End(DReducedPass::Add);
        EXPECT_FALSE(pass->Active());
        s.EndFrame();
        DFrameImage img;
        EXPECT_TRUE(s.ReadBackBuffer(img));
        return img;
    };
    const DFrameImage whole = draw(false), part = draw(true);
    ASSERT_EQ(whole.pixels.size(), part.pixels.size());
    int most = 0, lit = 0;
    for (size_t i = 0; i < whole.pixels.size(); ++i) {
        lit += (whole.pixels[i] & 0xFFFFFFu) != background;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int(whole.pixels[i] >> shift & 0xFF) - int(part.pixels[i] >> shift & 0xFF)));
    }
    EXPECT_LE(most, 1);
    EXPECT_GT(lit, 200);
    for (int y = 0; y < kTile; ++y)
        for (int x = 2 * kTile; x < 3 * kTile; ++x)
            ASSERT_EQ(Pixel(part, x, y), background) << x << ", " << y;
    // An empty list of parts lays nothing, and ends the layer all the same.
    s.BeginFrame();
    DReducedPass* pass = s.ReducedPass();
    ASSERT_TRUE(pass->Begin(false, coarse));
    FillRect(s, -0.5f, -0.5f, 100.0f, 100.0f, 0.0f, 0xFFFFFFFFu);
    pass->End(DReducedPass::Add, std::vector<PGfxRect>());
    EXPECT_FALSE(pass->Active());
    FillRect(s, -0.5f, -0.5f, float(4 * kTile) - 0.5f, float(3 * kTile) - 0.5f, 0.0f, 0xFF000000u | background);
    s.EndFrame();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReducedLayerGL, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Quarter" : "Half"; });

// A backdrop laid in place of the cleared picture is stretched over it by the device, not drawn,
// and shows what the layer's quad shows when added to a black picture: the same filtered edges
// (the shapes stand at odd pixels, so that the layer's texels straddle them), the same way up.
TEST(ReducedPassGL, ABackdropIsLaidInPlaceWithoutADrawAsTheQuadLaysIt)
{
    OPEN_GL(gl, 96, 64);
    DSpace& s = *gl.space;
    auto draw = [&](bool backdrop) {
        s.BeginFrame();
        s.SetDepth(false, false);
        s.SetBlendMode(0);
        DReducedPass* pass = s.ReducedPass();
        if (backdrop) {
            EXPECT_TRUE(pass->BeginBackdrop());
        } else {
            FillRect(s, -0.5f, -0.5f, 95.5f, 63.5f, 0.0f, 0xFF000000u);
            EXPECT_TRUE(pass->Begin(false));
        }
        FillRect(s, pass->ScreenX(9.5f), pass->ScreenY(5.5f), pass->ScreenX(40.5f), pass->ScreenY(22.5f), 0.0f,
                 0xFFE08020u);
        FillRect(s, pass->ScreenX(50.5f), pass->ScreenY(29.5f), pass->ScreenX(95.5f), pass->ScreenY(63.5f), 0.0f,
                 0xFF30C0F0u);
        const uint64_t draws = s.device->GetStats().drawCalls;
        pass->End(backdrop ? DReducedPass::Replace : DReducedPass::Add);
        EXPECT_EQ(s.device->GetStats().drawCalls - draws, backdrop ? 0u : 1u);
        s.EndFrame();
        DFrameImage img;
        EXPECT_TRUE(s.ReadBackBuffer(img));
        return img;
    };
    const DFrameImage stretched = draw(true), quad = draw(false);
    ASSERT_EQ(stretched.pixels.size(), quad.pixels.size());
    ASSERT_EQ(stretched.pixels.size(), size_t(96 * 64));
    int most = 0, blended = 0;
    for (size_t i = 0; i < quad.pixels.size(); ++i) {
        const uint32_t q = quad.pixels[i] & 0xFFFFFFu;
        blended += q != 0 && q != 0xE08020u && q != 0x30C0F0u;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int(stretched.pixels[i] >> shift & 0xFF) - int(quad.pixels[i] >> shift & 0xFF)));
    }
    EXPECT_LE(most, 1);
    EXPECT_GT(blended, 20); // the edges are filtered
    EXPECT_TRUE(ColourNear(Pixel(stretched, 20, 12), 0xE08020u));
    EXPECT_TRUE(ColourNear(Pixel(stretched, 80, 50), 0x30C0F0u));
    EXPECT_TRUE(ColourNear(Pixel(stretched, 80, 10), 0));
}

TEST(ReducedPassGL, OnlyTheWholeBackBufferIsReduced)
{
    OPEN_GL(gl, 96, 24);
    DSpace& s = *gl.space;
    s.BeginFrame();
    DReducedPass* pass = s.ReducedPass();
    ASSERT_NE(pass, nullptr);
    // A third of a triple-head screen.
    s.SetMonitor(2);
    EXPECT_FALSE(pass->Begin(false));
    s.SetMonitor(0);
    // Another target (a texture being drawn into).
    PGfxTexture* tex = s.device->CreateTexture(16, 16, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(tex, nullptr);
    PGfxSurface* level = tex->GetSurfaceLevel(0);
    ASSERT_TRUE(s.device->SetRenderTarget(level, nullptr));
    EXPECT_FALSE(pass->Begin(false));
    ASSERT_TRUE(s.device->SetRenderTarget(s.backBuffer, s.depthSurface));
    // Once begun, not again until it ends; an end without a begin does nothing.
    ASSERT_TRUE(pass->Begin(false));
    EXPECT_FALSE(pass->Begin(false));
    pass->End(DReducedPass::Add);
    pass->End(DReducedPass::Add);
    EXPECT_FALSE(pass->Active());
    PGfxSurface* current = s.device->GetRenderTarget();
    EXPECT_EQ(current, s.backBuffer);
    current->Release();
    s.EndFrame();
    level->Release();
    tex->Release();
}

} // namespace reducedpass_test
