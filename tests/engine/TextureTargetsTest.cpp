// Rendering into textures: the shared environment cube map and shadow map (reference counts,
// the face and box matrices, every state given back afterwards). The pictures are read back
// on OpenGL.

#include "SceneProbe.h"
#include "support/RenderSpace.h"

#include "engine/DEnvCubeMap.h"
#include "engine/DMath.h"
#include "engine/DScene.h"
#include "engine/DShadowMap.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using rendertest::GLSpace;
using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace scenetest;

namespace {

::testing::AssertionResult SameMatrix(const PMatrix& a, const PMatrix& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tol))
                return ::testing::AssertionFailure() << i << "," << j << ": " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

PGfxSurface* CurrentTarget(PGfxDevice* device)
{
    PGfxSurface* t = device->GetRenderTarget();
    if (t)
        t->Release();
    return t;
}

// A node drawing, in world space, a red square on the plane x = 5 (seen from the origin) and
// a green one on z = 5, with lighting off.
class ColourPlanes : public DNode {
public:
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    void Render() override
    {
        space->SetWorld(IdentityMatrix);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 0);
        space->DisableStage(0);
        space->device->SetVertexShader(0x42);
        const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
        const V quads[2][4] = {{{5, -9, -9, red}, {5, 9, -9, red}, {5, -9, 9, red}, {5, 9, 9, red}},
                               {{-9, -9, 5, green}, {-9, 9, 5, green}, {9, -9, 5, green}, {9, 9, 5, green}}};
        for (const auto& q : quads)
            space->device->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V));
        ++drawn;
    }
    int drawn = 0;
};

struct Targets : ::testing::Test {
    NullSpace ns;
    Journal journal; // outlives the scene, whose nodes write to it when deleted
    DScene scene;
    void SetUp() override
    {
        ASSERT_TRUE(ns.Open(1, 320, 240));
        ASSERT_TRUE(scene.Init(nullptr, ns.space.get(), false));
    }
    DSpace* S() { return ns.space.get(); }
};

} // namespace

// ---- Environment cube map ---------------------------------------------------------------

TEST_F(Targets, CubeMapIsSharedThroughItsReferenceCount)
{
    DEnvCubeMap* a = DEnvCubeMap::Acquire(S());
    ASSERT_NE(a, nullptr);
    DEnvCubeMap* b = DEnvCubeMap::Acquire(S());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(DEnvCubeMap::Shared(), a);
    EXPECT_EQ(a->size, 256);
    ASSERT_NE(a->cubeTexture, nullptr);
    EXPECT_EQ(a->cubeTexture->Width(), 256u);
    EXPECT_EQ(a->cubeTexture->GetLevelCount(), 1u);
    EXPECT_EQ(a->cubeTexture->Format(), PGFX_FMT_A8R8G8B8);
    EXPECT_NE(a->depthSurface, nullptr);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(DEnvCubeMap::Shared(), nullptr);
    DEnvCubeMap* c = DEnvCubeMap::Acquire(S());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refCount, 1);
    c->Release();
    // Without a device nothing is made, nothing is kept.
    DSpace bare;
    EXPECT_EQ(DEnvCubeMap::Acquire(&bare), nullptr);
    EXPECT_EQ(DEnvCubeMap::Shared(), nullptr);
}

