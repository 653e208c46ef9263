// Star clouds and their nodes: the depth fade of a patch, the grid's triangles, the colour
// generators, the stream (saved and loaded byte for byte, damaged ones refused), the textured
// patches of the quality switch, the stored galaxy disc, the backdrop's warp and star points,
// and the backdrop kept from the frame before while nothing it shows has changed.

#include "SpaceSceneFixture.h"

#include "_game/DStarCloud.h"
#include "_game/DStarCloudNode.h"
#include "engine/DMath.h"
#include "engine/DReducedPass.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxNullDevice.h"
#include "platform/PRandom.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace star_cloud_test {
using spacetest::Brightness;

using namespace spacetest;

namespace {

const float kParams[8] = {0.4f, 0.6f, 0.9f, 1.2f, 0.6f, 0.5f, 0.4f, 0.3f};

struct StarCloud : ::testing::Test {
    SpaceWorld world;
    std::string dir;

    void SetUp() override
    {
        ASSERT_TRUE(world.Open(false));
        dir = testpaths::MakeTempDir("starcloud");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const char* name) const { return dir + "/" + name; }

    bool SaveTo(const DStarCloud& c, const std::string& path)
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), "GALAXY", true, false))
            return false;
        const bool ok = c.Save(&out);
        return out.Commit() && ok;
    }
    bool LoadFrom(DStarCloud& c, const std::string& path)
    {
        DStream in;
        return in.OpenRead(path.c_str(), "GALAXY", false, true, false) && c.Load(&in);
    }
    static std::vector<uint8_t> Bytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

} // namespace

TEST_F(StarCloud, APatchFadesWithItsDepthInFrontOfTheEye)
{
    DStarCloud cloud;
    ASSERT_TRUE(cloud.Init(world.space));
    auto* p = new DCloudPatch(&cloud);
    // A flat patch 20000 ahead of the origin, facing it.
    ASSERT_TRUE(p->BuildGrid({0, 0, 0}, {0, 0, 20000}, 0, 1000, 1000, 3, 3, 0, 0, 1, 1, false));
    p->RandomizeColours(0.5f, 0.6f, 1, 0.5f, 1.0f, 1);
    ASSERT_TRUE(cloud.Rebuild());
    struct Case {
        float depth, fade;
        bool visible;
    } cases[] = {
        {10000, 1.0f, true},                   // at fadeDepth: full strength
        {10000 - 0.95f * 9000, 0.05f, true},   // 95 % of fadeNear in front: just visible
        {10000 - 0.97f * 9000, 0.03f, false},  // beyond: not drawn
        {10000 + 15000, 0.5f, true},           // half of fadeFar behind
    };
    for (const Case& c : cases) {
        p->UpdateFade({0, 0, 20000 - c.depth});
        EXPECT_NEAR(p->lastFade, c.fade, 1e-4f) << c.depth;
        EXPECT_EQ(p->visible, c.visible) << c.depth;
    }
    // A fade that does not change rewrites nothing.
    p->gridVertices[4].diffuse = 0x12345678u;
    p->UpdateFade({0, 0, 20000 - 25000});
    EXPECT_EQ(p->gridVertices[4].diffuse, 0x12345678u);
}

TEST_F(StarCloud, APatchWithoutFadeDepthKeepsItsColoursAndGridsGiveTheirTriangles)
{
    DStarCloud cloud;
    ASSERT_TRUE(cloud.Init(world.space));
    struct Grid {
        int columns, rows, triangles;
    } grids[] = {{2, 2, 2}, {1, 5, 0}, {5, 1, 0}, {4, 3, 12}};
    for (const Grid& g : grids) {
        auto* p = new DCloudPatch(&cloud);
        ASSERT_TRUE(p->BuildGrid({0, 0, 0}, {0, 0, 100}, 0, 10, 10, g.columns, g.rows, 0, 0, 1, 1, false));
        EXPECT_EQ(p->triangleCount, g.triangles);
        EXPECT_EQ(p->vertexCount, g.columns * g.rows);
        p->fadeDepth = -1.0f;
    }
    ASSERT_TRUE(cloud.Render({0, 0, 0}, 0, 1000000));
    for (DCloudPatch* p = cloud.head; p; p = p->next)
        EXPECT_FLOAT_EQ(p->lastFade, -1000.0f) << "never faded";
    // The patches share one buffer, in list order.
    int first = 0;
    for (DCloudPatch* p = cloud.head; p; p = p->next) {
        EXPECT_EQ(p->firstVertex, first);
        first += p->vertexCount;
    }
    EXPECT_EQ(cloud.vertices->count, first);
}

