// The star map on the real game, headless: one icon per visible demo system over the galaxy,
// selection by a click, and a double click that flies through the mists into the system.

#include "_game/AGalaxy.h"
#include "_game/ASystem.h"
#include "_game/DGalaxyMarks.h"
#include "_game/GVSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMsgBox.h"
#include "strategy/UFleet.h"
#include "strategy/URaceUnit.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

#include <string>

#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

using namespace gamerun;

namespace {

// Colour difference of a pixel between two pictures.
int Difference(const DFrameImage& a, const DFrameImage& b, int x, int y)
{
    uint32_t p = PixelAt(a, x, y), q = PixelAt(b, x, y);
    return std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q));
}

GIGalaxy::Icon* IconOf(GIGalaxy* map, const char* system)
{
    for (GIGalaxy::Icon& i : map->icons)
        if (std::strcmp(i.system->name, system) == 0)
            return &i;
    return nullptr;
}

class Starmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        // The fade in from black takes two seconds.
        ASSERT_TRUE(game.Run(2.2f));
        ASSERT_NE(g_mainView, nullptr);
        map = g_mainView->galaxyScreen;
        ASSERT_NE(map, nullptr);
    }
    GameRun game;
    GIGalaxy* map = nullptr;
};

TEST_F(Starmap, ShowsOneIconPerVisibleSystemWhereItsMarkIs)
{
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    EXPECT_TRUE(map->visible);
    // The universe's systems that the map shows.
    std::vector<std::string> visible;
    EntityList systems;
    g_universe->CollectOfKind(KIND_SYSTEM, &systems);
    for (UEntity* e : systems)
        if (static_cast<USystem*>(e)->visible)
            visible.push_back(e->name);
    ASSERT_GE(visible.size(), 2u);

    DFrameImage with = game.Shot();
    int shown = 0;
    for (GIGalaxy::Icon& i : map->icons) {
        const bool onMap = std::find(visible.begin(), visible.end(), i.system->name) != visible.end();
        EXPECT_EQ(i.icon->IsShown(), onMap) << i.system->name;
        if (!i.icon->IsShown())
            continue;
        ++shown;
        // Centred on the projected mark.
        DGalaxyMarks* mark = g_mainView->galaxy->FindMark(i.system);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(i.icon->def.x + i.icon->def.w / 2.0f, mark->screen.x, 0.5f) << i.system->name;
        EXPECT_NEAR(i.icon->def.y + i.icon->def.h / 2.0f, mark->screen.y, 0.5f) << i.system->name;
    }
    EXPECT_EQ(shown, int(visible.size()));

    // The icons are drawn there: hiding them changes the picture at their centres.
    for (GIGalaxy::Icon& i : map->icons)
        i.icon->Hide();
    game.Frame();
    DFrameImage without = game.Shot();
    for (GIGalaxy::Icon& i : map->icons)
        if (std::find(visible.begin(), visible.end(), i.system->name) != visible.end()) {
            const int cx = int(i.icon->def.x + i.icon->def.w / 2.0f), cy = int(i.icon->def.y + i.icon->def.h / 2.0f);
            int changed = 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx)
                    changed += Difference(with, without, cx + dx, cy + dy) > 30;
            EXPECT_GT(changed, 10) << i.system->name;
        }
}

