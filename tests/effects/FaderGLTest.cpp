// A fader that says it covers the screen leaves nothing of a bright scene beneath it on the
// OpenGL device, and one short of full cover lets the scene through: the view leaves a
// covered scene undrawn on the strength of it.

#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DFrameImage.h"
#include "engine/DSpace.h"

#include "support/RenderSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

// The colours of a frame of a bright two-coloured scene with the fader drawn over it.
std::set<uint32_t> FrameColours(DSpace& s, DFader& f)
{
    s.BeginFrame();
    s.SetBlendMode(0);
    rendertest::FillScreenRect(s, 0, 0, 160, 120, 0xFFF0C080u);
    rendertest::FillScreenRect(s, 40, 30, 120, 90, 0xFF30E0FFu);
    f.Render();
    s.EndFrame();
    DFrameImage img;
    std::set<uint32_t> colours;
    if (s.ReadBackBuffer(img))
        colours.insert(img.pixels.begin(), img.pixels.end());
    return colours;
}

} // namespace

TEST(FaderGL, ACoveringFaderLeavesOnlyItsColour)
{
    OPEN_GL(gl, 160, 120);
    std::unique_ptr<DFader> f(DFader::Create(gl.space.get()));
    ASSERT_NE(f, nullptr);
    struct Case {
        int preset;
        DColor colour;
        float level;
        uint32_t only; // the one colour left when it covers
    };
    const Case cases[] = {{6, {1, 1, 1, 1}, 1.0f, 0x000000u}, {1, {1, 0, 0, 1}, 1.0f, 0xFF0000u}, {0, {0, 0, 1, 1}, 1.0f, 0x0000FFu}};
    for (const Case& c : cases) {
        f->blendPreset = c.preset;
        f->colour = c.colour;
        f->level = c.level;
        ASSERT_TRUE(f->Covers()) << c.preset;
        EXPECT_EQ(FrameColours(*gl.space, *f), std::set<uint32_t>{c.only}) << "preset " << c.preset;
        // Short of full level the blended ones let the scene through; without blending the
        // quad is a darker colour, still alone.
        f->level = 0.9f;
        if (c.preset != 0) {
            EXPECT_FALSE(f->Covers()) << c.preset;
            EXPECT_GT(FrameColours(*gl.space, *f).size(), 1u) << "preset " << c.preset;
        } else {
            EXPECT_TRUE(f->Covers());
            EXPECT_EQ(FrameColours(*gl.space, *f).size(), 1u);
        }
    }
}

// The brightening flash (fader 2) applies twice: what lies beneath times (1 + c) twice. Where
// 1 + 2c + c^2 fits the colour's range it is drawn once in that colour, else twice; the
// picture is the same either way.
TEST(FaderGL, TheBrighteningFlashAppliesTwiceInOneDrawOrTwo)
{
    OPEN_GL(gl, 160, 120);
    DEfxBase fx;
    ASSERT_TRUE(fx.Init(nullptr, gl.space.get(), nullptr));
    struct Case {
        DColor flash;
        uint32_t draws;
    } cases[] = {
        {{0.2f, 0.3f, 0.1f, 1.0f}, 1},
        {{0.4f, 0.0f, 0.4f, 1.0f}, 1},
        {{0.6f, 0.2f, 0.1f, 1.0f}, 2}, // red would pass 1
        {{0.1f, 0.1f, 1.0f, 1.0f}, 2},
    };
    const int beneath[3] = {0x40, 0x30, 0x60};
    for (const Case& c : cases) {
        DSpace& s = *gl.space;
        s.BeginFrame();
        s.SetBlendMode(0);
        rendertest::FillScreenRect(s, 0, 0, 160, 120, 0xFF000000u | uint32_t(beneath[0]) << 16 |
                                                           uint32_t(beneath[1]) << 8 | uint32_t(beneath[2]));
        fx.AddScreenFlash(0, 2, c.flash);
        const uint32_t before = s.stats[DRenderStats::Triangles];
        fx.RenderScreenFlashes();
        EXPECT_EQ(s.stats[DRenderStats::Triangles] - before, 2 * c.draws) << c.flash.r << " " << c.flash.b;
        s.EndFrame();
        DFrameImage img;
        ASSERT_TRUE(s.ReadBackBuffer(img));
        const uint32_t px = img.pixels[60 * 160 + 80];
        const float flash[3] = {c.flash.r, c.flash.g, c.flash.b};
        for (int ch = 0; ch < 3; ++ch) {
            const float f = std::round(flash[ch] * 255.0f) / 255.0f;
            const float want = std::min(255.0f, float(beneath[ch]) * (1.0f + f) * (1.0f + f));
            const int got = int(px >> (16 - 8 * ch) & 0xFF);
            EXPECT_NEAR(got, want, 2.0f) << "channel " << ch << " of flash " << c.flash.r << " " << c.flash.g << " "
                                         << c.flash.b;
        }
    }
    fx.Done();
}