TEST_F(StarCloud, PatchesStayOrderedFarthestFirst)
{
    DStarCloud cloud;
    ASSERT_TRUE(cloud.Init(world.space));
    PLookSrand(7);
    ASSERT_TRUE(cloud.GenerateMist({0, 0, 0}, kParams));
    EXPECT_EQ(cloud.count, 301);
    float last = 1e30f;
    for (DCloudPatch* p = cloud.head; p; p = p->next) {
        EXPECT_LE(p->distance, last);
        last = p->distance;
    }
}

TEST_F(StarCloud, TheTunnelIsTwoCurvedWallsAndFiftyRingsAhead)
{
    DStarCloud cloud;
    ASSERT_TRUE(cloud.Init(world.space));
    PLookSrand(11);
    ASSERT_TRUE(cloud.GenerateMist({0, 0, 0}, kParams));
    // The tunnel replaces what the cloud held.
    ASSERT_TRUE(cloud.GenerateTunnel({0, 0, 0}));
    EXPECT_EQ(cloud.count, 52);
    int rings = 0, walls = 0;
    float last = 1e30f;
    for (DCloudPatch* p = cloud.head; p; p = p->next) {
        EXPECT_LE(p->distance, last);
        last = p->distance;
        if (p->fadeDepth < 0.0f) {
            ++walls;
        } else {
            ++rings;
            EXPECT_EQ(p->blendMode, 3);
            EXPECT_EQ(p->fadeDepth, 1000.0f);
        }
    }
    EXPECT_EQ(walls, 2);
    EXPECT_EQ(rings, 50);
    // The nearest ring lies 500 ahead of the eye, the farthest wall 25000.
    EXPECT_NEAR(cloud.head->distance, 25000.0f, 1.0f);
}

TEST_F(StarCloud, SkyBrightnessTakesTheRootOfTheDensity)
{
    DStarCloud a, b;
    ASSERT_TRUE(a.Init(world.space));
    ASSERT_TRUE(b.Init(world.space));
    for (auto [cloud, density] : {std::pair{&a, 1.0f}, {&b, 1.5f}}) {
        auto* p = new DCloudPatch(cloud);
        ASSERT_TRUE(p->BuildGrid({0, 0, 0}, {0, 0, 1}, 0, 1, 1, 6, 6, 0, 0, 1, 1, true));
        PLookSrand(99);
        p->ColoursFromParams(kParams, true, density);
    }
    for (int i = 0; i < 36; ++i) {
        EXPECT_FLOAT_EQ(a.head->temperatures[i], b.head->temperatures[i]);
        EXPECT_NEAR(b.head->brightnesses[i], std::pow(a.head->brightnesses[i], 1.0f / 1.5f), 1e-5f);
    }
    EXPECT_FLOAT_EQ(a.head->brightnesses[0], 0.0f) << "edges are dark";
    EXPECT_GT(a.head->brightnesses[7], 0.0f);
}

