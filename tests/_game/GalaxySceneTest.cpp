// The galaxy map scene on the demo universe: a marker per system shown on the star map, the
// disc drawn on OpenGL, link lines between the markers of linked systems, the camera limits
// of the star map, the zoom flights with their zoom frame, and the lens.

#include "SpaceSceneFixture.h"

#include "_game/AGalaxy.h"
#include "_game/DGalaxyMarks.h"
#include "engine/DMath.h"
#include "engine/DFileSystem.h"
#include "platform/PPath.h"
#include "strategy/UTreeQueries.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace galaxy_scene_test {
using spacetest::Brightness;

using namespace spacetest;

namespace {

struct GalaxyScene : ::testing::Test {
    SpaceWorld world;
    std::unique_ptr<AGalaxy> galaxy;

    void TearDown() override { AGalaxy::viewDistance = AGalaxy::kNearDistance; }

    bool Make(bool opengl, bool withUniverse = true)
    {
        if (!world.Open(opengl, 320, 240))
            return false;
        if (withUniverse && !world.LoadDemoUniverse())
            return false;
        galaxy = std::make_unique<AGalaxy>();
        return galaxy->Init(&world.effects);
    }
};

} // namespace

TEST_F(GalaxyScene, OneMarkerPerShownSystemAndLinksDrawnBetweenThem)
{
    if (!world.Open(true, 320, 240))
        GTEST_SKIP() << "no OpenGL";
    ASSERT_TRUE(world.LoadDemoUniverse());
    galaxy = std::make_unique<AGalaxy>();
    ASSERT_TRUE(galaxy->Init(&world.effects));
    world.Frame(*galaxy, 0.0f);
    EXPECT_EQ(galaxy->markCount, 0) << "no markers before the star map opens";

    ASSERT_TRUE(galaxy->BuildMarks());
    EntityList shown;
    CollectStarmapSystems(&shown);
    ASSERT_GT(shown.Count(), 1);
    EXPECT_EQ(galaxy->markCount, shown.Count());
    for (UEntity* e : shown) {
        DGalaxyMarks* m = galaxy->FindMark(static_cast<USystem*>(e));
        ASSERT_NE(m, nullptr) << e->Name();
        const auto* s = static_cast<USystem*>(e);
        EXPECT_FLOAT_EQ(m->worldPosition.z, s->Position[2] + DGalaxyMarks::kDepthOffset);
        EXPECT_TRUE(m->visible) << e->Name() << " lies on the map";
    }
    // Rebuilding gives the same markers again, not twice as many.
    ASSERT_TRUE(galaxy->BuildMarks());
    EXPECT_EQ(galaxy->markCount, shown.Count());

    // The disc is drawn: a good part of the picture is lit.
    world.Frame(*galaxy, 0.0f);
    DFrameImage img = world.Pixels();
    int lit = 0;
    for (uint32_t px : img.pixels)
        lit += Brightness(px) > 60;
    EXPECT_GT(lit, int(img.pixels.size() / 4));

    // Link lines: on the darkened screen, a linked pair of markers has the link colour at the
    // middle of its line.
    int checked = 0;
    for (DGalaxyMarks* m = galaxy->firstMark; m; m = m->nextMark)
        for (const auto& link : m->system->links) {
            DGalaxyMarks* other = link && link->IsOpen() ? galaxy->FindMark(link->to) : nullptr;
            if (!other || !m->visible || !other->visible)
                continue;
            world.space->BeginFrame();
            m->DrawLinks();
            world.space->EndFrame();
            img = world.Pixels();
            const float x = (m->screen.x + other->screen.x) / 2, y = (m->screen.y + other->screen.y) / 2;
            uint32_t best = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    best = std::max(best, img.pixels[size_t(int(y) + j) * 320 + int(x) + i] & 0xFFFFFFu);
            EXPECT_GT(best & 0xFF, (best >> 16) & 0xFF) << "a blue line from " << m->system->Name();
            EXPECT_GT(best & 0xFF, 80u);
            ++checked;
        }
    EXPECT_GT(checked, 0) << "the demo map links some shown systems";
}

