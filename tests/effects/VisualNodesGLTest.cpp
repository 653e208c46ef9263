// The ship and space visuals on OpenGL (SDL's offscreen driver), frames read back: a shield
// hit lights the bubble where it was struck and fades; a blink light shows in its lit phase
// only; booster flames grow with acceleration; a corona disc, a ring disc and a drive funnel
// put their pixels where their geometry projects; a damage overlay covers more of a part as
// its level rises. Skips when no OpenGL context can be made.

#include "support/GLEffectScene.h"
#include "support/MshBytes.h"

#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEfxTrail.h"
#include "engine/DBlinkNode.h"
#include "engine/DBoosterNode.h"
#include "engine/DCoronaNode.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DRingNode.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

using efxtest::GLEffectScene;
using efxtest::Brightness;
using efxtest::LitIn;
using efxtest::PeakAround;

namespace {

constexpr int kW = 320, kH = 240;

struct VisualsGL : ::testing::Test {
    GLEffectScene g{kW, kH};
    void SetUp() override
    {
        if (!g.gl.space)
            GTEST_SKIP() << "no OpenGL context";
        ASSERT_TRUE(g.ok);
        PSrand(5);
        PLookSrand(5);
    }
    // A ship node without geometry whose box is a cube of the half size, at a place.
    DShipNode* BareShip(float half, const PVector3& at)
    {
        auto* ship = new DShipNode();
        EXPECT_TRUE(ship->Init(&g.scene, "", NodeShip));
        ship->boxMin = {-half, -half, -half};
        ship->boxMax = {half, half, half};
        ship->Prepare();
        PMatrixTranslation(&ship->local, at.x, at.y, at.z);
        return ship;
    }
};

} // namespace

TEST_F(VisualsGL, AShieldHitLightsTheBubbleWhereItWasStruckAndFades)
{
    DShipNode* ship = BareShip(10.0f, {0, 0, 300});
    ship->shieldRadius = 5.0f; // a bubble of radius 50
    auto* shield = new DShieldHitNode();
    ASSERT_TRUE(shield->Init(&g.scene, ship, 6, 2, true));
    g.Frame(0.0f);
    EXPECT_EQ(PeakAround(g.Frame(0.0f), kW / 2, kH / 2, 40), 0u) << "no hit, nothing shown";

    // Struck from the camera's side: the patch faces the camera at the screen centre.
    shield->AddHit({0, 0, 0}, 5.0f, 0);
    DFrameImage img = g.Frame(0.02f);
    const uint32_t fresh = PeakAround(img, kW / 2, kH / 2, 4);
    EXPECT_GT(fresh, 150u);
    EXPECT_EQ(PeakAround(img, kW / 2 + 60, kH / 2, 4), 0u) << "outside the patch";
    EXPECT_EQ(PeakAround(img, kW / 2, kH / 2 - 60, 4), 0u);

    // It fades over its lifetime (1 s for strength 5) and is gone after it.
    img = g.Run(0.5f);
    const uint32_t half = PeakAround(img, kW / 2, kH / 2, 4);
    EXPECT_LT(half, fresh);
    EXPECT_GT(half, 0u);
    img = g.Run(0.6f);
    EXPECT_EQ(PeakAround(img, kW / 2, kH / 2, 8), 0u);

    // Struck 30 degrees to the left of the camera's side: the light lies left of the centre.
    shield->AddHit({-500, 0, 300 - 866}, 5.0f, 0);
    img = g.Frame(0.02f);
    const int left = LitIn(img, kW / 2 - 40, kH / 2 - 20, kW / 2, kH / 2 + 20, 20);
    const int right = LitIn(img, kW / 2 + 3, kH / 2 - 20, kW / 2 + 43, kH / 2 + 20, 20);
    EXPECT_GT(left, 20);
    EXPECT_GT(left, 4 * right) << "left " << left << " right " << right;
    delete ship;
}