TEST_F(StarCloud, StreamsSaveAndLoadByteForByte)
{
    PLookSrand(3);
    DStarCloud sky, mist, galaxy, tunnel;
    ASSERT_TRUE(sky.Init(world.space) && sky.GenerateSky(kParams, 1.0f, false));
    ASSERT_TRUE(mist.Init(world.space) && mist.GenerateMist({0, 0, 0}, kParams));
    mist.FinishColours(true); // one with finished colours, one with arrays
    ASSERT_TRUE(galaxy.Init(world.space) && galaxy.GenerateGalaxy({0, 0, 0}));
    ASSERT_TRUE(tunnel.Init(world.space) && tunnel.GenerateTunnel({0, 0, 0}));
    for (DStarCloud* c : {&sky, &mist, &galaxy, &tunnel}) {
        ASSERT_TRUE(SaveTo(*c, Path("a.cos")));
        DStarCloud loaded;
        ASSERT_TRUE(loaded.Init(world.space));
        ASSERT_TRUE(LoadFrom(loaded, Path("a.cos")));
        EXPECT_EQ(loaded.count, c->count);
        ASSERT_TRUE(SaveTo(loaded, Path("b.cos")));
        EXPECT_TRUE(Bytes(Path("a.cos")) == Bytes(Path("b.cos")));
    }
}

TEST_F(StarCloud, DamagedStreamsAreRefused)
{
    PLookSrand(5);
    DStarCloud sky;
    ASSERT_TRUE(sky.Init(world.space) && sky.GenerateSky(kParams, 1.0f, false));
    ASSERT_TRUE(SaveTo(sky, Path("good.cos")));
    const std::vector<uint8_t> good = Bytes(Path("good.cos"));
    // Cut anywhere: refused.
    for (size_t cut : {size_t(7), size_t(8), size_t(13), size_t(100), good.size() / 2, good.size() - 1}) {
        Write(Path("cut.cos"), {good.begin(), good.begin() + std::ptrdiff_t(cut)});
        DStarCloud c;
        ASSERT_TRUE(c.Init(world.space));
        EXPECT_FALSE(LoadFrom(c, Path("cut.cos"))) << cut;
    }
    // A wrong signature is refused at the open.
    DStream in;
    EXPECT_FALSE(in.OpenRead(Path("good.cos").c_str(), "SYSTEMBG", false, true, false));
    // Counts that do not fit: the scrambled bytes are patched through the key.
    auto patch = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t((value >> (8 * i)) & 0xFF) ^ DStream::KeyAt(uint32_t(at) + uint32_t(i));
        Write(Path("bad.cos"), b);
        DStarCloud c;
        EXPECT_TRUE(c.Init(world.space));
        return LoadFrom(c, Path("bad.cos"));
    };
    const size_t head = 6 + 2; // signature, two flags
    EXPECT_FALSE(patch(head, 0x7FFFFFFFu)) << "a huge patch count";
    EXPECT_FALSE(patch(head, 0)) << "no patches: nothing to rebuild";
    EXPECT_FALSE(patch(head + 4, 0x7FFFFFFFu)) << "a huge vertex count";
    EXPECT_FALSE(patch(head + 4, 99)) << "a vertex count the grid does not have";
    EXPECT_FALSE(patch(head + 8, 7)) << "a triangle count the grid does not have";
}

TEST_F(StarCloud, TexturedPatchesLoadOnlyWithTheCloudSwitch)
{
    DStarCloud cloud;
    ASSERT_TRUE(cloud.Init(world.space));
    for (const char* texture : {"", "starfields\\nebula", ""}) {
        auto* p = new DCloudPatch(&cloud);
        ASSERT_TRUE(p->BuildGrid({0, 0, 0}, {0, 0, 10}, 0, 1, 1, 3, 3, 0, 0, 1, 1, false));
        p->textureName = texture;
    }
    ASSERT_TRUE(SaveTo(cloud, Path("t.cos")));
    DStarCloud all;
    ASSERT_TRUE(all.Init(world.space));
    ASSERT_TRUE(LoadFrom(all, Path("t.cos")));
    EXPECT_EQ(all.count, 3);
    EXPECT_NE(all.head->next->texture, nullptr);
    g_Settings.flags &= ~DSettings::FlagCloudPatches;
    DStarCloud plain;
    ASSERT_TRUE(plain.Init(world.space));
    ASSERT_TRUE(LoadFrom(plain, Path("t.cos")));
    EXPECT_EQ(plain.count, 2);
    // Nothing but textured patches: nothing left, the rebuild fails and nothing is drawn.
    DStarCloud only;
    ASSERT_TRUE(only.Init(world.space));
    auto* p = new DCloudPatch(&only);
    ASSERT_TRUE(p->BuildGrid({0, 0, 0}, {0, 0, 10}, 0, 1, 1, 3, 3, 0, 0, 1, 1, false));
    p->textureName = "starfields\\nebula";
    ASSERT_TRUE(SaveTo(only, Path("o.cos")));
    DStarCloud none;
    ASSERT_TRUE(none.Init(world.space));
    EXPECT_FALSE(LoadFrom(none, Path("o.cos")));
    EXPECT_FALSE(none.Render({0, 0, 0}, 0, 1000000));
}

