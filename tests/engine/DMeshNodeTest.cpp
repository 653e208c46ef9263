// Mesh instances: the part nodes built from the mesh's frames and their place in the scene's
// list, named animations with fades, stops, loops and poses, culling and the per-draw
// parameters handed to the shared mesh, the shadow pass, replacing the mesh of a live node,
// and the scene-file records (round trips and bad records).

#include "SceneProbe.h"
#include "support/MshBytes.h"
#include "support/RenderSpace.h"
#include "support/SceneFiles.h"

#include "engine/DEnvCubeMap.h"
#include "engine/DFrameImage.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshNode.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DShadowMap.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;
using namespace scenetest;

namespace {


// Frames: 1 "hull" (group 1), 2 "turret" under it (group 2, moved by two ranges), 3
// "#socket" under the hull (a helper: no part), 4 "gun" under the socket (group 2), 5
// "barrel" under the turret (group 2, moved by "raise" only, placed 2 up).
// Ranges: "spin" 0..1 and "raise" 2..3.
Mesh AnimatedMesh()
{
    Mesh m;
    AddBox(m, {0, 0, 0}, {4, 1, 6});
    const uint16_t second = uint16_t(m.vertices.size()), secondIndex = uint16_t(m.indices.size());
    AddBox(m, {0, 0, 0}, {0.5f, 0.5f, 1});
    Group hull;
    hull.id = 1;
    hull.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    Group small;
    small.id = 2;
    small.levels.push_back({0, {MakePart(second, 24, secondIndex, 12)}});
    m.groups = {hull, small};

    Frame f2 = MakeFrame(2, 1, "turret", 2);
    f2.tracks = {KeyedTrack(0, {{0, 0}, {1, 1}, {2, 5}, {3, 6}})};
    Frame f5 = MakeFrame(5, 2, "barrel", 2);
    Track up;
    up.channel = 0;
    up.constant = 0;
    f5.tracks = {up, KeyedTrack(1, {{2, 2}, {3, 4}})};
    m.frames = {MakeFrame(1, 0, "hull", 1), f2, MakeFrame(3, 1, "#socket", 0), MakeFrame(4, 3, "gun", 2), f5};
    m.ranges = {{"spin", 0, 1}, {"raise", 2, 3}};
    return m;
}

struct MeshNodes : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    Journal journal;
    DScene scene;
    DMesh* mesh = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(ns.Open());
        ASSERT_TRUE(scene.Init(nullptr, ns.space.get(), false));
        std::snprintf(S()->meshPath, sizeof S()->meshPath, "%s", "meshes\\");
        const std::vector<uint8_t> bytes = AnimatedMesh().Bytes();
        mesh = DMesh::CreateFromMemory(S(), "test\\animated", bytes.data(), bytes.size(), false);
        ASSERT_NE(mesh, nullptr);
        mesh->refCount = 1; // the test's own
    }
    void TearDown() override
    {
        scene.DeleteNodes();
        if (mesh)
            mesh->Release();
    }
    DSpace* S() { return ns.space.get(); }
    DMeshNode* Make(DNode* parent = nullptr, DMesh* m = nullptr)
    {
        auto* n = new DMeshNode();
        EXPECT_TRUE(n->Init(&scene, m ? m : mesh, parent, NodeMesh));
        n->Prepare();
        return n;
    }
    std::vector<DMeshPartNode*> Parts(DMeshNode* n)
    {
        std::vector<DMeshPartNode*> out;
        for (DMeshPartNode* p = n->firstPart; p; p = p->nextPart)
            out.push_back(p);
        return out;
    }
};

bool SameMatrix(const PMatrix& a, const PMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

PMatrix FrameAt(const DMeshFrame* f, float t)
{
    PMatrix m;
    f->GetMatrix(&m, t, nullptr);
    return m;
}

} // namespace

