// The scenes between places: the two mist passes between galaxy and system, the wormhole
// trip through a gate, and the space dust around a battle's camera.

#include "SpaceSceneFixture.h"

#include "_game/AMist.h"
#include "_game/AWormhole.h"
#include "_game/DSpaceDust.h"
#include "_game/DStarCloudNode.h"
#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxRenderer.h"
#include "effects/DFader.h"
#include "engine/DCoronaNode.h"
#include "engine/DMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace spacetest;

namespace {

// Walks the scene's linked node list and returns the first node whose dynamic type is Node or
// derives from it. The result is null when none matches, so callers assert on it before use.
template <class Node> Node* FindNode(DScene& scene)
{
    for (DNode* n = scene.nodes.first; n; n = n->next)
        if (auto* hit = dynamic_cast<Node*>(n))
            return hit;
    return nullptr;
}

// Counts the pixels strictly brighter than threshold. The callers compare the count with a share
// of the picture, so they do not depend on where single clouds or streams are drawn.
int LitPixels(const DFrameImage& img, int threshold)
{
    int lit = 0;
    for (uint32_t px : img.pixels)
        lit += spacetest::Brightness(px) > threshold;
    return lit;
}

} // namespace

// ---- Mist ------------------------------------------------------------------------------------

TEST(MistScene, BothPassesFlyToTheirEndsLookingDownTheAxisAndDrawTheirClouds)
{
    SpaceWorld world;
    // Pixels can only be read back from a real OpenGL window, so a machine without one skips the
    // test. The tests that open with false need no picture and assert instead.
    if (!world.Open(true, 320, 240))
        GTEST_SKIP() << "no OpenGL";
    TestSystem t;
    for (bool inner : {false, true}) {
        AMist mist;
        ASSERT_TRUE(mist.Init(&world.effects, t.system.get(), inner));
        mist.FlyThrough(false);
        // Six frames of 0.5 s make 3 s, longer than the 2.5 s flight that the zoom test below
        // steps through, so the eye has stopped at the far end.
        for (int i = 0; i < 6; ++i)
            world.Frame(mist, 0.5f);
        EXPECT_FALSE(mist.eye.running);
        EXPECT_FLOAT_EQ(mist.cameraPosition.z, inner ? AMist::kInnerLength : AMist::kOuterLength);
        // The view looks along +z: the point far ahead projects to the screen's centre.
        PVector3 s;
        // The point lies on the z axis, so a view straight down that axis must put it at half of
        // 320 by 240, which is 160, 120. A tilted or shifted view would move it off by more than
        // the half pixel allowed.
        const PMatrix vp = MatrixMultiply(mist.view, mist.projection);
        world.space->Project({0, 0, 200000}, &s, &vp);
        EXPECT_NEAR(s.x, 160.0f, 0.5f);
        EXPECT_NEAR(s.y, 120.0f, 0.5f);
        // Nebula everywhere: most of the picture carries some light.
        const DFrameImage img = world.Pixels();
        EXPECT_GT(LitPixels(img, 30), int(img.pixels.size() / 3)) << (inner ? "inner" : "outer");
    }
}

TEST(MistScene, TheZoomFrameFollowsTheFlightAndTheMagnification)
{
    SpaceWorld world;
    ASSERT_TRUE(world.Open(false));
    TestSystem t;
    AMist mist;
    ASSERT_TRUE(mist.Init(&world.effects, t.system.get(), false));
    // A new pass opens its picture from 0.1 to 1 in 0.3 s.
    mist.Update(0.0f);
    // A zero step sets the values without letting time pass. At the opening scale of 0.1 the frame
    // is 0.002, a fiftieth of the scale, and 50 is also the scale that ZoomScale reaches below.
    EXPECT_NEAR(mist.zoomFrame, 0.002f, 1e-6f);
    mist.Update(0.3f);
    EXPECT_FLOAT_EQ(mist.scale.position.x, 1.0f);
    mist.FlyThrough(false);
    mist.Update(1.7f); // 0.8 s to go
    EXPECT_FLOAT_EQ(mist.zoomFrame, 0.0f);
    // The frame shows only near the end of the flight: m = (0.7 - 0.4) / 0.7 = 3/7, giving 1 -
    // 0.98 * 3/7 = 0.58. With 0.8 s to go it was still 0.
    mist.Update(0.4f); // 0.4 s to go: m = 3/7
    EXPECT_NEAR(mist.zoomFrame, 1.0f - 0.98f * (3.0f / 7.0f), 1e-3f);
    // This step uses up the last 0.4 s of the flight, so the magnification starts from its end.
    // ZoomScale then needs 0.3 s to bring the scale from 1 to 50.
    mist.Update(0.4f);
    mist.ZoomScale();
    mist.Update(0.3f);
    EXPECT_FLOAT_EQ(mist.scale.position.x, 50.0f);
    // Instant: at the far end at once, no zoom frame.
    AMist back;
    ASSERT_TRUE(back.Init(&world.effects, t.system.get(), true));
    back.Update(0.3f);
    back.FlyThrough(true);
    // The zero step is enough to move the camera to the far end, which shows that the instant
    // flight takes no time.
    back.Update(0.0f);
    EXPECT_FLOAT_EQ(back.zoomFrame, 0.0f);
    EXPECT_FLOAT_EQ(back.cameraPosition.z, AMist::kInnerLength);
    back.FlyBack();
    back.Update(1.0f);
    EXPECT_FLOAT_EQ(back.cameraPosition.z, 0.0f);
}