TEST_F(StarCloud, TheStoredGalaxyDiscLoads)
{
    DScene scene;
    ASSERT_TRUE(scene.Init(&world.effects, world.space, true));
    auto* node = new DGalaxyCloud();
    ASSERT_TRUE(node->Init(&scene));
    EXPECT_EQ(node->cloud->count, 61) << "the sky and two arms of 30";
    EXPECT_EQ(node->flareCount, 200);
    for (DCloudPatch* p = node->cloud->head; p; p = p->next)
        EXPECT_FALSE(p->HasArrays()) << "colours finished once at load";
}

TEST_F(StarCloud, TheBackdropStretchesAlongItsWarpAndDrawsPointsOnlyWithTheSwitch)
{
    DScene scene;
    ASSERT_TRUE(scene.Init(&world.effects, world.space, true));
    PMatrixIdentity(&scene.cameraTranslation);
    auto* sky = new DSystemCloud();
    ASSERT_TRUE(sky->Init(&scene, kParams, 300));
    EXPECT_EQ(sky->pointCount, 300);
    auto worldOf = [&](const PVector3& p) {
        sky->Render();
        PMatrix w;
        world.space->device->GetTransform(PGFX_TS_WORLD, &w.m[0][0]);
        PVector3 out;
        PVec3TransformCoord(&out, &p, &w);
        return out;
    };
    PVector3 ahead = worldOf({0, 0, 1});
    EXPECT_NEAR(ahead.z, 1000.0f, 0.01f) << "a sphere of radius 1000";
    sky->warp = 1.0f;
    sky->warpDirection = {0, 0, 1};
    ahead = worldOf({0, 0, 1});
    EXPECT_NEAR(ahead.z, 40000.0f + 30000.0f, 1.0f) << "40 times longer, 30000 ahead";
    const PVector3 aside = worldOf({1, 0, 0});
    EXPECT_NEAR(aside.x, 1000.0f, 0.01f);
    EXPECT_NEAR(aside.z, 30000.0f, 1.0f);

    auto* dev = static_cast<PGfxNullDevice*>(world.space->device);
    dev->RecordDraws(true);
    auto points = [&] {
        dev->ClearDrawLog();
        sky->Render();
        int n = 0, others = 0;
        for (const PGfxDrawRecord& d : dev->DrawLog())
            (d.type == PGFX_PT_POINTLIST ? n : others) += int(d.primitives);
        return std::pair{n, others};
    };
    EXPECT_EQ(points().first, 300);
    g_Settings.flags &= ~DSettings::FlagStarPoints;
    auto [n, clouds] = points();
    EXPECT_EQ(n, 0);
    EXPECT_GT(clouds, 0) << "the cloud is still drawn";
    EXPECT_TRUE(sky->SetStarCount(0));
    EXPECT_EQ(sky->points, nullptr);
}