// Every system on the map is named from the start, not only once it is chosen: the name
// stands centred just below the icon and is drawn there.
TEST_F(Starmap, EverySystemOnTheMapShowsItsNameBelowItsIcon)
{
    int named = 0;
    for (GIGalaxy::Icon& i : map->icons) {
        SCOPED_TRACE(i.system->name);
        ASSERT_NE(i.label, nullptr);
        ASSERT_NE(i.labelText, nullptr);
        EXPECT_EQ(i.label->IsShown(), i.icon->IsShown());
        if (!i.icon->IsShown())
            continue;
        ++named;
        char text[64] = {};
        i.labelText->GetText(text, sizeof text);
        std::string upper = i.system->DisplayName();
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        std::string shown = text;
        for (char& c : shown)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(shown, upper);
        EXPECT_NEAR(i.label->def.x + i.label->def.w / 2.0f, i.icon->def.x + i.icon->def.w / 2.0f, 0.5f);
        EXPECT_GE(i.label->def.y, i.icon->def.y + i.icon->def.h);
        EXPECT_LE(i.label->def.y, i.icon->def.y + i.icon->def.h + 6.0f);
    }
    ASSERT_GE(named, 2);

    // Drawn: hiding the names changes the picture under each icon.
    const DFrameImage with = game.Shot();
    for (GIGalaxy::Icon& i : map->icons)
        if (i.label)
            i.label->Hide();
    game.Frame();
    const DFrameImage without = game.Shot();
    for (GIGalaxy::Icon& i : map->icons) {
        if (!i.icon->IsShown())
            continue;
        const int x0 = int(i.label->def.x), y0 = int(i.label->def.y);
        int changed = 0;
        for (int y = y0; y < y0 + i.label->def.h; ++y)
            for (int x = x0; x < x0 + i.label->def.w; ++x)
                changed += Difference(with, without, x, y) > 60;
        EXPECT_GT(changed, 20) << i.system->name;
    }
}

TEST_F(Starmap, AClickSelectsADoubleClickFliesIntoTheSystem)
{
    GIGalaxy::Icon* halvan = IconOf(map, "Halvan");
    ASSERT_NE(halvan, nullptr);
    const int x = int(halvan->icon->def.x + 12), y = int(halvan->icon->def.y + 12);

    // A single click selects: the marker goes there, the view stays.
    game.Click(x, y);
    ASSERT_NE(g_mainView->galaxy->selectedMark, nullptr);
    EXPECT_EQ(g_mainView->galaxy->selectedMark->system, halvan->system);
    EXPECT_TRUE(map->selectIcon->IsShown());
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    // A left press on empty space clears it.
    game.Click(60, 600);
    EXPECT_EQ(g_mainView->galaxy->selectedMark, nullptr);
    EXPECT_FALSE(map->selectIcon->IsShown());

    // A double click flies through both mists into the system's scene; Space on the zoom
    // screen hurries the flight twenty times.
    game.DoubleClick(x, y);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeZoom);
    game.Key(' ');
    EXPECT_EQ(g_mainView->fastForward, 1);
    std::vector<int> states;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (states.empty() || states.back() != g_mainView->state)
                states.push_back(g_mainView->state);
            return g_mainView->state == GVSpace::StateSystem;
        },
        3.0f));
    const std::vector<int> path = {GVSpace::StateGalaxyFlight, GVSpace::StateGalaxyLens, GVSpace::StateOuterMist,
                                   GVSpace::StateOuterMistLens, GVSpace::StateInnerMist, GVSpace::StateInnerMistLens,
                                   GVSpace::StateArrival, GVSpace::StateSystem};
    // Every stage is passed in order (a stage may be over within the frame it began, so
    // the states seen are a part of the path, in its order).
    size_t at = 0;
    for (int s : states) {
        while (at < path.size() && path[at] != s)
            ++at;
        EXPECT_LT(at, path.size()) << "state " << s << " out of order";
    }
    EXPECT_EQ(states.back(), GVSpace::StateSystem);
    ASSERT_NE(g_mainView->systemScene, nullptr);
    EXPECT_EQ(g_mainView->system, halvan->system);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    EXPECT_EQ(g_mainView->fastForward, 0); // arriving ends the hurry
}