// Fader 2's second draw comes after faders 3 and 4: with the brightening (2, times 1 + c) and
// the inverting flash (4, c4 over 1 - beneath plus beneath times 1 - c4) lit together, the
// picture is ((B (1 + c)) inverted by c4) times 1 + c, not B (1 + c)^2 inverted.
TEST(FaderGL, TheBrighteningFlashDrawsAgainOverTheLaterFaders)
{
    OPEN_GL(gl, 160, 120);
    DEfxBase fx;
    ASSERT_TRUE(fx.Init(nullptr, gl.space.get(), nullptr));
    DSpace& s = *gl.space;
    const float b = float(0x40) / 255.0f, c = 0.2f, c4 = 0.25f;
    s.BeginFrame();
    s.SetBlendMode(0);
    rendertest::FillScreenRect(s, 0, 0, 160, 120, 0xFF404040u);
    fx.AddScreenFlash(0, 2, {c, c, c, 1});
    fx.AddScreenFlash(0, 4, {c4, c4, c4, 1});
    const uint32_t before = s.stats[DRenderStats::Triangles];
    fx.RenderScreenFlashes();
    EXPECT_EQ(s.stats[DRenderStats::Triangles] - before, 6u) << "fader 2 twice, fader 4 once";
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    const float q = std::round(c * 255.0f) / 255.0f, q4 = std::round(c4 * 255.0f) / 255.0f;
    const float once = b * (1.0f + q);
    const float want = (q4 * (1.0f - once) + once * (1.0f - q4)) * (1.0f + q);
    const uint32_t px = img.pixels[60 * 160 + 80];
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(int(px >> (8 * ch) & 0xFF), want * 255.0f, 3.0f) << "channel " << ch;
    fx.Done();
}

// A fader level high enough to draw, in a colour that packs to black: under a blend that adds
// the source (or takes it away) the quad would change no pixel of the back buffer (no alpha),
// so it is not drawn; the least colour that is not black, or a blend weighed by alpha, is.
TEST(FaderGL, ABlackQuadThatWouldChangeNoPixelIsNotDrawn)
{
    OPEN_GL(gl, 160, 120);
    std::unique_ptr<DFader> f(DFader::Create(gl.space.get()));
    ASSERT_NE(f, nullptr);
    struct Case {
        int preset;
        DColor colour;
        int gradient;
        DColor second;
        bool drawn;
    } cases[] = {
        {3, {0.0015f, 0.0015f, 0, 1}, 0, {}, false}, // a flash at its end: packs to black
        {7, {0, 0, 0.0015f, 1}, 0, {}, false},
        {3, {0.0015f, 0, 0, 1}, 1, {0.0015f, 0, 0, 1}, false},
        {3, {0.0025f, 0, 0, 1}, 0, {}, true}, // packs to 1
        {3, {0.0015f, 0, 0, 1}, 1, {0, 0.5f, 0, 1}, true},
        {1, {0, 0, 0, 1}, 0, {}, true}, // darkens by its alpha
    };
    for (const Case& c : cases) {
        f->blendPreset = c.preset;
        f->colour = c.colour;
        f->gradient = c.gradient;
        f->secondColour = c.second;
        f->level = 1.0f;
        const uint64_t before = gl.space->device->GetStats().drawCalls;
        const std::set<uint32_t> colours = FrameColours(*gl.space, *f);
        const uint64_t draws = gl.space->device->GetStats().drawCalls - before;
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " colour " << c.colour.r << " " << c.colour.g
                                        << " " << c.colour.b);
        EXPECT_EQ(draws, c.drawn ? 3u : 2u) << "the scene's two rectangles and the fader";
        EXPECT_EQ(colours == (std::set<uint32_t>{0xF0C080u, 0x30E0FFu}), !c.drawn);
    }
}