// The demo's stored sky of Cinderfall (its six faces, its nebula clouds and its stars) as the
// backdrop of a scene made on the world; null when any of it does not load.
DSystemCloud* CinderfallSky(SpaceWorld& world, DScene& scene)
{
    if (!scene.Init(&world.effects, world.space, true))
        return nullptr;
    PMatrixIdentity(&scene.cameraTranslation);
    auto* sky = new DSystemCloud(); // (the scene's from here on)
    DStream in;
    if (!sky->Init(&scene, kParams, 0) ||
        !in.OpenRead("universe/systems/cinderfall.system.bg", "SYSTEMBG", true, true, false) ||
        !sky->LoadBackground(&in))
        return nullptr;
    return sky;
}

// The demo's sky of Cinderfall drawn on a small window: each frame at a view, with the draw
// calls, copies and resources it cost.
class StarCloudGL : public ::testing::Test {
protected:
    struct Frame {
        DFrameImage picture;
        uint64_t draws, copies, made;
    };
    // The largest difference of a colour channel between two pictures, and the pixels that
    // differ at all, in thousandths of the picture.
    struct Apart {
        int most = 0, perMille = 0;
    };

    void SetUp() override
    {
        if (!world.Open(true, 320, 240))
            GTEST_SKIP() << "no OpenGL";
        sky = CinderfallSky(world, scene);
        ASSERT_NE(sky, nullptr);
        pass = world.space->ReducedPass();
        ASSERT_NE(pass, nullptr);
        device = world.space->device;
        PMatrixPerspectiveFovLH(&projection, 1.2f, 320.0f / 240.0f, 1.0f, 100000.0f);
    }

    Frame Draw(const PMatrix& view, bool depthLeftOn = false)
    {
        const PGfxDeviceStats before = device->GetStats();
        world.space->BeginFrame();
        world.space->SetProjection(projection);
        world.space->SetView(view);
        world.space->SetDepth(depthLeftOn, depthLeftOn);
        sky->Render();
        world.space->EndFrame();
        const PGfxDeviceStats after = device->GetStats(); // (before the read-back)
        return Frame{world.Pixels(), after.drawCalls - before.drawCalls, after.copyRects - before.copyRects,
                     after.resourcesMade - before.resourcesMade};
    }

    // The view of a camera turned about the vertical.
    static PMatrix Turned(float turn)
    {
        PMatrix turned;
        PMatrixRotationY(&turned, turn);
        return turned;
    }

    static Apart ApartOf(const DFrameImage& a, const DFrameImage& b)
    {
        if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
            return Apart{255, 1000};
        Apart r;
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            differing += (a.pixels[i] & 0xFFFFFFu) != (b.pixels[i] & 0xFFFFFFu);
            for (int shift : {0, 8, 16})
                r.most = std::max(r.most, std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF)));
        }
        r.perMille = int(differing * 1000 / a.pixels.size());
        return r;
    }
    static bool Same(const DFrameImage& a, const DFrameImage& b)
    {
        return !a.pixels.empty() && ApartOf(a, b).most == 0;
    }

    SpaceWorld world;
    DScene scene;
    DSystemCloud* sky = nullptr;
    DReducedPass* pass = nullptr;
    PGfxDevice* device = nullptr;
    PMatrix projection;
};

// A backdrop's patches lie on one sphere and are drawn back to front: whatever depth state an
// earlier draw left, the picture is the same. (With the depth test on, the nebula clouds and
// the sky faces on the same sphere cut square holes into each other.)
TEST_F(StarCloudGL, TheDepthStateOfEarlierDrawsDoesNotCutTheBackdrop)
{
    int textured = 0;
    for (DCloudPatch* p = sky->cloud->head; p; p = p->next)
        textured += !p->textureName.empty();
    ASSERT_GT(textured, 0);
    auto draw = [&](bool depthLeftOn, float turn) { return Draw(Turned(turn), depthLeftOn).picture; };
    // Looking round the sky: the same picture either way, and a sky to see.
    for (float turn : {0.0f, 1.6f, 3.2f, 4.8f}) {
        const DFrameImage clean = draw(false, turn);
        const DFrameImage afterDepth = draw(true, turn);
        int differing = 0, lit = 0;
        for (size_t i = 0; i < clean.pixels.size(); ++i) {
            differing += (clean.pixels[i] & 0xFFFFFFu) != (afterDepth.pixels[i] & 0xFFFFFFu);
            lit += Brightness(clean.pixels[i]) > 30;
        }
        EXPECT_EQ(differing, 0) << "turned " << turn;
        EXPECT_GT(lit, 1000) << "turned " << turn;
    }
}

