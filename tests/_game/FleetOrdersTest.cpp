// The player's orders to the fleet give a sign, on the real game, headless. On the galaxy map
// a box says where the fleet stands, a green pip marks its system; a single click on the
// fleet order (which takes a double click) says so in the box and gives no order; the double
// click sends the fleet: the box says where it is bound, the pip stands on the way and a green
// ring marks the goal, until the turn brings the fleet there. In the system view the fleet
// box is titled with the place of the fleet, and the planet panel's fleet order (it brings
// the fleet to the selected body at once) renames it.

#include "gui/DGuiEditBox.h"
#include "strategy/UCelestial.h"
#include "strategy/UShip.h"
#include "strategy/UTreeQueries.h"
#include "support/MenuSaves.h"
#include "support/StrategyPlay.h"

#include <cctype>
#include <cmath>
#include <string>

using namespace gamerun;

namespace fleetorders {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
std::string Filled(const char* key, const char* place)
{
    std::string text = TextList::Lookup(key);
    text.replace(text.find("%s"), 2, place);
    return Upper(text);
}

class FleetOrders : public StrategyPlay {
protected:
    static GIGalaxy* Map() { return g_mainView->galaxyScreen; }
    // The second line of the map's fleet box (the first names the fleet).
    static std::string FleetLine() { return Upper(CellText(Map()->fleetInfo, 0, 1)); }
    // The centre of a system's icon on the screen.
    static void IconCentre(const char* system, float& x, float& y)
    {
        GIGalaxy::Icon* icon = IconOf(system);
        x = icon->icon->def.x + float(icon->icon->def.w) / 2.0f;
        y = icon->icon->def.y + float(icon->icon->def.h) / 2.0f;
    }
    static float Distance(const DGuiComponent* c, float x, float y) { return std::hypot(c->def.x - x, c->def.y - y); }
    // The title a frame shows.
    static std::string TitleOf(const DGuiBounder* frame)
    {
        char text[256] = {};
        if (frame->title)
            frame->title->GetText(text, sizeof text);
        return Upper(text);
    }
};

TEST_F(FleetOrders, TheGalaxyMapShowsWhereTheFleetIsAndWhereAnOrderSendsIt)
{
    ToGalaxy();
    GIGalaxy* map = Map();
    ASSERT_NE(map->fleetInfo, nullptr);
    ASSERT_NE(map->fleetIcon, nullptr);
    ASSERT_NE(map->goalIcon, nullptr);
    // At Ashmere in Cinderfall: the box says so, the pip is beside Cinderfall's icon.
    EXPECT_TRUE(map->fleetFrame->IsShown());
    EXPECT_EQ(Upper(CellText(map->fleetInfo, 0, 0)), Upper(Flotilla()->DisplayName()));
    EXPECT_EQ(FleetLine(), Filled("GS_fleet_at", "Ashmere, Cinderfall"));
    float cx = 0.0f, cy = 0.0f, hx = 0.0f, hy = 0.0f;
    IconCentre("Cinderfall", cx, cy);
    IconCentre("Halvan", hx, hy);
    ASSERT_TRUE(map->fleetIcon->IsShown());
    EXPECT_LT(Distance(map->fleetIcon, cx, cy), 24.0f) << "the pip is not at Cinderfall";
    EXPECT_FALSE(map->goalIcon->IsShown());

    // A single click on the order: a word that it takes a double click, and no order.
    ClickIcon("Halvan", false);
    GIGalaxyFleetPanel* panel = map->fleetPanel;
    ASSERT_TRUE(panel->fleetButt->IsShown());
    const int bx = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
    const int by = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
    game.Click(bx, by);
    game.Frame();
    EXPECT_FALSE(Flotilla()->HasTravelTarget());
    EXPECT_EQ(FleetLine(), Upper(TextList::Lookup("GS_fleet_order")));
    // The word goes again after a while.
    ASSERT_TRUE(game.Run(5.0f));
    EXPECT_EQ(FleetLine(), Filled("GS_fleet_at", "Ashmere, Cinderfall"));

    // The double click sends the fleet: bound for Halvan, the ring round Halvan, the pip on
    // the way there.
    game.DoubleClick(bx, by);
    game.Frame();
    ASSERT_TRUE(Flotilla()->HasTravelTarget());
    EXPECT_EQ(FleetLine(), Filled("GS_fleet_bound", "Halvan"));
    ASSERT_TRUE(map->goalIcon->IsShown());
    EXPECT_LT(Distance(map->goalIcon, hx, hy), 2.0f) << "the ring is not round Halvan";
    ASSERT_TRUE(map->fleetIcon->IsShown());
    EXPECT_LT(Distance(map->fleetIcon, (cx + hx) / 2.0f, (cy + hy) / 2.0f), 24.0f) << "the pip is not on the way";

    // The turn brings the fleet there.
    EndTurnsUntil([] { return !Flotilla()->HasTravelTarget() && Flotilla()->System() == Named("Halvan"); }, 3);
    ToGalaxy();
    EXPECT_FALSE(map->goalIcon->IsShown());
    EXPECT_EQ(FleetLine().find(Upper(TextList::Lookup("GS_fleet_at")).substr(0, 5)), 0u);
    EXPECT_NE(FleetLine().find("HALVAN"), std::string::npos);
    EXPECT_LT(Distance(map->fleetIcon, hx, hy), 24.0f) << "the pip is not at Halvan";
}

TEST_F(FleetOrders, TheFleetBoxOfTheSystemViewSaysWhereTheFleetIs)
{
    ToGalaxy();
    IntoSystem("Cinderfall");
    GISystem* screen = SystemScreen();
    ASSERT_NE(screen, nullptr);
    auto* box = dynamic_cast<DGuiBounder*>(screen->window->FindComponent("fleetlist_frame"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(screen->fleetList->visible);
    EXPECT_EQ(TitleOf(box), Filled("GS_fleet_at", "Ashmere"));

    // The planet panel's order brings the fleet to Kiln at once: the box says so.
    ClickPlanet("Kiln");
    ASSERT_STREQ(screen->planetPanel->planet->name, "Kiln");
    ASSERT_TRUE(screen->planetPanel->fleetButt->IsShown());
    ClickIn(screen->window, screen->planetPanel->fleetButt);
    game.Frame();
    ASSERT_EQ(Flotilla()->Parent(), Named("Kiln"));
    EXPECT_TRUE(screen->fleetList->visible);
    EXPECT_EQ(TitleOf(box), Filled("GS_fleet_at", "Kiln"));
}

// With the flotilla lost whole the orders go to the first fleet at home that holds a ship.
// Sent away and on again (into the conduit), it stands behind the fleets left at home, yet
// stays the fleet the orders go to: also in the game saved on the map then and loaded from the
// start screen's menu.
TEST_F(FleetOrders, AFleetSentOutAfterTheFlotillaWasLostStaysThePlayersFleetThroughASave)
{
    EntityList lost;
    Flotilla()->CollectAnyDescendants(
        [](UEntity* e, bool*, bool*, void*) { return e->kind == KIND_SHIP || e->kind == KIND_FLAGSHIP; }, &lost,
        nullptr);
    ASSERT_FALSE(lost.Empty());
    for (UEntity* ship : lost)
        ship->Remove();
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    const std::string name = fleet->Name();

    ToGalaxy();
    ClickIcon("Ebrine", false);
    GIGalaxyFleetPanel* panel = Map()->fleetPanel;
    ASSERT_TRUE(panel->fleetButt->IsShown());
    game.DoubleClick(int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2,
                     int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2);
    ASSERT_TRUE(fleet->HasTravelTarget());
    UEntity* ebrine = Named("Ebrine");
    EndTurnsUntil([&] { return fleet->FindAncestor(KIND_SYSTEM) == ebrine; }, 4);
    ASSERT_EQ(fleet->FindAncestor(KIND_SYSTEM), ebrine);
    // On from there at once: the fleet waits in the conduit for the time its last one took.
    ToGalaxy();
    ClickIcon("Lanterne", false);
    ASSERT_TRUE(panel->fleetButt->IsShown());
    game.DoubleClick(int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2,
                     int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2);
    ASSERT_TRUE(fleet->HasTravelTarget());
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(FindFleetOfRace(g_universe->PlayersRace()), fleet);
    const std::string line = FleetLine();
    ASSERT_NE(line.find("LANTERNE"), std::string::npos) << line;

    GIStartScrn* start = g_mainView->startScreen;
    game.Key(27);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_SaveGame")));
    TypeSaveName(game, "sentout");
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_MainMenu")));
    ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_LoadGame")));
    ASSERT_TRUE(LoadSaveRow(game, "SENTOUT"));
    ASSERT_TRUE(game.Run(0.5f));
    ToGalaxy();
    UFleet* loaded = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded->Name()), name);
    EXPECT_EQ(FleetLine(), line);
}

// The flotilla beaten where it stands: its flagship and ships drift there as wrecks. The
// Brood's pack arriving at the place asks for no battle there (the view would fly into a
// battle without a ship of the player's that could take an order), and the turns go on.
TEST_F(FleetOrders, RaidersArrivingWhereTheFlotillaLiesWreckedOpenNoBattle)
{
    EntityList wrecks;
    Flotilla()->CollectAnyDescendants(
        [](UEntity* e, bool*, bool*, void*) { return e->kind == KIND_SHIP || e->kind == KIND_FLAGSHIP; }, &wrecks,
        nullptr);
    ASSERT_FALSE(wrecks.Empty());
    UEntity* place = Flotilla()->FindAncestor(KIND_LOCATION);
    if (!place)
        place = Flotilla()->FindAncestor(KIND_CELESTIAL);
    ASSERT_NE(place, nullptr);
    for (UEntity* ship : wrecks) {
        ship->SetParent(place, 0); // a battle leaves its beaten ships outside their fleet
        static_cast<UShip*>(ship)->Behaviour = 2;
    }
    ToGalaxy();
    UEntity* pack = Named("Rust Pack");
    ASSERT_NE(pack, nullptr);
    pack->SetParent(place, 0);
    ASSERT_TRUE(game.Run(3.0f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy) << "the view left the map for the wrecks";
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->target, nullptr);
    const float year = UUniverse::CurrentDate();
    EndTurnsUntil([&] { return UUniverse::CurrentDate() > year; }, 3);
    EXPECT_GT(UUniverse::CurrentDate(), year);
    EXPECT_EQ(g_mainView->tactical, nullptr);
}

} // namespace fleetorders
