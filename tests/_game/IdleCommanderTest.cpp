// A commander who gives no orders, on the real game, headless: each story mission of the
// campaign whose objectives ask the player to act is reached, and the battle then runs with no
// input but the OK that closes a status screen the mission opens (without it the battle waits,
// paused, for ever). Such a commander wins none of them: the Sill Beacon's relay is torn
// apart once its veil fails, the Glimmer Toll's caravan dies (escort) or escapes (raid), the
// Tallow Keep is taken by her boarders or given up by her captain. Each is played from a few
// starting points of the game's random numbers, since what the ships do on their own depends
// on them. (The Kiln Chorus's idle courier is played in its own tests.)

#include "support/RandomSeeds.h"
#include "support/StrategyPlay.h"

#include "platform/PPath.h"
#include "script/StateMachine.h"
#include "support/TestPaths.h"

#include <filesystem>
#include "script/cRuleSet.h"
#include "strategy/UMission.h"

using namespace gamerun;

namespace idlecommander {

class IdleCommander : public StrategyPlay, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The flotilla put at the place the mission is bound to (where the strategic game sends
    // it over turns), and the turn that opens the mission's battle there.
    void OpenAt(const char* place, int mission)
    {
        PutMailAway();
        ASSERT_EQ(Named(place)->hasStoryMission, mission);
        Flotilla()->SetParent(Named(place), 0);
        ClickBar("turnButt");
        ASSERT_TRUE(RunIntoBattle(game, 30.0f));
        ASSERT_EQ(g_universe->nActMission, mission);
        SeedRandomNumbers(GetParam());
    }
    // The battle runs on its own until the mission has ended or the limit has passed; the
    // only input is the OK of a status screen. The mission's pool is read every two seconds:
    // false once "won" has read 1.
    bool StandIdle(int mission, const char* won, float limit)
    {
        bool everWon = false;
        // The evaluation that follows the battle is read and closed.
        EvaluationReader reader(3);
        reader.Show();
        game.step = 0.25f;
        game.RunUntil(
            [&] {
                ReadStatus();
                everWon = everWon || M(mission, won) == 1.0f;
                return !Battle() && g_mainView->state == GVSpace::StateSystem && reader.done;
            },
            limit);
        reader.visible = false;
        game.step = 1.0f / 30.0f;
        return !everWon;
    }
};

TEST_P(IdleCommander, TheSillBeaconIsLostWhenTheVeilFails)
{
    ASSERT_NO_FATAL_FAILURE(OpenAt("Sill", 1));
    EXPECT_TRUE(StandIdle(1, "Objective2", 240.0f)) << "the pack was driven off by no one";
    EXPECT_EQ(M(1, "Objective2"), 2.0f) << "the relay was never lost";
}

TEST_P(IdleCommander, TheGlimmerEscortLosesTheCaravan)
{
    EndTurnsUntil([] { return Mail("DD_GlimmerPlea") != nullptr; }, 3);
    ASSERT_NE(Mail("DD_GlimmerPlea"), nullptr);
    Answer(Mail("DD_GlimmerPlea"), 0);
    ASSERT_NO_FATAL_FAILURE(OpenAt("Glimmer", 21));
    EXPECT_TRUE(StandIdle(21, "Won", 360.0f)) << "the caravan was seen through by no one";
    EXPECT_EQ(M(21, "Lost"), 1.0f) << "the escort was never lost";
}

TEST_P(IdleCommander, TheGlimmerRaidLetsTheCaravanEscape)
{
    EndTurnsUntil([] { return Mail("DD_GlimmerPlea") != nullptr; }, 3);
    ASSERT_NE(Mail("DD_GlimmerPlea"), nullptr);
    Answer(Mail("DD_GlimmerPlea"), 1);
    ASSERT_NO_FATAL_FAILURE(OpenAt("Glimmer", 21));
    EXPECT_TRUE(StandIdle(21, "Won", 240.0f)) << "the barges were stopped by no one";
    EXPECT_EQ(M(21, "Lost"), 1.0f) << "the raid was never lost";
}

TEST_P(IdleCommander, TheTallowKeepIsLost)
{
    EndTurnsUntil([] { return Mail("MAIL_Keep_Mayday") != nullptr; }, 3);
    ASSERT_NE(Mail("MAIL_Keep_Mayday"), nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenAt("Clinker", 23));
    EXPECT_TRUE(StandIdle(23, "Saved", 360.0f)) << "she was saved by no one";
    EXPECT_EQ(M(23, "Objective1"), 2.0f) << "she was never lost";
    EXPECT_EQ(M(23, "PartiesDocked"), 0.0f);
}

// The Sill Beacon lost to an idle commander, and the game saved before it loaded again: played
// again, the mission listens for the relay's signal anew. Its machine starts faint again (the
// mission's rules are no part of a saved game: the second start met the machine the first left
// silent, and added none of its own).
class SillBeaconAgain : public InOwnHome<IdleCommander> {};

TEST_P(SillBeaconAgain, TheRelaysSignalIsListenedForAnewWhenTheMissionIsPlayedAgain)
{
    constexpr int kSill = 1;
    auto signalState = [] {
        StateMachine* machine = g_universe->missions[kSill].rules.FindMachine("BeaconSignal");
        return machine && machine->current ? machine->current->name : std::string("none");
    };
    PutMailAway();
    ASSERT_TRUE(game.app->SaveGame("BEFORE SILL"));
    ASSERT_NO_FATAL_FAILURE(OpenAt("Sill", kSill));
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(signalState(), "Faint");
    ASSERT_TRUE(StandIdle(kSill, "Objective2", 240.0f));
    ASSERT_EQ(M(kSill, "Objective2"), 2.0f) << "the relay was never lost";
    EXPECT_EQ(signalState(), "Silent");
    ASSERT_TRUE(game.app->LoadGame("BEFORE SILL"));
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_NO_FATAL_FAILURE(OpenAt("Sill", kSill));
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(signalState(), "Faint") << "the second playing kept the first one's machine";
    size_t signals = 0;
    const cRuleSet& rules = g_universe->missions[kSill].rules;
    for (size_t i = 0; i < rules.MachineCount(); ++i)
        signals += rules.MachineAt(i) && rules.MachineAt(i)->name == "BeaconSignal";
    EXPECT_EQ(signals, 1u);
}

INSTANTIATE_TEST_SUITE_P(Seed, SillBeaconAgain, ::testing::Values(1u));

INSTANTIATE_TEST_SUITE_P(Seeds, IdleCommander, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace idlecommander