TEST_F(Targets, CubeMapRendersSixFacesAndGivesEverythingBack)
{
    DEnvCubeMap* map = DEnvCubeMap::Acquire(S());
    ASSERT_NE(map, nullptr);
    PGfxDevice* device = S()->device;
    PGfxSurface* before = CurrentTarget(device);
    const uint64_t clears = device->GetStats().clears;
    map->Render(); // no scene: nothing, not even the target
    EXPECT_EQ(CurrentTarget(device), before);
    EXPECT_EQ(device->GetStats().clears, clears);

    ProbeNode* mirrored = AddProbe(scene, journal, "mirrored");
    mirrored->envPass = true;
    AddProbe(scene, journal, "not mirrored");
    std::vector<PMatrix> views;
    std::vector<bool> passes;
    mirrored->onRender = [&](ProbeNode& n) {
        views.push_back(n.scene->view);
        passes.push_back(n.scene->envPass);
    };
    PMatrixTranslation(&scene.view, 1, 2, 3);
    PMatrixScaling(&scene.projection, 2, 2, 2);
    const PMatrix keptView = scene.view, keptProjection = scene.projection;
    S()->SetMonitor(0);
    const PGfxViewport keptViewport = S()->viewport;
    map->scene = &scene;
    PMatrixPerspectiveFovLH(&map->projection, 1.5707963f, 1.0f, 1.0f, 1000.0f);
    PMatrixTranslation(&map->centreTransform, -10, 0, 0);
    map->Render();

    ASSERT_EQ(views.size(), 6u);
    EXPECT_EQ(journal.Only('R'), std::vector<std::string>(6, "mirrored"));
    const PVector3 at[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const PVector3 up[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        PMatrix look, expect;
        const PVector3 origin = {0, 0, 0};
        PMatrixLookAtLH(&look, &origin, &at[f], &up[f]);
        PMatrixMultiply(&expect, &map->centreTransform, &look);
        EXPECT_TRUE(SameMatrix(views[size_t(f)], expect)) << "face " << f;
        EXPECT_TRUE(passes[size_t(f)]);
        // A point beyond the face centre lies straight ahead.
        PVector3 ahead, p = {10 + 5 * at[f].x, 5 * at[f].y, 5 * at[f].z};
        PVec3TransformCoord(&ahead, &p, &views[size_t(f)]);
        EXPECT_NEAR(ahead.z, 5.0f, 1e-4f);
    }
    EXPECT_EQ(device->GetStats().clears, clears + 6);
    EXPECT_FALSE(scene.envPass);
    EXPECT_TRUE(SameMatrix(scene.view, keptView, 0));
    EXPECT_TRUE(SameMatrix(scene.projection, keptProjection, 0));
    EXPECT_EQ(CurrentTarget(device), S()->backBuffer);
    EXPECT_EQ(S()->viewport.Width, keptViewport.Width);
    PGfxViewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.Width, keptViewport.Width);
    EXPECT_EQ(vp.Height, keptViewport.Height);
    map->Release();
}

TEST_F(Targets, CubeMapForAViewOnceWithShadersOrEveryTimeWithout)
{
    DEnvCubeMap* map = DEnvCubeMap::Acquire(S());
    ASSERT_NE(map, nullptr);
    ProbeNode* n = AddProbe(scene, journal, "n");
    n->envPass = true;
    scene.cameraPosition = {4, 5, 6};
    PMatrix ownerView;
    PMatrixTranslation(&ownerView, 7, 7, 7);
    bool once = false;

    // Nothing drew with it: no render, the flag stays clear.
    map->RenderForView(&scene, 5000.0f, ownerView, &once);
    EXPECT_TRUE(journal.Only('R').empty());

    // Shader path (switch off): a world-space cube around the camera, once; the depth
    // surface goes.
    S()->cubeMapWithoutShaders = false;
    S()->envMapUsed = true;
    S()->BeginFrame();
    map->RenderForView(&scene, 5000.0f, ownerView, &once);
    EXPECT_TRUE(S()->InFrame()); // the view's own frame carries on
    S()->EndFrame();
    EXPECT_EQ(journal.Only('R').size(), 6u);
    EXPECT_TRUE(once);
    EXPECT_FALSE(S()->envMapUsed);
    EXPECT_EQ(map->depthSurface, nullptr);
    PMatrix t;
    PMatrixTranslation(&t, -4, -5, -6);
    EXPECT_TRUE(SameMatrix(map->centreTransform, t, 0));
    EXPECT_NEAR(map->projection._11, 1.0f, 1e-6f); // 90 degrees, aspect 1
    S()->envMapUsed = true;
    map->RenderForView(&scene, 5000.0f, ownerView, &once);
    EXPECT_EQ(journal.Only('R').size(), 6u);
    EXPECT_FALSE(S()->envMapUsed);

    // Without shaders: around the owner's view, every frame it is used, on monitor 0 or 1.
    S()->cubeMapWithoutShaders = true;
    bool once2 = false;
    S()->envMapUsed = true;
    map->RenderForView(&scene, 5000.0f, ownerView, &once2);
    EXPECT_EQ(journal.Only('R').size(), 12u);
    EXPECT_FALSE(once2);
    EXPECT_TRUE(SameMatrix(map->centreTransform, ownerView, 0));
    S()->SetMonitor(2);
    S()->envMapUsed = true;
    map->RenderForView(&scene, 5000.0f, ownerView, &once2);
    EXPECT_EQ(journal.Only('R').size(), 12u);
    EXPECT_FALSE(S()->envMapUsed);
    S()->SetMonitor(0);
    map->Release();
}

