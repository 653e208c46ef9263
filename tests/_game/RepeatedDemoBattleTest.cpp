// The demo battle at Ashmere played twice in one process, each time by a game started anew:
// both play the same, frame by frame. A battle depends on its inputs alone (the data, the
// seeds of the random generators, the frames and the player's input), not on what an earlier
// game of the process left behind.

#include "_game/GVSpace.h"
#include "platform/PPath.h"
#include "strategy/UShip.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/RandomSeeds.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

// FNV-1a over every ship's centre, heading, hull and damage stage.
uint64_t BattleDigest(TScene* scene)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        const PVector3 c = s->GetCenter();
        mix(&c, sizeof c);
        mix(&s->orientationMover.position, sizeof s->orientationMover.position);
        if (s->entity)
            mix(&s->entity->HPrecent, sizeof s->entity->HPrecent);
        mix(&s->damageStage, sizeof s->damageStage);
    }
    return h;
}

// A game started in a player's home of its own, into the demo battle (its lessons skipped),
// the random generators set from one seed there: a digest of the battle per frame.
std::vector<uint64_t> PlayDemoBattle(int frames)
{
    std::vector<uint64_t> digests;
    const std::string home = testpaths::MakeTempDir("gamehome");
    PPath::SetUserFolders(home + "/config/", home + "/");
    {
        GameRun game;
        EXPECT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        if (ChooseStartDemo(game) && SkipLessons(game) && g_mainView && g_mainView->tactical) {
            game.step = 0.025f; // a whole number of the program's clock units
            SeedRandomNumbers(11);
            for (int frame = 0; frame < frames && g_mainView && g_mainView->tactical; ++frame) {
                game.Frame();
                if (g_mainView && g_mainView->tactical)
                    digests.push_back(BattleDigest(g_mainView->tactical));
            }
        } else {
            ADD_FAILURE() << "the demo battle was not reached";
        }
    }
    PPath::SetUserFolders("", "");
    std::filesystem::remove_all(home);
    return digests;
}

} // namespace

TEST(RepeatedDemoBattle, TwoGamesOfOneProcessFightTheSameBattle)
{
    Watchdog watchdog{240};
    constexpr int kFrames = 40 * 60; // a minute: the sides meet and fight
    const std::vector<uint64_t> first = PlayDemoBattle(kFrames);
    const std::vector<uint64_t> second = PlayDemoBattle(kFrames);
    ASSERT_EQ(first.size(), size_t(kFrames));
    ASSERT_EQ(second.size(), size_t(kFrames));
    const auto parted = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_EQ(parted.first, first.end()) << "the battles part at frame " << (parted.first - first.begin());
}