// The backdrop of a still camera over a still sky is kept by the second frame that draws it
// alike and copied from then on: the copy is the picture drawing it anew gives, and anything the
// picture depends on (the view, the cloud's colours, a state an earlier draw left) brings the
// drawing back. A turning camera's backdrops are never copied, and no surface is made to keep
// one in.
TEST_F(StarCloudGL, AStillSkyIsCopiedFromTheFrameThatDrewItAndLooksTheSame)
{
    auto draw = [&](bool keep, float turn, bool depthLeftOn = false) {
        pass->keepBackdrops = keep;
        return Draw(Turned(turn), depthLeftOn);
    };
    auto same = [](const DFrameImage& a, const DFrameImage& b) { return Same(a, b); };

    // A turning camera: every frame draws its backdrop, and nothing is copied or made for it
    // (the first frame makes the reduced layer's surfaces).
    draw(true, 5.0f);
    for (int i = 1; i <= 6; ++i) {
        const Frame turning = draw(true, 5.0f + 0.05f * float(i));
        EXPECT_GT(turning.draws, 1u) << "frame " << i;
        EXPECT_EQ(turning.copies, 0u) << "frame " << i;
        EXPECT_EQ(turning.made, 0u) << "frame " << i;
    }
    for (float turn : {0.0f, 2.4f}) {
        const Frame drawn = draw(false, turn);
        EXPECT_GT(drawn.draws, 1u);
        const Frame first = draw(true, turn); // drawn, as the camera came to rest
        EXPECT_EQ(first.draws, drawn.draws);
        EXPECT_EQ(first.copies, 0u) << "turned " << turn;
        const Frame kept = draw(true, turn); // drawn alike again, and kept
        EXPECT_EQ(kept.draws, drawn.draws);
        EXPECT_EQ(kept.copies, 1u) << "turned " << turn;
        if (turn == 0.0f) {
            EXPECT_GT(kept.made, 0u) << "the surface a backdrop is kept in is made with the first one kept";
        }
        // What is kept is the layer at half the width and height, not the screen it was laid
        // over: a quarter of the memory.
        EXPECT_EQ(pass->KeptPixels(), 160u * 120u) << "turned " << turn;
        EXPECT_TRUE(same(first.picture, drawn.picture)) << "turned " << turn;
        const Frame copied = draw(true, turn);
        EXPECT_EQ(copied.draws, 1u) << "turned " << turn << ": the stored sky's star points alone";
        EXPECT_EQ(copied.copies, 1u) << "turned " << turn;
        EXPECT_TRUE(same(copied.picture, drawn.picture)) << "turned " << turn;
        EXPECT_TRUE(same(kept.picture, drawn.picture)) << "turned " << turn;
    }
    // What the picture depends on, each changed after a kept frame: drawn again, and the picture
    // of drawing anew.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the view", [] {}},
        {"the colours", [&] { sky->cloud->ApplyBrightness(0.5f); }},
        {"a state left on", [] {}},
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        const float turn = i == 0 ? 0.7f : 2.4f;
        draw(true, 2.4f);
        draw(true, 2.4f);
        ASSERT_EQ(draw(true, 2.4f).draws, 1u) << changes[i].first << ": kept, and copied";
        changes[i].second();
        const bool depth = i == 2;
        const Frame after = draw(true, turn, depth);
        EXPECT_GT(after.draws, 1u) << changes[i].first;
        const Frame fresh = draw(false, turn, depth);
        EXPECT_TRUE(same(after.picture, fresh.picture)) << changes[i].first;
    }
    // Buffers to rebuild: no key to keep the picture by.
    std::vector<uint8_t> key;
    sky->cloud->dirty = true;
    EXPECT_FALSE(sky->cloud->DrawingKey({0, 0, 0}, 0, 1000000, key));
    pass->keepBackdrops = true;
}