// A click on a system opens the panel of its bodies with the order that sends the player's
// fleet there (where the fleet can go); the order is given by a double click on it.
TEST_F(Starmap, AClickedSystemListsItsBodiesAndTheFleetIsSentThereByADoubleClick)
{
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    ASSERT_FALSE(fleet->HasTravelTarget());
    GIGalaxy::Icon* reachable = nullptr;
    GIGalaxy::Icon* unreachable = nullptr;
    for (GIGalaxy::Icon& i : map->icons) {
        if (!i.icon->IsShown())
            continue;
        GIGalaxy::Icon*& slot = fleet->CanJumpToSystem(i.system) ? reachable : unreachable;
        if (!slot)
            slot = &i;
    }
    ASSERT_NE(reachable, nullptr);
    ASSERT_NE(unreachable, nullptr);
    auto clickIcon = [&](GIGalaxy::Icon* i) {
        game.Click(int(i->icon->def.x) + i->icon->def.w / 2, int(i->icon->def.y) + i->icon->def.h / 2);
    };
    // Every body of the system, moons too.
    auto bodies = [](USystem* system) {
        EntityList all;
        system->CollectOfKind(KIND_CELESTIAL, &all);
        return all.Count();
    };
    GIGalaxyFleetPanel* panel = map->fleetPanel;
    EXPECT_FALSE(panel->list->IsShown());

    // Where the fleet cannot go: the bodies, no order.
    clickIcon(unreachable);
    EXPECT_EQ(panel->system, unreachable->system);
    // Headed by the system's name: the map shows no names of its own.
    char title[64] = {};
    static_cast<DGuiBounder*>(panel->frame)->title->GetText(title, sizeof title);
    EXPECT_STRCASEEQ(title, unreachable->system->DisplayName());
    EXPECT_TRUE(panel->list->IsShown());
    EXPECT_EQ(panel->list->RowCount(), bodies(unreachable->system));
    EXPECT_FALSE(panel->fleetButt->IsShown());

    // Where it can: the order shows, and a single click on it does nothing.
    clickIcon(reachable);
    EXPECT_EQ(panel->system, reachable->system);
    EXPECT_EQ(panel->list->RowCount(), bodies(reachable->system));
    ASSERT_TRUE(panel->fleetButt->IsShown());
    const int bx = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
    const int by = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
    game.Click(bx, by);
    EXPECT_FALSE(fleet->HasTravelTarget());
    // A double click while the raiders hold the fleet's gate: refused with a word (the message
    // box takes the Enter queued behind the click).
    auto doubleClickOrder = [&] {
        game.Click(bx, by);
        game.Post(WM_LBUTTONDBLCLK, 1, GameRun::Point(bx, by));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(bx, by));
        game.Post(WM_KEYDOWN, 13, 0);
        game.Frame();
        game.Frame();
    };
    UEntity* raiders = g_universe->FindByName("Ember Claw");
    ASSERT_NE(raiders, nullptr);
    ASSERT_EQ(raiders->FindAncestor(KIND_CELESTIAL), fleet->FindAncestor(KIND_CELESTIAL));
    doubleClickOrder();
    EXPECT_FALSE(fleet->HasTravelTarget());
    // The box writes capitals, a long message on two lines.
    char text[256] = {}, more[256] = {};
    game.app->messageBox->message->GetText(text, sizeof text);
    game.app->messageBox->message2->GetText(more, sizeof more);
    const std::string shown = std::string(text) + (more[0] ? " " : "") + more;
    EXPECT_STRCASEEQ(shown.c_str(), UFleet::BlockedGateText(nullptr));
    // With the raiders gone the double click sends the fleet, and the order goes.
    delete raiders;
    doubleClickOrder();
    EXPECT_TRUE(fleet->HasTravelTarget());
    EXPECT_FALSE(panel->fleetButt->IsShown());

    // A press on empty space closes the panel with the selection.
    game.Click(60, 600);
    EXPECT_FALSE(panel->list->IsShown());
}