TEST_F(MeshNodes, PartsFollowTheFramesAndTheNodeInTheList)
{
    DMeshNode* n = Make();
    EXPECT_EQ(mesh->refCount, 2);
    EXPECT_EQ(n->boxMax.z, mesh->boxMax.z);
    EXPECT_EQ(n->colourScale, 1.0f);
    EXPECT_TRUE(n->cullBackFaces && n->depthTest && n->depthWrite && n->lit && n->shaded);
    const std::vector<DMeshPartNode*> parts = Parts(n);
    ASSERT_EQ(parts.size(), 4u); // "#socket" has none
    ASSERT_EQ(n->partCount, 4);
    const char* names[4] = {"hull", "turret", "gun", "barrel"};
    DNode* inList = n->next;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(parts[i]->frame->name, names[i]);
        EXPECT_EQ(parts[i]->owner, n);
        EXPECT_EQ(parts[i]->typeCode, NodeMeshPart);
        EXPECT_EQ(parts[i], inList) << "parts follow the node in frame order";
        inList = inList->next;
        EXPECT_TRUE(SameMatrix(parts[i]->local, parts[i]->frame->restMatrix));
    }
    EXPECT_EQ(parts[0]->parent, n);
    EXPECT_EQ(parts[1]->parent, parts[0]);
    EXPECT_EQ(parts[2]->parent, parts[0]); // its frame's parent has no part: the nearest that has
    EXPECT_EQ(parts[3]->parent, parts[1]);
    EXPECT_TRUE(parts[0]->worldFollowsParent); // identity rest matrix
    EXPECT_FALSE(parts[3]->worldFollowsParent);

    // Deleting a part takes it out of the list; deleting the node takes the rest and its
    // mesh reference.
    delete parts[3];
    EXPECT_EQ(n->partCount, 3);
    EXPECT_EQ(n->lastPart, parts[2]);
    delete n;
    EXPECT_EQ(scene.nodes.count, 0);
    EXPECT_EQ(mesh->refCount, 1);
}

TEST_F(MeshNodes, InitByNameTakesTheCacheOrTheEmptyMesh)
{
    auto* ship = new DMeshNode();
    ASSERT_TRUE(ship->InitByName(&scene, "ships\\corvette", nullptr, NodeMesh));
    ASSERT_NE(ship->mesh, nullptr);
    EXPECT_EQ(ship->mesh->refCount, 1); // the node's only
    EXPECT_EQ(ship->partCount, ship->mesh->frames.count);
    auto* empty = new DMeshNode();
    ASSERT_TRUE(empty->InitByName(&scene, "", nullptr, NodeMesh));
    EXPECT_STREQ(empty->mesh->name, "@Null");
    EXPECT_EQ(empty->mesh->refCount, 1);
    EXPECT_EQ(empty->partCount, 0);
    auto* ring = new DMeshNode();
    ASSERT_TRUE(ring->InitByName(&scene, "@Ring 2 1 8", nullptr, NodeMesh));
    EXPECT_EQ(ring->mesh->vertexCount, 36);
    EXPECT_EQ(ring->partCount, 1);
    DMeshNode missing;
    EXPECT_FALSE(missing.InitByName(&scene, "ships\\no_such_ship", nullptr, NodeMesh));
    EXPECT_FALSE(missing.InitByName(nullptr, "", nullptr, NodeMesh));
    delete ship;
    EXPECT_EQ(S()->meshes.Find("ships\\corvette"), nullptr);
}