// The sky lies at infinity: a camera that moves without turning sees the picture it saw from
// where it started (up to rounding, wherever it goes) and keeps its backdrop, copied from the
// third frame on as a still camera's is. Whatever way it turns, a camera far from the origin
// sees what one at the origin sees.
TEST_F(StarCloudGL, ACameraThatMovesWithoutTurningKeepsItsBackdrop)
{
    pass->keepBackdrops = true;
    // The camera at place, turned by turn about the vertical: the view is the camera's frame
    // inverted, as a camera node makes it.
    auto draw = [&](const PVector3& place, float turn) {
        PMatrixTranslation(&scene.cameraTranslation, place.x, place.y, place.z);
        PMatrix back, view;
        PMatrixTranslation(&back, -place.x, -place.y, -place.z);
        const PMatrix turned = Turned(turn);
        PMatrixMultiply(&view, &back, &turned);
        return Draw(view);
    };
    auto apart = [](const DFrameImage& a, const DFrameImage& b) { return ApartOf(a, b).most; };
    struct Case {
        float turn;
        PVector3 from, step;
    } cases[] = {
        {0.0f, {0, 0, 0}, {3.5f, 0, 0}},
        {1.3f, {1200, -40, 800}, {-7.25f, 2.5f, 11.0f}},
        {4.1f, {-25000, 9000, 31000}, {0.5f, 0.5f, -60.0f}},
    };
    for (const Case& c : cases) {
        pass->keepBackdrops = false;
        const Frame atOrigin = draw({0, 0, 0}, c.turn);
        pass->keepBackdrops = true;
        std::vector<Frame> moving;
        for (int i = 0; i < 5; ++i)
            moving.push_back(draw({c.from.x + c.step.x * float(i), c.from.y + c.step.y * float(i),
                                   c.from.z + c.step.z * float(i)},
                                  c.turn));
        EXPECT_GT(moving[0].draws, 1u) << "turned " << c.turn;
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(moving[size_t(i)].copies, 1u) << "turned " << c.turn << ", frame " << i;
            EXPECT_LT(moving[size_t(i)].draws, moving[0].draws) << "turned " << c.turn << ", frame " << i;
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_LE(apart(moving[size_t(i)].picture, atOrigin.picture), 1) << "turned " << c.turn << ", frame " << i;
        // Turning brings the drawing back.
        const Frame turning = draw(c.from, c.turn + 0.3f);
        EXPECT_EQ(turning.copies, 0u) << "turned " << c.turn;
        EXPECT_GT(turning.draws, 1u) << "turned " << c.turn;
    }
    PMatrixIdentity(&scene.cameraTranslation);
}