// Drawn ahead while a battle loads: the six faces around the camera as the first real render
// draws them, the view's frame carrying on, and nothing that would stop that real render at
// the first use (depth surface kept, the once flag and the used flag untouched).
TEST_F(Targets, CubeMapDrawnAheadLeavesTheFirstRealRenderToItsFirstUse)
{
    DEnvCubeMap* map = DEnvCubeMap::Acquire(S());
    ASSERT_NE(map, nullptr);
    AddProbe(scene, journal, "n")->envPass = true; // drawn in the cube's faces
    scene.cameraPosition = {4, 5, 6};
    S()->cubeMapWithoutShaders = false;
    S()->BeginFrame();
    map->RenderAhead(&scene, 5000.0f);
    EXPECT_TRUE(S()->InFrame());
    S()->EndFrame();
    EXPECT_EQ(journal.Only('R').size(), 6u);
    PMatrix t;
    PMatrixTranslation(&t, -4, -5, -6);
    EXPECT_TRUE(SameMatrix(map->centreTransform, t, 0));
    EXPECT_NE(map->depthSurface, nullptr);

    bool once = false;
    S()->envMapUsed = true;
    map->RenderForView(&scene, 5000.0f, IdentityMatrix, &once);
    EXPECT_EQ(journal.Only('R').size(), 12u) << "the real render at the first use";
    EXPECT_TRUE(once);
    map->RenderAhead(&scene, 5000.0f); // its depth surface gone: nothing more
    EXPECT_EQ(journal.Only('R').size(), 12u);
    map->Release();
}

// One face ahead: that face alone, around the camera, the depth surface kept and nothing
// marked; a number past the sixth face draws nothing.
TEST_F(Targets, ACubeFaceDrawnAheadIsThatFaceAlone)
{
    DEnvCubeMap* map = DEnvCubeMap::Acquire(S());
    ASSERT_NE(map, nullptr);
    AddProbe(scene, journal, "n")->envPass = true;
    scene.cameraPosition = {4, 5, 6};
    S()->cubeMapWithoutShaders = false;
    S()->BeginFrame();
    for (uint32_t face = 0; face < 6; ++face) {
        map->RenderFaceAhead(&scene, 5000.0f, face);
        EXPECT_EQ(journal.Only('R').size(), face + 1) << "face " << face;
    }
    map->RenderFaceAhead(&scene, 5000.0f, 6);
    EXPECT_EQ(journal.Only('R').size(), 6u);
    EXPECT_TRUE(S()->InFrame());
    S()->EndFrame();
    PMatrix t;
    PMatrixTranslation(&t, -4, -5, -6);
    EXPECT_TRUE(SameMatrix(map->centreTransform, t, 0));
    EXPECT_NE(map->depthSurface, nullptr);
    EXPECT_FALSE(S()->envMapUsed);
    map->ReleaseDepthSurface();
    map->RenderFaceAhead(&scene, 5000.0f, 0); // no depth surface: nothing
    EXPECT_EQ(journal.Only('R').size(), 6u);
    map->Release();
}