TEST_F(MeshNodes, AnimationsFadePlayStopAndPose)
{
    DMeshNode* n = Make();
    const std::vector<DMeshPartNode*> parts = Parts(n);
    DMeshPartNode* turret = parts[1];
    ASSERT_TRUE(turret->frame->animatedInRange[0]);
    ASSERT_TRUE(turret->frame->animatedInRange[1]);

    EXPECT_FALSE(n->PlayAnimation(2, false, false, FLT_MAX, 0));
    EXPECT_FALSE(n->PlayAnimation(-1, false, false, FLT_MAX, 0));
    EXPECT_TRUE(n->PlayAnimationByName("nothing", false, false, 0));
    for (const DMeshAnimState& s : n->animations)
        EXPECT_FALSE(s.playing);

    // Fade-in over 2 s: the weight rises by dt / 2 and the time by dt x weight.
    ASSERT_TRUE(n->PlayAnimationByName("SPIN", false, true, 2.0f));
    EXPECT_TRUE(n->animations[0].playing);
    float time = 0.0f;
    for (int i = 1; i <= 5; ++i) {
        scene.Update(0.5f);
        const float w = std::min(1.0f, 0.25f * float(i));
        EXPECT_FLOAT_EQ(n->animations[0].weight, w);
        time = std::fmod(time + 0.5f * w, 1.0f);
        EXPECT_NEAR(n->animations[0].time, time, 1e-5f);
        EXPECT_TRUE(n->animating);
    }
    // The part takes the pose of its frame at the range start plus the time.
    EXPECT_TRUE(SameMatrix(turret->local, FrameAt(turret->frame, n->animations[0].time)));
    EXPECT_FALSE(turret->worldFollowsParent);

    // A second animation on the same frame: the higher index sets the pose.
    ASSERT_TRUE(n->SetAnimationPose(1, 0.25f));
    ASSERT_TRUE(n->PlayAnimation(1, false, false, FLT_MAX, 0));
    scene.Update(0.1f);
    EXPECT_TRUE(SameMatrix(turret->local, FrameAt(turret->frame, 2.0f + n->animations[1].time)));
    EXPECT_NEAR(n->animations[1].time, 0.35f, 1e-5f);

    // Fade-out: the weight falls to 0, then the animation stops where it stands.
    ASSERT_TRUE(n->StopAnimation(0, 0.2f));
    scene.Update(0.1f);
    EXPECT_TRUE(n->animations[0].playing);
    scene.Update(0.1f);
    EXPECT_FALSE(n->animations[0].playing);
    const float stoppedAt = n->animations[0].time;
    scene.Update(0.1f);
    EXPECT_EQ(n->animations[0].time, stoppedAt);

    // Forward without a loop: reaches the end in one update, is marked stopped in the next.
    ASSERT_TRUE(n->StopAnimationByName("raise", 0));
    EXPECT_FALSE(n->animations[1].playing);
    ASSERT_TRUE(n->SetAnimationPose(1, 0.9f));
    ASSERT_TRUE(n->PlayAnimation(1, false, false, FLT_MAX, 0));
    scene.Update(0.5f);
    EXPECT_EQ(n->animations[1].time, 1.0f);
    EXPECT_TRUE(n->animations[1].playing);
    EXPECT_TRUE(n->IsAnimationAtEnd(1, false));
    EXPECT_TRUE(n->IsAnimationFinished("raise", false));
    EXPECT_FALSE(n->IsAnimationFinished("spin", false));
    scene.Update(0.5f);
    EXPECT_FALSE(n->animations[1].playing);
    // Reversed: to 0.
    ASSERT_TRUE(n->PlayAnimationByName("raise", true, false, 0));
    EXPECT_EQ(n->animations[1].stopTime, 0.0f);
    for (int i = 0; i < 3; ++i)
        scene.Update(0.4f);
    EXPECT_EQ(n->animations[1].time, 0.0f);
    EXPECT_TRUE(n->animations[1].playing);
    scene.Update(0.4f);
    EXPECT_TRUE(n->IsAnimationAtEnd(1, true));
    EXPECT_FALSE(n->animations[1].playing);
    // Reversed and looping wraps below 0.
    ASSERT_TRUE(n->PlayAnimation(1, true, true, FLT_MAX, 0));
    scene.Update(0.25f);
    EXPECT_NEAR(n->animations[1].time, 0.75f, 1e-5f);
    EXPECT_TRUE(n->IsAnimationAtEnd(7, false)); // a bad index is at its end

    // Posing by name poses every driven part at once, playing or not.
    n->StopAnimation(1, 0);
    ASSERT_TRUE(n->SetAnimationPoseByName("raise", true));
    EXPECT_TRUE(SameMatrix(parts[3]->local, FrameAt(parts[3]->frame, 3.0f)));
    EXPECT_EQ(n->animations[1].time, 1.0f);
}

