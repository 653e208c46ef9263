// Full-screen faders and the effect system's screen flashes, on the null device.

#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using Vertex = DTexture::QuadVertex;

class Faders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(null.Open(1, 800, 600)); }

    // The caller owns the fader. Held in a local variable it is destroyed at the end of the test
    // body, before the space it was created on.
    std::unique_ptr<DFader> New()
    {
        return std::unique_ptr<DFader>(DFader::Create(null.space.get()));
    }
    // The quad's four vertices as the device holds them.
    static std::vector<Vertex> Quad(DFader& f)
    {
        // Copied under the lock, since the pointer must not be used once the buffer is unlocked.
        auto* v = static_cast<Vertex*>(f.quad->Lock(0, 4));
        std::vector<Vertex> out(v, v + 4);
        f.quad->Unlock();
        return out;
    }
    // A running total, so tests take it before a draw and compare the difference.
    uint32_t Triangles() const { return null.space->stats[DRenderStats::Triangles]; }

    // Declared before the space, so it is set up first and still exists while the space is torn
    // down.
    rendertest::LooseFiles loose;
    rendertest::NullSpace null;
};

} // namespace

TEST_F(Faders, AFaderCoversTheScreen)
{
    auto f = New();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->blendPreset, 1);
    EXPECT_FLOAT_EQ(f->colour.a, 1.0f);
    EXPECT_FLOAT_EQ(f->level, 0.0f);
    // Read before any Render: creating the fader already fills in positions and texture
    // coordinates.
    std::vector<Vertex> q = Quad(*f);
    // x, y, u, v in strip order: bottom left, top left, bottom right, top right.
    const float xyuv[4][4] = {{0, 600, 0, 1}, {0, 0, 0, 0}, {800, 600, 1, 1}, {800, 0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, xyuv[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, xyuv[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].u, xyuv[i][2]) << i;
        EXPECT_FLOAT_EQ(q[i].v, xyuv[i][3]) << i;
        EXPECT_FLOAT_EQ(q[i].rhw, 1.0f);
        EXPECT_FLOAT_EQ(q[i].z, 0.0f);
    }
    // Left, top, right, bottom. The quad is rewritten at once, without waiting for a draw.
    f->SetTexCoords(0.25f, 0.1f, 0.75f, 0.9f);
    q = Quad(*f);
    EXPECT_FLOAT_EQ(q[0].v, 0.9f) << "vertices 0 and 2 are the bottom edge";
    EXPECT_FLOAT_EQ(q[1].v, 0.1f);
    EXPECT_FLOAT_EQ(q[3].u, 0.75f);

    EXPECT_EQ(DFader::Create(nullptr), nullptr);
}

// Whether a fader leaves nothing of what lies beneath it: what the view needs to know to
// leave a scene undrawn.
TEST_F(Faders, CoveringTakesAnOpaqueWhollyLevelledColourUntextured)
{
    const DColor white = {1, 1, 1, 1}, grey = {0.5f, 0.5f, 0.5f, 1}, red = {1, 0, 0, 1}, halfRed = {1, 0, 0, 0.5f};
    struct Case {
        const char* what;
        int preset;
        DColor colour;
        float level;
        bool covers;
    };
    // With preset 6 a channel hides what is beneath it only at 1, so all three must be full. With
    // preset 1 alpha times level must be 1 and the colour does not matter. Without blending the
    // level only decides whether anything is drawn.
    const Case cases[] = {
        {"preset 6, white, full level", 6, white, 1.0f, true},
        {"preset 6, white, short of full", 6, white, 0.99f, false},
        {"preset 6, grey", 6, grey, 1.0f, false},
        {"preset 6, red keeps green and blue", 6, red, 1.0f, false},
        {"preset 1, opaque red", 1, red, 1.0f, true},
        {"preset 1, opaque red short of full", 1, red, 0.9f, false},
        {"preset 1, half-transparent red", 1, halfRed, 1.0f, false},
        {"preset 3 adds", 3, white, 1.0f, false},
        {"no blending, grey", 0, grey, 1.0f, true},
        {"no blending, level 0 draws nothing", 0, grey, 0.0f, false},
    };
    for (const Case& c : cases) {
        auto f = New();
        ASSERT_NE(f, nullptr);
        f->blendPreset = c.preset;
        f->colour = c.colour;
        f->level = c.level;
        EXPECT_EQ(f->Covers(), c.covers) << c.what;
    }
    // A gradient covers only when its second colour does too; a texture shows through.
    auto f = New();
    f->blendPreset = 6;
    f->colour = white;
    f->level = 1.0f;
    f->gradient = 1;
    f->secondColour = grey;
    // The first colour alone would cover; the grey second one lets the scene show along its edge.
    EXPECT_FALSE(f->Covers());
    f->secondColour = white;
    EXPECT_TRUE(f->Covers());
    DTexture* picture = DTexture::CreateEmpty(null.space.get(), 8, 8, DTexture::FormatA8R8G8B8, PGFX_POOL_MANAGED, 0,
                                              false);
    ASSERT_NE(picture, nullptr);
    f->texture = picture;
    EXPECT_FALSE(f->Covers());
    // Detached before the texture is released, so the fader is not left pointing at it.
    f->texture = nullptr;
    picture->Release();
}

