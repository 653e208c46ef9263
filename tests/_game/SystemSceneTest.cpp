// The star system scene and its body nodes: planets at their orbit positions for the date,
// lit from their star on OpenGL; picking, isolation and the camera flights; the conduit scene;
// the stored ".bg" backdrop; saving and loading the scene.

#include "SpaceSceneFixture.h"

#include "_game/ASystem.h"
#include "engine/Log.h"
#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarCloud.h"
#include "_game/DStarCloudNode.h"
#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "platform/PGfxNullDevice.h"
#include "strategy/UUniverse.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include <gtest/gtest.h>

#include "engine/DCoronaNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace system_scene_test {
using spacetest::Brightness;

using namespace spacetest;

namespace {

// Where the orbit puts a body at the pool's date: its parent's position plus the orbit point.
PVector3 ExpectedPosition(UCelestial* c, const PVector3& parentPosition)
{
    const float a = c->GetOrbitAngle();
    const float r = c->OrbitRad * DPlanet::kOrbitScale;
    PMatrix rot;
    const PVector3 origin = {0, 0, 0}, angles = {c->OrbitOrient[0], c->OrbitOrient[1], c->OrbitOrient[2]};
    MatrixFromAngles(&rot, &origin, &angles);
    PVector3 p;
    const PVector3 local = {std::cos(a) * r, 0, std::sin(a) * r};
    PVec3TransformCoord(&p, &local, &rot);
    return VecAdd(p, parentPosition);
}

void ExpectNear(const PVector3& a, const PVector3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct SystemScene : ::testing::Test {
    SpaceWorld world;
    TestSystem t;
    std::unique_ptr<ASystem> scene;

    bool Make(bool opengl, int w = 320, int h = 240)
    {
        if (!world.Open(opengl, w, h))
            return false;
        scene = std::make_unique<ASystem>();
        return scene->Init(&world.effects, t.system.get());
    }

    // Where a point of the world stands on the screen through the scene's camera.
    PVector3 Project(const PVector3& p)
    {
        PMatrix vp = MatrixMultiply(scene->view, scene->projection);
        PVector3 s;
        world.space->SetWorld(IdentityMatrix);
        world.space->SetView(scene->view);
        world.space->SetProjection(scene->projection);
        world.space->Project(p, &s, &vp);
        return s;
    }
};

// A 4 x 4 ".tex" normal map (one 32-bit level) whose every texel holds the unit vector n
// (x along u, y along v, 0.5 + 0.5 n).
std::vector<uint8_t> UniformNormalMap(float nx, float ny, float nz)
{
    auto code = [](float c) { return uint8_t(std::lround((c + 1.0f) * 127.5f)); };
    texbytes::Tex file = texbytes::Simple(DTexture::FormatA8R8G8B8, 4, 4, 1);
    for (size_t texel = 0; texel < 16; ++texel) {
        const uint8_t bgra[4] = {code(nz), code(ny), code(nx), 255};
        std::memcpy(&file.chains[DTexture::FormatA8R8G8B8][0].bytes[texel * 4], bgra, 4);
    }
    return file.Build();
}

} // namespace

TEST_F(SystemScene, PlanetsStandWhereTheirOrbitsPutThemAtTheDateAndTheStarLightsThem)
{
    if (!world.Open(true, 320, 240))
        GTEST_SKIP() << "no OpenGL";
    world.pool.SetVar("Date", 3.7f);
    scene = std::make_unique<ASystem>();
    ASSERT_TRUE(scene->Init(&world.effects, t.system.get()));
    scene->ShowAllPlanets();
    world.Frame(*scene, 0.0f);

    DPlanet* star = scene->FindPlanet(t.star);
    DPlanet* giant = scene->FindPlanet(t.giant);
    DPlanet* moon = scene->FindPlanet(t.moon);
    DPlanet* rock = scene->FindPlanet(t.rock);
    ASSERT_TRUE(star && giant && moon && rock);
    EXPECT_EQ(scene->planets.count, 4);
    EXPECT_EQ(scene->stars.count, 1);
    ExpectNear(star->worldPosition, {0, 0, 0}, 1e-3f);
    ExpectNear(giant->worldPosition, ExpectedPosition(t.giant, {0, 0, 0}), 0.5f);
    ExpectNear(rock->worldPosition, ExpectedPosition(t.rock, {0, 0, 0}), 0.5f);
    ExpectNear(moon->worldPosition, ExpectedPosition(t.moon, giant->worldPosition), 0.5f);
    EXPECT_EQ(moon->parent, giant) << "moons ride on their planet's node";

    // Half a year of the rock later it stands on the other side of the star.
    const PVector3 before = rock->worldPosition;
    world.pool.SetVar("Date", 3.7f + t.rock->YearLength * 0.002739726f * 0.5f);
    scene->UpdatePlanetPositions();
    world.Frame(*scene, 0.0f);
    ExpectNear(rock->worldPosition, VecScale(before, -1.0f), 1.0f);

    // Close to the rock, looking at it: the side towards the star is lit, the far side dark.
    scene->FlyCameraTo(rock, 0.0f);
    scene->lens.Reset({1, 0, 0}, {0, 0, 0}, {0, 0, 0}); // the opening magnification is over
    for (int i = 0; i < 3; ++i)
        world.Frame(*scene, 0.0f);
    const float r = rock->Radius();
    const PVector3 toStar = VecUnit(VecScale(rock->worldPosition, -1.0f));
    const DFrameImage img = world.Pixels();
    ASSERT_EQ(img.width, 320);
    const PVector3 centre = Project(rock->worldPosition);
    EXPECT_NEAR(centre.x, 160.0f, 2.0f) << "the camera looks at the rock";
    EXPECT_NEAR(centre.y, 120.0f, 2.0f);
    // Points on the rim seen across the view: one towards the star, one away from it.
    const PVector3 eyeDir = VecUnit(VecSub(scene->cameraPosition, rock->worldPosition));
    const PVector3 side = VecUnit(VecSub(toStar, VecScale(eyeDir, VecDot(toStar, eyeDir))));
    const PVector3 lit = Project(VecAdd(rock->worldPosition, VecScale(side, 0.6f * r)));
    const PVector3 dark = Project(VecAdd(rock->worldPosition, VecScale(side, -0.6f * r)));
    const int litB = BrightestNear(img, lit.x, lit.y, 1);
    const int darkB = BrightestNear(img, dark.x, dark.y, 1);
    EXPECT_GT(litB, 90) << "the day side";
    EXPECT_GT(litB, darkB + 60) << "the night side is darker";
}

// With the bump-mapped programs the rock wears its relief map: the day side shows the craters'
// slopes (pixels differ from the rock drawn flat) without turning darker or lighter as a whole
// and without black seams or bands. The map's vectors lean the way the programs read them:
// leaning east (along u) brightens the surface where east faces the star and darkens it where
// east faces away, leaning south (along v) likewise.
TEST_F(SystemScene, TheRockWearsItsReliefLitFromTheStarsSide)
{
    // A large rock, so that it fills the view from as near as the camera comes.
    t.rock->Radius = 32000.0f;
    if (!Make(true))
        GTEST_SKIP() << "no OpenGL";
    if (!world.space->shadersAvailable)
        GTEST_SKIP() << "no shader programs: surfaces are drawn without relief";
    scene->ShowAllPlanets();
    for (DCoronaNode* corona : scene->sunCoronas)
        corona->SetShown(false);
    world.Frame(*scene, 0.0f);
    DPlanetBody* body = scene->FindPlanet(t.rock)->planetBody;
    ASSERT_NE(body->bumpTexture, nullptr) << "planets\\bump\\rock";
    // 3.4 radii out, the star to one side: day side, terminator and night side in view.
    const PVector3 centre = body->worldPosition;
    const float r = body->radius;
    const PVector3 toStar = VecUnit(VecScale(centre, -1.0f));
    const PVector3 side = VecUnit(VecCross(toStar, {0, 1, 0}));
    const PVector3 eye = VecAdd(centre, VecScale(VecUnit(VecAdd(toStar, VecScale(side, 1.5f))), 3.4f * r));
    scene->FlyCameraTo(nullptr, 0.0f);
    scene->camera.SetFromPositions(eye, centre, 0.0f);
    scene->lens.Reset({1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    auto shot = [&](DTexture* relief) {
        DTexture* own = body->bumpTexture;
        body->bumpTexture = relief;
        world.Frame(*scene, 0.0f);
        body->bumpTexture = own;
        return world.Pixels();
    };
    const DFrameImage mapped = shot(body->bumpTexture), flat = shot(nullptr);
    ASSERT_EQ(mapped.width, 320);
    long lit = 0, sumFlat = 0, sumMapped = 0, changed = 0, blackened = 0;
    for (size_t i = 0; i < flat.pixels.size(); ++i) {
        const int f = Brightness(flat.pixels[i]), m = Brightness(mapped.pixels[i]);
        if (f < 90)
            continue;
        ++lit;
        sumFlat += f;
        sumMapped += m;
        changed += std::abs(m - f) >= 12 ? 1 : 0;
        blackened += m < f / 3 ? 1 : 0;
    }
    ASSERT_GT(lit, 3000) << "the day side fills a good part of the view";
    EXPECT_GT(changed, lit / 10) << "the relief shows";
    EXPECT_NEAR(double(sumMapped) / double(sumFlat), 1.0, 0.12) << "the day side as bright as a whole";
    EXPECT_LT(blackened, lit / 100) << "no black seams or bands";

    // Points of the sphere's own grid (the map's longitude and latitude), where both are seen
    // in daylight, looked up in shots with maps leaning one way and the other.
    const float lean = std::sin(0.7f), up = std::cos(0.7f);
    for (const bool east : {true, false}) {
        SCOPED_TRACE(east ? "leaning along u" : "leaning along v");
        const std::vector<uint8_t> plusBytes = east ? UniformNormalMap(lean, 0, up) : UniformNormalMap(0, lean, up);
        const std::vector<uint8_t> minusBytes = east ? UniformNormalMap(-lean, 0, up) : UniformNormalMap(0, -lean, up);
        DTexture* plus = DTexture::CreateFromMemory(world.space, "", plusBytes.data(), plusBytes.size(), PGFX_POOL_DEFAULT);
        DTexture* minus = DTexture::CreateFromMemory(world.space, "", minusBytes.data(), minusBytes.size(), PGFX_POOL_DEFAULT);
        ASSERT_TRUE(plus && minus);
        plus->refCount = minus->refCount = 1; // the test's own; the sphere takes its own too
        const DFrameImage towards = shot(plus), away = shot(minus);
        plus->Release();
        minus->Release();
        int agree = 0, disagree = 0;
        for (int i = 0; i < 64; ++i)
            for (int j = 1; j < 32; ++j) {
                const float lon = float(i) / 64 * 2 * kPi, lat = kPi / 2 - float(j) / 32 * kPi;
                const PVector3 local = {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
                const PVector3 dir = east ? PVector3{-std::sin(lon), 0, std::cos(lon)}
                                          : PVector3{std::sin(lat) * std::cos(lon), -std::cos(lat), std::sin(lat) * std::sin(lon)};
                PVector3 p, n, d;
                PVec3TransformCoord(&p, &local, &body->world);
                PVec3TransformNormal(&n, &local, &body->world);
                PVec3TransformNormal(&d, &dir, &body->world);
                n = VecUnit(n), d = VecUnit(d);
                if (VecDot(n, toStar) < 0.3f || VecDot(n, VecUnit(VecSub(eye, p))) < 0.3f)
                    continue;
                const float facing = VecDot(d, toStar);
                if (std::fabs(facing) < 0.3f)
                    continue;
                const PVector3 s = Project(p);
                const int x = int(s.x), y = int(s.y);
                if (x < 0 || y < 0 || x >= 320 || y >= 240)
                    continue;
                const size_t at = size_t(y) * 320 + size_t(x);
                const int more = Brightness(towards.pixels[at]) - Brightness(away.pixels[at]);
                if (std::abs(more) < 6)
                    ++disagree;
                else
                    (more > 0) == (facing > 0) ? ++agree : ++disagree;
            }
        EXPECT_GT(agree, 40) << "points seen in daylight, leaning well off the star";
        EXPECT_LT(disagree, agree / 10);
    }
}

// A relief map that does not read (cut short) leaves the surface smooth: the body shows its
// picture and draws, the log names the map as damaged. Beside it a whole copy of the map is
// worn as the demo's own.
TEST_F(SystemScene, ADamagedReliefMapLeavesTheSurfaceSmoothAndIsNamed)
{
    if (!Make(true))
        GTEST_SKIP() << "no OpenGL";
    if (!world.space->shadersAvailable)
        GTEST_SKIP() << "no shader programs: surfaces are drawn without relief";
    const std::string dir = testpaths::MakeTempDir("relief");
    std::filesystem::create_directories(dir + "/bump");
    const std::string staged = testpaths::BinDir() + "/textures/planets/";
    const std::vector<uint8_t> relief = Bytes(staged + "bump/rock.tex");
    ASSERT_GT(relief.size(), 1000u);
    auto put = [](const std::string& path, const std::vector<uint8_t>& bytes, size_t size) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    };
    const std::vector<uint8_t> surface = Bytes(staged + "rock.tex");
    for (const char* name : {"whole", "cut"})
        put(dir + "/" + name + ".tex", surface, surface.size());
    put(dir + "/bump/whole.tex", relief, relief.size());
    put(dir + "/bump/cut.tex", relief, relief.size() / 2);

    scene->ShowAllPlanets();
    DPlanetBody* body = scene->FindPlanet(t.rock)->planetBody;
    body->SetSurface((dir + "/whole").c_str());
    EXPECT_NE(body->surfaceTexture, nullptr);
    EXPECT_NE(body->bumpTexture, nullptr) << "a whole map is worn";

    LogEnable(true);
    testing::internal::CaptureStderr();
    body->SetSurface((dir + "/cut").c_str());
    world.Frame(*scene, 0.0f);
    const std::string log = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_TRUE(body->active);
    EXPECT_NE(body->surfaceTexture, nullptr) << "the picture is shown";
    EXPECT_EQ(body->bumpTexture, nullptr) << "smooth";
    EXPECT_GT(body->partCount, 0);
    EXPECT_NE(log.find("cut.tex"), std::string::npos) << log;
    EXPECT_NE(log.find("damaged"), std::string::npos) << log;
    body->SetSurface(nullptr); // back to the celestial's own before the files go
    std::filesystem::remove_all(dir);
}

TEST_F(SystemScene, AnAtmosphereHazesTheDaySideAndOnlyWithTheGlowSwitch)
{
    if (!Make(true))
        GTEST_SKIP() << "no OpenGL";
    scene->ShowAllPlanets();
    for (DCoronaNode* corona : scene->sunCoronas)
        corona->SetShown(false); // the sun's flickering corona aside
    world.Frame(*scene, 0.0f);
    DPlanet* rock = scene->FindPlanet(t.rock);
    // Seen from the star's side, half turned.
    const PVector3 toStar = VecUnit(VecScale(rock->worldPosition, -1.0f));
    const PVector3 side = VecUnit(VecCross(toStar, {0, 1, 0}));
    const PVector3 eye =
        VecAdd(rock->worldPosition, VecScale(VecUnit(VecAdd(toStar, VecScale(side, 1.2f))), 10.0f * rock->Radius()));
    scene->FlyCameraTo(nullptr, 0.0f);
    scene->camera.SetFromPositions(eye, rock->worldPosition, 0.0f);
    scene->lens.Reset({1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    auto sum = [&] {
        world.Frame(*scene, 0.0f);
        const DFrameImage img = world.Pixels();
        long total = 0;
        for (int y = 80; y < 160; ++y)
            for (int x = 120; x < 200; ++x)
                total += Brightness(img.pixels[size_t(y) * 320 + x]);
        return total;
    };
    const long bare = sum();
    t.rock->AtmosColor[0] = 0.3f;
    t.rock->AtmosColor[1] = 0.6f;
    t.rock->AtmosColor[2] = 1.0f;
    const long hazy = sum();
    EXPECT_GT(hazy, bare + bare / 5) << "the haze brightens the planet";
    g_Settings.flags &= ~DSettings::FlagPlanetGlow;
    EXPECT_EQ(sum(), bare) << "without the glow switch the planet is bare";
}

TEST_F(SystemScene, TheStarGlowsWhereItStands)
{
    if (!Make(true))
        GTEST_SKIP() << "no OpenGL";
    scene->ShowAllPlanets();
    for (int i = 0; i < 30; ++i)
        world.Frame(*scene, 0.05f); // the camera settles on the star
    DPlanet* star = scene->FindPlanet(t.star);
    PVector3 s;
    PMatrix vp = MatrixMultiply(scene->view, scene->projection);
    ASSERT_EQ(world.space->Project(star->worldPosition, &s, &vp), 7u);
    const DFrameImage img = world.Pixels();
    EXPECT_GT(BrightestNear(img, s.x, s.y, 2), 500) << "a white-hot glow on the star";
    // The sky behind is far darker than the glow.
    EXPECT_LT(Brightness(img.pixels[5 * 320 + 5]), 400);
}

TEST_F(SystemScene, EverySunWearsACoronaInItsColourThatLightsUpTheSkyAroundIt)
{
    if (!Make(true))
        GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(scene->sunCoronas.size(), size_t(scene->stars.count));
    ASSERT_FALSE(scene->sunCoronas.empty());
    DCoronaNode* corona = scene->sunCoronas[0];
    EXPECT_EQ(corona->flags, 0x0F);
    EXPECT_FLOAT_EQ(corona->size, ASystem::kSunCoronaSize);
    // Its streams take the sun's colour and fade out toward their tips.
    EXPECT_FLOAT_EQ(corona->edgeColour.a, 0.0f);
    EXPECT_NEAR(corona->centreColour.r * corona->colour.g, corona->centreColour.g * corona->colour.r, 1e-4f);
    EXPECT_NEAR(corona->centreColour.b * corona->colour.g, corona->centreColour.g * corona->colour.b, 1e-4f);
    EXPECT_TRUE(corona->unsaved) << "made again after a load";
    EXPECT_EQ(corona->id, 0u) << "it takes no id from the saved nodes";
    scene->ShowAllPlanets();
    // Looked at from the distance of the system view, a little above the orbits' plane.
    DPlanet* star = scene->FindPlanet(t.star);
    scene->FlyCameraTo(nullptr, 0.0f);
    scene->camera.SetFromPositions(VecAdd(star->worldPosition, VecScale(VecUnit({0.0f, 0.4f, 1.0f}), 1.2f * ASystem::kSunCoronaSize)),
                                   star->worldPosition, 0.0f);
    for (int i = 0; i < 30; ++i)
        world.Frame(*scene, 0.05f);
    ExpectNear(corona->worldPosition, star->worldPosition, 0.01f);
    const DFrameImage with = world.Pixels();
    corona->active = false;
    world.Frame(*scene, 0.0f);
    const DFrameImage without = world.Pixels();
    corona->active = true;
    int brighter = 0;
    for (size_t i = 0; i < with.pixels.size(); ++i)
        brighter += Brightness(with.pixels[i]) > Brightness(without.pixels[i]) + 24;
    EXPECT_GT(brighter, 60) << "the corona glows around the sun";
}

TEST_F(SystemScene, InitRefusesWhatIsNoSystemAndBodiesOfUnknownType)
{
    ASSERT_TRUE(world.Open(false));
    ASystem a;
    EXPECT_FALSE(a.Init(&world.effects, nullptr));
    ASystem b;
    EXPECT_FALSE(b.Init(&world.effects, t.rock)) << "a celestial is no system";
    t.moon->Type = 3;
    ASystem c;
    EXPECT_FALSE(c.Init(&world.effects, t.system.get())) << "a body of type 3";
}

TEST_F(SystemScene, RadiusExtentAndArrival)
{
    ASSERT_TRUE(Make(false));
    DPlanet* giant = scene->FindPlanet(t.giant);
    EXPECT_FLOAT_EQ(giant->Radius(), 0.7f * 80000.0f * DPlanetBody::kRadiusScale) << "rings make the radius";
    EXPECT_FLOAT_EQ(scene->FindPlanet(t.rock)->Radius(), 6000.0f * DPlanetBody::kRadiusScale);
    EXPECT_FLOAT_EQ(scene->FindPlanet(t.star)->Radius(), 500.0f);
    world.Frame(*scene, 0.0f);
    const float extent = 4.0f * 1600.0f + giant->Radius();
    EXPECT_NEAR(scene->SystemExtent(), extent, 1.0f);

    // Bodies all close to the centre: the extent is 5000 and the arrival ends 6500 out.
    t.giant->OrbitRad = 1.0f;
    t.rock->OrbitRad = 0.5f;
    scene->UpdatePlanetPositions();
    world.Frame(*scene, 0.0f);
    EXPECT_FLOAT_EQ(scene->SystemExtent(), 5000.0f);
    scene->StartArrival();
    for (int i = 0; i < 25; ++i)
        world.Frame(*scene, 0.1f);
    EXPECT_NEAR(VecLength(scene->cameraPosition), 6500.0f, 5.0f);
}

TEST_F(SystemScene, PickingTakesTheSmallestRectangleAndMinusOneClears)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    DPlanet* giant = scene->FindPlanet(t.giant);
    DPlanet* moon = scene->FindPlanet(t.moon);
    giant->onScreen = moon->onScreen = true;
    giant->rectMin = {100, 100, 0};
    giant->rectMax = {200, 200, 0};
    moon->rectMin = {140, 140, 0};
    moon->rectMax = {160, 160, 0};
    scene->PickPlanet(150, 150);
    EXPECT_EQ(scene->hoveredPlanet, moon);
    scene->PickPlanet(120, 150);
    EXPECT_EQ(scene->hoveredPlanet, giant);
    scene->PickPlanet(140, 150);
    EXPECT_EQ(scene->hoveredPlanet, giant) << "the moon's edge is not inside it";
    scene->PickPlanet(-1, 150);
    EXPECT_EQ(scene->hoveredPlanet, nullptr);
}

TEST_F(SystemScene, SetVisibleLoadsTheSurfaceOnceAndHidingDropsIt)
{
    ASSERT_TRUE(Make(false));
    DPlanetBody* body = scene->FindPlanet(t.rock)->planetBody;
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->active) << "bodies start hidden";
    body->SetVisible(true);
    ASSERT_NE(body->surfaceTexture, nullptr);
    const int32_t refs = body->surfaceTexture->refCount;
    body->SetVisible(true);
    EXPECT_EQ(body->surfaceTexture->refCount, refs);
    EXPECT_GT(body->partCount, 0) << "a sphere";
    body->SetVisible(false);
    EXPECT_EQ(body->surfaceTexture, nullptr);
    EXPECT_EQ(body->partCount, 0) << "the empty mesh";
    // The rings follow the body.
    DPlanetBody* giant = scene->FindPlanet(t.giant)->planetBody;
    giant->SetVisible(true);
    ASSERT_NE(giant->rings, nullptr);
    EXPECT_TRUE(giant->rings->active);
    EXPECT_NE(giant->rings->ringTexture, nullptr);
}

TEST_F(SystemScene, IsolationKeepsThePlanetItsMoonsAndAncestors)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    DPlanet* giant = scene->FindPlanet(t.giant);
    DPlanet* moon = scene->FindPlanet(t.moon);
    DPlanet* rock = scene->FindPlanet(t.rock);
    DPlanet* star = scene->FindPlanet(t.star);
    scene->IsolatePlanet(moon);
    EXPECT_TRUE(moon->active);
    EXPECT_TRUE(giant->active) << "its planet";
    EXPECT_FALSE(rock->active);
    EXPECT_TRUE(star->active) << "stars have no planet body and stay";
    EXPECT_FALSE(rock->planetBody->active);
    scene->IsolatePlanet(nullptr);
    EXPECT_FALSE(giant->active);
    EXPECT_FALSE(moon->active);
    scene->ShowAllPlanets();
    EXPECT_TRUE(rock->active && rock->planetBody->active);
}

TEST_F(SystemScene, QuickFlightIsolatesAtOnceAndShortensTheApproach)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    world.Frame(*scene, 0.0f);
    EXPECT_FALSE(scene->StartPlanetFlight()) << "nothing selected";
    scene->SelectPlanet(t.rock);
    scene->quickFlight = true;
    ASSERT_TRUE(scene->StartPlanetFlight());
    EXPECT_FALSE(scene->FindPlanet(t.giant)->active);
    EXPECT_FALSE(scene->orbitAnimating);
    scene->StartPlanetApproach();
    world.Frame(*scene, 0.2f);
    const PVector3 rock = scene->FindPlanet(t.rock)->worldPosition;
    EXPECT_NEAR(VecLength(VecSub(scene->cameraPosition, rock)), 10.0f * scene->FindPlanet(t.rock)->Radius(), 1.0f);

    // Without quick flight the orbits turn for two seconds and the planet is isolated after.
    scene->quickFlight = false;
    scene->LeavePlanet();
    ASSERT_TRUE(scene->StartPlanetFlight());
    EXPECT_TRUE(scene->orbitAnimating);
    EXPECT_TRUE(scene->FindPlanet(t.giant)->active);
    for (int i = 0; i < 25; ++i)
        world.Frame(*scene, 0.1f);
    EXPECT_FALSE(scene->orbitAnimating);
    EXPECT_FALSE(scene->FindPlanet(t.giant)->active);
    ExpectNear(scene->FindPlanet(t.rock)->worldPosition, ExpectedPosition(t.rock, {0, 0, 0}), 1.0f);
}

TEST_F(SystemScene, ApproachPointsKeepOffOtherBodiesAndSeeTheStar)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    world.Frame(*scene, 0.0f);
    DPlanet* moon = scene->FindPlanet(t.moon);
    DPlanet* giant = scene->FindPlanet(t.giant);
    for (int i = 0; i < 20; ++i) {
        const PVector3 p = moon->GetApproachPoint();
        EXPECT_GE(VecLength(VecSub(p, giant->worldPosition)), 2.0f * moon->Radius());
        // The line to the star passes clear of the giant's sphere.
        const PVector3 to = VecScale(p, -1.0f);
        const PVector3 c = VecSub(giant->worldPosition, p);
        const float t = std::clamp(VecDot(c, to) / VecDot(to, to), 0.0f, 1.0f);
        EXPECT_GT(VecLength(VecSub(VecScale(to, t), c)), 1.1f * giant->Radius());
    }
}