TEST_F(MeshNodes, AMeshWithoutRangesLeavesItsPartsAtRest)
{
    DMesh* plain = S()->GetMesh("ships\\corvette");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->rangeCount, 0);
    DMeshNode* n = Make(nullptr, plain);
    plain->Release();
    n->animating = true;
    scene.Update(0.5f);
    EXPECT_TRUE(n->animating); // left as it was
    for (DMeshPartNode* p : Parts(n))
        EXPECT_TRUE(SameMatrix(p->local, p->frame->restMatrix));
    EXPECT_FALSE(n->PlayAnimationByName("def", false, true, 0) == false);
}

TEST_F(MeshNodes, CullingAndThePerDrawParameters)
{
    DMeshNode* n = Make();
    // Turned across the view: the box's half diagonal is 7.28.
    PMatrix turn, at;
    PMatrixRotationY(&turn, 1.5707963f);
    PMatrixTranslation(&at, 0, 0, 25);
    PMatrixMultiply(&n->local, &turn, &at);
    PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 4.0f / 3.0f, 1.0f, 10000.0f);
    PMatrixIdentity(&scene.view);
    scene.Update(0.0f);
    DEnvCubeMap* env = DEnvCubeMap::Acquire(S());
    ASSERT_NE(env, nullptr);
    n->envMap = env;
    n->colourScale = 0.5f;
    n->opacity = 1.0f;

    // Near: high detail, the environment texture given.
    scene.Render();
    EXPECT_TRUE(n->visible);
    EXPECT_GT(n->apparentSize, 0.2f);
    EXPECT_TRUE(n->highDetail);
    EXPECT_EQ(mesh->emissiveFactor, 0.5f);
    EXPECT_EQ(mesh->environmentTexture, env->cubeTexture);
    EXPECT_EQ(mesh->shadowTexture, nullptr);
    EXPECT_TRUE(mesh->detail && mesh->bump);
    const std::vector<DMeshPartNode*> parts = Parts(n);
    for (DMeshPartNode* p : parts) {
        EXPECT_TRUE(p->visible);
        EXPECT_FLOAT_EQ(p->apparentSize, p->frame->group->relativeSize * n->apparentSize);
    }
    // Not in the environment pass itself.
    scene.envPass = true;
    n->Render();
    EXPECT_EQ(mesh->environmentTexture, nullptr);
    scene.envPass = false;

    // The shared shadow map's depths only while the map holds this node's tree: rendered
    // for this node or one above it, not for another node and not for none.
    DShadowMap shadow;
    shadow.depthTexture = S()->device->CreateTexture(4, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(shadow.depthTexture, nullptr);
    DMeshNode* other = Make();
    DNode* carrier = new DNode();
    ASSERT_TRUE(carrier->Attach(&scene, nullptr, NodeMesh));
    n->SetParent(carrier);
    n->shadowMap = &shadow;
    const struct {
        const DNode* holder;
        bool shadowed;
    } holders[] = {{nullptr, false}, {other, false}, {n, true}, {carrier, true}, {n->firstPart, false}};
    for (const auto& h : holders) {
        shadow.holder = h.holder;
        n->Render();
        EXPECT_EQ(mesh->shadowTexture, h.shadowed ? shadow.depthTexture : nullptr);
    }
    shadow.holder = carrier;
    shadow.LetGo(other); // another node letting go changes nothing
    EXPECT_EQ(shadow.holder, carrier);
    shadow.LetGo(carrier);
    EXPECT_EQ(shadow.holder, nullptr);
    n->shadowMap = nullptr;
    n->SetParent(nullptr);

    // Far: low detail; the small parts drop out, the main group stays.
    PMatrixTranslation(&at, 0, 0, 1800);
    PMatrixMultiply(&n->local, &turn, &at);
    scene.Update(0.0f);
    scene.Render();
    EXPECT_TRUE(n->visible);
    EXPECT_FALSE(n->drawnAsPoint);
    EXPECT_LT(n->apparentSize, 0.005f);
    EXPECT_FALSE(n->highDetail);
    EXPECT_EQ(mesh->environmentTexture, nullptr);
    EXPECT_FALSE(mesh->detail);
    EXPECT_TRUE(parts[0]->visible);
    EXPECT_TRUE(parts[0]->frame->group->mainGroup);
    EXPECT_LT(parts[1]->frame->group->relativeSize * n->apparentSize, 0.005f);
    EXPECT_FALSE(parts[1]->visible);
    n->sizeFactor = 0.5f; // a main group under a smaller size factor drops out too
    scene.Render();
    EXPECT_FALSE(parts[0]->visible);
    n->sizeFactor = 1.0f;
    env->Release();
}

