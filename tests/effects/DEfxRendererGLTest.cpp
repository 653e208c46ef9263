// Flares on OpenGL (SDL's offscreen driver), the frame read back: a flare shows where its
// position projects, and the occlusion probe (point or area) hides a flare behind something
// nearer; a sprite faded to black is left out. Skips when no OpenGL context can be made.

#include "support/EffectScene.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DFrameImage.h"
#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct GLEffects {
    rendertest::LooseFiles files;
    rendertest::GLSpace gl;
    DEfxBase effects;
    DScene scene;
    bool ok = false;

    GLEffects()
    {
        if (!gl.Open(kWidth, kHeight))
            return;
        ok = effects.Init(nullptr, gl.space.get(), nullptr) && scene.Init(&effects, gl.space.get(), true);
        efxtest::LookAlongZ(scene, float(kWidth) / float(kHeight));
    }
    ~GLEffects() { g_Settings.SetDefaults(); }
    DSpace& S() { return *gl.space; }

    // A frame: Draw in a frame of its own, the picture read back.
    DFrameImage Frame(bool wall, float x0 = 0, float y0 = 0, float x1 = 0, float y1 = 0, float z = 0.5f)
    {
        DSpace& s = S();
        s.BeginFrame();
        Draw(wall, x0, y0, x1, y1, z);
        s.EndFrame();
        DFrameImage img;
        EXPECT_TRUE(s.ReadBackBuffer(img));
        return img;
    }
    // The scene, an opaque dark wall at depth z over a screen rectangle (when wanted), then
    // the effect layer, into the surface being drawn into.
    void Draw(bool wall, float x0 = 0, float y0 = 0, float x1 = 0, float y1 = 0, float z = 0.5f)
    {
        DSpace& s = S();
        scene.Update(0.02f);
        scene.AdvanceEffectTime(0.02f);
        scene.Render();
        if (wall) {
            const uint32_t c = 0xFF202020u;
            const DEfxScreenVertex v[6] = {{x0, y0, z, 1, c, 0, 0}, {x1, y0, z, 1, c, 0, 0}, {x0, y1, z, 1, c, 0, 0},
                                           {x1, y0, z, 1, c, 0, 0}, {x1, y1, z, 1, c, 0, 0}, {x0, y1, z, 1, c, 0, 0}};
            s.SetDepth(true, true);
            s.SetBlendMode(0);
            s.DisableStage(0);
            s.device->SetVertexShader(DEfxRenderer::ScreenFvf);
            s.device->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 2, v, sizeof(DEfxScreenVertex));
            s.SetDepth(false, false);
        }
        scene.RenderEffects();
    }
    // A flare whose glow is seen only where its probe finds it: a point probe, or the area
    // test.
    DEfxFlare* ProbedFlare(bool area)
    {
        DEfxFlare* f = scene.effectLayer->NewFlare();
        f->SetPreset(2, false); // seen: the star; hidden: a depth-tested glow
        f->position = {0, 0, 200};
        f->size = 300.0f;
        if (area)
            f->flags |= DEfxFlare::AreaProbe;
        return f;
    }
    PVector3 Projected(const PVector3& p)
    {
        S().SetView(scene.view);
        S().SetProjection(scene.projection);
        PVector3 out;
        S().Project(p, &out, &S().GetViewProjection());
        return out;
    }
};

uint32_t ChannelSum(uint32_t px) { return ((px >> 16) & 255) + ((px >> 8) & 255) + (px & 255); }

// The brightness-weighted centre of the pixels brighter than a floor (the probe pixel at (0, 0)
// left out).
bool Centre(const DFrameImage& img, uint32_t floor, double* cx, double* cy)
{
    double sx = 0, sy = 0, w = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (x == 0 && y == 0)
                continue;
            const uint32_t b = ChannelSum(img.pixels[size_t(y) * size_t(img.width) + size_t(x)]);
            if (b > floor) {
                sx += double(x) * b;
                sy += double(y) * b;
                w += b;
            }
        }
    if (w <= 0)
        return false;
    *cx = sx / w;
    *cy = sy / w;
    return true;
}

} // namespace