// A location entered straight after the scene is built (a battle started from the command
// line or from the galaxy map): the bodies the isolation hides were never drawn, yet the
// approach keeps clear of them where their orbits put them, and the eye stays near the body.
TEST_F(SystemScene, AnApproachRightAfterBuildingKnowsWhereTheHiddenBodiesAre)
{
    ASSERT_TRUE(Make(false));
    ASSERT_NE(scene->SelectPlanet(t.rock), nullptr);
    ASSERT_TRUE(scene->ApproachSelectedPlanet());
    DPlanet* rock = scene->FindPlanet(t.rock);
    DPlanet* giant = scene->FindPlanet(t.giant);
    DPlanet* moon = scene->FindPlanet(t.moon);
    ASSERT_FALSE(giant->active);
    const PVector3 giantAt = ExpectedPosition(t.giant, {0, 0, 0});
    ExpectNear(giant->worldPosition, giantAt, 1.0f);
    ExpectNear(moon->worldPosition, ExpectedPosition(t.moon, giantAt), 1.0f);
    const float r = rock->Radius();
    EXPECT_LT(VecLength(VecSub(scene->cameraPoint, rock->worldPosition)), std::min(3.0f * r, r + 200.0f) + 1000.0f);
}

TEST_F(SystemScene, ARunningMissionsCameraPointIsWhereTheApproachLooksFrom)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    world.Frame(*scene, 0.0f);
    DPlanet* moon = scene->FindPlanet(t.moon);
    DPlanet* giant = scene->FindPlanet(t.giant);
    UUniverse universe;
    UMission& mission = universe.missions[4];
    mission.id = 4;
    const PVector3 eye = {1234.0f, -56.0f, 789.0f};
    const float point[3] = {eye.x, eye.y, eye.z};
    std::copy(point, point + 3, mission.scenePosition);

    // Not running: the searched point, which keeps off the giant.
    auto searched = [&] {
        const PVector3 p = moon->GetApproachPoint();
        EXPECT_GE(VecLength(VecSub(p, giant->worldPosition)), 2.0f * moon->Radius());
        EXPECT_GT(VecLength(VecSub(p, eye)), 1.0f);
    };
    searched();

    // Running: every body's approach and the approach flight start from the mission's point.
    universe.nActMission = 4;
    ExpectNear(moon->GetApproachPoint(), eye, 0.0f);
    ExpectNear(giant->GetApproachPoint(), eye, 0.0f);
    scene->SelectPlanet(t.rock);
    ASSERT_TRUE(scene->ApproachSelectedPlanet());
    ExpectNear(scene->cameraPoint, eye, 0.0f);

    // A mission whose scene leaves the point at the origin sets none; nor does a point at the
    // body's own centre, which gives the camera no direction.
    std::fill(mission.scenePosition, mission.scenePosition + 3, 0.0f);
    searched();
    const PVector3 centre = moon->worldPosition;
    mission.scenePosition[0] = centre.x;
    mission.scenePosition[1] = centre.y;
    mission.scenePosition[2] = centre.z;
    const PVector3 p = moon->GetApproachPoint();
    EXPECT_GT(VecLength(VecSub(p, centre)), moon->Radius());
    universe.nActMission = 0;
}

