// What a battle needs before it starts: the slot view's lights and its lace overlay are made
// with the scene, and a battle whose lace texture is missing does not start.

#include "BattleFixture.h"

#include "effects/DFader.h"
#include "engine/DLight.h"
#include "engine/DTexture.h"
#include "platform/PPath.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The program folder as links to the demo's files, without the one at `left` (a path below
// the folder, with "/"); the folder goes with the object.
struct LinkedData {
    explicit LinkedData(const std::string& left)
    {
        root = testpaths::MakeTempDir("linkeddata");
        const fs::path bin = fs::absolute(testpaths::BinDir());
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bin)) {
            const fs::path relative = fs::relative(entry.path(), bin);
            if (relative.generic_string() == left)
                continue;
            if (entry.is_directory())
                fs::create_directories(root / relative);
            else
                fs::create_symlink(entry.path(), root / relative);
        }
    }
    ~LinkedData() { fs::remove_all(root); }
    fs::path root;
};

} // namespace

TEST_F(BattleFixture, TheSlotViewsLightsAndLaceAreMadeWithTheBattle)
{
    ASSERT_NE(Build(), nullptr);
    ASSERT_NE(scene->laceOverlay, nullptr);
    ASSERT_NE(scene->laceOverlay->texture, nullptr);
    EXPECT_EQ(scene->laceOverlay->blendPreset, 6);
    EXPECT_FLOAT_EQ(scene->laceOverlay->level, 0.3f);
    for (DLight* light : scene->slotLights)
        EXPECT_NE(light, nullptr);
}

TEST_F(BattleFixture, ABattleWithoutItsLaceTextureDoesNotStart)
{
    const LinkedData data("textures/fx/lace.tex");
    ASSERT_TRUE(fs::is_directory(data.root / "textures" / "fx"));
    ASSERT_FALSE(fs::exists(data.root / "textures" / "fx" / "lace.tex"));
    // The universe is loaded; the battle's files now come from the folder without the lace.
    ASSERT_TRUE(PPath::SetCwd(data.root.string().c_str()));
    this->fs = std::make_unique<DFileSystem>();
    ASSERT_TRUE(this->fs->Init(nullptr, nullptr));
    g_FileSystem = this->fs.get();

    EXPECT_EQ(Build(), nullptr);
    // The scene as far as it got is deleted whole.
    scene.reset();
}
