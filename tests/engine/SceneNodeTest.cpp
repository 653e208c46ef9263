// Scene nodes: world matrices composed parent to child with change detection, bounds and
// their screen projection, reference counts, ids, and nodes that leave the scene while it
// updates them.

#include "SceneProbe.h"
#include "support/RenderSpace.h"

#include "engine/DBoundedNode.h"
#include "engine/DMath.h"
#include "engine/DRenderStats.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace scenetest;

namespace {

void ExpectMatrixNear(const PMatrix& a, const PMatrix& b, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << what << " [" << r << "][" << c << "]";
}

std::vector<std::string> ListNames(const DScene& scene)
{
    std::vector<std::string> out;
    for (DNode* n = scene.nodes.first; n; n = n->next)
        out.push_back(static_cast<ProbeNode*>(n)->name);
    return out;
}

} // namespace

TEST(SceneNodes, WorldMatricesComposeFromParentToChild)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    ProbeNode* root = AddProbe(scene, j, "root");
    ProbeNode* child = AddProbe(scene, j, "child", root);
    ProbeNode* grandchild = AddProbe(scene, j, "grandchild", child);
    ProbeNode* loner = AddProbe(scene, j, "loner");

    PMatrix turn, move;
    PMatrixRotationY(&turn, 1.5707964f);
    PMatrixTranslation(&move, 10, 0, 0);
    root->local = MatrixMultiply(turn, move);          // turn a quarter about y, then move
    PMatrixTranslation(&child->local, 0, 0, 5);        // 5 ahead in the root's frame
    PMatrixScaling(&grandchild->local, 2, 2, 2);
    grandchild->local._41 = 1;                         // 1 along the child's x, scaled
    grandchild->localScales = true;
    scene.Update(0.0f);

    ExpectMatrixNear(root->world, root->local, "root");
    ExpectMatrixNear(child->world, MatrixMultiply(child->local, root->world), "child");
    ExpectMatrixNear(grandchild->world, MatrixMultiply(grandchild->local, child->world), "grandchild");
    // (0, 0, 5) turned a quarter about y is (5, 0, 0); then moved by 10 along x.
    EXPECT_NEAR(child->worldPosition.x, 15.0f, 1e-4f);
    EXPECT_NEAR(child->worldPosition.z, 0.0f, 1e-4f);
    EXPECT_NEAR(grandchild->worldPosition.z, -1.0f, 1e-4f); // the child's x runs along -z
    EXPECT_TRUE(grandchild->worldScales);
    EXPECT_FALSE(child->worldScales);
    EXPECT_TRUE(root->worldChanged && child->worldChanged && grandchild->worldChanged);

    // Nothing changed: no recomputation anywhere.
    scene.Update(0.0f);
    EXPECT_FALSE(root->worldChanged || child->worldChanged || grandchild->worldChanged || loner->worldChanged);

    // A change at the root reaches the whole subtree in the same frame, and no further.
    root->local._42 = 3.0f;
    scene.Update(0.0f);
    EXPECT_TRUE(root->worldChanged && child->worldChanged && grandchild->worldChanged);
    EXPECT_FALSE(loner->worldChanged);
    EXPECT_NEAR(grandchild->worldPosition.y, 3.0f, 1e-4f);

    // Only the child changes: its parent stays, its child follows.
    child->local._43 = 6.0f;
    scene.Update(0.0f);
    EXPECT_FALSE(root->worldChanged);
    EXPECT_TRUE(child->worldChanged && grandchild->worldChanged);

    // Dirty forces one recomputation, then clears.
    loner->dirty = true;
    scene.Update(0.0f);
    EXPECT_TRUE(loner->worldChanged);
    EXPECT_FALSE(loner->dirty);
    scene.Update(0.0f);
    EXPECT_FALSE(loner->worldChanged);
}