TEST_F(MeshNodes, TheShadowPassDrawsPartsUnshadedWithoutStates)
{
    DMeshNode* n = Make();
    PMatrixTranslation(&n->local, 0, 0, 40);
    PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 4.0f / 3.0f, 1.0f, 10000.0f);
    PMatrixIdentity(&scene.view);
    scene.Update(0.0f);
    PGfxDevice* device = S()->device;
    const std::vector<DMeshPartNode*> parts = Parts(n);

    // The main pass leaves depth, culling and lighting off behind it.
    n->Cull();
    parts[0]->Cull();
    S()->stats.Clear();
    parts[0]->Render();
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], 12u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZENABLE), 0u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_CULLMODE), uint32_t(PGFX_CULL_NONE));
    EXPECT_EQ(device->GetRenderState(PGFX_RS_LIGHTING), 0u);

    // Shadow pass: the node is always visible and prepares nothing; parts draw unshaded and
    // leave depth and lighting as they are.
    scene.shadowPass = true;
    n->visible = false;
    n->apparentSize = 0.001f;
    n->Cull();
    EXPECT_TRUE(n->visible);
    EXPECT_EQ(n->apparentSize, 1.0f);
    mesh->emissiveFactor = 3.0f;
    n->Render();
    EXPECT_EQ(mesh->emissiveFactor, 3.0f);
    device->SetRenderState(PGFX_RS_ZENABLE, 1);
    device->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    device->SetRenderState(PGFX_RS_SPECULARENABLE, 1);
    parts[0]->Cull();
    S()->stats.Clear();
    parts[0]->Render();
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], 12u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZENABLE), 1u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_LIGHTING), 1u);
    EXPECT_EQ(device->GetRenderState(PGFX_RS_SPECULARENABLE), 1u); // no material set-up
    EXPECT_EQ(device->GetRenderState(PGFX_RS_CULLMODE), uint32_t(PGFX_CULL_NONE));
    scene.shadowPass = false;
}

TEST_F(MeshNodes, SetMeshPutsTheNewPartsRightBehindTheNode)
{
    AddProbe(scene, journal, "before");
    DMeshNode* n = Make();
    AddProbe(scene, journal, "after");
    n->SetEnvMapFlag(true);
    DMesh* other = S()->GetMesh("earth\\devices\\turret");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(n->SetMesh(other));
    other->Release();
    EXPECT_EQ(other->refCount, 1);
    EXPECT_EQ(mesh->refCount, 1); // the old one dropped
    const std::vector<DMeshPartNode*> parts = Parts(n);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(n->next, parts[0]);
    EXPECT_EQ(parts[0]->next, parts[1]);
    EXPECT_EQ(static_cast<ProbeNode*>(parts[1]->next)->name, "after");
    EXPECT_EQ(scene.nodes.count, 5);
    EXPECT_TRUE(parts[0]->envPass && parts[1]->envPass);
    EXPECT_EQ(parts[1]->parent, parts[0]);
    EXPECT_EQ(n->boxMax.y, other->boxMax.y);
    // Back to the first mesh: "#" frames get no part here either.
    ASSERT_TRUE(n->SetMesh(mesh));
    EXPECT_EQ(n->partCount, 4);
    EXPECT_FALSE(n->SetMesh(nullptr));
    EXPECT_EQ(n->partCount, 4);
    // The same mesh again keeps it alive.
    ASSERT_TRUE(n->SetMesh(mesh));
    EXPECT_EQ(mesh->refCount, 2);
}