TEST_F(SystemScene, NothingIsDrawnInTheSideViewportsUnlessAsked)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    auto* dev = static_cast<PGfxNullDevice*>(world.space->device);
    dev->RecordDraws(true);
    world.space->SetMonitor(1);
    dev->ClearDrawLog();
    world.Frame(*scene, 0.0f);
    EXPECT_TRUE(dev->DrawLog().empty());
    scene->renderAlways = true;
    world.Frame(*scene, 0.0f);
    EXPECT_FALSE(dev->DrawLog().empty());
}

TEST_F(SystemScene, AConduitHasASpinningSkyAndNoPlanets)
{
    ASSERT_TRUE(world.Open(false));
    UConduit conduit;
    conduit.Init();
    conduit.NumStars = 500;
    const float bg[8] = {0.5f, 0.6f, 0.7f, 0.8f, 0.5f, 0.4f, 0.3f, 0.2f};
    std::memcpy(conduit.Background, bg, sizeof bg);
    ASystem s;
    ASSERT_TRUE(s.Init(&world.effects, &conduit));
    EXPECT_EQ(s.planets.count, 0);
    EXPECT_EQ(s.stars.count, 1);
    ASSERT_NE(s.sky, nullptr);
    EXPECT_FLOAT_EQ(s.sky->warp, 1.0f);
    EXPECT_TRUE(s.ApproachSelectedPlanet());
    s.PickPlanet(100, 100);
    EXPECT_EQ(s.hoveredPlanet, nullptr);
    ExpectNear(s.cameraPoint, {0, 0, 1}, 0.0f);
    // The sky turns 2, 1 and 0.3 degrees per second at warp 1.
    world.Frame(s, 1.0f);
    PMatrix expect, rx, ry;
    PMatrixRotationX(&rx, -0.034906585f);
    PMatrixRotationY(&ry, -0.017453292f);
    expect = MatrixMultiply(rx, ry);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&s.sky->cloudFrame._11)[i], (&expect._11)[i], 1e-4f);
}

