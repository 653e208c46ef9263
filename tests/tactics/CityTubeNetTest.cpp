// The city's tube network on the null renderer: rings along straight runs (one at least
// every 200 units), rounded corners, corners turning back refused, straight continuations
// without an arc, the texture running on along the paths, and nothing added after Finish.

#include "engine/DMath.h"
#include "engine/DScene.h"
#include "engine/DVertexBuffer.h"
#include "support/RenderSpace.h"
#include "tactics/CityTubeNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct TubeFixture : ::testing::Test {
    rendertest::LooseFiles files;
    rendertest::NullSpace ns;
    DScene scene;
    CityTubeNet* net = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(ns.Open());
        ASSERT_TRUE(scene.Init(nullptr, ns.space.get(), false));
        net = new CityTubeNet();
        ASSERT_TRUE(net->Init(&scene));
        net->tubeRadius = 1.0f;
    }
    int Rings() const { return net->vertexCount / (net->sides + 1); }
    // The centre of ring i (the mean of its points around).
    PVector3 Centre(int i)
    {
        const int n = net->sides + 1;
        auto* v = static_cast<CityTubeNet::Vertex*>(net->vertices->Lock(i * n, n));
        PVector3 c = {0, 0, 0};
        for (int k = 0; k < net->sides; ++k)
            c = VecAdd(c, v[k].position);
        return VecScale(c, 1.0f / float(net->sides));
    }
    float V(int i)
    {
        auto* v = static_cast<CityTubeNet::Vertex*>(net->vertices->Lock(i * (net->sides + 1), 1));
        return v->v;
    }
};

bool Near(const PVector3& a, const PVector3& b, float e = 0.01f) { return VecLength(VecSub(a, b)) < e; }

} // namespace

TEST_F(TubeFixture, StraightRunsGetARingEveryTwoHundredUnitsAndAtTheirEnd)
{
    struct Case {
        float length;
        std::vector<float> rings;
    };
    const Case cases[] = {{450, {0, 200, 400, 450}}, {400, {0, 200, 400}}, {150, {0, 150}}};
    for (const Case& c : cases) {
        const int first = Rings();
        ASSERT_TRUE(net->StartPath({0, 0, 0}, 6));
        ASSERT_TRUE(net->AddPoint({0, 0, c.length}));
        net->EndPath();
        ASSERT_EQ(Rings() - first, int(c.rings.size())) << c.length;
        for (size_t i = 0; i < c.rings.size(); ++i)
            EXPECT_TRUE(Near(Centre(first + int(i)), {0, 0, c.rings[i]})) << c.length << " ring " << i;
    }
    // Two triangles join every side between neighbouring rings; none join two paths.
    EXPECT_EQ(net->indexCount, (3 + 2 + 1) * 6 * 6);
    // The texture runs on along each path and is not reset at the next one: a path's first
    // ring keeps the coordinate the last path ended with.
    for (int i = 1; i < Rings(); ++i) {
        const bool pathStart = i == 4 || i == 7;
        if (pathStart)
            EXPECT_EQ(V(i), V(i - 1)) << i;
        else
            EXPECT_NEAR(V(i) - V(i - 1), VecLength(VecSub(Centre(i), Centre(i - 1))) / (2 * 3.14159265f), 0.01f) << i;
    }
}

TEST_F(TubeFixture, CornersAreRoundedAndSharpTurnsRefused)
{
    // A right angle: the arc's three rings start 2 units (the bend radius) before the
    // corner and end 2 units after it, on the outgoing run.
    ASSERT_TRUE(net->StartPath({0, 0, 0}, 6));
    ASSERT_TRUE(net->AddPoint({0, 0, 100}));
    ASSERT_TRUE(net->AddPoint({100, 0, 100}));
    net->EndPath();
    ASSERT_EQ(Rings(), 5);
    EXPECT_TRUE(Near(Centre(1), {0, 0, 98}));
    EXPECT_TRUE(Near(Centre(3), {2, 0, 100}));
    EXPECT_NEAR(VecLength(VecSub(Centre(2), {2, 0, 98})), 2.0f, 0.01f); // on the bend's circle
    EXPECT_TRUE(Near(Centre(4), {100, 0, 100}));
    // The rings turn with the path: the last one lies across the x axis.
    {
        const int n = net->sides + 1;
        auto* v = static_cast<CityTubeNet::Vertex*>(net->vertices->Lock(4 * n, n));
        for (int k = 0; k < net->sides; ++k)
            EXPECT_NEAR(v[k].position.x, 100.0f, 0.01f);
    }

    // Turning back by more than 90 degrees is refused and the corner stays where it was.
    const int before = Rings();
    ASSERT_TRUE(net->StartPath({0, 0, 0}, 6));
    ASSERT_TRUE(net->AddPoint({0, 0, 100}));
    EXPECT_FALSE(net->AddPoint({50, 0, 50}));
    EXPECT_TRUE(Near(net->corner, {0, 0, 100}));
    ASSERT_TRUE(net->AddPoint({0, 0, 300})); // straight on: no arc
    net->EndPath();
    ASSERT_EQ(Rings() - before, 3);
    EXPECT_TRUE(Near(Centre(before + 1), {0, 0, 100}));
    EXPECT_TRUE(Near(Centre(before + 2), {0, 0, 300}));
}

TEST_F(TubeFixture, NothingIsAddedAfterFinish)
{
    ASSERT_TRUE(net->StartPath({0, 0, 0}, 6));
    ASSERT_TRUE(net->AddPoint({0, 10, 0})); // straight up: the ring's up is +x
    net->Finish();
    EXPECT_TRUE(net->finished);
    EXPECT_EQ(Rings(), 2);
    EXPECT_FALSE(net->StartPath({0, 0, 0}, 6));
    EXPECT_FALSE(net->AddPoint({0, 20, 0}));
    EXPECT_EQ(Rings(), 2);
    EXPECT_FALSE(net->StartPath({0, 0, 0}, 2)); // fewer than three sides
}