TEST_F(MeshNodes, SceneFilesRoundTripWithPartsAndMeshes)
{
    DNode* root = AddProbe(scene, journal, "root");
    (void)root;
    DMeshNode* a = Make();
    DMeshNode* ring = new DMeshNode();
    ASSERT_TRUE(ring->InitByName(&scene, "@Ring 3 2 6", a, NodeMesh));
    auto* raw = static_cast<DMeshNode*>(NewNodeOfType(NodeMesh)); // never given a mesh
    raw->Attach(&scene, nullptr, NodeMesh);
    a->PlayAnimationByName("spin", false, true, 0.5f);
    a->colourScale = 0.75f;
    a->depthWrite = false;
    scene.Update(0.3f);
    // The probe is not a class of the factory: save without it.
    delete root;

    SceneFiles files;
    const Bytes first = files.Save(scene);
    DScene loaded;
    ASSERT_TRUE(files.Load(loaded, first, S()));
    EXPECT_EQ(files.Save(loaded), first);
    auto* la = dynamic_cast<DMeshNode*>(loaded.FindNode(a->id));
    ASSERT_NE(la, nullptr);
    EXPECT_EQ(la->mesh, mesh);
    EXPECT_EQ(la->partCount, 4);
    EXPECT_EQ(la->colourScale, 0.75f);
    EXPECT_FALSE(la->depthWrite);
    EXPECT_TRUE(la->animations[0].playing);
    EXPECT_EQ(la->animations[0].time, a->animations[0].time);
    std::vector<DMeshPartNode*> parts = Parts(la);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->owner, la);
        EXPECT_EQ(parts[i]->FrameIndex(), Parts(a)[i]->FrameIndex());
        EXPECT_EQ(parts[i]->id, Parts(a)[i]->id);
    }
    auto* lring = dynamic_cast<DMeshNode*>(loaded.FindNode(ring->id));
    ASSERT_NE(lring, nullptr);
    EXPECT_EQ(lring->mesh, ring->mesh); // the cache's, by its name
    EXPECT_EQ(lring->parent, la);
    auto* lraw = dynamic_cast<DMeshNode*>(loaded.FindNode(raw->id));
    ASSERT_NE(lraw, nullptr);
    EXPECT_EQ(lraw->mesh, nullptr);
    // It runs like the original.
    loaded.Update(0.2f);
    scene.Update(0.2f);
    EXPECT_TRUE(SameMatrix(parts[1]->local, Parts(a)[1]->local));
    loaded.Render();
}