// A shield that fades spreads its ambient patches up to five times their size, ten of them
// one over the other. How much of the screen they cover decides where they are drawn: seen
// from close by, in the half-size layer.
TEST_F(VisualsGL, AShieldsCoverGrowsAsItFadesAndFromCloseBy)
{
    struct Case {
        const char* what;
        float distance; // of the bubble's centre (radius 50) from the eye
        float fadeTime; // seconds of fading at 1 per second before the count
        float below, above;
    };
    const Case cases[] = {
        {"far and steady", 2000.0f, 0.0f, 0.0f, 0.1f},
        {"far and fading", 2000.0f, 0.5f, 0.0f, 0.5f},
        {"close and steady", 90.0f, 0.0f, 0.2f, 1.5f},
        {"close and fading", 90.0f, 0.5f, 3.0f, 1e9f},
        {"eye inside the bubble", 20.0f, 0.0f, 2.0f, 1e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PSrand(5);
        DShipNode* ship = BareShip(10.0f, {0, 0, c.distance});
        ship->shieldRadius = 5.0f;
        auto* shield = new DShieldHitNode();
        ASSERT_TRUE(shield->Init(&g.scene, ship, 6, 2, true));
        shield->fadeRate = 1.0f;
        shield->glow = 0.5f; // a flash fills the bubble with ambient hits
        g.Frame(0.02f);
        if (c.fadeTime > 0.0f) {
            shield->shown = false;
            g.Run(c.fadeTime, 0.05f);
        }
        ASSERT_GT(shield->ActiveCount(), 0);
        g.Projected({0, 0, 0}); // the scene's view and projection on the space
        const float screens = shield->ScreensCovered();
        EXPECT_GE(screens, c.below);
        EXPECT_LT(screens, c.above);
        delete ship;
    }
}

TEST_F(VisualsGL, AFadingShieldCloseByIsDrawnAtHalfSizeWithTheSameLight)
{
    // The same fading shield 40 units in front of the eye, drawn at full size and through
    // the reduced layer.
    struct Shot {
        DFrameImage img;
        uint64_t clears = 0;
        float screens = 0.0f;
    };
    auto shoot = [&](float threshold) {
        PSrand(5);
        PLookSrand(5);
        DShieldHitNode::reducedLayerScreens = threshold;
        DShipNode* ship = BareShip(10.0f, {0, 0, 90});
        ship->shieldRadius = 5.0f;
        auto* shield = new DShieldHitNode();
        EXPECT_TRUE(shield->Init(&g.scene, ship, 6, 2, true));
        shield->fadeRate = 1.0f;
        shield->glow = 0.5f;
        g.Frame(0.02f);
        shield->shown = false;
        g.Run(0.3f, 0.05f);
        Shot s;
        s.screens = shield->ScreensCovered();
        const uint64_t clears = g.S().device->GetStats().clears;
        s.img = g.Frame(0.05f);
        s.clears = g.S().device->GetStats().clears - clears;
        delete ship;
        g.Frame(0.0f);
        return s;
    };
    const float usual = DShieldHitNode::reducedLayerScreens;
    const Shot full = shoot(1e9f);
    const Shot half = shoot(1.5f);
    DShieldHitNode::reducedLayerScreens = usual;
    ASSERT_GT(half.screens, 1.5f);
    EXPECT_EQ(half.clears, full.clears + 1) << "the reduced layer is cleared once";

    // The light over the screen: as bright overall, and lit in the same places.
    auto total = [](const DFrameImage& img) {
        double sum = 0.0;
        for (uint32_t px : img.pixels)
            sum += Brightness(px);
        return sum;
    };
    const double a = total(full.img), b = total(half.img);
    ASSERT_GT(a, 8.0 * kW * kH) << "the fading patches light much of the screen";
    EXPECT_NEAR(b / a, 1.0, 0.1);
    const int litFull = LitIn(full.img, 0, 0, kW, kH, 40), litHalf = LitIn(half.img, 0, 0, kW, kH, 40);
    EXPECT_GT(litFull, kW * kH / 20);
    EXPECT_NEAR(double(litHalf) / double(litFull), 1.0, 0.15);
}

TEST_F(VisualsGL, ABlinkLightShowsInItsLitPhaseOnly)
{
    auto* model = new DModelNode();
    ASSERT_TRUE(model->Init(&g.scene, nullptr, "ships\\frigate", true, NodeModel));
    model->Prepare();
    PMatrixTranslation(&model->local, 0, -10, 250);
    DBlinkNode* mast = model->firstBlink;
    mast->onTime = 0.5f;
    mast->offTime = 1.0f;
    for (DBlinkNode* b = model->firstBlink; b; b = b->nextBlink)
        b->phase = 0.0f;
    mast->phase = 0.0f;
    // Dark for the first second, lit for the next half, dark again.
    const DFrameImage dark = g.Run(0.8f, 0.1f);
    const DFrameImage lit = g.Run(0.4f, 0.1f); // phase 1.2
    ASSERT_TRUE(mast->flares[0]->visible);
    const PVector3 at = g.Projected(mast->flares[0]->position); // placed while lit
    const DFrameImage again = g.Run(0.5f, 0.1f); // phase 1.7 -> 0.2
    const uint32_t d = PeakAround(dark, at.x, at.y, 2), l = PeakAround(lit, at.x, at.y, 2),
                   a = PeakAround(again, at.x, at.y, 2);
    EXPECT_GT(l, d + 150) << "lit " << l << " dark " << d;
    EXPECT_GT(l, a + 150) << "lit " << l << " dark again " << a;
    delete model;
}

TEST_F(VisualsGL, BoosterFlamesGrowWithAcceleration)
{
    // Flame length (pixels lit behind the main engine's nozzle) for two accelerations.
    auto flamePixels = [&](float acceleration) {
        auto* ship = new DShipNode();
        EXPECT_TRUE(ship->Init(&g.scene, "ships\\frigate", NodeShip));
        ship->Prepare();
        ship->flameDefinition = &g.effects.definitions[115];
        ship->flameSize = 5.0f;
        ship->trackMotion = true;
        // The ship's nose points along +x: its flames trail toward -x on the screen.
        PMatrix turn;
        PMatrixRotationY(&turn, 1.5707964f);
        auto place = [&](float x) {
            ship->local = MatrixMultiply(turn, MatrixTranslation(x, 0, 300));
        };
        place(0);
        g.Frame(0.0f);
        DFrameImage img;
        for (float t = 0.05f; t <= 0.3001f; t += 0.05f) {
            place(0.5f * acceleration * t * t);
            img = g.Frame(0.05f);
        }
        PVector3 nozzle;
        TransformPoint(&nozzle, ship->firstBooster->nozzle, ship->world);
        const PVector3 s = g.Projected(nozzle);
        const int n = LitIn(img, 0, int(s.y) - 12, int(s.x) - 2, int(s.y) + 12);
        EXPECT_NE(ship->firstBooster->flame, nullptr) << acceleration;
        delete ship;
        g.Frame(0.0f);
        return n;
    };
    const int gentle = flamePixels(100.0f);
    const int hard = flamePixels(800.0f);
    EXPECT_GT(gentle, 0);
    EXPECT_GT(hard, 2 * gentle) << "gentle " << gentle << " hard " << hard;
}

TEST_F(VisualsGL, ACoronaDiscShowsWhereItsCentreProjects)
{
    ASSERT_TRUE(LoadBlackbodyTable("")); // the bowl's colours
    auto* corona = new DCoronaNode();
    ASSERT_TRUE(corona->Init(&g.scene, 10000.0f, DCoronaNode::Disc, {1, 1, 1, 1}));
    corona->Prepare();
    corona->streamCount = 0;
    for (const PVector3 at : {PVector3{0, 0, 3000}, PVector3{-800, 400, 3000}}) {
        corona->worldPosition = at;
        const DFrameImage img = g.Frame(0.02f);
        const PVector3 s = g.Projected(at);
        EXPECT_GT(PeakAround(img, s.x, s.y, 6), 120u) << at.x;
        // The disc reaches 0.07 x 10000 = 700 units: about 28 pixels at this distance.
        EXPECT_EQ(LitIn(img, int(s.x) + 45, int(s.y) - 5, int(s.x) + 60, int(s.y) + 5, 10), 0) << at.x;
        EXPECT_GT(LitIn(img, int(s.x) - 20, int(s.y) - 20, int(s.x) + 20, int(s.y) + 20), 200) << at.x;
    }
    delete corona;
    FreeBlackbodyTable();
}

// A corona's stream is a strip from the sun out to its tip: it fades out along its length and
// has no hard end at the tip, where a weapon beam (the same kind of strip) glows to its end.
TEST_F(VisualsGL, ACoronaStreamFadesOutTowardItsTipWhereABeamDoesNot)
{
    DEfxRenderer* layer = g.scene.effectLayer;
    ASSERT_NE(layer, nullptr);
    DEfxTrail* strip = layer->NewTrail();
    ASSERT_NE(strip, nullptr);
    // Across the screen from left (the start) to right (the tip).
    strip->start = {-250, 0, 300};
    strip->end = {250, 0, 300};
    strip->radius = 12.0f;
    strip->core = strip->outer = {0.9f, 0.8f, 0.5f, 1.0f};
    strip->blend = 2;
    auto along = [&](const DFrameImage& img, float f) {
        const PVector3 p = g.Projected(VecAdd(strip->start, VecScale(VecSub(strip->end, strip->start), f)));
        return PeakAround(img, p.x, p.y, 2);
    };
    struct Case {
        int texture;
        bool fadesAtTip;
    };
    for (const Case c : {Case{DEfxRenderer::TexCoronaStream, true}, Case{DEfxRenderer::TexBeam, false}}) {
        SCOPED_TRACE(c.texture);
        strip->texture = c.texture;
        const DFrameImage img = g.Frame(0.0f);
        const uint32_t inner = along(img, 0.2f), middle = along(img, 0.5f), tip = along(img, 0.98f);
        EXPECT_GT(inner, 200u);
        if (c.fadesAtTip) {
            EXPECT_LT(middle, inner);
            EXPECT_LT(tip, inner / 20) << "the tip fades to nothing";
            EXPECT_LT(along(img, 0.9f), middle) << "and fades on the way";
        } else {
            EXPECT_GT(tip, inner * 3 / 4) << "a beam glows to its end";
        }
    }
    strip->Release();
}

TEST_F(VisualsGL, ARingDiscShowsTheEnvironmentMapInsideItsRim)
{
    DEnvCubeMap map;
    ASSERT_TRUE(map.Init(&g.S(), 16));
    // A white world around the gate.
    for (int face = 0; face < 6; ++face) {
        PGfxLockedRect locked;
        if (!map.cubeTexture->LockRect(PGfxCubeFace(face), 0, locked, nullptr, 0))
            GTEST_SKIP() << "the cube map cannot be filled here";
        for (int y = 0; y < 16; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), 0xFF, 16 * 4);
        map.cubeTexture->UnlockRect(PGfxCubeFace(face), 0);
    }
    auto* ring = new DRingNode();
    ASSERT_TRUE(ring->Init(&g.scene, 20, 10));
    ring->boxMin = {-60, -60, -0.06f};
    ring->boxMax = {60, 60, 0};
    ring->Prepare();
    ring->worldPosition = {0, 0, 400};
    ring->envMap = &map;
    ring->level = 1.0f;
    const DFrameImage img = g.Frame(0.02f);
    // The disc's radius is the box's (85 units): about 25 pixels at 400.
    EXPECT_GT(PeakAround(img, kW / 2 + 12, kH / 2, 2), 300u) << "half way out: grey 0.8";
    EXPECT_LT(PeakAround(img, kW / 2, kH / 2, 0), PeakAround(img, kW / 2 + 12, kH / 2, 0)) << "the centre sinks";
    EXPECT_EQ(LitIn(img, kW / 2 + 32, kH / 2 - 3, kW / 2 + 60, kH / 2 + 3, 5), 0) << "nothing beyond the rim";
    ring->level = 0.0f;
    EXPECT_EQ(PeakAround(g.Frame(0.02f), kW / 2 + 12, kH / 2, 2), 0u);
    delete ring;
}

