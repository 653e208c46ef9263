// The Sill Beacon played by a commander who gives orders, on the real game, headless: the
// flotilla reaches Sill over a turn, and every few seconds each of its ships that has no work
// is sent (the ship list, the target list, the "Close" tactic) at the nearest ship of the pack
// the player can see. The Render throws its cinder darts at the flotilla. The pack falls and calls its reaver, which comes in from the moon's dark
// side unseen (the sensors are switched on then) until the flotilla's sensors make it out; it
// falls too, and the relay is safe: the mission is won by a player's orders alone. Played from a few starting points
// of the game's random numbers.

#include "engine/DMath.h"
#include "support/RandomSeeds.h"
#include "support/StrategyPlay.h"

#include "strategy/UDevice.h"
#include "strategy/UTreeQueries.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace gamerun;

namespace sillplay {

constexpr int kMission = 1;

class SillPlay : public StrategyPlay, public ::testing::WithParamInterface<uint32_t> {
protected:
    void OpenSill()
    {
        PutMailAway();
        ASSERT_EQ(Named("Sill")->hasStoryMission, kMission);
        Flotilla()->SetParent(Named("Sill"), 0);
        ClickBar("turnButt");
        ASSERT_TRUE(RunIntoBattle(game, 30.0f));
        ASSERT_EQ(g_universe->nActMission, kMission);
        SeedRandomNumbers(GetParam());
    }

    // The pack's ships the player's race can see and that still fight.
    static std::vector<TShip*> Pack()
    {
        std::vector<TShip*> out;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->RaceIndex() == 1 && !s->IsBoat() && s->damageStage < 2 && s->ObjectTypeOf() == int(TShip::kShip))
                out.push_back(s);
        return out;
    }
    static std::vector<TShip*> Own()
    {
        std::vector<TShip*> out;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->RaceIndex() == 0 && !s->IsBoat() && s->damageStage < 2 && s->entity && s->entity->Name() &&
                std::strcmp(s->entity->Name(), "Lamplighter") != 0)
                out.push_back(s);
        return out;
    }
    static float Distance(TShip* a, TShip* b)
    {
        return VecLength(VecSub(a->Centre(), b->Centre()));
    }
};

TEST_P(SillPlay, AFlotillaSentAtThePackDrivesItOff)
{
    ASSERT_NO_FATAL_FAILURE(OpenSill());
    TScene* scene = Battle();
    EXPECT_EQ(scene->detectionEnabled, 0) << "the sensors are off until the reaver comes";
    // The orders, every few seconds: a ship of the flotilla without one is sent at the
    // nearest ship of the pack, and every twenty seconds each is sent again. On the way the
    // reaver comes, dark at first, and the flotilla's sensors make it out.
    bool reaverDark = false, reaverFound = false;
    int dartsThrown = 0;
    TShip* render = Ship("Husk Render");
    ASSERT_NE(render, nullptr);
    TWeapon* rack = nullptr;
    for (TDevice* d = render->devices.first; d; d = d->nextDevice)
        if (auto* w = dynamic_cast<TWeapon*>(d); w && w->Type() && w->Type()->End.a == 3)
            rack = w;
    ASSERT_NE(rack, nullptr) << "the Render carries no blast weapon";
    // The relay's last log named the rack: the flotilla knows it before its sensors could.
    ASSERT_NE(rack->entity, nullptr);
    EXPECT_EQ(rack->entity->knownTo[0], 1) << "the Render's dart rack is unknown to the flotilla";
    float t = 0.0f;
    while (t < 400.0f && M(kMission, "Objective2") == 0.0f && Battle() == scene) {
        ReadStatus();
        for (TShip* own : Own()) {
            TShip* nearest = nullptr;
            for (TShip* p : Pack()) {
                if (p->detectedBy[0] && (!nearest || Distance(own, p) < Distance(own, nearest)))
                    nearest = p;
            }
            if (nearest && (!own->command || int(t) % 20 == 0)) {
                ASSERT_NO_FATAL_FAILURE(OrderClose(own->entity->Name(), nearest->entity->Name()));
            }
        }
        if (TShip* reaver = Ship("Husk Reaver")) {
            EXPECT_EQ(scene->detectionEnabled, 1) << "the reaver came with the sensors off";
            reaverDark = reaverDark || !reaver->detectedBy[0];
            reaverFound = reaverFound || (reaverDark && reaver->detectedBy[0]);
        }
        // The Render's darts, while it is there: its rack empties.
        if (Ship("Husk Render") == render)
            dartsThrown = std::max(dartsThrown, 6 - rack->GetCount());
        ASSERT_TRUE(Fight(1.0f));
        t += 1.0f;
    }
    EXPECT_GT(dartsThrown, 0) << "the Render threw no dart at the flotilla";
    EXPECT_GT(M(kMission, "Darts"), 0.0f) << "the captain never saw a dart";
    EXPECT_EQ(M(kMission, "PackCalled"), 1.0f);
    EXPECT_TRUE(reaverDark) << "the reaver came in plain sight";
    EXPECT_TRUE(reaverFound) << "the sensors never made the reaver out";
    EXPECT_EQ(M(kMission, "ReaverSeen"), 1.0f) << "the scientist never called it";
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f) << "the pack was not driven off";
    EXPECT_EQ(M(kMission, "Objective1"), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SillPlay, ::testing::Values(1u, 2u, 3u));

} // namespace sillplay