TEST(MistScene, TheInnerPassTakesItsStarsAndFlaresFromTheSystem)
{
    SpaceWorld world;
    ASSERT_TRUE(world.Open(false));
    TestSystem t;
    struct Case {
        int numStars, points, flares;
    } cases[] = {{1500, 7500, 25}, {50, 250, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // NumStars must be set before Init, because the node's counts are already final when Init
        // returns. Each star gives five points, so 50 stars give 250, yet they are too few for a
        // flare.
        t.system->NumStars = c.numStars;
        AMist mist;
        ASSERT_TRUE(mist.Init(&world.effects, t.system.get(), true));
        auto* node = FindNode<DMistInner>(mist);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->pointCount, c.points);
        EXPECT_EQ(node->flareCount, c.flares);
        // The point array must be null exactly when there are no points; a system without stars
        // allocates nothing.
        EXPECT_EQ(node->points == nullptr, c.points == 0);
    }
}

// ---- Wormhole --------------------------------------------------------------------------------

TEST(WormholeScene, FiveSecondsOfGameTimeWithTheFlashFadingAndOneBurst)
{
    SpaceWorld world;
    ASSERT_TRUE(world.Open(false));
    AWormhole w;
    ASSERT_TRUE(w.Init(&world.effects, false, false)) << "no sound device: silent, but it runs";
    EXPECT_EQ(w.sound, nullptr);
    ASSERT_NE(w.vortex, nullptr);
    w.Update(0.0f);
    EXPECT_FLOAT_EQ(w.flash->level, 1.0f);
    EXPECT_FLOAT_EQ(w.cameraPosition.z, -1400000.0f);
    int frames = 0;
    bool burstSeen = false;
    while (w.elapsed < AWormhole::kDuration) {
        w.Update(0.05f);
        ++frames;
        // Catches only the first frame on which burstDone is set. In steps of 0.05 s the first
        // time at or past 4.53 s is 4.55 s, which lies inside the window checked here.
        if (!burstSeen && w.burstDone) {
            burstSeen = true;
            EXPECT_GE(w.elapsed, 4.53f - 1e-4f);
            EXPECT_LT(w.elapsed, 4.6f);
        }
        // Summed float steps need not hit 2.5 exactly, hence the small window. Half way through,
        // the flash is at 0.03125 = 0.5 to the fifth power, so it fades far faster than linearly.
        if (std::fabs(w.elapsed - 2.5f) < 1e-4f) {
            EXPECT_NEAR(w.flash->level, 0.03125f, 1e-4f);
        }
    }
    EXPECT_EQ(frames, 100) << "100 frames of 0.05 s";
    EXPECT_TRUE(burstSeen);
    EXPECT_FLOAT_EQ(w.flash->level, 0.0f);
    EXPECT_NEAR(w.cameraPosition.z, 0.0f, 1e-2f) << "at the vortex centre";
}

TEST(WormholeScene, WithoutAGateTheTripTakesAThirdOfASecondFromHalfWay)
{
    SpaceWorld world;
    ASSERT_TRUE(world.Open(false));
    AWormhole w;
    ASSERT_TRUE(w.Init(&world.effects, true, true));
    EXPECT_EQ(w.vortex->streamCount, 0);
    w.Update(0.0f);
    EXPECT_FLOAT_EQ(w.cameraPosition.z, -1000000.0f) << "half of the 2000000 outside a system";
    // The time passed in is summed apart from elapsed, because on this short trip elapsed reaches
    // kDuration after only a third of a second of steps.
    float t = 0.0f;
    int bursts = 0;
    while (w.elapsed < AWormhole::kDuration) {
        // The flag is read before Update so that the sum below counts its changes from false to
        // true, which must happen once.
        const bool before = w.burstDone;
        w.Update(0.01f);
        t += 0.01f;
        bursts += !before && w.burstDone;
    }
    // The loop stops on the first step that reaches the end, so t can overshoot by up to one step
    // of 0.01 s. The tolerance covers that and the rounding.
    EXPECT_NEAR(t, 1.0f / 3.0f, 0.011f);
    EXPECT_EQ(bursts, 1);
}

TEST(WormholeScene, TheVortexFillsThePictureOnOpenGL)
{
    SpaceWorld world;
    if (!world.Open(true, 320, 240))
        GTEST_SKIP() << "no OpenGL";
    AWormhole w;
    ASSERT_TRUE(w.Init(&world.effects, false, false));
    // Forty frames of 0.05 s bring the trip to 2 s, well before the burst at about 4.53 s.
    for (int i = 0; i < 40; ++i)
        world.Frame(w, 0.05f);
    const DFrameImage img = world.Pixels();
    EXPECT_GT(LitPixels(img, 60), int(img.pixels.size() / 2)) << "the funnel all round";
    EXPECT_GT(BrightestNear(img, 160, 120, 6), 400) << "bright at its centre";
}

