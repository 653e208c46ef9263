// The battle's dust fog: the fog states the scene gives the device around its ships while the
// dust is up, and on OpenGL (read back) a ship seen from afar taking on the fog colour that
// "setFogColor" chose, with the dust veil over the empty sky.

#include "tactics/BattleFixture.h"

#include "_game/ASystem.h"
#include "_game/DSpaceDust.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DColor.h"
#include "engine/DFrameImage.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "platform/PGfxNullDevice.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using rendertest::GLSpace;

TEST(DustFog, ColourWordsFollowTheByteRule)
{
    struct Case {
        DColor in;
        uint32_t out;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}, 0xFFFF0000u},
        {{2.0f, -1.0f, 0.5f, 1.0f}, 0xFFFF0080u}, // above 1 saturates, below 0 is 0
        {{0.002f, 0.001f, 0.999f, 0.5f}, 0x800100FFu}, // rounded; a trace too small for a step is 0
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TScene::FogColourBits(c.in), c.out) << c.in.r << " " << c.in.g << " " << c.in.b;
}

class DustFogNull : public BattleFixture {
protected:
    PGfxNullDevice* Device() { return static_cast<PGfxNullDevice*>(ns.space->device); }
    // Draws one frame and returns how many of its draws had fog on.
    int FoggedDraws()
    {
        Device()->RecordDraws(true);
        ns.space->BeginFrame();
        scene->Render();
        ns.space->EndFrame();
        int fogged = 0;
        for (const PGfxDrawRecord& d : Device()->DrawLog())
            fogged += d.fog;
        Device()->RecordDraws(false);
        return fogged;
    }
    void Dust(float level)
    {
        scene->dustTarget = scene->dustLevel = level;
        scene->Update(0.0f);
    }
};

TEST_F(DustFogNull, ShipsAreFoggedOnlyWhileTheDustIsUp)
{
    ASSERT_NE(Build(), nullptr);
    scene->Update(0.0f);
    ASSERT_NE(scene->dustFader, nullptr);
    EXPECT_EQ(scene->dustFader->level, 0.0f) << "no dust after Init";
    EXPECT_EQ(scene->dustNode, nullptr);
    EXPECT_EQ(FoggedDraws(), 0);

    scene->fogColor = {0.5f, 0.25f, 1.0f, 1.0f};
    Dust(0.5f);
    EXPECT_EQ(scene->dustFader->level, 1.0f) << "the veil is full from a level of 0.0 on";
    ASSERT_NE(scene->dustNode, nullptr);
    const int fogged = FoggedDraws();
    EXPECT_GT(fogged, 0) << "the ships draw in the fog";
    PGfxDevice* device = Device();
    EXPECT_EQ(device->GetRenderState(PGFX_RS_FOGENABLE), 0u) << "fog is off after the scene";
    EXPECT_EQ(device->GetRenderState(PGFX_RS_AMBIENT), 0u);
    EXPECT_FLOAT_EQ(scene->dustNode->density, 0.5f);
    EXPECT_FLOAT_EQ(scene->dustNode->colour.r, 0.05f);
    EXPECT_FLOAT_EQ(scene->dustNode->colour.g, 0.025f);
    EXPECT_FLOAT_EQ(scene->dustNode->colour.b, 0.1f);

    // While the slot view shows, the ships are drawn clear (the effects keep their own fog).
    scene->slotViewActive = true;
    EXPECT_LT(FoggedDraws(), fogged);
    scene->slotViewActive = false;

    // A thin dust: the veil shows partly, the node goes once the level drops to 0.
    Dust(-0.1f);
    EXPECT_NEAR(scene->dustFader->level, 0.5f, 1e-6f);
    EXPECT_EQ(scene->dustNode, nullptr);
    EXPECT_EQ(FoggedDraws(), 0);
}

// Behind the full veil the backdrop (the place's star system) is not drawn: the veil is the
// frame's first draw, an unblended quad of pre-transformed vertices over the whole screen.
// Behind a thin veil the backdrop shows, drawn first.
TEST_F(DustFogNull, TheBackdropIsNotDrawnBehindAFullVeil)
{
    ASSERT_TRUE(LoadBlackbodyTable(""));
    DEfxBase effects;
    ASSERT_TRUE(effects.Init(nullptr, ns.space.get(), nullptr));
    UEntity* ashmere = universe->FindAnyByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    {
        ASystem background;
        ASSERT_TRUE(background.Init(&effects, ashmere->FindAncestor(KIND_SYSTEM)));
        scene = std::make_unique<TScene>();
        scene->space = ns.space.get();
        ASSERT_TRUE(scene->Init(&background, ashmere, false));
        scene->fogColor = {0.5f, 0.25f, 1.0f, 1.0f};
        // The draws of one frame before the veil's; -1 when there is no veil.
        const auto drawsBeforeVeil = [&](float dust) {
            Dust(dust);
            Device()->RecordDraws(true);
            ns.space->BeginFrame();
            scene->Render();
            ns.space->EndFrame();
            const std::vector<PGfxDrawRecord>& log = Device()->DrawLog();
            int before = -1;
            for (size_t i = 0; i < log.size() && before < 0; ++i)
                if ((log[i].fvf & PGFX_FVF_XYZRHW) && log[i].type == PGFX_PT_TRIANGLESTRIP && log[i].primitives == 2 &&
                    !log[i].texture0 && log[i].blend == (dust < 0.0f))
                    before = int(i);
            Device()->RecordDraws(false);
            return before;
        };
        EXPECT_GT(drawsBeforeVeil(-0.1f), 0) << "the backdrop shows through a thin veil";
        EXPECT_EQ(drawsBeforeVeil(0.5f), 0) << "nothing is drawn behind the full veil";
        EXPECT_GT(drawsBeforeVeil(-0.1f), 0) << "the backdrop is back once the dust thins";
        scene.reset(); // the scene goes before its background
    }
    effects.Done();
}

