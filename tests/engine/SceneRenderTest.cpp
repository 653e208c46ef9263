// The scene's frame on a null device: the three render passes in their order (opaque nodes
// as they come, far nodes as one batch of points, translucent nodes last), the point colours,
// the environment pass, the camera shake and the time scale.

#include "SceneProbe.h"
#include "support/RenderSpace.h"

#include "engine/DMath.h"
#include "engine/DRenderStats.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace scenetest;

namespace {

struct RenderScene : ::testing::Test {
    rendertest::NullSpace ns;
    Journal j;
    DScene scene;
    // Device draws and the blend state seen by each render, by node name.
    std::vector<std::pair<std::string, uint64_t>> drawsSeen;
    std::vector<std::pair<std::string, uint32_t>> blendSeen;

    void SetUp() override
    {
        ASSERT_TRUE(ns.Open(1, 640, 480));
        ASSERT_TRUE(scene.Init(nullptr, ns.space.get(), false));
        PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 640.0f / 480.0f, 1.0f, 100000.0f);
    }
    PGfxDevice* Device() { return ns.Device(); }

    // A bounded probe with a box of half size h at z, recording what the device had done.
    ProbeNode* Probe(const char* name, float z, float h = 10.0f, float opacity = 1.0f)
    {
        ProbeNode* n = AddProbe(scene, j, name, nullptr, {0, 0, z}, true);
        n->boxMin = {-h, -h, -h};
        n->boxMax = {h, h, h};
        n->opacity = opacity;
        n->Prepare();
        n->onRender = [this](ProbeNode& self) {
            drawsSeen.push_back({self.name, Device()->GetStats().drawCalls});
            blendSeen.push_back({self.name, Device()->GetRenderState(PGFX_RS_ALPHABLENDENABLE)});
        };
        return n;
    }
};

} // namespace