TEST(TargetsGL, CubeFacesSeeWhatLiesInTheirDirection)
{
    GLSpace gl;
    if (!gl.Open(64, 64))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    DScene scene;
    ASSERT_TRUE(scene.Init(nullptr, &s, false));
    auto* planes = new ColourPlanes();
    planes->Attach(&scene, nullptr, 0);
    planes->envPass = true;
    DEnvCubeMap* map = DEnvCubeMap::Acquire(&s);
    ASSERT_NE(map, nullptr);
    map->scene = &scene;
    PMatrixPerspectiveFovLH(&map->projection, 1.5707963f, 1.0f, 1.0f, 100.0f);
    PMatrixIdentity(&map->centreTransform);
    map->Render();
    EXPECT_EQ(planes->drawn, 6);
    auto centre = [&](PGfxCubeFace face) {
        PGfxLockedRect r;
        EXPECT_TRUE(map->cubeTexture->LockRect(face, 0, r, nullptr, 0));
        const uint32_t c = static_cast<const uint32_t*>(r.pBits)[128 * (r.Pitch / 4) + 128] & 0xFFFFFF;
        map->cubeTexture->UnlockRect(face, 0);
        return c;
    };
    EXPECT_EQ(centre(PGFX_CUBEMAP_FACE_POSITIVE_X), 0xFF0000u);
    EXPECT_EQ(centre(PGFX_CUBEMAP_FACE_POSITIVE_Z), 0x00FF00u);
    EXPECT_EQ(centre(PGFX_CUBEMAP_FACE_NEGATIVE_X), 0u);
    EXPECT_EQ(centre(PGFX_CUBEMAP_FACE_NEGATIVE_Z), 0u);
    map->Release();
}

// ---- Shadow map -------------------------------------------------------------------------

TEST_F(Targets, ShadowMapNeedsDepthTexturesTheseDevicesDoNotMake)
{
    EXPECT_EQ(DShadowMap::Acquire(S()), nullptr);
    EXPECT_EQ(DShadowMap::Shared(), nullptr);
}

TEST_F(Targets, ShadowBoxFitsTheNodeExactly)
{
    DShadowMap map;
    map.Init(S(), 1024); // the matrices are made even where the depth texture is refused
    EXPECT_FLOAT_EQ(map.bias._41, 0.50048828125f);
    EXPECT_FLOAT_EQ(map.bias._33, 16777215.0f);
    ProbeNode* node = AddProbe(scene, journal, "ship", nullptr, {100, 20, -30}, true);
    node->boxMin = {-4, -1, -10};
    node->boxMax = {4, 3, 12};
    node->Prepare();
    PMatrix turn;
    PMatrixRotationY(&turn, 0.6f);
    PMatrixMultiply(&node->local, &turn, &node->local);
    scene.Update(0.0f);

    for (const PVector3 light : {PVector3{-50, 80, 20}, PVector3{0, 0, 100}, PVector3{0, 300, 0}}) {
        map.lightOffset = light;
        const PMatrix view = map.LightView(node);
        const PMatrix proj = map.FitProjection(node, view);
        PMatrix m;
        PMatrixMultiply(&m, &node->GetBoxWorld(), &view);
        PMatrixMultiply(&m, &m, &proj);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (int i = 0; i < 8; ++i) {
            const PVector3 corner = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
            PVector3 p;
            PVec3TransformCoord(&p, &corner, &m);
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        EXPECT_NEAR(lo[0], -1.0f, 1e-4f);
        EXPECT_NEAR(hi[0], 1.0f, 1e-4f);
        EXPECT_NEAR(lo[1], -1.0f, 1e-4f);
        EXPECT_NEAR(hi[1], 1.0f, 1e-4f);
        EXPECT_NEAR(lo[2], 0.0f, 1e-4f);
        EXPECT_NEAR(hi[2], 1.0f, 1e-4f);
        // The light looks at the box centre from the offset.
        PVector3 centre, eye;
        const PVector3 c = node->GetCenter();
        PVec3TransformCoord(&centre, &c, &view);
        EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
        const PVector3 e = {c.x + light.x, c.y + light.y, c.z + light.z};
        PVec3TransformCoord(&eye, &e, &view);
        EXPECT_NEAR(eye.z, 0.0f, 1e-3f);
    }
    // A flat box seen edge on has no depth: the projection stays finite.
    node->boxMin.y = node->boxMax.y = 0;
    node->Prepare();
    node->dirty = true;
    scene.Update(0.0f);
    map.lightOffset = {0, 10, 0};
    const PMatrix flat = map.FitProjection(node, map.LightView(node));
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite((&flat._11)[i]));
}