class DustFogGL : public BattleFixture {
protected:
    void TearDown() override
    {
        scene.reset();
        gl.reset();
        BattleFixture::TearDown();
    }
    // The scene on OpenGL, looking at the ship from `distance` away; the ship's screen centre
    // lands in (x, y).
    bool Open(int* x, int* y, float distance)
    {
        if (!gl->Open(320, 240))
            return false;
        PSrand(1);
        std::snprintf(gl->space->meshPath, sizeof gl->space->meshPath, "%s", "meshes\\");
        scene = std::make_unique<TScene>();
        scene->space = gl->space.get();
        EXPECT_TRUE(scene->Init(nullptr, universe->FindAnyByName("Ashmere"), false));
        ship = Ship("Dawnward");
        EXPECT_NE(ship, nullptr);
        if (!ship)
            return false;
        // Small on this little screen, the ships would be framed by their marks: the picture
        // here is of the hulls alone.
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            s->Select(false);
            s->capability_[CapPickable] = 0;
        }
        scene->focusShip = nullptr;
        scene->hoverShip = nullptr;
        const PVector3 c = ship->Centre();
        scene->camera.SetFromPositions(VecAdd(c, {0.0f, 0.0f, -distance}), c, 0.0f);
        scene->cameraPlaced = true;
        scene->frozen = true;
        scene->Update(0.0f);
        PVector3 screen;
        gl->space->Project(c, &screen);
        *x = int(screen.x);
        *y = int(screen.y);
        return true;
    }
    // One frame with the dust at `level` in `colour`.
    DFrameImage Frame(float level, const DColor& colour)
    {
        scene->fogColor = colour;
        scene->dustTarget = scene->dustLevel = level;
        scene->Update(0.0f);
        DSpace& s = *gl->space;
        s.BeginFrame();
        scene->Render();
        s.EndFrame();
        DFrameImage img;
        EXPECT_TRUE(s.ReadBackBuffer(img));
        return img;
    }
    static int Channel(const DFrameImage& img, int x, int y, int shift)
    {
        return int(img.pixels[size_t(y) * img.width + x] >> shift & 0xFF);
    }
    std::unique_ptr<GLSpace> gl = std::make_unique<GLSpace>();
    TShip* ship = nullptr;
};

TEST_F(DustFogGL, ADistantShipTakesOnTheFogColour)
{
    int x = 0, y = 0;
    if (!Open(&x, &y, 1500.0f))
        GTEST_SKIP() << "no OpenGL context";
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 320);
    ASSERT_GE(y, 0);
    ASSERT_LT(y, 240);

    const DFrameImage clear = Frame(-0.2f, {1.0f, 1.0f, 1.0f, 1.0f});
    // The brightest point of the ship's hull near its projected centre.
    int best = -1, bx = x, by = y;
    for (int py = std::max(0, y - 12); py <= std::min(239, y + 12); ++py)
        for (int px = std::max(0, x - 12); px <= std::min(319, x + 12); ++px) {
            const int sum = Channel(clear, px, py, 16) + Channel(clear, px, py, 8) + Channel(clear, px, py, 0);
            if (sum > best) {
                best = sum;
                bx = px;
                by = py;
            }
        }
    x = bx;
    y = by;
    const int r0 = Channel(clear, x, y, 16), g0 = Channel(clear, x, y, 8), b0 = Channel(clear, x, y, 0);
    ASSERT_GT(r0 + g0 + b0, 30) << "the ship shows around its projected centre";
    EXPECT_EQ(Channel(clear, 2, 2, 16) + Channel(clear, 2, 2, 8) + Channel(clear, 2, 2, 0), 0)
        << "no veil without dust";

    const DFrameImage red = Frame(1.0f, {1.0f, 0.0f, 0.0f, 1.0f});
    const DFrameImage blue = Frame(1.0f, {0.0f, 0.0f, 1.0f, 1.0f});
    // Full dust hides the sky behind the fog colour.
    EXPECT_EQ(red.pixels[2 * red.width + 2] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(blue.pixels[2 * blue.width + 2] & 0xFFFFFFu, 0x0000FFu);
    // The ship is pulled toward the fog's colour: red fog reddens it against blue fog and
    // against the clear view, and the other way round.
    const int rr = Channel(red, x, y, 16), rb = Channel(red, x, y, 0);
    const int br = Channel(blue, x, y, 16), bb = Channel(blue, x, y, 0);
    EXPECT_GT(rr, br + 60) << rr << " " << br;
    EXPECT_GT(bb, rb + 60) << bb << " " << rb;
    EXPECT_GT(rr - rb, r0 - b0 + 40) << "red fog tints the ship red";
    EXPECT_GT(bb - br, b0 - r0 + 40) << "blue fog tints the ship blue";

    // A thin dust still hides the sky but hardly touches the ship: the ship stays nearer its
    // clear colour than under full dust (over all three channels: a bright hull's red is at
    // full scale under both).
    const DFrameImage thin = Frame(0.05f, {1.0f, 0.0f, 0.0f, 1.0f});
    auto away = [&](const DFrameImage& img) {
        return std::abs(Channel(img, x, y, 16) - r0) + std::abs(Channel(img, x, y, 8) - g0) +
               std::abs(Channel(img, x, y, 0) - b0);
    };
    EXPECT_LT(away(thin), away(red)) << "thin dust tints less than full dust";
}
