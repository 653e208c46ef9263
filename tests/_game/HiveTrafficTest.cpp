// The Brood's hive at Gorrow keeps its spawn ferries flying between its warships while a battle
// lasts, played on the real game headless. Opened straight from the command line, the battle
// at the hive has its traffic: transports of the Brood under way between the hive's station
// and the Brood's ships, never more than three at a time. Met by the flotilla, once the won Kiln Chorus has
// charted the Drossk Spiral and the player has sailed it to Drossa: the flotilla arrives at
// Gorrow in the middle of the hive's traffic; the player's order sends the flagship at the
// Ember Claw's leader, and the battle is won when the Brood's warships are gone, or lost when the
// flotilla is.

#include "support/StrategyPlay.h"

#include "gui/GIInterface.h"
#include "script/ScriptObject.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace gamerun;

namespace hivetraffic {

constexpr int kTransport = 6;

// The scene's transports under way and the ships that launched them.
struct Ferries {
    int underWay = 0;
    int ofOtherRaces = 0;
};

Ferries CountFerries(TScene* scene)
{
    Ferries f;
    for (TShip* s = scene ? scene->firstShip : nullptr; s; s = s->nextShip)
        if (s->boatKind == kTransport && s->damageStage < 2) {
            ++f.underWay;
            if (s->RaceIndex() != 1)
                ++f.ofOtherRaces;
        }
    return f;
}

TEST(HiveTraffic, TheHiveOpenedFromTheCommandLineFliesItsFerriesBetweenItsWarships)
{
    Watchdog watchdog{300};
    GameRun game;
    ASSERT_TRUE(game.Start("Gorrow")) << game.Failure();
    ASSERT_TRUE(game.Run(1.0f));
    TScene* scene = g_mainView ? g_mainView->tactical : nullptr;
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->location, g_universe->FindByName("Gorrow"));
    ASSERT_EQ(scene->trafficCount, 1) << "the hive's encounter started no traffic";
    TTraffic* traffic = scene->firstTraffic;
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(traffic->wanted, 3);
    ASSERT_GE(traffic->ships.size(), 2u) << "no two Brood ships to fly between";
    for (TShip* s : traffic->ships) {
        EXPECT_EQ(s->RaceIndex(), 1);
        EXPECT_FALSE(s->IsBoat());
    }
    int most = 0, seen = 0;
    for (int second = 0; second < 60; ++second) {
        ASSERT_TRUE(game.Run(1.0f));
        const Ferries f = CountFerries(scene);
        EXPECT_EQ(f.ofOtherRaces, 0);
        most = std::max(most, f.underWay);
        seen += f.underWay > 0;
    }
    EXPECT_GT(seen, 0) << "no ferry ever flew";
    EXPECT_LE(most, 3);
}

class HiveBattle : public StrategyPlay {
protected:
    // As the won Kiln Chorus leaves it: the Drossk Spiral charted, Drossa on the map; then the
    // flotilla is sent to Drossa from the galaxy map and the turns are ended until the battle
    // at the hive opens.
    void SailIntoTheHive()
    {
        UEntity* spiral = Named("Drossk Spiral");
        ASSERT_NE(spiral, nullptr);
        EntityCommand chart(CMD_REVEAL_CONDUIT);
        spiral->HandleCommand(&chart);
        GIInterface::RefreshAll();
        ASSERT_TRUE(static_cast<USystem*>(Named("Drossa"))->visible);
        ToGalaxy();
        OrderFleetTo("Drossa");
        // The conduit takes a turn or two; the battle opens in the turn the flotilla arrives.
        bool met = false;
        for (int turn = 0; turn < 5 && !met; ++turn) {
            PutMailAway();
            EndTurn();
            met = RunIntoBattle(game, 25.0f);
        }
        ASSERT_TRUE(met) << "the flotilla met no battle at the hive";
        ASSERT_EQ(Battle()->location, Named("Gorrow"));
        ASSERT_EQ(g_universe->nActMission, 0) << "a mission opened";
        ASSERT_NE(Ship("Dawnward"), nullptr);
    }
    // The hive's traffic runs while the flotilla fights: ferries of the Brood only.
    void SeeTheFerries()
    {
        TScene* scene = Battle();
        ASSERT_EQ(scene->trafficCount, 1);
        int seen = 0;
        for (int second = 0; second < 30; ++second) {
            ASSERT_TRUE(Fight(1.0f));
            const Ferries f = CountFerries(scene);
            EXPECT_EQ(f.ofOtherRaces, 0);
            EXPECT_LE(f.underWay, 3);
            seen += f.underWay > 0;
        }
        EXPECT_GT(seen, 0) << "no ferry flew while the flotilla fought";
    }
};

TEST_F(HiveBattle, TheFlotillaFightsThroughTheFerriesAndWins)
{
    ASSERT_NO_FATAL_FAILURE(SailIntoTheHive());
    // The Ember Claw went home to the hive after Ashmere: the flagship goes for its leader.
    ASSERT_NO_FATAL_FAILURE(OrderClose("Dawnward", "Gnash"));
    ASSERT_NO_FATAL_FAILURE(SeeTheFerries());
    TScene* scene = Battle();
    HurtEnemies();
    ASSERT_TRUE(FightUntil([&] { return scene->battleOver; }, 40.0f)) << "the hive's ferries kept the battle going";
    game.Key(27);
    ASSERT_TRUE(FastForwardUntil(game, [] { return !Battle() && g_mainView->state == GVSpace::StateSystem; }, 20.0f));
    EXPECT_NE(Named("Dawnward"), nullptr);
}

TEST_F(HiveBattle, TheFlotillaLostAmongTheFerriesEndsTheBattle)
{
    ASSERT_NO_FATAL_FAILURE(SailIntoTheHive());
    ASSERT_NO_FATAL_FAILURE(SeeTheFerries());
    TScene* scene = Battle();
    ASSERT_NO_FATAL_FAILURE(HurtOwnList());
    ASSERT_TRUE(FightUntil([&] { return Battle() != scene; }, GVSpace::kDefeatSeconds + 40.0f))
        << "the lost battle runs on";
    ASSERT_TRUE(FastForwardUntil(game, [] { return !Battle() && g_mainView->state == GVSpace::StateSystem; }, 20.0f));
    EXPECT_EQ(Named("Dawnward"), nullptr);
}

} // namespace hivetraffic