TEST_F(GalaxyScene, AMarkerOutsideTheViewIsNotVisible)
{
    ASSERT_TRUE(Make(false));
    ASSERT_TRUE(galaxy->BuildMarks());
    DGalaxyMarks* m = galaxy->firstMark;
    ASSERT_NE(m, nullptr);
    m->system->Position[0] = 900000.0f; // far off to the side
    m->UpdatePosition();
    m->UpdateTree(0.0f);
    m->Cull();
    EXPECT_FALSE(m->visible);
}

TEST_F(GalaxyScene, SelectionNeedsAMarkerAndZoomInNeedsASelection)
{
    ASSERT_TRUE(Make(false));
    USystem* halvan = world.DemoSystem("Halvan");
    ASSERT_NE(halvan, nullptr);
    EXPECT_EQ(galaxy->SelectMark(halvan), nullptr) << "no star map shown yet";
    galaxy->ZoomIn(false);
    EXPECT_FALSE(galaxy->eye.running);
    ASSERT_TRUE(galaxy->BuildMarks());
    DGalaxyMarks* mark = galaxy->SelectMark(halvan);
    ASSERT_NE(mark, nullptr);
    USystem hidden;
    hidden.Init();
    EXPECT_EQ(galaxy->SelectMark(&hidden), nullptr);
    EXPECT_EQ(galaxy->selectedMark, mark) << "a failed selection keeps the old one";

    // Instant: eye, target and roll at their goals at once; no zoom frame after.
    galaxy->ZoomIn(true);
    galaxy->Update(0.0f);
    EXPECT_FLOAT_EQ(galaxy->zoomFrame, 0.0f);
    const PVector3 e = AGalaxy::DefaultEye();
    const PVector3 goal = VecAdd(e, VecScale(VecSub(mark->worldPosition, e), 0.9f));
    EXPECT_NEAR(VecLength(VecSub(galaxy->eye.position, goal)), 0.0f, 1.0f);
    EXPECT_NEAR(galaxy->roll.position.x, mark->roll, 1e-5f);
}