TEST_F(RenderScene, OpaqueThenPointsThenTranslucentInListOrder)
{
    Probe("glass1", 100, 10, 0.5f);
    Probe("solid1", 100);
    Probe("dot1", 90000, 1);
    ProbeNode* off = Probe("off", 100);
    Probe("glass2", 200, 10, 0.999f);
    Probe("exactly1", 300, 10, 1.0f);
    Probe("dot2", 95000, 1, 0.5f);
    Probe("behind", -100);
    off->active = false;
    scene.Update(0.0f);
    Device()->ResetStats();
    ns.space->stats.Clear();
    scene.Render();

    // Every active node is culled once, in list order; the inactive one not at all.
    EXPECT_EQ(j.Only('C'), (std::vector<std::string>{"glass1", "solid1", "dot1", "glass2", "exactly1", "dot2", "behind"}));
    // Opaque nodes draw during the walk, translucent ones after it; points never as nodes,
    // except a translucent far node, which the last pass draws like any translucent node.
    EXPECT_EQ(j.Only('R'), (std::vector<std::string>{"solid1", "exactly1", "glass1", "glass2", "dot2"}));
    // The one draw between the passes is the batch of two points.
    const std::vector<std::pair<std::string, uint64_t>> draws = {
        {"solid1", 0}, {"exactly1", 0}, {"glass1", 1}, {"glass2", 1}, {"dot2", 1}};
    EXPECT_EQ(drawsSeen, draws);
    EXPECT_EQ(Device()->GetStats().drawCalls, 1u);
    EXPECT_EQ(Device()->GetStats().primitives, 2u);
    EXPECT_EQ(ns.space->stats[DRenderStats::Points], 2u);
    EXPECT_EQ(ns.space->stats[DRenderStats::NodesCulled], 7u);
    // The point pass leaves blending and depth off again.
    for (const auto& [name, blend] : blendSeen)
        EXPECT_EQ(blend, 0u) << name;
    EXPECT_EQ(Device()->GetRenderState(PGFX_RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(Device()->GetVertexShader(), DScene::kPointFvf);
}

TEST_F(RenderScene, FarNodesBecomePointsOfTheirColourTimesOpacity)
{
    ProbeNode* far = Probe("far", 90000, 1, 0.5f);
    far->color = {2.0f, 0.5f, -1.0f, 1.0f};
    ProbeNode* white = Probe("white", 80000, 1);
    scene.Update(0.0f);
    scene.Render();
    ASSERT_EQ(scene.pointBuffer->count, 2);
    struct Point {
        float x, y, z;
        uint32_t colour;
    };
    auto* p = static_cast<const Point*>(scene.pointBuffer->Lock(0, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].colour, 0x80FF8000u);
    EXPECT_EQ(p[0].z, far->worldPosition.z);
    EXPECT_EQ(p[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(p[1].z, white->worldPosition.z);
    scene.pointBuffer->Unlock();

    // The next frame starts the batch afresh.
    white->active = false;
    scene.Render();
    EXPECT_EQ(scene.pointBuffer->count, 1);
}

TEST_F(RenderScene, TheEnvironmentPassTakesOnlyMarkedNodes)
{
    ProbeNode* sky = Probe("sky", 100);
    Probe("ship", 100);
    ProbeNode* haze = Probe("haze", 100, 10, 0.5f);
    sky->envPass = haze->envPass = true;
    PMatrixTranslation(&scene.view, 0, 0, 5);
    scene.shakeAmplitude = 30.0f;
    scene.envPass = true;
    scene.Update(0.0f);
    scene.shakeAmplitude = 30.0f;
    scene.Render();
    EXPECT_EQ(j.Only('C'), (std::vector<std::string>{"sky", "haze"}));
    EXPECT_EQ(j.Only('R'), (std::vector<std::string>{"sky", "haze"}));
    float view[16];
    Device()->GetTransform(PGFX_TS_VIEW, view);
    EXPECT_EQ(view[14], 5.0f); // the plain view: no shake in the environment pass
    EXPECT_EQ(view[1], 0.0f);
}

TEST_F(RenderScene, ShakeLastsOneFrameAndNeedsTheNormalTimeScale)
{
    PSrand(7);
    ProbeNode* shaker = Probe("shaker", 100);
    shaker->onUpdate = [this](ProbeNode&) { scene.shakeAmplitude = 5.0f; };
    auto shaken = [this] { return !PMatrixIsIdentity(&scene.shakeMatrix); };

    scene.Update(0.1f);
    scene.Render();
    EXPECT_TRUE(shaken());
    // Both angles stay within the amplitude: the shaken view turns by at most 5 degrees.
    EXPECT_GE(scene.shakeMatrix._11, std::cos(5.0f * 3.1415927f / 180.0f) - 1e-5f);
    const PMatrix first = scene.shakeMatrix;
    scene.Render(); // a second pass of the same frame shakes the same way
    EXPECT_EQ(std::memcmp(&first, &scene.shakeMatrix, sizeof(PMatrix)), 0);

    shaker->onUpdate = nullptr;
    scene.Update(0.1f); // the next update resets the amplitude
    EXPECT_EQ(scene.shakeAmplitude, 0.0f);
    scene.Render();
    EXPECT_FALSE(shaken());

    shaker->onUpdate = [this](ProbeNode&) { scene.shakeAmplitude = 5.0f; };
    scene.timeScale = 0.5f;
    scene.Update(0.1f);
    scene.Render();
    EXPECT_FALSE(shaken());
    EXPECT_EQ(j.dts.back(), 0.05f);

    scene.timeScale = 1.0f;
    scene.shakeAllowed = false;
    scene.Update(0.1f);
    scene.Render();
    EXPECT_FALSE(shaken());
}

TEST_F(RenderScene, BoxesBehindTheEyeAndRaysWithoutColliders)
{
    PVector3 lo, hi;
    PMatrix m;
    ns.space->SetView(IdentityMatrix);
    ns.space->SetProjection(scene.projection);
    PMatrixTranslation(&m, 0, 0, -50);
    EXPECT_FALSE(scene.ProjectBox(m, &lo, &hi));
    EXPECT_EQ(lo.x, FLT_MAX); // every corner skipped
    PMatrixTranslation(&m, 0, 0, 50);
    EXPECT_TRUE(scene.ProjectBox(m, &lo, &hi));
    EXPECT_TRUE(scene.ProjectSphere(m, &lo, &hi));
    EXPECT_LT(lo.x, 320.0f);
    EXPECT_GT(hi.x, 320.0f);
    // A box straddling the eye keeps only the corners in front.
    PMatrixTranslation(&m, 0, 0, 0.5f);
    EXPECT_TRUE(scene.ProjectBox(m, &lo, &hi));

    DCollider* hit = reinterpret_cast<DCollider*>(&m);
    float t = 0.0f;
    EXPECT_FALSE(scene.RayTest({0, 0, 0}, {0, 0, 1}, &hit, &t));
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(t, FLT_MAX);
}
