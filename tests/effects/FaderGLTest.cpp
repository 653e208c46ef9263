// A fader that says it covers the screen leaves nothing of a bright scene beneath it on the
// OpenGL device, and one short of full cover lets the scene through: the view leaves a
// covered scene undrawn on the strength of it.

#include "effects/DFader.h"
#include "engine/DFrameImage.h"
#include "engine/DSpace.h"

#include "support/RenderSpace.h"

#include <gtest/gtest.h>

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
