// Colliders: containment on and off the ellipsoid's surface, rays that hit, graze and miss,
// random depth, volumes against each other, the owner and scene list bookkeeping, and the
// collider record of scene files. The node and scene here are stand-ins with the three
// members a collider needs.

#include "engine/DCollider.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Scene {
    DColliderList colliders;
    ~Scene()
    {
        while (colliders.first)
            delete colliders.first;
    }
};

struct Node {
    Scene* scene = nullptr;
    DCollider* collider = nullptr;
    bool active = true;
    ~Node() { delete collider; }
};

// An ellipsoid: the unit sphere scaled, then moved to a centre.
void Shape(DEllipsoidCollider& c, PVector3 centre, PVector3 radii)
{
    PMatrix s, t;
    PMatrixScaling(&s, radii.x, radii.y, radii.z);
    PMatrixTranslation(&t, centre.x, centre.y, centre.z);
    PMatrixMultiply(&c.matrix, &s, &t);
    PMatrixInverse(&c.inverse, nullptr, &c.matrix);
    c.centre = centre;
}

// A node of its own in a scene of its own, carrying an ellipsoid.
struct Body {
    Scene scene;
    Node node;
    DEllipsoidCollider* c = new DEllipsoidCollider();
    Body(PVector3 centre, PVector3 radii)
    {
        node.scene = &scene;
        c->Attach(&node);
        Shape(*c, centre, radii);
    }
};

} // namespace

TEST(Collider, ContainmentOnAndOffTheSurface)
{
    Body b({10, 0, 0}, {2, 1, 1});
    struct Case {
        PVector3 p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 0, 0}, true},     {{12, 0, 0}, true},      {{8, 0, 0}, true},      {{10, 1, 0}, true},
        {{10, 0, -1}, true},    {{12.001f, 0, 0}, false}, {{10, 1.001f, 0}, false}, {{11.5f, 0.7f, 0}, false},
        {{11.5f, 0.6f, 0}, true}, {{0, 0, 0}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(b.c->Contains(k.p), k.inside) << k.p.x << " " << k.p.y << " " << k.p.z;
    DCollider base;
    EXPECT_FALSE(base.Contains({0, 0, 0}));
}

TEST(Collider, RaysHitGrazeAndMiss)
{
    Body b({0, 0, 0}, {1, 1, 1});
    struct Case {
        const char* what;
        PVector3 origin, dir;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"straight in", {-5, 0, 0}, {1, 0, 0}, true, 4},
        {"long direction", {-5, 0, 0}, {2, 0, 0}, true, 2},
        {"from the far side", {0, 0, 7}, {0, 0, -1}, true, 6},
        {"grazing the top", {-5, 1, 0}, {1, 0, 0}, true, 5},
        {"passing just over", {-5, 1.001f, 0}, {1, 0, 0}, false, 0},
        {"aimed away", {-5, 0, 0}, {-1, 0, 0}, false, 0},
        {"from inside", {0.5f, 0, 0}, {1, 0, 0}, false, 0},
        {"from the surface", {-1, 0, 0}, {1, 0, 0}, false, 0},
        {"no direction", {-5, 0, 0}, {0, 0, 0}, false, 0},
    };
    for (const Case& k : cases) {
        float t = -1;
        EXPECT_EQ(b.c->RayHit(k.origin, k.dir, &t), k.hit) << k.what;
        if (k.hit) {
            EXPECT_NEAR(t, k.t, 1e-4) << k.what;
        }
    }
    // A stretched ellipsoid is hit where its surface is.
    Body e({0, 0, 10}, {1, 3, 1});
    float t = 0;
    ASSERT_TRUE(e.c->RayHit({0, 10, 10}, {0, -1, 0}, &t));
    EXPECT_NEAR(t, 7.0f, 1e-4);
}