TEST_F(SystemScene, AStoredBackdropReplacesTheGeneratedOneAndADamagedOneFallsBackNamingItsFile)
{
    ASSERT_TRUE(world.Open(false));
    const std::string dir = testpaths::MakeTempDir("systembg");
    const std::string path = dir + "/testbed.system.bg";
    {
        // A backdrop of 77 points, written through a scene of its own.
        ASystem source;
        ASSERT_TRUE(source.Init(&world.effects, t.system.get()));
        ASSERT_TRUE(source.sky->SetStarCount(77));
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), "SYSTEMBG", true, false));
        ASSERT_TRUE(source.sky->SaveBackground(&out));
        ASSERT_TRUE(out.Commit());
    }
    std::snprintf(t.system->fileName, sizeof t.system->fileName, "%s", (dir + "/testbed.system").c_str());
    ASystem s;
    ASSERT_TRUE(s.Init(&world.effects, t.system.get()));
    EXPECT_EQ(s.sky->pointCount, 77);

    // The sky the system makes without a backdrop.
    char ownName[sizeof t.system->fileName];
    std::memcpy(ownName, t.system->fileName, sizeof ownName);
    t.system->fileName[0] = 0;
    ASystem generated;
    ASSERT_TRUE(generated.Init(&world.effects, t.system.get()));
    std::memcpy(t.system->fileName, ownName, sizeof ownName);
    ASSERT_NE(generated.sky->pointCount, 77);

    // Cut short (it fails halfway through its patches) or no backdrop at all (random bytes):
    // the scene opens with the generated sky, and the log names the file.
    const std::vector<uint8_t> whole = Bytes(path);
    std::vector<uint8_t> half(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    std::vector<uint8_t> noise(whole.size());
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 131 + 7);
    LogEnable(true);
    for (const auto* bytes : {&half, &noise}) {
        SCOPED_TRACE(bytes == &half ? "half" : "random");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        testing::internal::CaptureStderr();
        ASystem damaged;
        const bool opened = damaged.Init(&world.effects, t.system.get());
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened);
        EXPECT_EQ(damaged.sky->pointCount, generated.sky->pointCount);
        EXPECT_NE(log.find("testbed.system.bg"), std::string::npos) << log;
        EXPECT_NE(log.find("generated sky"), std::string::npos) << log;
    }
    LogEnable(false);
    std::filesystem::remove_all(dir);
}