TEST_F(MeshNodes, BadMeshNodeRecordsFailCleanly)
{
    DMeshNode* a = Make();
    DMeshNode* b = Make();
    SceneFiles files;
    const Bytes good = files.Save(scene);
    const std::vector<DMeshPartNode*> pa = Parts(a), pb = Parts(b);
    const uint32_t otherId = b->id;

    // Offsets: the node table, then the records in list order.
    auto recordOf = [&](DNode* target) {
        size_t at = kHeaderSize + size_t(scene.nodes.count) * 8;
        for (DNode* n = scene.nodes.first; n != target; n = n->next) {
            at += n->typeCode == NodeMesh ? DMeshNode::kBlockSize : DMeshPartNode::kBlockSize;
            at += 20 + 4 * size_t(n->children.count);
            if (n->typeCode == NodeMesh)
                at += 2 + std::strlen(static_cast<DMeshNode*>(n)->mesh->name) + 4 + 4 * 4;
            else
                at += 12;
        }
        return at;
    };
    auto put32 = [](Bytes& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    const size_t partTail = recordOf(pa[1]) + DMeshPartNode::kBlockSize + 20 + 4 * size_t(pa[1]->children.count);
    const size_t meshTail = recordOf(a) + DMeshNode::kBlockSize + 20 + 4 * size_t(a->children.count);
    const size_t nameLength = std::strlen(mesh->name);
    ASSERT_EQ(good.size(), recordOf(nullptr));

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"frame index past the mesh", [&](Bytes& b) { put32(b, partTail + 8, 5); }},
        {"frame index below -1", [&](Bytes& b) { put32(b, partTail + 8, uint32_t(-2)); }},
        {"owner id of no node", [&](Bytes& b) { put32(b, partTail, 0xFF00FFFFu); }},
        {"owner id of another mesh node", [&](Bytes& bytes) { put32(bytes, partTail, otherId); }},
        {"a part listed by two nodes", [&](Bytes& b) { put32(b, meshTail + 2 + nameLength + 4, pb[0]->id); }},
        {"a part id naming a mesh node", [&](Bytes& b) { put32(b, meshTail + 2 + nameLength + 4, a->id); }},
        {"a mesh that does not load", [&](Bytes& b) { b[meshTail + 2] = 'X'; }},
        {"a negative part count", [&](Bytes& b) { put32(b, meshTail + 2 + nameLength, uint32_t(-1)); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        DScene broken;
        EXPECT_FALSE(files.Load(broken, bytes, S())) << c.what;
    }
    // Cut anywhere inside the mesh node's trailer: fails.
    for (size_t cut = meshTail; cut < meshTail + 2 + nameLength + 20; cut += 3) {
        DScene broken;
        EXPECT_FALSE(files.Load(broken, Bytes(good.begin(), good.begin() + long(cut)), S())) << cut;
    }
    DScene fine;
    EXPECT_TRUE(files.Load(fine, good, S()));
}

TEST(MeshNodesGL, ATranslucentNodeWritesNoDepthAtHalfOpacityOrBelow)
{
    LooseFiles files;
    rendertest::GLSpace gl;
    if (!gl.Open(64, 64))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    std::snprintf(s.meshPath, sizeof s.meshPath, "%s", "meshes\\");
    DScene scene;
    ASSERT_TRUE(scene.Init(nullptr, &s, false));
    const std::vector<uint8_t> bytes = AnimatedMesh().Bytes();
    DMesh* boxes = DMesh::CreateFromMemory(&s, "test\\animated", bytes.data(), bytes.size(), false);
    ASSERT_NE(boxes, nullptr);
    auto* front = new DMeshNode();
    ASSERT_TRUE(front->Init(&scene, boxes, nullptr, NodeMesh)); // white, untextured, near
    auto* back = new DMeshNode();
    ASSERT_TRUE(back->InitByName(&scene, "ships\\corvette", nullptr, NodeMesh)); // textured, behind
    front->Prepare();
    back->Prepare();
    front->lit = back->lit = false;
    PMatrixTranslation(&front->local, 0, 0, 20);
    PMatrixTranslation(&back->local, 0, 0, 100);
    PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 1.0f, 1.0f, 1000.0f);
    PMatrixIdentity(&scene.view);
    scene.Update(0.0f);

    // The front node first, then the one behind it; the centre pixel of the picture.
    auto draw = [&](float opacity, bool withFront, bool withBack) {
        front->opacity = opacity;
        s.BeginFrame();
        s.SetProjection(scene.projection);
        s.SetView(scene.view);
        if (withFront)
            front->RenderTree();
        if (withBack)
            back->RenderTree();
        s.EndFrame();
        DFrameImage img;
        EXPECT_TRUE(s.ReadBackBuffer(img));
        return img.pixels[size_t(32) * 64 + 32] & 0xFFFFFF;
    };
    const uint32_t frontOnly = draw(0.6f, true, false), backOnly = draw(1.0f, false, true);
    ASSERT_NE(frontOnly, backOnly);
    ASSERT_NE(backOnly, 0u);
    EXPECT_EQ(draw(0.6f, true, true), frontOnly); // depth written: the back node is hidden
    EXPECT_EQ(draw(0.5f, true, true), backOnly);  // none written: drawn over
    scene.DeleteNodes();
}

TEST_F(MeshNodes, ANodeHangingBelowItsOwnPartGoesCleanly)
{
    // Only a file can build this: the node under one of its own parts.
    auto* n = new DMeshNode();
    ASSERT_TRUE(n->InitByName(&scene, "@Ring 2 1 4", nullptr, NodeMesh));
    DMeshPartNode* part = n->firstPart;
    ASSERT_NE(part, nullptr);
    part->SetParent(nullptr);
    n->SetParent(part);
    ASSERT_EQ(n->parent, part);
    SceneFiles files;
    const Bytes bytes = files.Save(scene);
    {
        DScene loaded;
        ASSERT_TRUE(files.Load(loaded, bytes, S()));
        EXPECT_EQ(files.Save(loaded), bytes);
        loaded.Update(0.1f);
    } // the node first in the list goes first
    delete part; // the part above first: it takes the node along
    EXPECT_EQ(scene.nodes.count, 0);
}
