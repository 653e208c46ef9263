// The NPC portrait cache: ten animations replaced by least use, rings of first frames and
// stills, over portrait files of a folder of the test's own.

#include "screens/NpcPictureCache.h"

#include "engine/DTexture.h"
#include "support/RenderSpace.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class PortraitFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testpaths::MakeTempDir("npc");
        ASSERT_TRUE(renderer.Open());
        std::snprintf(renderer.space->texturePath, sizeof renderer.space->texturePath, "%s/", dir.c_str());
        // Whole animations for NPCs 1..12 (frame 5 of NPC 1 missing), first frames and
        // stills for NPCs 0..45.
        for (int npc = 0; npc <= 45; ++npc) {
            Write(npc, "000");
            Write(npc, "still");
            for (int f = 1; npc >= 1 && npc <= 12 && f < NpcPictureSet::kFrames; ++f)
                if (!(npc == 1 && f == 5)) {
                    char frame[8];
                    std::snprintf(frame, sizeof frame, "%03d", f);
                    Write(npc, frame);
                }
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(int npc, const char* file)
    {
        char folder[16];
        std::snprintf(folder, sizeof folder, "%03d", npc);
        fs::create_directories(fs::path(dir) / "npc" / folder);
        std::vector<uint8_t> bytes = texbytes::Simple(4, 4, 4, 1).Build();
        std::ofstream(fs::path(dir) / "npc" / folder / (std::string(file) + ".tex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int SlotOf(NpcPictureCache& cache, int npc)
    {
        for (int i = 0; i < NpcPictureCache::kSets; ++i)
            if (cache.sets[i]->npc == npc)
                return i;
        return -1;
    }

    std::string dir;
    rendertest::LooseFiles files;
    rendertest::NullSpace renderer;
};

TEST_F(PortraitFiles, NamesOfThePictureFiles)
{
    char name[64];
    NpcPictureCache::FrameName(name, sizeof name, 7, 12);
    EXPECT_STREQ(name, "npc\\007\\012");
    NpcPictureCache::StillName(name, sizeof name, 7);
    EXPECT_STREQ(name, "npc\\007\\still");
}

TEST_F(PortraitFiles, AnimationsFillTheLastEmptySetThenReplaceTheLeastUsed)
{
    NpcPictureCache cache(renderer.space.get());
    // While sets are empty, each new NPC goes into the last empty set in slot order.
    for (int npc = 1; npc <= 10; ++npc) {
        NpcPictureSet* set = cache.GetAnimated(npc);
        EXPECT_EQ(set, cache.sets[10 - npc]) << npc;
        EXPECT_EQ(set->npc, npc);
    }
    // Asking again hands back the held set and counts the use.
    EXPECT_EQ(cache.GetAnimated(3), cache.sets[7]);
    for (int npc = 1; npc <= 10; ++npc)
        if (npc != 5 && npc != 8)
            cache.GetAnimated(npc);
    // NPCs 5 and 8 were asked for once; 8 sits in the earlier set (slot 2) and goes first.
    NpcPictureSet* eleventh = cache.GetAnimated(11);
    EXPECT_EQ(eleventh, cache.sets[2]);
    EXPECT_EQ(SlotOf(cache, 8), -1);
    EXPECT_EQ(cache.uses[11], 1); // restarts at one
    EXPECT_EQ(cache.uses[8], 1); // the evicted NPC keeps its count
    // NPC 11 (count 1, slot 2) and NPC 5 (count 1, slot 5) tie: the earlier set goes.
    EXPECT_EQ(cache.GetAnimated(12), cache.sets[2]);
    EXPECT_EQ(SlotOf(cache, 11), -1);
    EXPECT_EQ(SlotOf(cache, 5), 5);
}

TEST_F(PortraitFiles, AMissingFrameLeavesANullEntry)
{
    NpcPictureCache cache(renderer.space.get());
    NpcPictureSet* set = cache.GetAnimated(1);
    ASSERT_EQ(set->frames.size(), size_t(NpcPictureSet::kFrames));
    EXPECT_EQ(set->frames[5], nullptr);
    EXPECT_NE(set->frames[4], nullptr);
    EXPECT_EQ(set->lastLoaded, 68);
    // An NPC without any picture still gets a set: 69 null frames.
    NpcPictureSet* none = cache.GetAnimated(60);
    ASSERT_EQ(none->frames.size(), size_t(NpcPictureSet::kFrames));
    EXPECT_EQ(none->lastLoaded, -1);
    EXPECT_EQ(none->frames[0], nullptr);
    // Numbers the game never asks for get an empty set and touch no count.
    EXPECT_NE(cache.GetAnimated(70), nullptr);
    EXPECT_NE(cache.GetAnimated(-1), nullptr);
    EXPECT_EQ(cache.GetAnimated(-1)->npc, -1);
}

TEST_F(PortraitFiles, RingsOfFirstFramesAndStills)
{
    NpcPictureCache cache(renderer.space.get());
    DTexture* first = cache.GetFirstFrame(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.firstFrameNpc[1], 0); // the first load goes to slot 1
    EXPECT_EQ(cache.GetFirstFrame(0), first);
    for (int npc = 1; npc < 40; ++npc)
        EXPECT_NE(cache.GetFirstFrame(npc), nullptr);
    EXPECT_EQ(cache.firstFrameNpc[0], 39); // wrapped
    EXPECT_EQ(cache.GetFirstFrame(0), first); // all 40 still held
    // The 41st different NPC replaces the one loaded 40 requests earlier (NPC 0, slot 1).
    cache.GetFirstFrame(40);
    EXPECT_EQ(cache.firstFrameNpc[1], 40);
    EXPECT_EQ(cache.GetFirstFrame(50), nullptr); // no file: a null picture, slot taken
    EXPECT_EQ(cache.firstFrameNpc[2], 50);

    DTexture* still = cache.GetStill(4);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(cache.GetStill(4), still);
    cache.GetStill(5);
    cache.GetStill(6);
    EXPECT_EQ(cache.stillNpc[0], 6);
    cache.GetStill(7); // replaces NPC 4 in slot 1
    EXPECT_EQ(cache.stillNpc[1], 7);
}

} // namespace

namespace {

// The demo's characters have every frame and a still picture, in a format the game reads.
TEST(DemoPortraits, EveryCharacterHasItsWholeAnimation)
{
    rendertest::LooseFiles files;
    rendertest::NullSpace renderer;
    ASSERT_TRUE(renderer.Open());
    NpcPictureCache cache(renderer.space.get());
    for (int npc = 1; npc <= 9; ++npc) {
        NpcPictureSet* set = cache.GetAnimated(npc);
        EXPECT_EQ(set->lastLoaded, NpcPictureSet::kFrames - 1) << npc;
        for (DTexture* frame : set->frames)
            ASSERT_NE(frame, nullptr) << npc;
        EXPECT_EQ(set->frames[0]->width, 128);
        EXPECT_NE(cache.GetStill(npc), nullptr) << npc;
    }
}

} // namespace