TEST_F(SystemScene, SavedAndLoadedSceneSavesTheSameBytes)
{
    ASSERT_TRUE(Make(false));
    scene->ShowAllPlanets();
    scene->SelectPlanet(t.giant);
    world.Frame(*scene, 0.3f);
    const std::string dir = testpaths::MakeTempDir("systemsave");
    const std::string first = dir + "/a.bin", second = dir + "/b.bin";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(first.c_str(), nullptr, false, false));
        scene->blockDone = false;
        ASSERT_TRUE(scene->Save(&out));
        ASSERT_TRUE(out.Commit());
    }
    ASystem loaded;
    {
        DStream in;
        ASSERT_TRUE(in.OpenRead(first.c_str(), nullptr, false, false, false));
        ASSERT_TRUE(loaded.Load(&in, &world.effects));
    }
    EXPECT_EQ(loaded.planets.count, 4);
    EXPECT_EQ(loaded.stars.count, 1);
    ASSERT_NE(loaded.selectedPlanet, nullptr);
    EXPECT_EQ(loaded.selectedPlanet->celestial, t.giant);
    EXPECT_EQ(loaded.sky->pointCount, scene->sky->pointCount);
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(second.c_str(), nullptr, false, false));
        loaded.blockDone = false;
        ASSERT_TRUE(loaded.Save(&out));
        ASSERT_TRUE(out.Commit());
    }
    const std::vector<uint8_t> a = Bytes(first), b = Bytes(second);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();

    // Every cut of the file fails cleanly.
    for (size_t cut : {size_t(10), size_t(2291), a.size() / 3, a.size() / 2, a.size() - 4}) {
        std::ofstream(first, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), std::streamsize(cut));
        ASystem s;
        DStream in;
        ASSERT_TRUE(in.OpenRead(first.c_str(), nullptr, false, false, false));
        EXPECT_FALSE(s.Load(&in, &world.effects)) << "cut at " << cut;
    }
    std::filesystem::remove_all(dir);
}

} // namespace system_scene_test