// ---- Space dust --------------------------------------------------------------------------------

namespace {

struct DustScene : ::testing::Test {
    // The world is declared before the scene and so is destroyed after it; the scene is
    // initialised with the world's effects and space.
    SpaceWorld world;
    DScene scene;
    DSpaceDust* dust = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(world.Open(false));
        ASSERT_TRUE(scene.Init(&world.effects, world.space, true));
        dust = new DSpaceDust();
        ASSERT_TRUE(dust->Init(&scene));
        // The expected numbers below follow from these values: 100 * 0.5 = 50 puffs at rest, and a
        // red of at most 2 * 0.5 * 0.6 = 0.6.
        dust->density = 0.5f;
        dust->colour = {0.6f, 0.5f, 0.4f, 1.0f};
    }
    // The camera moves by step per frame of dt.
    void Run(int frames, float dt, const PVector3& step)
    {
        for (int i = 0; i < frames; ++i) {
            // The camera moves before Update, which derives the speed from the distance covered in
            // dt. Render comes last and sets the sprites' colours.
            scene.cameraPosition = VecAdd(scene.cameraPosition, step);
            dust->Update(dt);
            dust->Render();
        }
    }
};

} // namespace

TEST_F(DustScene, FiftyPuffsAtRestAHundredAtSpeed)
{
    Run(3, 0.1f, {0, 0, 0});
    EXPECT_EQ(dust->count, 50);
    Run(3, 0.1f, {0, 0, 1000}); // 10000 units per second
    EXPECT_FLOAT_EQ(dust->speed, 1.0f);
    EXPECT_EQ(dust->count, 100);
    // 500 units in 0.1 s are 5000 per second, a speed of 0.5, and the count grows with it: 50 * (1
    // + 0.5) = 75.
    Run(3, 0.1f, {0, 0, 500});
    EXPECT_EQ(dust->count, 75);
    // With dt at zero the speed cannot be distance over time, so it must come out as 0 and the
    // count fall back to 50.
    Run(1, 0.0f, {0, 0, 0});
    EXPECT_FLOAT_EQ(dust->speed, 0.0f) << "no time, no speed";
    EXPECT_EQ(dust->count, 50);
    // Every puff lies in the cube around the eye, coloured below twice the density.
    for (int i = 0; i < dust->count; ++i) {
        const PVector3 o = VecSub(dust->sprites[i]->position, scene.cameraPosition);
        for (float c : {o.x, o.y, o.z})
            EXPECT_LE(std::fabs(c), 2000.0f + 1e-2f);
        EXPECT_LE(dust->sprites[i]->color.r, 2.0f * 0.5f * 0.6f + 1e-5f);
    }
}

TEST_F(DustScene, PuffsFadeWithDistanceFromTheEye)
{
    Run(1, 0.1f, {0, 0, 0});
    // A puff in mid-life at 800 units is at full strength; at the eye or 2000 out, invisible.
    struct Case {
        // Strength rises linearly from the eye to 800 units and falls linearly to 2000: 400 / 800
        // = 0.5 and (2000 - 1400) / 1200 = 0.5.
        float distance, strength;
    } cases[] = {{800, 1.0f}, {400, 0.5f}, {0, 0.0f}, {1400, 0.5f}, {2000, 0.0f}};
    for (const Case& c : cases) {
        dust->ages[0] = 0.5f;
        dust->lifetimes[0] = 1.0f;
        dust->sprites[0]->position = VecAdd(scene.cameraPosition, {0, c.distance, 0});
        // Render alone works out the colour from age and position. Without an Update in between,
        // the values set here reach it unchanged.
        dust->Render();
        EXPECT_NEAR(dust->sprites[0]->color.r, 2.0f * 0.5f * 0.6f * c.strength, 1e-4f) << c.distance;
    }
}

TEST_F(DustScene, NothingMovesWithTheSwitchOff)
{
    g_Settings.flags &= ~DSettings::FlagSpaceDust;
    // The same camera movement gives speed 1 and 100 puffs in the first dust test, so the zeros
    // below come from the switch.
    Run(5, 0.1f, {0, 0, 1000});
    EXPECT_EQ(dust->count, 0);
    EXPECT_FLOAT_EQ(dust->speed, 0.0f);
}

TEST_F(DustScene, DeletingTheNodeGivesThePuffsBack)
{
    Run(2, 0.1f, {0, 0, 0});
    // The layer may hold other sprites too, so the test needs at least 50 here and later checks
    // the difference, not the total.
    const int before = scene.effectLayer->sprites.count;
    EXPECT_GE(before, 50);
    delete dust;
    EXPECT_EQ(scene.effectLayer->sprites.count, before - 50);
}