// The order sent, the map keeps the system it was given for: selected, its links drawn and its
// bodies listed, with no order offered to the fleet on its way. Both from the raided Ashmere
// and from the home system.
TEST_F(Starmap, AfterTheFleetIsSentItsGoalStaysSelectedWithoutASecondOrder)
{
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    if (UEntity* raiders = g_universe->FindByName("Ember Claw"))
        delete raiders;
    struct Case {
        const char* from; // the body the fleet waits at
        const char* to;   // the system it is sent to
    };
    const Case cases[] = {{"Ashmere", "Halvan"}, {"Sarn", "Cinderfall"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        UEntity* from = g_universe->FindByName(c.from);
        ASSERT_NE(from, nullptr);
        fleet->travel.reset();
        ASSERT_TRUE(fleet->SetParent(from, 0));
        ASSERT_FALSE(fleet->HasTravelTarget());
        map->Refresh();
        game.Frame();
        GIGalaxy::Icon* goal = IconOf(map, c.to);
        ASSERT_NE(goal, nullptr);
        ASSERT_TRUE(fleet->CanJumpToSystem(goal->system));
        game.Click(int(goal->icon->def.x) + goal->icon->def.w / 2, int(goal->icon->def.y) + goal->icon->def.h / 2);
        GIGalaxyFleetPanel* panel = map->fleetPanel;
        ASSERT_TRUE(panel->fleetButt->IsShown());
        const int bx = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
        const int by = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
        game.Click(bx, by);
        game.Post(WM_LBUTTONDBLCLK, 1, GameRun::Point(bx, by));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(bx, by));
        game.Frame();
        game.Frame();
        EXPECT_NE(fleet->FindAncestor(KIND_CONDUIT), nullptr) << "the fleet went";
        ASSERT_NE(g_mainView->galaxy->selectedMark, nullptr);
        EXPECT_EQ(g_mainView->galaxy->selectedMark->system, goal->system);
        EXPECT_TRUE(map->selectIcon->IsShown());
        EXPECT_TRUE(panel->list->IsShown());
        EXPECT_EQ(panel->system, goal->system);
        // The order is offered again only to a fleet that can take it: the demo's home system
        // keeps two fleets of its own, which come first once the sent one is in the conduit.
        UFleet* next = FindFleetOfRace(g_universe->PlayersRace());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(panel->fleetButt->IsShown(), next != fleet && next->CanJumpToSystem(goal->system));
    }
}

// Without the flagship the player's fleet is the first one that holds a ship. Sent away from
// the home system, it stays the player's fleet on its way: no order is offered to the fleet
// left at home, and a double click where the order stood sends none.
TEST_F(Starmap, WithoutTheFlagshipTheFleetSentAwayStaysThePlayersFleet)
{
    const int player = g_universe->PlayersRace();
    // The flotilla is lost with the flagship: the fleet is the first of the home system's two.
    UEntity* flotilla = g_universe->FindByName("Vanguard Flotilla");
    ASSERT_NE(flotilla, nullptr);
    delete flotilla;
    ASSERT_EQ(g_universe->FindFirstOfKind(KIND_FLAGSHIP), nullptr);
    UFleet* fleet = FindFleetOfRace(player);
    ASSERT_NE(fleet, nullptr);
    EntityList all;
    g_universe->CollectOfKind(KIND_FLEET, &all);
    std::vector<UFleet*> others;
    for (UEntity* e : all)
        if (e != fleet && RaceOf(e) == player)
            others.push_back(static_cast<UFleet*>(e));
    ASSERT_FALSE(others.empty()) << "the player has one fleet only";
    map->Refresh();
    game.Frame();

    GIGalaxyFleetPanel* panel = map->fleetPanel;
    auto clickIcon = [&](GIGalaxy::Icon& i) {
        game.Click(int(i.icon->def.x) + i.icon->def.w / 2, int(i.icon->def.y) + i.icon->def.h / 2);
    };
    auto doubleClickOrder = [&] {
        const int bx = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
        const int by = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
        game.Click(bx, by);
        game.Post(WM_LBUTTONDBLCLK, 1, GameRun::Point(bx, by));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(bx, by));
        game.Frame();
        game.Frame();
    };
    GIGalaxy::Icon* goal = nullptr;
    for (GIGalaxy::Icon& i : map->icons)
        if (!goal && i.icon->IsShown() && fleet->CanJumpToSystem(i.system))
            goal = &i;
    ASSERT_NE(goal, nullptr);
    clickIcon(*goal);
    ASSERT_TRUE(panel->fleetButt->IsShown());
    doubleClickOrder();
    ASSERT_NE(fleet->FindAncestor(KIND_CONDUIT), nullptr) << "the fleet did not go";
    EXPECT_EQ(FindFleetOfRace(player), fleet);

    for (GIGalaxy::Icon& i : map->icons) {
        if (!i.icon->IsShown())
            continue;
        SCOPED_TRACE(i.system->name);
        clickIcon(i);
        if (panel->fleetButt->IsShown()) {
            ADD_FAILURE() << "an order is offered to another fleet";
            doubleClickOrder();
        }
        for (UFleet* other : others)
            EXPECT_FALSE(other->HasTravelTarget()) << other->name << " was sent";
        game.Click(60, 600);
    }
    EXPECT_EQ(FindFleetOfRace(player), fleet);
}

} // namespace