TEST(SceneNodes, WorldFollowsParentIgnoresTheLocalMatrix)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    ProbeNode* root = AddProbe(scene, j, "root", nullptr, {1, 2, 3});
    ProbeNode* follower = AddProbe(scene, j, "follower", root, {50, 50, 50});
    ProbeNode* orphan = AddProbe(scene, j, "orphan", nullptr, {7, 8, 9});
    follower->worldFollowsParent = true;
    follower->localScales = true;
    orphan->worldFollowsParent = true;
    scene.Update(0.0f);
    ExpectMatrixNear(follower->world, root->world, "follower");
    EXPECT_FALSE(follower->localScales);
    ExpectMatrixNear(orphan->world, IdentityMatrix, "orphan");
    EXPECT_EQ(orphan->worldPosition.x, 0.0f);

    // Switching the flag back is a change by itself.
    orphan->worldFollowsParent = false;
    scene.Update(0.0f);
    EXPECT_TRUE(orphan->worldChanged);
    EXPECT_EQ(orphan->worldPosition.x, 7.0f);
}

namespace {

// A node's save record as bytes, through a file of the test's own folder.
std::vector<char> RecordOf(DNode* node, const std::string& dir)
{
    const std::string path = dir + "/node.bin";
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), nullptr, false, false) || !node->Save(&out))
            return {};
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// A node whose world matrix is computed where it is read leaves the transform alone in its
// updates; its save record and world matrix are those of a node updated every time. Each
// row moves or leaves the parent and the node's own matrix over a few updates before the
// record is written.
TEST(SceneNodes, AWorldOnDemandIsSavedAsEveryUpdateWouldHaveLeftIt)
{
    struct Step {
        bool moveParent, moveOwn; // the node tells a move of its own by dirty
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the parent moves in every update", {{true, false}, {true, false}, {true, false}}},
        {"the parent moved, then stood", {{true, false}, {false, false}, {false, false}}},
        {"the parent stands after its first move", {{false, false}, {true, false}, {false, false}}},
        {"the node's own matrix changes, the parent moves last", {{false, true}, {true, false}}},
        {"the node's own matrix changes in the last update", {{true, false}, {false, true}}},
        {"both move in the last update", {{false, false}, {true, true}}},
    };
    const std::string dir = testpaths::MakeTempDir("node-on-demand");
    for (const Case& c : cases) {
        Journal j; // outlives the scenes
        DScene scenes[2];
        ProbeNode* nodes[2] = {};
        ProbeNode* parents[2] = {};
        for (int k = 0; k < 2; ++k) {
            parents[k] = AddProbe(scenes[k], j, "ship", nullptr, {1, 2, 3});
            nodes[k] = AddProbe(scenes[k], j, "device", parents[k], {0, 0, 4});
            nodes[k]->worldOnDemand = k == 1;
            nodes[k]->dirty = true; // its matrix was set after it joined
        }
        for (const Step& step : c.steps)
            for (int k = 0; k < 2; ++k) {
                if (step.moveParent)
                    parents[k]->local._41 += 5.0f;
                if (step.moveOwn) {
                    nodes[k]->local._43 += 1.0f;
                    nodes[k]->dirty = true;
                }
                scenes[k].Update(0.0f);
            }
        const std::vector<char> every = RecordOf(nodes[0], dir), onDemand = RecordOf(nodes[1], dir);
        ASSERT_FALSE(every.empty()) << c.what;
        EXPECT_EQ(every, onDemand) << c.what;
        ExpectMatrixNear(nodes[1]->world, nodes[0]->world, c.what);
    }

    // A node that takes a child computes its world matrix in every update again, the child
    // composing its own from it.
    Journal j;
    DScene scene;
    ProbeNode* ship = AddProbe(scene, j, "ship", nullptr, {1, 2, 3});
    ProbeNode* device = AddProbe(scene, j, "device", ship, {0, 0, 4});
    device->worldOnDemand = true;
    device->dirty = true;
    scene.Update(0.0f);
    ship->local._41 = 11.0f;
    scene.Update(0.0f);
    ProbeNode* light = AddProbe(scene, j, "light", device, {0, 1, 0});
    EXPECT_FALSE(device->worldOnDemand);
    scene.Update(0.0f);
    EXPECT_NEAR(device->worldPosition.x, 11.0f, 1e-4f);
    EXPECT_NEAR(light->worldPosition.x, 11.0f, 1e-4f);
    EXPECT_NEAR(light->worldPosition.y, 3.0f, 1e-4f);
    EXPECT_NEAR(light->worldPosition.z, 7.0f, 1e-4f);
    std::filesystem::remove_all(dir);
}