TEST_F(VisualsGL, TheDriveFunnelTrailsBehindAMovingShip)
{
    DShipNode* ship = BareShip(10.0f, {0, 0, 400});
    ship->shieldRadius = 1.5f;
    auto* funnel = new DGridSphereNode();
    ASSERT_TRUE(funnel->Init(ship));
    EXPECT_EQ(LitIn(g.Frame(0.02f), 0, 0, kW, kH, 5), 0) << "at rest nothing is drawn";
    ship->velocity = {8000, 0, 0}; // full speed toward +x
    const DFrameImage img = g.Run(0.2f, 0.02f);
    const int behind = LitIn(img, 0, 0, kW / 2 - 2, kH, 5);
    const int ahead = LitIn(img, kW / 2 + 20, 0, kW, kH, 5);
    EXPECT_GT(behind, 100);
    EXPECT_GT(behind, 5 * ahead) << "behind " << behind << " ahead " << ahead;
    EXPECT_TRUE(funnel->flare->visible);
    delete ship;
}

TEST_F(VisualsGL, ADamageOverlayCoversMoreOfAPartAsItsLevelRises)
{
    using namespace mshbytes;
    Mesh box;
    AddBox(box, {0, 0, 0}, {40, 40, 40});
    Group grp;
    grp.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    box.groups.push_back(grp);
    box.frames.push_back(Frame());
    const std::vector<uint8_t> bytes = box.Bytes();
    DMesh* mesh = DMesh::CreateFromMemory(&g.S(), "test\\damage_box", bytes.data(), bytes.size(), false);
    ASSERT_NE(mesh, nullptr);
    auto* node = new DMeshNode();
    ASSERT_TRUE(node->Init(&g.scene, mesh, nullptr, NodeMesh));
    node->lit = false; // a plain white box
    node->Prepare();
    PMatrixTranslation(&node->local, 0, 0, 150);
    ASSERT_TRUE(node->AddDamageLayer(0, "fx\\damage", 20.0f, 1));
    auto marked = [&](float level) {
        node->SetDamageLevel(0, level);
        const DFrameImage img = g.Frame(0.0f);
        int n = 0;
        for (int y = kH / 2 - 25; y < kH / 2 + 25; ++y)
            for (int x = kW / 2 - 25; x < kW / 2 + 25; ++x)
                n += efxtest::Brightness(img.pixels[size_t(y) * kW + size_t(x)]) < 600;
        return n;
    };
    const int none = marked(0.0f), some = marked(0.4f), all = marked(1.0f);
    EXPECT_EQ(none, 0);
    EXPECT_GT(some, 0);
    EXPECT_GT(all, some) << "some " << some << " all " << all;
    delete node;
}