TEST_F(Targets, ShadowRenderDrawsTheTreeDepthOnlyAndGivesEverythingBack)
{
    DShadowMap map;
    map.Init(S(), 256);
    ASSERT_NE(map.colourSurface, nullptr);
    ASSERT_EQ(map.depthTexture, nullptr);
    // A depth surface of the device's kind stands in for the depth texture.
    map.depthSurface = S()->device->CreateDepthStencilSurface(256, 256, PGFX_FMT_D24S8);
    ASSERT_NE(map.depthSurface, nullptr);
    ProbeNode* ship = AddProbe(scene, journal, "ship", nullptr, {10, 0, 0}, true);
    ship->boxMin = {-1, -1, -2};
    ship->boxMax = {1, 1, 2};
    ship->Prepare();
    AddProbe(scene, journal, "turret", ship, {0, 1, 0});
    ProbeNode* elsewhere = AddProbe(scene, journal, "elsewhere");
    std::vector<bool> shadowPass;
    ship->onRender = [&](ProbeNode& n) { shadowPass.push_back(n.scene->shadowPass); };
    scene.Update(0.0f);
    PMatrix view, proj;
    PMatrixTranslation(&view, 1, 1, 1);
    PMatrixPerspectiveFovLH(&proj, 1, 1, 1, 100);
    S()->SetView(view);
    S()->SetProjection(proj);
    const PGfxViewport vp = S()->viewport;

    map.holder = ship;
    map.lightOffset = {0, 0, 0}; // no direction: nothing happens, and the map holds nothing
    map.RenderNode(ship);
    EXPECT_TRUE(journal.Only('R').empty());
    EXPECT_FALSE(map.Holds(ship));

    map.lightOffset = {30, 40, 0};
    map.RenderNode(ship);
    EXPECT_EQ(journal.Only('R'), (std::vector<std::string>{"ship", "turret"}));
    EXPECT_TRUE(map.Holds(ship));
    EXPECT_TRUE(map.Holds(ship->children.first)) << "what the ship carries was rendered with it";
    EXPECT_FALSE(map.Holds(elsewhere));
    EXPECT_FALSE(map.Holds(nullptr));
    EXPECT_EQ(shadowPass, std::vector<bool>{true});
    EXPECT_FALSE(scene.shadowPass);
    PGfxDevice* device = S()->device;
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZENABLE), 0u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_COLORWRITEENABLE), 7u);
    EXPECT_TRUE(SameMatrix(S()->view, view, 0));
    EXPECT_TRUE(SameMatrix(S()->projection, proj, 0));
    EXPECT_EQ(CurrentTarget(device), S()->backBuffer);
    EXPECT_EQ(S()->viewport.Width, vp.Width);
    // The box centre lands on the texture's centre (with the half-texel offset).
    PVector3 t;
    const PVector3 c = ship->GetCenter();
    PVec3TransformCoord(&t, &c, &map.shadowTextureMatrix);
    EXPECT_NEAR(t.x, 0.5f + 0.5f / 256, 1e-4f);
    EXPECT_NEAR(t.y, 0.5f + 0.5f / 256, 1e-4f);
}