namespace {
// Pushes its world position 100 up after every recomputation.
class LiftNode : public DNode {
public:
    void PostTransform() override
    {
        ++calls;
        world._42 += 100.0f;
    }
    int calls = 0;
};
} // namespace

TEST(SceneNodes, PostTransformRunsEveryUpdateWhenRequested)
{
    DScene scene;
    auto* n = new LiftNode();
    n->Attach(&scene, nullptr, 0);
    PMatrixTranslation(&n->local, 0, 1, 0);
    scene.Update(0.0f);
    EXPECT_EQ(n->calls, 0);
    n->postTransformRequested = true;
    scene.Update(0.0f);
    scene.Update(0.0f);
    EXPECT_EQ(n->calls, 2);
    EXPECT_TRUE(n->worldChanged);
    EXPECT_EQ(n->worldPosition.y, 101.0f); // read after the post-transform
}

TEST(SceneNodes, AttachGivesIdsFromTheSceneCounterAndTheDefaults)
{
    DScene scene;
    DNode* a = new DNode();
    DNode* b = new DNode();
    a->Attach(&scene, nullptr, 0);
    b->Attach(&scene, a, 0);
    EXPECT_EQ(a->id, 0xFF000001u);
    EXPECT_EQ(b->id, 0xFF000002u);
    EXPECT_EQ(scene.nodeCounter, 2u);
    EXPECT_EQ(scene.FindNode(0xFF000002u), b);
    EXPECT_EQ(scene.FindNode(0), nullptr);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(a->children.first, b);
    EXPECT_TRUE(b->active && b->visible);
    EXPECT_EQ(b->opacity, 1.0f);
    EXPECT_EQ(b->sizeFactor, 1.0f);
    EXPECT_EQ(b->apparentSize, 1.0f);
    EXPECT_EQ(b->color.r + b->color.g + b->color.b + b->color.a, 4.0f);
    EXPECT_EQ(b->refCount, 0);
}

TEST(SceneNodes, ReferenceCountsDropToZeroAndFree)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    ProbeNode* fresh = AddProbe(scene, j, "fresh");
    EXPECT_EQ(fresh->Release(), -1); // a new node has no holder
    EXPECT_EQ(j.Only('X'), std::vector<std::string>{"fresh"});

    ProbeNode* held = AddProbe(scene, j, "held");
    ProbeNode* child = AddProbe(scene, j, "child", held);
    AddProbe(scene, j, "grandchild", child);
    ProbeNode* other = AddProbe(scene, j, "other");
    held->refCount += 2; // two holders
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(scene.nodes.count, 4);
    EXPECT_EQ(held->Release(), 0); // the subtree goes with it
    EXPECT_EQ(j.Only('X'), (std::vector<std::string>{"fresh", "held", "child", "grandchild"}));
    EXPECT_EQ(scene.nodes.count, 1);
    EXPECT_EQ(scene.nodes.first, other);
    EXPECT_EQ(scene.nodes.last, other);
    EXPECT_EQ(other->prev, nullptr);
}