TEST(Collider, InactiveOrMissingOwnerIsNeverHit)
{
    Body b({0, 0, 0}, {1, 1, 1});
    float t = 0;
    b.node.active = false;
    EXPECT_FALSE(b.c->RayHit({-5, 0, 0}, {1, 0, 0}, &t));
    b.node.active = true;
    EXPECT_TRUE(b.c->RayHit({-5, 0, 0}, {1, 0, 0}, &t));
    DEllipsoidCollider loose;
    EXPECT_FALSE(loose.RayHit({-5, 0, 0}, {1, 0, 0}, &t));
    DCollider base;
    EXPECT_FALSE(base.RayHit({-5, 0, 0}, {1, 0, 0}, &t));
}

TEST(Collider, RandomDepthLiesBetweenEntryAndExit)
{
    Body b({0, 0, 0}, {1, 1, 1});
    b.c->randomDepth = true;
    PSrand(7);
    float lowest = 100, highest = -100;
    for (int i = 0; i < 200; ++i) {
        float t = 0;
        ASSERT_TRUE(b.c->RayHit({-5, 0, 0}, {1, 0, 0}, &t));
        EXPECT_GE(t, 4.0f);
        EXPECT_LE(t, 6.0f);
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    EXPECT_LT(lowest, 4.2f);
    EXPECT_GT(highest, 5.8f);
}

TEST(Collider, VolumesAgainstEachOther)
{
    struct Case {
        const char* what;
        PVector3 centre, radii;
        bool meets;
    };
    const Case cases[] = {
        {"overlapping slightly", {1.9f, 0, 0}, {1, 1, 1}, true},
        {"apart", {2.1f, 0, 0}, {1, 1, 1}, false},
        {"far away", {0, 50, 0}, {1, 1, 1}, false},
        {"centre inside the other", {0.5f, 0, 0}, {1, 1, 1}, true},
        {"same centre", {0, 0, 0}, {0.5f, 0.5f, 0.5f}, true},
        {"long ellipsoid reaching over", {0, 3.5f, 0}, {0.5f, 3, 0.5f}, true},
    };
    for (const Case& k : cases) {
        Body a({0, 0, 0}, {1, 1, 1});
        Body other(k.centre, k.radii);
        other.c->randomDepth = true;
        EXPECT_EQ(a.c->Intersects(other.c), k.meets) << k.what;
        EXPECT_TRUE(other.c->randomDepth) << "random depth comes back after the test";
    }
    Body a({0, 0, 0}, {1, 1, 1});
    Body sleeping({0.5f, 0, 0}, {1, 1, 1});
    sleeping.node.active = false;
    EXPECT_FALSE(a.c->Intersects(sleeping.c));
    EXPECT_FALSE(a.c->Intersects(nullptr));
}

TEST(Collider, AttachingKeepsTheSceneListAndTheOwnerInStep)
{
    Scene scene;
    auto n1 = std::make_unique<Node>(), n2 = std::make_unique<Node>();
    n1->scene = n2->scene = &scene;
    auto* c1 = new DEllipsoidCollider();
    auto* c2 = new DEllipsoidCollider();
    c1->kind = DCollider::None;
    EXPECT_TRUE(c1->Attach(n1.get()));
    EXPECT_TRUE(c2->Attach(n2.get()));
    EXPECT_EQ(c1->kind, DCollider::Ellipsoid);
    EXPECT_EQ(n1->collider, c1);
    EXPECT_EQ(c1->owner, reinterpret_cast<DNode*>(n1.get()));
    EXPECT_EQ(c1->scene, reinterpret_cast<DScene*>(&scene));
    ASSERT_EQ(scene.colliders.count, 2);
    EXPECT_EQ(scene.colliders.first, c1);
    EXPECT_EQ(scene.colliders.last, c2);

    // Deleting a collider clears the node's reference and leaves the list.
    delete c1;
    EXPECT_EQ(n1->collider, nullptr);
    EXPECT_EQ(scene.colliders.count, 1);
    EXPECT_EQ(scene.colliders.first, c2);

    // A node that goes deletes its collider, which leaves the list.
    n2.reset();
    EXPECT_EQ(scene.colliders.count, 0);

    // A node without a scene still gets its collider, in no list.
    Node alone;
    auto* c3 = new DEllipsoidCollider();
    c3->Attach(&alone);
    EXPECT_EQ(alone.collider, c3);
    EXPECT_EQ(c3->List(), nullptr);
}

TEST(Collider, MovingAndReplacingCollidersLeavesNoOwnerBehind)
{
    Scene scene;
    auto n1 = std::make_unique<Node>(), n2 = std::make_unique<Node>();
    n1->scene = n2->scene = &scene;
    auto* moved = new DEllipsoidCollider();
    moved->Attach(n1.get());
    moved->Attach(n2.get());
    EXPECT_EQ(n1->collider, nullptr) << "the first node would delete it";
    EXPECT_EQ(n2->collider, moved);
    EXPECT_EQ(scene.colliders.count, 1);

    // A second collider on the same node: the first stays in the list for the scene to
    // delete, but is no longer the node's and is never hit.
    auto* second = new DEllipsoidCollider();
    second->Attach(n2.get());
    EXPECT_EQ(n2->collider, second);
    EXPECT_EQ(scene.colliders.count, 2);
    EXPECT_EQ(moved->owner, nullptr);
    float t = 0;
    EXPECT_FALSE(moved->RayHit({-5, 0, 0}, {1, 0, 0}, &t));
    EXPECT_TRUE(second->RayHit({-5, 0, 0}, {1, 0, 0}, &t));
    n2.reset(); // deletes its collider; the old one stays until the scene goes
    EXPECT_EQ(scene.colliders.count, 1);
    EXPECT_EQ(scene.colliders.first, moved);
}

namespace {

struct RecordFiles : ::testing::Test {
    std::string dir, path;
    void SetUp() override
    {
        dir = testpaths::MakeTempDir("collider");
        path = dir + "/record.bin";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(DCollider& c)
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
        EXPECT_TRUE(c.Save(&out));
    }
    // Loads a collider record into a collider for the node (which then owns it).
    bool Read(DCollider* c, Node& node)
    {
        DStream in;
        if (!in.OpenRead(path.c_str(), nullptr, false, false, false)) {
            c->Attach(&node);
            return false;
        }
        return c->Load(&in, &node);
    }
};

} // namespace

TEST_F(RecordFiles, ColliderRecordRoundTrip)
{
    Body b({1, 2, 3}, {4, 5, 6});
    b.c->randomDepth = true;
    Write(*b.c);
    EXPECT_EQ(std::filesystem::file_size(path), uintmax_t(DEllipsoidCollider::RecordSize));
    EXPECT_EQ(DEllipsoidCollider::RecordSize, 141);

    Scene scene;
    Node node;
    node.scene = &scene;
    auto* loaded = new DEllipsoidCollider();
    ASSERT_TRUE(Read(loaded, node));
    EXPECT_EQ(node.collider, loaded);
    EXPECT_EQ(scene.colliders.count, 1);
    EXPECT_TRUE(loaded->randomDepth);
    EXPECT_EQ(loaded->centre.x, 1.0f);
    EXPECT_EQ(loaded->centre.z, 3.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(loaded->matrix.m[i][j], b.c->matrix.m[i][j]);
            EXPECT_EQ(loaded->inverse.m[i][j], b.c->inverse.m[i][j]);
        }
}

TEST_F(RecordFiles, ShortColliderRecordFails)
{
    Body b({1, 2, 3}, {4, 5, 6});
    Write(*b.c);
    for (uintmax_t size : {uintmax_t(0), uintmax_t(1), uintmax_t(13), uintmax_t(140)}) {
        std::filesystem::resize_file(path, size);
        Scene scene;
        Node node;
        node.scene = &scene;
        // The collider is the node's (attached first); the node deletes it.
        EXPECT_FALSE(Read(new DEllipsoidCollider(), node)) << size;
        EXPECT_NE(node.collider, nullptr);
    }
}