TEST_F(Faders, TheLevelMovesToItsTargetAndStops)
{
    auto f = New();
    struct Case {
        float level, target, speed, dt, after;
    } cases[] = {
        {0.2f, 1.0f, 2.0f, 0.5f, 1.0f}, {0.2f, 1.0f, 1.0f, 0.5f, 0.7f}, {1.0f, 0.0f, 0.5f, 1.0f, 0.5f},
        {0.3f, 0.0f, 2.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 3.0f, 1.0f, 0.5f},
    };
    // The level moves by speed * dt towards the target and stops there: 0.2 + 2 * 0.5 = 1.2 is
    // held at 1, and 0.3 - 2 at 0. With speed 1 it gets to 0.2 + 0.5 = 0.7.
    for (const Case& c : cases) {
        f->level = c.level;
        f->targetLevel = c.target;
        f->speed = c.speed;
        f->Update(c.dt);
        EXPECT_FLOAT_EQ(f->level, c.after) << c.level << " to " << c.target;
    }
}

TEST_F(Faders, DrawingFollowsTheLevelAndTheBlendPreset)
{
    auto f = New();
    f->colour = {1, 1, 1, 1};
    f->level = 0.0005f;
    uint32_t before = Triangles();
    f->Render();
    EXPECT_EQ(Triangles(), before) << "below 0.001 nothing is drawn";
    // The limit itself still draws; just below it nothing does.
    f->level = 0.001f;
    f->Render();
    EXPECT_EQ(Triangles(), before + 2);

    // Preset 1: the level scales alpha.
    f->colour = {1, 1, 1, 0.5f};
    f->level = 0.5f;
    f->Render();
    // 0.5 * 0.5 = 0.25, which is 63.75 of 255 and rounds to 0x40. The colour channels stay at
    // full.
    for (const Vertex& v : Quad(*f))
        EXPECT_EQ(v.colour, 0x40FFFFFFu);
    f->colour.a = 0.001f;
    before = Triangles();
    f->Render();
    EXPECT_EQ(Triangles(), before) << "an alpha below 0.001 draws nothing";

    // Other presets: the level scales the colour, which packs with clamping.
    f->blendPreset = 3;
    // Halved, red is 1 and gives 0xFF, green is 0.2 and gives 51 = 0x33. Alpha plays no part in
    // the level here and stays 0xFF.
    f->colour = {2.0f, 0.4f, 0.0f, 1.0f};
    f->level = 0.5f;
    f->Render();
    for (const Vertex& v : Quad(*f))
        EXPECT_EQ(v.colour, 0xFFFF3300u);
    // The limit applies after scaling: green 0.0015 is above 0.001 by itself, but at level 0.5 it
    // is 0.00075.
    f->colour = {0.001f, 0.0015f, 0.0f, 1.0f};
    before = Triangles();
    f->Render();
    EXPECT_EQ(Triangles(), before) << "all of r, g, b below 0.001";

    // A gradient shows the second colour along the bottom edge.
    f->colour = {1, 0, 0, 1};
    f->secondColour = {0, 0, 1, 1};
    f->gradient = 1;
    f->level = 1.0f;
    f->Render();
    std::vector<Vertex> q = Quad(*f);
    EXPECT_EQ(q[0].colour, 0xFF0000FFu);
    EXPECT_EQ(q[2].colour, 0xFF0000FFu);
    EXPECT_EQ(q[1].colour, 0xFFFF0000u);
    EXPECT_EQ(q[3].colour, 0xFFFF0000u);
}