TEST(SceneNodes, DeletingAChildLeavesItsParentsList)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    ProbeNode* p = AddProbe(scene, j, "p");
    ProbeNode* a = AddProbe(scene, j, "a", p);
    ProbeNode* b = AddProbe(scene, j, "b", p);
    ProbeNode* c = AddProbe(scene, j, "c", p);
    delete b;
    EXPECT_EQ(p->children.count, 2);
    EXPECT_EQ(a->nextSibling, c);
    EXPECT_EQ(c->prevSibling, a);
    EXPECT_EQ(ListNames(scene), (std::vector<std::string>{"p", "a", "c"}));

    // Moving a child keeps both lists whole; a loop in the tree is refused.
    c->SetParent(a);
    EXPECT_EQ(p->children.count, 1);
    EXPECT_EQ(a->children.first, c);
    p->SetParent(c);
    EXPECT_EQ(p->parent, nullptr);
    p->SetParent(p);
    EXPECT_EQ(p->parent, nullptr);

    scene.DeleteNodes();
    EXPECT_EQ(scene.nodes.count, 0);
    EXPECT_EQ(scene.nodes.first, nullptr);
    // The emptied scene takes new nodes.
    AddProbe(scene, j, "again");
    EXPECT_EQ(scene.nodes.count, 1);
}

TEST(SceneNodes, PrepareTreeStopsAtTheFirstFailure)
{
    class Refuses : public DNode {
    public:
        bool Prepare() override { return false; }
    };
    DScene scene;
    DNode* root = new DNode();
    root->Attach(&scene, nullptr, 0);
    auto* bad = new Refuses();
    bad->Attach(&scene, root, 0);
    EXPECT_FALSE(root->PrepareTree());
    EXPECT_FALSE(scene.PrepareNodes());
    delete bad;
    EXPECT_TRUE(root->PrepareTree());
    EXPECT_TRUE(scene.PrepareNodes());
}

// ---- Nodes that leave the list during the update walk ------------------------------------------

