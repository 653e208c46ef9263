// A battle the player's fleet arrives in, on the real game, headless: the flotilla ordered on
// the galaxy map to a system whose place raiders hold, End Turn, and the battle that opens as
// the flotilla crosses the system shows its ships in the first view. Having crossed the
// system from its gate, the fleet jumps in at a point of its own far out from the place (no
// conduit's gate stands there); while its ships are in that jump the camera can follow none
// of them, so the view opens at that jump point, not on the place, where the player has no
// ship to command.

#include "support/BattleFirstView.h"
#include "support/StrategyPlay.h"

#include "engine/DMath.h"
#include "strategy/UCelestial.h"
#include "strategy/UFleet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace gamerun;

namespace battlearrival {

class BattleArrival : public StrategyPlay {};

TEST_F(BattleArrival, AFleetCrossingTheSystemIntoABattleIsWhatItsFirstViewShows)
{
    UEntity* halvar = Named("Halvar");
    UEntity* caldra = Named("Caldra");
    UEntity* fang = Named("Hollow Fang");
    ASSERT_NE(halvar, nullptr);
    ASSERT_NE(caldra, nullptr);
    ASSERT_NE(fang, nullptr);
    // Halvar's own ships are away at Caldra, and the Brood's raiding party holds the place.
    for (const char* name : {"Home Guard", "Pathfinder Group"}) {
        UEntity* fleet = Named(name);
        ASSERT_NE(fleet, nullptr) << name;
        fleet->SetParent(caldra, 0);
    }
    fang->SetParent(halvar, 0);

    // The flotilla, at Ashmere, is sent to Halvan; its turn brings it to Halvar, into the battle.
    UEntity* halvan = Named("Halvan");
    ASSERT_NE(Flotilla()->FindAncestor(KIND_SYSTEM), halvan);
    ToGalaxy();
    OrderFleetTo("Halvan");
    ClickBar("turnButt");
    ASSERT_TRUE(FastForwardUntil(
        game, [] { return g_mainView->state == GVSpace::StateLocation && Battle(); }, 20.0f))
        << "no battle opened";
    TScene* scene = Battle();
    ASSERT_EQ(scene->location, halvar);
    // Only the flotilla's ships are the player's to command here, and they jump in far out.
    const std::vector<TShip*> own = CommandedShips(scene);
    ASSERT_FALSE(own.empty());
    for (TShip* ship : own) {
        EXPECT_EQ(ship->entity->FindAncestor(KIND_FLEET), Flotilla()) << ship->entity->Name();
        EXPECT_GT(VecLength(ship->Centre()), 20000.0f) << ship->entity->Name() << " stands at the place";
    }

    // The camera's flight to the battle's first view, which shows them.
    ASSERT_TRUE(game.RunUntil([&] { return Battle() != scene || scene->cameraPlaced; }, 2.0f));
    ASSERT_TRUE(game.Run(2.5f));
    ASSERT_EQ(Battle(), scene);
    const OwnShipsSeen seen = OwnShipsInThePicture(scene, game.Shot());
    EXPECT_GT(seen.seen, 0) << "the battle at Halvar opened without an own ship in the picture:" << seen.looked;
}

} // namespace battlearrival