// A turn so small that no point of the sky moves by a sixty-fourth of a pixel keeps the
// backdrop: the copy is the picture drawing it anew at the turned view gives (a level or two of
// a colour channel apart in a few pixels, from rounding), whichever axis the camera wavers about. A slow
// turn of such steps is measured against the picture kept, not the frame before: it draws the
// sky again before it is a pixel away, and every frame in between looks as drawn anew would.
TEST_F(StarCloudGL, ATurnTooSmallToMoveAPixelKeepsTheBackdrop)
{
    // The camera turned by yaw, then pitch, then roll (the view is the camera's frame inverted,
    // a pure turn: its transpose).
    auto draw = [&](bool keep, const PVector3& angles) {
        pass->keepBackdrops = keep;
        PMatrix y, x, z, yx, frame, view;
        PMatrixRotationY(&y, angles.y);
        PMatrixRotationX(&x, angles.x);
        PMatrixRotationZ(&z, angles.z);
        PMatrixMultiply(&yx, &z, &x);
        PMatrixMultiply(&frame, &yx, &y);
        PMatrixTranspose(&view, &frame);
        return Draw(view);
    };
    auto apart = [](const DFrameImage& a, const DFrameImage& b) { return ApartOf(a, b); };
    // Drawn anew after so small a turn, the soft sky's colours shift by a sixty-fourth of
    // their change over a pixel at most: a channel's rounding goes the other way in some
    // pixels (a level, two where a patch's edge takes or leaves a pixel), as between any two
    // draws of a sky a rounding apart. A turn of a pixel is no such thing.
    auto alike = [&](const DFrameImage& a, const DFrameImage& b) {
        const Apart d = apart(a, b);
        return d.most <= 2 && d.perMille < 30;
    };
    // Here a turn of 1e-5 radians moves no point of the sky by more than some 0.007 pixels (the
    // bound kept by is 0.0072 a pixel for 1e-5), 2e-3 radians moves it by a pixel and more.
    struct Case {
        PVector3 rest, wavers;
        bool kept;
    } cases[] = {
        {{0.0f, 0.4f, 0.0f}, {0.0f, 2e-6f, 0.0f}, true},
        {{0.3f, 2.0f, 0.1f}, {1.5e-5f, 0.0f, 0.0f}, true},
        {{-0.5f, 4.0f, 0.7f}, {0.0f, 0.0f, 1.5e-5f}, true},
        {{0.2f, 5.5f, 0.0f}, {-6e-6f, 6e-6f, 6e-6f}, true},
        {{0.0f, 0.4f, 0.0f}, {0.0f, 2e-3f, 0.0f}, false},
        {{0.3f, 2.0f, 0.1f}, {0.0f, 0.0f, 1e-3f}, false},
    };
    for (const Case& c : cases) {
        draw(true, c.rest);
        draw(true, c.rest);
        const Frame still = draw(true, c.rest); // kept, and copied
        ASSERT_EQ(still.copies, 1u);
        const PVector3 turned = {c.rest.x + c.wavers.x, c.rest.y + c.wavers.y, c.rest.z + c.wavers.z};
        const Frame after = draw(true, turned);
        const Frame fresh = draw(false, turned);
        EXPECT_EQ(after.copies, c.kept ? 1u : 0u) << "wavered by " << c.wavers.x << ", " << c.wavers.y << ", " << c.wavers.z;
        EXPECT_EQ(after.draws < fresh.draws, c.kept) << "wavered by " << c.wavers.x << ", " << c.wavers.y;
        EXPECT_TRUE(alike(after.picture, fresh.picture)) << "wavered by " << c.wavers.x << ", " << c.wavers.y;
        if (!c.kept) {
            EXPECT_FALSE(alike(still.picture, fresh.picture)) << "wavered by " << c.wavers.x << ", " << c.wavers.y;
        }
    }
    // A slow turn, some 0.004 pixels a frame: kept for a few frames at a time, drawn anew before
    // the kept picture is a sixty-fourth of a pixel off, and alike to the fresh picture every
    // frame.
    const PVector3 start = {0.1f, 1.0f, 0.0f};
    draw(true, start);
    draw(true, start);
    draw(true, start);
    int copied = 0, drawn = 0;
    for (int i = 1; i <= 60; ++i) {
        const PVector3 at = {start.x, start.y + 5e-6f * float(i), start.z};
        const Frame slow = draw(true, at);
        const Frame fresh = draw(false, at);
        (slow.draws < fresh.draws ? copied : drawn) += 1;
        EXPECT_TRUE(alike(slow.picture, fresh.picture)) << "frame " << i;
        pass->keepBackdrops = true;
    }
    EXPECT_GT(copied, 35);
    EXPECT_GE(drawn, 2) << "a slow turn creeps away from the picture kept";
    pass->keepBackdrops = true;
}

} // namespace star_cloud_test