TEST(EfxRendererGL, AFlareShowsWhereItsPositionProjects)
{
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    DEfxFlare* f = g.scene.effectLayer->NewFlare();
    f->SetPreset(8, false); // one glow of row 9
    f->size = 400.0f; // glows of about 12 pixels
    for (PVector3 at : {PVector3{30, -20, 200}, PVector3{-60, 35, 300}}) {
        f->position = at;
        const DFrameImage img = g.Frame(false);
        EXPECT_FALSE(g.scene.effectLayer->occlusionOff) << "OpenGL gives the probe colour back";
        EXPECT_NE(g.scene.effectLayer->probeColour, 0u);
        EXPECT_EQ(f->visibility, 1.0f);
        const PVector3 p = g.Projected(at);
        double cx = 0, cy = 0;
        ASSERT_TRUE(Centre(img, 30, &cx, &cy));
        EXPECT_NEAR(cx, p.x, 1.5) << at.x;
        EXPECT_NEAR(cy, p.y, 1.5) << at.y;
        // The centre is bright, a point well outside the glow is not.
        EXPECT_GT(ChannelSum(img.pixels[size_t(p.y) * kWidth + size_t(p.x)]), 300u);
        const size_t away = size_t(p.y) * kWidth + (p.x < kWidth / 2 ? kWidth - 5 : 5);
        EXPECT_LT(ChannelSum(img.pixels[away]), 10u);
    }
}

TEST(EfxRendererGL, AFlareBehindAWallIsHiddenByItsProbe)
{
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    for (bool area : {false, true}) {
        SCOPED_TRACE(area ? "area test" : "point probe");
        DEfxFlare* f = g.ProbedFlare(area);
        const PVector3 p = g.Projected(f->position);
        const size_t centre = size_t(p.y) * kWidth + size_t(p.x);

        // A wall in front of the flare: the probe fails, the hidden glow is depth-tested away.
        DFrameImage img = g.Frame(true, p.x - 40, p.y - 40, p.x + 40, p.y + 40);
        EXPECT_EQ(f->visibility, 0.0f);
        EXPECT_EQ(img.pixels[centre] & 0xFFFFFF, 0x202020u);
        EXPECT_EQ(f->probePending, area);

        // The same wall behind the flare: seen.
        img = g.Frame(true, p.x - 40, p.y - 40, p.x + 40, p.y + 40, 0.9999999f);
        EXPECT_EQ(f->visibility, 1.0f);
        EXPECT_GT(ChannelSum(img.pixels[centre]), 300u);

        // The wall beside it: seen again, and the area test put the picture back as it was.
        img = g.Frame(true, 0, 0, 40, 40);
        EXPECT_EQ(f->visibility, 1.0f);
        EXPECT_GT(ChannelSum(img.pixels[centre]), 300u);
        EXPECT_EQ(img.pixels[size_t(20) * kWidth + 20] & 0xFFFFFF, 0x202020u);
        f->Release();
    }
}