// A fader saved and loaded is saved again the same byte for byte (a battle saved, loaded and
// saved under a mission's screen filter writes the same file), and its first draw writes the
// colours of both corners of a gradient.
TEST_F(Faders, SavedAndLoadedTheFirstDrawWritesTheColours)
{
    auto f = New();
    f->blendPreset = 6;
    f->colour = {0.3f, 0.1f, 0.1f, 1.0f};
    f->gradient = 1;
    f->secondColour = {0.5f, 0.25f, 1.0f, 1.0f};
    f->level = 0.75f;
    f->targetLevel = 0.25f;
    f->speed = 0.5f;
    f->SetTexCoords(0.1f, 0.2f, 0.3f, 0.4f);
    f->texture = null.space->GetTexture("fx\\expring");
    ASSERT_NE(f->texture, nullptr);
    // Drawn once so that the packed colours exist and can be compared with those of the loaded
    // fader.
    f->Render();
    const uint32_t drawn = f->lastColour, drawnSecond = f->lastSecondColour;
    // If the two were equal, the corner checks at the end could not tell a gradient from a plain
    // colour.
    ASSERT_NE(drawn, drawnSecond);

    const std::string dir = testpaths::MakeTempDir("fader");
    const std::string path = dir + "/fader.bin", again = dir + "/again.bin";
    // A fatal failure inside a lambda leaves just the lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test. The stream ends with the lambda, before the file
    // is read.
    auto save = [](const DFader& fader, const std::string& to) {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(to.c_str(), nullptr, false, false));
        EXPECT_TRUE(fader.Save(&out));
    };
    auto bytes = [](const std::string& from) {
        std::ifstream in(from, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_NO_FATAL_FAILURE(save(*f, path));
    // With a texture set, the record goes on past its fixed part of DFader::Bytes.
    EXPECT_GT(std::filesystem::file_size(path), uint64_t(DFader::Bytes));
    DStream in;
    ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
    std::unique_ptr<DFader> g(DFader::Load(&in, null.space.get()));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->blendPreset, 6);
    EXPECT_FLOAT_EQ(g->colour.g, 0.1f);
    EXPECT_FLOAT_EQ(g->targetLevel, 0.25f);
    EXPECT_FLOAT_EQ(g->texRect[3], 0.4f);
    EXPECT_EQ(g->texture, f->texture) << "the same cached texture";
    // The texture coordinates are in the quad right after loading, before a draw.
    EXPECT_FLOAT_EQ(Quad(*g)[0].v, 0.4f);
    // Saved before the loaded fader draws, so the comparison shows what loading alone restored.
    ASSERT_NO_FATAL_FAILURE(save(*g, again));
    EXPECT_EQ(bytes(again), bytes(path)) << "saved, loaded and saved again, the fader's record changed";
    g->Render();
    EXPECT_EQ(g->lastColour, drawn);
    EXPECT_EQ(g->lastSecondColour, drawnSecond);
    // The remembered colours could match without the vertices having been written, so the quad
    // itself is read too.
    const std::vector<Vertex> q = Quad(*g);
    EXPECT_EQ(q[0].colour, drawnSecond);
    EXPECT_EQ(q[1].colour, drawn);
    EXPECT_EQ(q[2].colour, drawnSecond);
    EXPECT_EQ(q[3].colour, drawn);
    // Both faders point at the same texture, and there are two references to give back: one from
    // GetTexture and one from loading.
    g->texture->Release();
    f->texture->Release();

    // A short record does not load.
    DStream shortIn;
    // One byte less than the fixed part, the longest file that must still be refused.
    std::filesystem::resize_file(path, DFader::Bytes - 1);
    ASSERT_TRUE(shortIn.OpenRead(path.c_str(), nullptr, false, false, false));
    EXPECT_EQ(DFader::Load(&shortIn, null.space.get()), nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(Faders, ScreenFlashesSumPerPassAndClearAfterTheLastPass)
{
    DEfxBase fx;
    ASSERT_TRUE(fx.Init(nullptr, null.space.get(), nullptr));
    fx.ClearScreenFlashes();

    // Fader numbers run from 0 to 3, and 0 and 5 are outside the range of the second argument. A
    // refused flash returns null.
    EXPECT_EQ(fx.AddScreenFlash(4, 1, {1, 1, 1, 1}), nullptr);
    EXPECT_EQ(fx.AddScreenFlash(-1, 1, {1, 1, 1, 1}), nullptr);
    EXPECT_EQ(fx.AddScreenFlash(0, 0, {1, 1, 1, 1}), nullptr);
    EXPECT_EQ(fx.AddScreenFlash(0, 5, {1, 1, 1, 1}), nullptr);

    EXPECT_EQ(fx.AddScreenFlash(0, 1, {0.5f, 0.2f, 0.0f, 0.3f}), fx.faders[0]);
    // The second flash adds to the first: red 0.5 + 0.5 = 1 and green 0.2 + 0.2 = 0.4. The alpha
    // of 0.3 is not summed; the total stays opaque.
    fx.AddScreenFlash(0, 1, {0.5f, 0.2f, 0.0f, 0.3f});
    EXPECT_FLOAT_EQ(fx.flashSums[0][1].r, 1.0f);
    EXPECT_FLOAT_EQ(fx.flashSums[0][1].g, 0.4f);
    EXPECT_FLOAT_EQ(fx.flashSums[0][1].a, 1.0f);
    EXPECT_FLOAT_EQ(fx.faders[0]->level, 1.0f);

    uint32_t before = Triangles();
    fx.RenderScreenFlashes();
    EXPECT_EQ(Triangles(), before + 2) << "only the fader that received a flash draws";
    // Green 0.4 is 102 of 255, or 0x66.
    for (const Vertex& v : Quad(*fx.faders[0]))
        EXPECT_EQ(v.colour, 0xFFFF6600u);
    EXPECT_FLOAT_EQ(fx.faders[0]->level, 0.0f) << "cleared after pass 0";
    EXPECT_FLOAT_EQ(fx.flashSums[0][1].r, 0.0f);
    // Clearing sets the colour to zero but alpha to 1, so the next flash starts from opaque black.
    EXPECT_FLOAT_EQ(fx.flashSums[0][1].a, 1.0f);

    // Fader 2's brightening applies twice (in one draw while its colour allows: the GL
    // test shows the picture); a pass of three monitors keeps the sums until pass 3.
    fx.AddScreenFlash(1, 2, {0.6f, 0.2f, 0.2f, 1});
    fx.AddScreenFlash(3, 3, {0.2f, 0.2f, 0.2f, 1});
    null.space->SetMonitor(1);
    before = Triangles();
    fx.RenderScreenFlashes();
    EXPECT_EQ(Triangles(), before + 4);
    EXPECT_FLOAT_EQ(fx.faders[1]->colour.r, 0.6f) << "the fader keeps the pass's sum";
    EXPECT_FLOAT_EQ(fx.faders[1]->level, 1.0f);
    EXPECT_FLOAT_EQ(fx.flashSums[1][2].r, 0.6f) << "kept for the later passes";
    // Pass 2 is left out on purpose of the count: clearing depends on the pass being number 3, not
    // on how many were drawn.
    null.space->SetMonitor(3);
    before = Triangles();
    fx.RenderScreenFlashes();
    EXPECT_EQ(Triangles(), before + 2) << "pass 3: fader 2 is still lit, but its sum here is empty";
    EXPECT_FLOAT_EQ(fx.flashSums[1][2].r, 0.0f);
    // Back to the single-screen state before the effect system and the space are torn down.
    null.space->SetMonitor(0);
}
