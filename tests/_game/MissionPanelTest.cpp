// The system view's mission panel on the real game, headless, by the clicks a player gives: the
// panel tells of the body chosen last, however the view came to stand at that body, and its
// Accept begins the mission of the place the panel shows.

#include "strategy/ULocation.h"
#include "strategy/UShip.h"
#include "support/InboxClicks.h"
#include "support/StrategyPlay.h"

#include <string>
#include <vector>

using namespace gamerun;

namespace missionpanel {

constexpr int kChorus = 22;

class MissionPanel : public StrategyPlay {
protected:
    static GISystem* Screen() { return static_cast<GISystem*>(g_mainView->systemScreen); }
};

// The chorus is marked beside Kiln, and Kiln's panel offers it. The player then looks at Kiln's
// moon Clinker from the inbox: the view flies down to the moon and stands there, the system
// screen's location page over it. Its mission panel tells of Clinker, which offers nothing; it
// went on offering the chorus, and its Accept, pressed at Clinker, began the chorus.
TEST_F(MissionPanel, AtAPlaceThePanelOffersNoMissionOfTheBodyChosenBefore)
{
    UEntity* kiln = Named("Kiln");
    UEntity* clinker = Named("Clinker");
    ASSERT_NE(kiln, nullptr);
    ASSERT_NE(clinker, nullptr);
    auto* chorus = new ULocation();
    chorus->Init();
    chorus->SetName("Kiln Chorus");
    chorus->SetParent(kiln, 0);
    g_universe->missions[kChorus].SetStoryLocation(chorus);
    Flotilla()->SetParent(Named("Soot"), 0);
    ToGalaxy();
    IntoSystem("Cinderfall");
    ClickPlanet("Kiln");
    ASSERT_TRUE(game.Run(0.5f));
    GIMissionPanel* panel = Screen()->missionPanel;
    ASSERT_TRUE(panel->visible);
    ASSERT_EQ(panel->entries.size(), 1u);
    ASSERT_EQ(panel->entries[0].place, chorus);

    auto* notice = new UEventNeedRepair(clinker);
    notice->Finish();
    g_universe->PostEvent(notice);
    ASSERT_NO_FATAL_FAILURE(ViewInboxMailAbout(game, clinker));
    ASSERT_TRUE(FastForwardUntil(
        game,
        [&] {
            return g_mainView->state == GVSpace::StateLocation && g_mainView->location == clinker &&
                   !g_mainView->target && g_mainView->IsNotInTransition();
        },
        60.0f))
        << "the view did not come to rest at Clinker (state " << g_mainView->state << ")";
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(Screen()->page, 2);
    DGuiComponent* accept = Screen()->window->FindComponent("mission_acceptButt");
    ASSERT_NE(accept, nullptr);
    const bool offered = panel->visible && accept->IsShown();
    EXPECT_FALSE(offered) << "Clinker's page offers the mission of "
                          << (panel->location ? panel->location->Name() : "none");
    if (offered) {
        ClickIn(Screen()->window, accept);
        game.Run(5.0f);
    }
    EXPECT_EQ(g_universe->nActMission, 0) << "Accept at Clinker began a mission";
}

// The player takes the last ship out of the fleet on the ship panel while the panel offers a
// mission nearby: with the fleet gone nobody in the system can go, so the panel offers no
// Accept, and an Accept all the same begins nothing (it flew into the chorus and opened the
// battle with none of the player's ships, which could be neither fought nor left, or whisked
// the home guard there from another system).
TEST_F(MissionPanel, TheLastShipTakenOutOfTheFleetLeavesNobodyToAcceptAMission)
{
    UEntity* kiln = Named("Kiln");
    UEntity* harrier = Named("Harrier");
    UFleet* fleet = Flotilla();
    ASSERT_TRUE(kiln && harrier && fleet);
    ASSERT_EQ(harrier->Parent(), fleet);
    auto* chorus = new ULocation();
    chorus->Init();
    chorus->SetName("Kiln Chorus");
    chorus->SetParent(kiln, 0);
    g_universe->missions[kChorus].SetStoryLocation(chorus);
    fleet->SetParent(kiln, 0);
    // Only the Harrier stays in the fleet; the others (the flagship too) wait beside it.
    std::vector<UEntity*> others;
    for (UEntity* e = fleet->FirstChild(); e; e = e->Next())
        if (e != harrier)
            others.push_back(e);
    for (UEntity* e : others)
        e->SetParent(kiln, 0);
    ToGalaxy();
    IntoSystem("Cinderfall");
    ClickPlanet("Kiln");
    ASSERT_TRUE(game.Run(0.5f));
    GIMissionPanel* panel = Screen()->missionPanel;
    DGuiComponent* accept = Screen()->window->FindComponent("mission_acceptButt");
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(panel->visible && accept->IsShown()) << "the chorus is not offered with the fleet at Kiln";

    Screen()->ShowEntity(harrier);
    ASSERT_TRUE(Screen()->shipPanel->fleetButt->IsShown());
    ClickIn(Screen()->window, Screen()->shipPanel->fleetButt);
    ASSERT_TRUE(game.Run(0.2f));
    ASSERT_EQ(harrier->Parent(), kiln) << "the Harrier did not leave the fleet";
    EXPECT_FALSE(panel->visible && accept->IsShown()) << "Accept is offered without a fleet";

    panel->Accept();
    EXPECT_FALSE(FastForwardUntil(game, [] { return g_universe->nActMission != 0; }, 30.0f))
        << "the chorus began without the player's ships";
}

// The flotilla at Halvar while the shadow beside it is marked for a mission: a ship of the
// flotilla chosen in the system view's fleet list takes the view down to Halvar, where the ship
// panel shows it. The mission panel, which stands where the ship panel's lower half is, came
// up over it there (the ship's support devices and crew under the panel's Accept); with a ship
// shown, the panel waits until Halvar is chosen again.
TEST_F(MissionPanel, AShipChosenAtAPlanetWithAMissionIsNotCoveredByTheMissionPanel)
{
    constexpr int kTirnShadow = 31;
    UEntity* halvar = Named("Halvar");
    ASSERT_NE(halvar, nullptr);
    auto* shadow = new ULocation();
    shadow->Init();
    shadow->SetName("Tirn Shadow");
    shadow->SetParent(halvar, 0);
    g_universe->missions[kTirnShadow].SetStoryLocation(shadow);
    // The pack lies in the shadow.
    auto* raider = new UShip();
    raider->Init();
    raider->SetRace(1);
    raider->SetClass(2);
    raider->SetName("Shadow Raider");
    raider->SetParent(shadow, 0);
    ASSERT_LT(g_universe->Relation(1, g_universe->PlayersRace()), 0.0f);
    Flotilla()->SetParent(halvar, 0);
    ToGalaxy();
    IntoSystem("Halvan");
    GISystem* screen = Screen();
    const DGuiComponent* frame = screen->window->FindComponent("fleetlist_frame");
    ASSERT_NE(frame, nullptr);
    int x = 0, y = 0;
    RowPoint(frame, screen->fleetList->list, 0, x, y);
    game.Click(x, y);
    ASSERT_TRUE(game.Run(0.1f));
    UEntity* ship = screen->shipPanel->entity;
    ASSERT_NE(ship, nullptr) << "no ship chosen";
    ASSERT_TRUE(FastForwardUntil(
        game,
        [&] {
            return g_mainView->state == GVSpace::StateLocation && g_mainView->location == halvar &&
                   !g_mainView->target && g_mainView->IsNotInTransition();
        },
        60.0f))
        << "the view did not come to rest at Halvar (state " << g_mainView->state << ")";
    ASSERT_TRUE(game.Run(0.7f));
    ASSERT_EQ(screen->page, 2);
    EXPECT_TRUE(screen->shipPanel->visible);
    EXPECT_EQ(screen->shipPanel->entity, ship);
    EXPECT_FALSE(screen->shipPanel->visible && screen->missionPanel->visible) << "the mission panel covers the ship panel";

    // Another body chosen and Halvar again: its panels, the mission's among them, in the ship's
    // place.
    ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Tirn"));
    ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Halvar"));
    EXPECT_FALSE(screen->shipPanel->visible);
    EXPECT_TRUE(screen->missionPanel->visible);
    ASSERT_FALSE(screen->missionPanel->entries.empty());
    EXPECT_EQ(screen->missionPanel->entries[0].place, shadow);
}

} // namespace missionpanel