// Drawing into a texture (as the faces of the reflection cube are drawn), the probes read
// that texture: a flare hidden behind a wall there is hidden, one beside it seen; and the back
// buffer, cleared before, is neither read nor written (a backdrop drawn after the mirrored
// scene still finds it untouched since its clear and may take the reduced layer).
TEST(EfxRendererGL, ProbesReadTheSurfaceBeingDrawnInto)
{
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    DSpace& s = g.S();
    PGfxTexture* texture =
        s.device->CreateTexture(kWidth, kHeight, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(texture, nullptr);
    PGfxSurface* target = texture->GetSurfaceLevel(0);
    PGfxSurface* depth = s.device->CreateDepthStencilSurface(kWidth, kHeight, s.depthFormat);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    for (bool area : {false, true}) {
        SCOPED_TRACE(area ? "area test" : "point probe");
        DEfxFlare* f = g.ProbedFlare(area);
        const PVector3 p = g.Projected(f->position);
        for (bool hidden : {true, false}) {
            s.BeginFrame(); // the back buffer cleared
            ASSERT_FALSE(s.backBuffer->DrawnSinceClear());
            ASSERT_TRUE(s.device->SetRenderTarget(target, depth));
            s.SetViewport({0, 0, uint32_t(kWidth), uint32_t(kHeight), 0.0f, 1.0f});
            s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0);
            if (hidden)
                g.Draw(true, p.x - 40, p.y - 40, p.x + 40, p.y + 40);
            else
                g.Draw(true, 0, 0, 40, 40);
            EXPECT_FALSE(g.scene.effectLayer->occlusionOff);
            EXPECT_EQ(f->visibility, hidden ? 0.0f : 1.0f) << (hidden ? "behind the wall" : "beside the wall");
            EXPECT_FALSE(s.backBuffer->DrawnSinceClear()) << "the back buffer was drawn into";
            ASSERT_TRUE(s.device->SetRenderTarget(s.backBuffer, s.depthSurface));
            s.SetViewport({0, 0, uint32_t(kWidth), uint32_t(kHeight), 0.0f, 1.0f});
            s.EndFrame();
        }
        f->Release();
    }
    depth->Release();
    target->Release();
    texture->Release();
}

// A modal loop run from a frame (the evaluation after a battle) draws frames of its own, which
// end the outer frame's scene: the outer frame draws the rest of its picture outside a scene.
// Its flares' probes read the back buffer back there too, and leave no scene open that would
// keep every later present back.
TEST(EfxRendererGL, AFrameThatAModalLoopRanInIsShownWithItsFlaresProbed)
{
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    DSpace& s = g.S();
    for (bool area : {false, true}) {
        SCOPED_TRACE(area ? "area test" : "point probe");
        DEfxFlare* f = g.ProbedFlare(area);
        const uint64_t presents = s.device->GetStats().presents;

        s.BeginFrame();
        g.scene.Update(0.02f);
        s.BeginFrame(); // the modal loop's frame
        s.EndFrame();
        s.Present();
        g.scene.Render();
        g.scene.RenderEffects();
        EXPECT_FALSE(s.device->InScene());
        s.EndFrame();
        s.Present();
        EXPECT_EQ(f->visibility, 1.0f);
        EXPECT_EQ(s.device->GetStats().presents, presents + 2);

        // And the frames after it.
        g.Frame(false);
        s.Present();
        EXPECT_EQ(s.device->GetStats().presents, presents + 3);
        f->Release();
    }
}