namespace sillplay {

// The flotilla's ships all lost (here they are moved away from it to Halvar, out of any fleet),
// its empty fleet standing in Ebrine: the Sill Beacon's Accept is not offered over it (it was,
// and the battle opened with the relay alone, unarmed, for the pack to strip), and once a
// fleet with ships stands in the system, Accept brings that fleet into the battle.
class SillAccept : public StrategyPlay {};

TEST_F(SillAccept, AnEmptyFleetIsNoFleetToAcceptTheMissionWith)
{
    PutMailAway();
    Flotilla()->SetParent(Named("Caldra"), 0);
    for (const char* n : {"Dawnward", "Harrier", "Stillwater"})
        Named(n)->SetParent(Named("Halvar"), 0);
    EXPECT_NE(FindFleetOfRace(g_universe->PlayersRace()), Flotilla()) << "the empty fleet is taken for the player's";
    ToGalaxy();
    IntoSystem("Ebrine");
    ClickPlanetRow("Sill");
    auto* screen = static_cast<GISystem*>(g_mainView->systemScreen);
    DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
    ASSERT_NE(accept, nullptr);
    EXPECT_FALSE(screen->missionPanel->visible && accept->IsShown()) << "Accept offered with no ship in Ebrine";

    // The home guard (ships of its own) comes to Ebrine: Accept takes it to Sill.
    UEntity* guard = Named("Home Guard");
    ASSERT_NE(guard, nullptr);
    guard->SetParent(Named("Caldra"), 0);
    ClickPlanetRow("Caldra");
    ClickPlanetRow("Sill");
    ASSERT_TRUE(screen->missionPanel->visible);
    ASSERT_TRUE(accept->IsShown()) << "Accept not offered with the guard in Ebrine";
    ClickIn(screen->window, accept);
    ASSERT_TRUE(RunIntoBattle(game, 20.0f));
    ASSERT_EQ(g_universe->nActMission, kMission);
    ASSERT_TRUE(game.Run(1.0f));
    int fighting = 0;
    for (TShip* s = Battle()->firstShip; s; s = s->nextShip)
        fighting += s->RaceIndex() == 0 && !s->IsBoat() && s->entity && s->entity->Name() &&
                    std::strcmp(s->entity->Name(), "Lamplighter") != 0;
    EXPECT_GT(fighting, 0) << "the battle opened with the relay alone";
}

} // namespace sillplay
