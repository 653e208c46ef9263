// A battle the turn asks for at a place the galaxy map does not show (a ship of the player's
// carried off to the Brood's hidden home, as the Tallow Keep is when her boarders take her):
// the view cannot fly there, so the place gives up its battle of the year and the turn runs
// on, instead of asking for it at every press of End Turn while the date stands still.

#include "_game/AGalaxy.h"
#include "_game/GVSpace.h"
#include "strategy/UCelestial.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"
#include "support/StrategyPlay.h"
#include "support/TestPaths.h"
#include "platform/PPath.h"

#include <gtest/gtest.h>

#include <string>

using namespace gamerun;

namespace offmap {

class OffMapBattle : public StrategyPlayInOwnHome {};

TEST_F(OffMapBattle, ABattleAtAPlaceOffTheMapGivesUpItsYearAndTheTurnGoesOn)
{
    UEntity* drossa = Named("Drossa");
    auto* gorrow = static_cast<UCelestial*>(Named("Gorrow"));
    UEntity* ship = Named("Stillwater");
    ASSERT_NE(drossa, nullptr);
    ASSERT_NE(gorrow, nullptr);
    ASSERT_NE(ship, nullptr);
    // Drossa is not charted at the start: the galaxy map has no mark for it.
    ASSERT_FALSE(g_mainView->galaxy->SelectMark(static_cast<USystem*>(drossa))) << "Drossa is on the map from the start";
    ASSERT_TRUE(ship->SetParent(gorrow, 0));
    ASSERT_TRUE(UCelestial::IsPlayersFighter(ship, g_universe->PlayersRace()));

    const float year = U("Date");
    for (int press = 0; press < 3 && U("Date") == year; ++press) {
        PutMailAway();
        EndTurn();
        ASSERT_TRUE(game.Run(2.0f));
    }
    EXPECT_GT(U("Date"), year) << "the turn waits for a battle the view cannot open";
    EXPECT_EQ(Battle(), nullptr);
    EXPECT_EQ(gorrow->battleDate, year);
    EXPECT_EQ(g_mainView->Target(), nullptr);
}

} // namespace offmap