TEST(EfxRendererGL, AFlareQuadLeftOutForItsBlackDrawsNothingUnderItsBlending)
{
    // The rule that leaves black quads out, held against the blending the renderer does: under
    // every blend preset a half-transparent black quad over grey leaves the grey exactly where
    // the rule says so, and changes it where it does not.
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    DSpace& s = g.S();
    auto quad = [&](uint32_t colour, int blend) {
        const float w = float(kWidth), h = float(kHeight);
        const DEfxScreenVertex v[6] = {{0, 0, 0, 1, colour, 0, 0}, {w, 0, 0, 1, colour, 0, 0},
                                       {0, h, 0, 1, colour, 0, 0}, {w, 0, 0, 1, colour, 0, 0},
                                       {w, h, 0, 1, colour, 0, 0}, {0, h, 0, 1, colour, 0, 0}};
        s.SetBlendMode(blend);
        s.device->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 2, v, sizeof(DEfxScreenVertex));
    };
    for (int blend = 0; blend <= 10; ++blend) {
        s.BeginFrame();
        s.SetDepth(false, false);
        s.DisableStage(0);
        s.device->SetVertexShader(DEfxRenderer::ScreenFvf);
        quad(0xFF808080u, 0);
        quad(0x80000000u, blend);
        s.SetBlendMode(0);
        s.EndFrame();
        DFrameImage img;
        ASSERT_TRUE(s.ReadBackBuffer(img));
        const uint32_t centre = img.pixels[size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFF;
        EXPECT_EQ(centre == 0x808080u, DEfxRenderer::BlackLeavesColour(blend)) << "blend preset " << blend;
    }

    // Every flare row the rule leaves black quads out of draws the same picture without them,
    // on the back buffer (no alpha); a target that keeps alpha gets them all.
    DEfxRenderer& r = *g.scene.effectLayer;
    int rowsLeftOut = 0;
    for (int row = 1; row < DEfxRenderer::FlareRowCount; ++row) {
        const bool leftOut = DEfxRenderer::BlackLeavesColour(DEfxRenderer::FlareRows[row].blend);
        rowsLeftOut += leftOut ? 1 : 0;
        for (bool showing : {false, true}) {
            r.blankQuadsShow = showing;
            const int before = r.flareBatches[row]->count;
            EXPECT_TRUE(r.AddFlareQuad(row, 50, 50, 10, 10, 0xFF000000u, 0.5f, 1.0f));
            EXPECT_EQ(r.flareBatches[row]->count - before, leftOut && !showing ? 0 : 6) << "row " << row;
            EXPECT_TRUE(r.AddFlareQuad(row, 50, 50, 10, 10, 0xFF000001u, 0.5f, 1.0f));
            EXPECT_EQ(r.flareBatches[row]->count - before, leftOut && !showing ? 6 : 12) << "row " << row;
        }
    }
    EXPECT_GT(rowsLeftOut, 10) << "the glows and stars add their light";
    // A pass over the back buffer finds that it keeps no alpha.
    r.blankQuadsShow = true;
    g.Frame(false);
    EXPECT_FALSE(r.blankQuadsShow);
}

TEST(EfxRendererGL, ABlackSpriteIsLeftOutAndItsLayerWithIt)
{
    // Sprites add their light: one faded to black changes no pixel of the back buffer (no
    // alpha), so it is not drawn, and a reduced layer holding only such sprites is not begun;
    // any colour that is not black is drawn, at either size.
    GLEffects g;
    if (!g.gl.space)
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(g.ok);
    auto draws = [&] { return g.S().device->GetStats().drawCalls; };
    uint64_t before = draws();
    const DFrameImage empty = g.Frame(false);
    const uint64_t emptyDraws = draws() - before;
    struct Case {
        bool reduced;
        DColor colour;
        bool drawn;
    } cases[] = {
        {false, {0, 0, 0, 1}, false},
        {true, {0, 0, 0, 1}, false},
        {true, {0.001f, 0, 0, 1}, false}, // packs to black
        {false, {0, 0, 1.0f / 255.0f, 1}, true},
        {true, {1.0f / 255.0f, 0, 0, 1}, true},
        {false, {0, 0.5f, 0, 0}, true}, // the alpha plays no part in adding
        {true, {0.5f, 0, 0.5f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.reduced ? "reduced" : "full size") << " sprite of colour "
                                        << c.colour.r << " " << c.colour.g << " " << c.colour.b);
        DEfxAnimSprite* s = g.scene.effectLayer->NewAnimSprite(1);
        ASSERT_NE(s, nullptr);
        s->position = {0, 0, 100};
        s->size = 400.0f; // some 30 pixels across
        s->time = 0.2f;
        s->color = c.colour;
        s->reduced = c.reduced;
        before = draws();
        const DFrameImage img = g.Frame(false);
        const uint64_t made = draws() - before;
        EXPECT_TRUE(s->drawn) << "on the screen, drawn or left out";
        if (c.drawn) {
            EXPECT_EQ(made, emptyDraws + (c.reduced ? 2u : 1u)) << "the sprite, and the layer's composite";
            if (c.colour.a == 0) {
                EXPECT_NE(img.pixels, empty.pixels);
            }
        } else {
            EXPECT_EQ(made, emptyDraws);
            EXPECT_EQ(img.pixels, empty.pixels);
        }
        s->Release();
    }
}