TEST_F(GalaxyScene, TheZoomFrameRisesOverTheLastPartOfTheFlightAndWithTheMagnification)
{
    ASSERT_TRUE(Make(false));
    ASSERT_TRUE(galaxy->BuildMarks());
    galaxy->SelectMark(world.DemoSystem("Halvan"));
    galaxy->ZoomIn(false);
    // 2 s of flight: nothing before the last 0.7 s, then from 1 down towards 0.02.
    std::vector<float> frames;
    for (int i = 0; i < 20; ++i) {
        galaxy->Update(0.1f);
        frames.push_back(galaxy->zoomFrame);
    }
    EXPECT_FLOAT_EQ(frames[0], 0.0f);
    EXPECT_FLOAT_EQ(frames[11], 0.0f); // 1.2 s: 0.8 s to go
    EXPECT_GT(frames[13], 0.5f);       // 1.4 s: 0.6 s to go
    EXPECT_GT(frames[13], frames[16]);
    EXPECT_FALSE(galaxy->eye.running);
    // The magnification: 0.02 x the lens up to 1.0 at 50 times.
    galaxy->ZoomScale();
    galaxy->Update(0.15f);
    EXPECT_NEAR(galaxy->zoomFrame, 0.02f * galaxy->lens.position.x, 1e-5f);
    EXPECT_GT(galaxy->lens.position.x, 20.0f);
    galaxy->Update(0.15f);
    EXPECT_NEAR(galaxy->lens.position.x, 50.0f, 1e-3f);
    // Back out: to the default eye, the lens at rest.
    galaxy->ZoomOut(false);
    for (int i = 0; i < 25; ++i)
        galaxy->Update(0.1f);
    EXPECT_NEAR(VecLength(VecSub(galaxy->eye.position, AGalaxy::DefaultEye())), 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(galaxy->lens.position.x, 1.0f);
    EXPECT_FLOAT_EQ(galaxy->lens.position.y, AGalaxy::kLensFov);
}

TEST_F(GalaxyScene, TheStarMapCameraStaysWithinItsLimits)
{
    ASSERT_TRUE(Make(false, false));
    struct Case {
        float delta[3];
        float pitch, yaw, distance;
    } cases[] = {
        {{-0.5f, 0, 0}, 0.17453294f, 0, -10000},   // tilting past 10 degrees stops there
        {{0.5f, 0, 0}, -0.17453294f, 0, -10000},
        {{0, 1.0f, 0}, 0, 0.34906587f, -10000},    // turning past 20 degrees stops there
        {{0, 0, -100}, 0, 0, -20000},              // zooming out beyond 20000 stops there
        {{0, 0, 100}, 0, 0, -10000},               // and in beyond 10000
        {{0, 0, -3}, 0, 0, -11500},
    };
    for (const Case& c : cases) {
        AGalaxy::viewDistance = AGalaxy::kNearDistance;
        galaxy->eye.Reset(AGalaxy::DefaultEye(), {0, 0, 0}, {0, 0, 0});
        galaxy->MoveCamera(c.delta);
        const PVector3 g = galaxy->eye.goalPosition;
        const float d = VecLength(g);
        const PVector3 n = VecScale(g, 1.0f / d);
        EXPECT_NEAR(d, -c.distance, 1.0f);
        EXPECT_NEAR(std::asin(n.y), -c.pitch, 1e-4f) << "eye below for a view tilted up";
        EXPECT_NEAR(std::atan2(-n.x, -n.z), c.yaw, 1e-4f);
        EXPECT_FLOAT_EQ(AGalaxy::viewDistance, c.distance);
    }
    // The limits are absolute: a second tilt from the limit stays there.
    AGalaxy::viewDistance = AGalaxy::kNearDistance;
    const float tilt[3] = {-0.1f, 0, 0};
    for (int i = 0; i < 4; ++i) {
        galaxy->MoveCamera(tilt);
        galaxy->Update(0.5f);
    }
    EXPECT_NEAR(std::asin(-galaxy->eye.position.y / VecLength(galaxy->eye.position)), 0.17453294f, 1e-3f);
    // The next zoom out from a system returns to the distance last set.
    const float out[3] = {0, 0, -4};
    galaxy->MoveCamera(out);
    galaxy->ZoomOut(true);
    EXPECT_FLOAT_EQ(galaxy->eye.position.z, -12000.0f);
}

TEST_F(GalaxyScene, TheLensWidensAndComesBack)
{
    ASSERT_TRUE(Make(false, false));
    galaxy->WidenLens(true);
    EXPECT_FLOAT_EQ(galaxy->lens.position.y, AGalaxy::kWideFov);
    galaxy->ResetLens();
    galaxy->Update(0.5f);
    EXPECT_FLOAT_EQ(galaxy->lens.position.y, AGalaxy::kLensFov);
}

TEST_F(GalaxyScene, AMissingGalaxyFileFailsInit)
{
    ASSERT_TRUE(world.Open(false));
    const std::string dir = testpaths::MakeTempDir("nogalaxy");
    // A program folder without the galaxy file (the mist texture is not needed to fail).
    const std::string cwd = PPath::GetCwd();
    {
        DFileSystem* saved = g_FileSystem;
        DFileSystem empty;
        ASSERT_TRUE(PPath::SetCwd(dir.c_str()));
        empty.Init(nullptr, nullptr);
        g_FileSystem = &empty;
        AGalaxy g;
        EXPECT_FALSE(g.Init(&world.effects));
        g_FileSystem = saved;
        PPath::SetCwd(cwd.c_str());
    }
    std::filesystem::remove_all(dir);
}

} // namespace galaxy_scene_test
