// The game's loading animation steps once for every mesh the renderer reads, whether the
// mesh loads or not.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"

#include "_game/GameApplication.h"
#include "engine/DMesh.h"
#include "gui/DLoadingAnim.h"

#include <gtest/gtest.h>

#include <vector>

namespace mesh_loading_anim_test {

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;

namespace {

struct MeshFixture : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    DMesh* Load(const Mesh& m)
    {
        const std::vector<uint8_t> bytes = m.Bytes();
        return DMesh::CreateFromMemory(ns.space.get(), "test\\mesh", bytes.data(), bytes.size(), false);
    }
};

} // namespace

TEST_F(MeshFixture, MeshLoadsTickTheLoadingAnimation)
{
    GameApplication app;
    DLoadingAnim anim; // no strip: ticks are only counted
    app.loadingAnimation = &anim;
    app.loadingFlag = true;
    DMesh* m = Load(Triangle());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(anim.tickCount, 1u);
    Mesh bad = Triangle();
    bad.indices[1] = 9;
    EXPECT_EQ(Load(bad), nullptr);
    EXPECT_EQ(anim.tickCount, 2u) << "a failed load ticks as well";
    m->Release();
    app.loadingAnimation = nullptr;
}

} // namespace mesh_loading_anim_test