TEST(SceneUpdateWalk, NodesDeletedDuringTheirUpdatesAreSafe)
{
    struct Case {
        const char* what;
        const char* actor;  // the node whose update acts
        std::vector<const char*> victims; // deleted by it (in this order)
        std::vector<std::string> updated;  // in order, this frame
        std::vector<std::string> left;     // the list afterwards
    };
    const Case cases[] = {
        {"itself", "b", {"b"}, {"a", "b", "c", "d"}, {"a", "c", "d"}},
        {"the next node", "b", {"c"}, {"a", "b", "d"}, {"a", "b", "d"}},
        {"the previous node", "b", {"a"}, {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {"the last node, being the last", "d", {"d"}, {"a", "b", "c", "d"}, {"a", "b", "c"}},
        {"itself and the next", "b", {"b", "c"}, {"a", "b", "d"}, {"a", "d"}},
        {"the first and the next two", "b", {"a", "c", "d"}, {"a", "b"}, {"b"}},
        {"every node", "c", {"a", "b", "c", "d"}, {"a", "b", "c"}, {}},
    };
    for (const Case& c : cases) {
        Journal j;
        DScene scene;
        std::map<std::string, ProbeNode*> byName;
        for (const char* name : {"a", "b", "c", "d"})
            byName[name] = AddProbe(scene, j, name);
        byName[c.actor]->onUpdate = [&](ProbeNode&) {
            for (const char* v : c.victims)
                delete byName[v];
        };
        scene.Update(0.1f);
        EXPECT_EQ(j.Only('U'), c.updated) << c.what;
        EXPECT_EQ(ListNames(scene), c.left) << c.what;
        EXPECT_EQ(scene.nodes.count, int32_t(c.left.size())) << c.what;
        // The next frame walks what is left.
        j.events.clear();
        for (DNode* n = scene.nodes.first; n; n = n->next)
            static_cast<ProbeNode*>(n)->onUpdate = nullptr;
        scene.Update(0.1f);
        EXPECT_EQ(j.Only('U'), c.left) << c.what;
    }
}

TEST(SceneUpdateWalk, EachNodeIsAskedAheadAtBothStagesBeforeItsUpdateAndNeverOnceItHasGone)
{
    // The walk asks a node four nodes ahead for its own fields (stage 0) and two nodes ahead
    // for what they point to (stage 1); nodes deleted during the walk, where those askings
    // stand, are never asked, and the askings go on with the nodes after them.
    struct Case {
        const char* what;
        const char* actor;
        std::vector<const char*> victims;
        std::vector<std::string> own, pointed; // asked at stages 0 and 1, in order
    };
    const Case cases[] = {
        {"nothing goes", "a", {}, {"e", "f", "g", "h"}, {"c", "d", "e", "f", "g", "h"}},
        // At a's update the askings stand at f (stage 0) and d (stage 1).
        {"both places go", "a", {"d", "f"}, {"e", "g", "h"}, {"c", "e", "g", "h"}},
        {"the rest goes", "b", {"c", "d", "e", "f", "g", "h"}, {"e", "f"}, {"c", "d"}},
    };
    for (const Case& c : cases) {
        Journal j;
        DScene scene;
        std::map<std::string, ProbeNode*> byName;
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
            byName[name] = AddProbe(scene, j, name);
        byName[c.actor]->onUpdate = [&](ProbeNode&) {
            for (const char* v : c.victims)
                delete byName[v];
        };
        scene.Update(0.1f);
        EXPECT_EQ(j.Only('0'), c.own) << c.what;
        EXPECT_EQ(j.Only('1'), c.pointed) << c.what;
        // Every asking comes before the node's update, and none after its deletion.
        for (size_t i = 0; i < j.events.size(); ++i) {
            const std::string& e = j.events[i];
            if (e[0] != '0' && e[0] != '1')
                continue;
            const std::string name = e.substr(2);
            for (size_t k = 0; k < i; ++k)
                EXPECT_TRUE(j.events[k] != "U:" + name && j.events[k] != "X:" + name) << c.what << ": " << e;
        }
    }
}

TEST(SceneUpdateWalk, ReleaseToZeroAndParentsTakingTheirSubtreesAlong)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    ProbeNode* a = AddProbe(scene, j, "a");
    ProbeNode* p = AddProbe(scene, j, "p");
    AddProbe(scene, j, "p1", p);
    AddProbe(scene, j, "p2", p);
    AddProbe(scene, j, "z");
    // a releases its last reference on p: p goes with both children, which came next.
    p->refCount = 1;
    a->onUpdate = [p](ProbeNode&) { p->Release(); };
    scene.Update(0.1f);
    EXPECT_EQ(j.Only('U'), (std::vector<std::string>{"a", "z"}));

    // A node that appends a new one: the newcomer is updated in the same frame.
    j.events.clear();
    a->onUpdate = [&](ProbeNode& self) {
        AddProbe(scene, j, "new");
        self.onUpdate = nullptr;
    };
    scene.Update(0.1f);
    EXPECT_EQ(j.Only('U'), (std::vector<std::string>{"a", "z", "new"}));
}

TEST(SceneUpdateWalk, TimeScaleAndInactiveNodes)
{
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;
    AddProbe(scene, j, "a");
    ProbeNode* sleeping = AddProbe(scene, j, "sleeping");
    AddProbe(scene, j, "c");
    sleeping->active = false;
    scene.timeScale = 0.5f;
    scene.Update(0.2f);
    EXPECT_EQ(j.Only('U'), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(j.dts, (std::vector<float>{0.1f, 0.1f}));
}

// ---- Bounds ----------------------------------------------------------------------------------

namespace {

// A scene on a null renderer of 640 x 480 whose camera sits at the origin looking along +z.
struct BoundsScene {
    rendertest::NullSpace ns;
    Journal j; // outlives the scene, whose nodes write to it as they go
    DScene scene;

    BoundsScene(bool ortho = false)
    {
        EXPECT_TRUE(ns.Open(1, 640, 480));
        EXPECT_TRUE(scene.Init(nullptr, ns.space.get(), false));
        if (ortho) // one world unit per pixel: x right, y up from the bottom edge
            PMatrixOrthoOffCenterLH(&scene.projection, 0, 640, 0, 480, 0, 100);
        else
            PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 640.0f / 480.0f, 1.0f, 100000.0f);
        ns.space->SetProjection(scene.projection);
        ns.space->SetView(scene.view);
    }
    ProbeNode* Box(const char* name, PVector3 at, PVector3 min, PVector3 max)
    {
        ProbeNode* n = AddProbe(scene, j, name, nullptr, at, true);
        n->boxMin = min;
        n->boxMax = max;
        n->Prepare();
        return n;
    }
};

} // namespace

TEST(BoundedNodes, PrepareMapsTheUnitCubeOntoTheBox)
{
    DBoundedNode n;
    n.boxMin = {-1, -2, -3};
    n.boxMax = {3, 2, 1};
    ASSERT_TRUE(n.Prepare());
    PVector3 lo, hi, back;
    TransformPoint(&lo, {-1, -1, -1}, n.boxMatrix);
    TransformPoint(&hi, {1, 1, 1}, n.boxMatrix);
    EXPECT_NEAR(lo.x, -1, 1e-5f);
    EXPECT_NEAR(lo.y, -2, 1e-5f);
    EXPECT_NEAR(lo.z, -3, 1e-5f);
    EXPECT_NEAR(hi.x, 3, 1e-5f);
    EXPECT_NEAR(hi.y, 2, 1e-5f);
    EXPECT_NEAR(hi.z, 1, 1e-5f);
    TransformPoint(&back, hi, n.inverseBoxMatrix);
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(n.radius, std::sqrt(14.0f), 1e-5f);

    // Box-world and its inverse follow the world matrix; the centre is the box's middle.
    PMatrixTranslation(&n.world, 10, 0, 0);
    PVector3 c = n.GetCenter();
    EXPECT_NEAR(c.x, 11, 1e-5f);
    EXPECT_NEAR(c.y, 0, 1e-5f);
    EXPECT_NEAR(c.z, -1, 1e-5f);
    TransformPoint(&back, {13, 2, 1}, n.GetInverseBoxWorld());
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(back.y, 1, 1e-5f);
    EXPECT_NEAR(back.z, 1, 1e-5f);

    DBoundedNode fit;
    fit.boxMin = fit.boxMax = {0, 0, 0};
    fit.ExtendBoxByPoint({-4, 1, 0});
    fit.ExtendBoxByCube(n.boxMatrix);
    EXPECT_EQ(fit.boxMin.x, -4.0f);
    EXPECT_EQ(fit.boxMin.z, -3.0f);
    EXPECT_EQ(fit.boxMax.x, 3.0f);
    EXPECT_EQ(fit.boxMax.y, 2.0f);
}

TEST(BoundedNodes, CullProjectsMeasuresAndCounts)
{
    BoundsScene s;
    ProbeNode* near = s.Box("near", {0, 0, 100}, {-10, -10, -10}, {10, 10, 10});
    ProbeNode* far = s.Box("far", {0, 0, 90000}, {-1, -1, -1}, {1, 1, 1});
    ProbeNode* behind = s.Box("behind", {0, 0, -100}, {-10, -10, -10}, {10, 10, 10});
    ProbeNode* aside = s.Box("aside", {5000, 0, 100}, {-10, -10, -10}, {10, 10, 10});
    ProbeNode* faded = s.Box("faded", {0, 0, 100}, {-10, -10, -10}, {10, 10, 10});
    faded->opacity = 0.0f;
    s.scene.Update(0.0f);
    s.ns.space->stats.Clear();
    for (DNode* n = s.scene.nodes.first; n; n = n->next)
        n->Cull();
    EXPECT_EQ(s.ns.space->stats[DRenderStats::NodesCulled], 5u);

    EXPECT_TRUE(near->visible);
    EXPECT_FALSE(near->drawnAsPoint);
    EXPECT_NEAR(near->cameraDistance, 100.0f, 1e-3f);
    EXPECT_NEAR(near->apparentSize, std::sqrt(300.0f) / 100.0f, 1e-4f);
    EXPECT_GT(near->screenExtent, 50.0f);
    EXPECT_LT(near->screenMin.x, 320.0f);
    EXPECT_GT(near->screenMax.x, 320.0f);

    EXPECT_TRUE(far->visible);
    EXPECT_TRUE(far->drawnAsPoint);
    EXPECT_FALSE(behind->visible);
    EXPECT_FALSE(aside->visible);
    EXPECT_FALSE(faded->visible);
}

TEST(BoundedNodes, APointIsUnderTwoPixelsEitherWay)
{
    struct Case {
        float w, h;
        bool point;
    };
    const Case cases[] = {{1.5f, 1.9f, true}, {2.0f, 1.0f, false}, {1.0f, 2.5f, false}, {0.0f, 0.0f, true}};
    for (const Case& c : cases) {
        BoundsScene s(true);
        ProbeNode* n = s.Box("box", {100, 100, 50}, {0, 0, 0}, {c.w, c.h, 1});
        s.scene.Update(0.0f);
        n->Cull();
        EXPECT_TRUE(n->visible) << c.w << " x " << c.h;
        EXPECT_NEAR(n->screenExtent, std::max(c.w, c.h), 1e-3f);
        EXPECT_EQ(n->drawnAsPoint, c.point) << c.w << " x " << c.h;
    }
}

TEST(BoundedNodes, FollowersTakeTheirParentsState)
{
    BoundsScene s;
    ProbeNode* parent = s.Box("parent", {0, 0, 90000}, {-1, -1, -1}, {1, 1, 1});
    ProbeNode* follower = s.Box("follower", {0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
    follower->SetParent(parent);
    follower->followParent = true;
    follower->inheritOpacity = true;
    follower->sizeFactor = 3.0f;
    follower->opacity = 0.1f;
    parent->opacity = 0.75f;
    ProbeNode* orphan = s.Box("orphan", {0, 0, -50}, {-1, -1, -1}, {1, 1, 1});
    orphan->followParent = true;
    orphan->visible = false;
    s.scene.Update(0.0f);
    parent->Cull();
    follower->Cull();
    orphan->Cull();
    EXPECT_EQ(follower->cameraDistance, parent->cameraDistance);
    EXPECT_FLOAT_EQ(follower->apparentSize, parent->apparentSize * 3.0f);
    EXPECT_EQ(follower->visible, parent->visible);
    EXPECT_TRUE(follower->drawnAsPoint);
    EXPECT_EQ(follower->opacity, 0.75f);
    EXPECT_TRUE(orphan->visible); // without a parent a follower is always visible

    parent->active = false;
    follower->Cull();
    EXPECT_FALSE(follower->visible);
}

TEST(BoundedNodes, CameraRelativeNodesAreProjectedFromTheEye)
{
    BoundsScene s;
    // The eye stands at z = 1000 looking along +z; the node's placement is relative to it.
    s.scene.cameraPosition = {0, 0, 1000};
    PMatrixTranslation(&s.scene.cameraTranslation, 0, 0, 1000);
    PMatrixTranslation(&s.scene.view, 0, 0, -1000);
    s.ns.space->SetView(s.scene.view);
    ProbeNode* n = s.Box("sky", {0, 0, 100}, {-10, -10, -10}, {10, 10, 10});
    s.scene.Update(0.0f);
    n->Cull();
    EXPECT_FALSE(n->visible); // taken as world placement it lies behind the eye
    n->cameraRelative = true;
    n->Cull();
    EXPECT_TRUE(n->visible);
    EXPECT_FALSE(n->drawnAsPoint);
}
