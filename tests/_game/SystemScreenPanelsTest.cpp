// The system screen's side panels on the real game, headless: the ship panel's device list and
// hull bar, the mission panel's places with hostiles, the ship list, the project estimates, the
// panels moving as one group, and every button title inside its button.

#include "SystemScreen.h"

#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"
#include "engine/DNode.h"
#include "platform/PMath.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "engine/DTexture.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/ULocation.h"
#include "strategy/UShip.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UWork.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "platform/PKeys.h"
#include "engine/DMath.h"
#include "gui/DGuiManager.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace gamerun;

namespace {

TEST_F(SystemScreen, TheShipPanelSortsDevicesByKindFourToAList)
{
    // Nine weapons (types 1, 2, 10 and 13 in turn) and no shield: weapons 1-4 and 5-8 fill the
    // two weapon lists, the ninth is not shown; the shield list shows four empty rows.
    UShip* ship = NewShip(Body("Halvar"), g_universe->PlayersRace());
    for (UEntity* d = ship->FirstChild(); d;) {
        UEntity* next = d->Next();
        if (d->kind == KIND_DEVICE)
            d->Remove();
        d = next;
    }
    const int types[9] = {1, 2, 10, 13, 1, 2, 10, 13, 1};
    std::vector<UDevice*> made;
    for (int i = 0; i < 9; ++i) {
        auto* device = new UDevice();
        device->Init();
        ASSERT_TRUE(device->SetType(types[i]));
        ASSERT_TRUE(device->SetParent(ship, i + 1));
        made.push_back(device);
    }
    screen->ShowEntity(ship);
    GIShipPanel* panel = screen->shipPanel;
    ASSERT_EQ(panel->weapons.size(), 8u);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(panel->weapons[size_t(r)], made[size_t(r)]);
        EXPECT_EQ(panel->weapons[size_t(r + 4)], made[size_t(r + 4)]);
        EXPECT_TRUE(panel->weap1->IsRowEnabled(r));
        EXPECT_TRUE(panel->weap2->IsRowEnabled(r));
        EXPECT_EQ(Cell(panel->weap2, 0, r), Upper(TextList::Lookup(made[size_t(r + 4)]->deviceType->Name)));
        EXPECT_EQ(Cell(panel->shield, 0, r), Upper(TextList::Lookup("GS_empty")));
        EXPECT_FALSE(panel->shield->IsRowEnabled(r));
    }
    // The mouse over row 1 of the second weapon list describes the sixth weapon.
    screen->OnCommand(102, "ship_weap2", 3009u | (1u << 16));
    EXPECT_TRUE(screen->deviceInfo->visible);
    const char* description = made[5]->deviceType->GetDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(Cell(screen->deviceInfo->info, 0, 0), Upper(std::string(description).substr(0, Cell(screen->deviceInfo->info, 0, 0).size())));
    EXPECT_FALSE(Cell(screen->deviceInfo->info, 0, 0).empty());
    screen->OnCommand(102, "ship_weap2", 3010u);
    EXPECT_FALSE(screen->deviceInfo->visible);
}

TEST_F(SystemScreen, TheMissionPanelStepsThroughThePlacesWithHostiles)
{
    const int hostile = HostileRace();
    ASSERT_GE(hostile, 0);
    UCelestial* orrin = Body("Orrin");
    NewShip(orrin, hostile);
    ClickIcon("Orrin");
    GIMissionPanel* panel = screen->missionPanel;
    ASSERT_TRUE(panel->visible);
    ASSERT_EQ(panel->entries.size(), 1u);
    // One place: no line and no button to the next.
    EXPECT_FALSE(screen->window->FindComponent("mission_nextloc")->IsShown());
    EXPECT_FALSE(screen->window->FindComponent("Mission_locline")->IsShown());
    std::string expected = TextList::Lookup("GS_shipshere");
    expected.replace(expected.find("%s"), 2, TextList::Lookup(g_universe->RaceRecord(hostile)->Name));
    EXPECT_EQ(Cell(panel->text, 0, 0).substr(0, 8), Upper(expected).substr(0, 8));
    // The fleet is not in the system: nothing to accept with.
    EXPECT_FALSE(screen->window->FindComponent("mission_acceptButt")->IsShown());

    // Two markers with hostiles around the body: three places, "next" cycles through them.
    for (int i = 0; i < 2; ++i) {
        auto* marker = new ULocation();
        marker->Init();
        marker->SetName(i ? "Orrin Drift" : "Orrin Reach");
        marker->SetParent(orrin, 0);
        NewShip(marker, hostile);
    }
    screen->SelectPlanet(nullptr);
    ClickIcon("Orrin");
    ASSERT_EQ(panel->entries.size(), 3u);
    EXPECT_TRUE(screen->window->FindComponent("mission_nextloc")->IsShown());
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(panel->current);
        screen->OnCommand(102, "mission_locButt", 1000);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(SystemScreen, TheShipListKeepsOutFleetsAndHoldsBackShipsAtHostilePlanets)
{
    UCelestial* pell = Body("Pell");
    UShip* loose = NewShip(Body("Sarn"), g_universe->PlayersRace());
    UShip* wreck = NewShip(Body("Sarn"), g_universe->PlayersRace());
    wreck->Behaviour = 2;
    UShip* besieged = NewShip(pell, g_universe->PlayersRace());
    NewShip(pell, HostileRace());
    Reshow();
    const auto& ships = screen->shipList->ships;
    auto listed = [&](UEntity* e) { return std::find(ships.begin(), ships.end(), e) != ships.end(); };
    EXPECT_TRUE(listed(loose));
    EXPECT_FALSE(listed(wreck));
    EXPECT_FALSE(listed(g_universe->FindByName("Warden"))); // in a fleet
    ASSERT_TRUE(listed(besieged));
    const int row = int(std::find(ships.begin(), ships.end(), besieged) - ships.begin());
    EXPECT_FALSE(screen->shipList->list->IsRowEnabled(row));
    const DGuiComponent* cell = screen->shipList->list->GetCell(0, row);
    EXPECT_FLOAT_EQ(cell->def.filter.r, kRowHalfOrange.r);
    EXPECT_FLOAT_EQ(cell->def.filter.g, kRowHalfOrange.g);

    // A planet row chosen while the view flies into a location changes nothing.
    const int saved = g_mainView->state;
    g_mainView->state = GVSpace::StatePlanetFlight;
    screen->planetList->OnRowSelected(2);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet, nullptr);
    g_mainView->state = saved;
    screen->planetList->OnRowSelected(2);
    ASSERT_NE(g_mainView->systemScene->selectedPlanet, nullptr);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet->celestial, screen->planetList->PlanetAt(2));
}

TEST_F(SystemScreen, ProjectEstimatesCountTheRemainingPercent)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    screen->ShowEntity(colony);
    screen->OpenProjectPage();
    GIProjectPanel* page = screen->projectPanel;
    ASSERT_FALSE(page->items[GIProjectPanel::Theories].empty());
    ASSERT_FALSE(page->items[GIProjectPanel::Constructions].empty());
    DGuiListBox* calc = dynamic_cast<DGuiListBox*>(
        FindPanelChild(FindPanelChild(page->infoPanel, "project_infoborder"), "project_calculations"));
    ASSERT_NE(calc, nullptr);
    // A theory at 40 percent needs the time of the remaining 60; a construction always the
    // whole 100.
    struct Case {
        int list;
        float remaining;
    } cases[] = {{GIProjectPanel::Theories, 60.0f}, {GIProjectPanel::Constructions, 100.0f}};
    for (const Case& c : cases) {
        UInventable* item = page->Item(c.list, 0);
        const float kept = item->Progress;
        item->Progress = 40.0f;
        page->ShowItem(item);
        const float rate = item->GetProgressRate(page->HolderFor(item));
        ASSERT_GT(rate, 0.0f);
        EXPECT_EQ(Cell(calc, 1, 0), std::to_string(int(std::ceil(c.remaining / rate)))) << item->Name;
        item->Progress = kept;
    }
    // Hovering past the end of a list describes its last project.
    const auto& theories = page->items[GIProjectPanel::Theories];
    screen->OnCommand(102, "project_plist2", 3009u | (99u << 16));
    auto* border = dynamic_cast<DGuiBounder*>(FindPanelChild(page->infoPanel, "project_infoborder"));
    ASSERT_NE(border, nullptr);
    ASSERT_NE(border->title, nullptr);
    EXPECT_EQ(Text(border->title), Upper(TextList::Lookup(theories.back()->Name)));
}

TEST_F(SystemScreen, PanelsMoveAsOneGroup)
{
    GIInfoPanel* panel = screen->deviceInfo;
    ASSERT_GE(panel->members.size(), 3u);
    std::vector<std::pair<float, float>> before;
    for (DGuiComponent* c : panel->members)
        before.push_back({c->def.x, c->def.y});
    // Moving to where it stands changes nothing.
    panel->Move(330.0f, 310.0f);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(panel->members[i]->def.x, before[i].first);
        EXPECT_EQ(panel->members[i]->def.y, before[i].second);
    }
    // A new place keeps the layout, with the group's corner on the point.
    panel->Move(100.0f, 50.0f);
    float left = 1e9f, top = 1e9f;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(panel->members[i]->def.x - before[i].first, 100.0f - 330.0f);
        EXPECT_FLOAT_EQ(panel->members[i]->def.y - before[i].second, 50.0f - 310.0f);
        left = std::min(left, panel->members[i]->def.x);
        top = std::min(top, panel->members[i]->def.y);
    }
    EXPECT_FLOAT_EQ(left, 100.0f);
    EXPECT_FLOAT_EQ(top, 50.0f);
}

// The ship panel's hull bar shows what is left of the class's hull: full for a new ship.
TEST_F(SystemScreen, TheHullBarShowsTheHullLeft)
{
    UShip* ship = NewShip(Body("Halvar"), g_universe->PlayersRace());
    ASSERT_NE(ship->shipClass, nullptr);
    ASSERT_GT(ship->shipClass->HPmax, 0.0f);
    const struct {
        float damage;
        float shown;
    } cases[] = {{0.0f, 1.0f}, {0.25f, 0.75f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        ship->HPrecent = c.damage * ship->shipClass->HPmax;
        screen->ShowEntity(ship);
        EXPECT_FLOAT_EQ(screen->shipPanel->hp->value, c.shown) << c.damage;
    }
}

} // namespace

namespace {

// Every button title on the system screen is written inside its button as the player sees
// it, also the long ones of the planet panel ("Bring Fleet", "Bring Colony Ship"): a button
// shows its picture at the picture's own size, centred, so the title's lettering (centred in
// the title box) must start and end between the picture's edges; and no lettering shows in a
// strip left of the picture.
TEST_F(SystemScreen, ButtonTitlesStayInsideTheirButtons)
{
    // Sarn offers both: the player's fleet is at Halvar, the colony ship elsewhere.
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(Body("Halvar"), 0);
    Reshow();
    ClickIcon("Sarn");
    GIPlanetPanel* panel = screen->planetPanel;
    auto* colButt = dynamic_cast<DGuiButton*>(screen->window->FindComponent("planet_colButt"));
    ASSERT_TRUE(panel->fleetButt->IsShown());
    ASSERT_TRUE(colButt && colButt->IsShown());
    // The drawn picture's left and right edge.
    auto pictureSpan = [](DGuiButton* b, float& x0, float& x1) {
        float w = float(b->def.w);
        const DGuiIconState& st = b->icon->states[b->icon->current];
        if (st.picture && !st.forceSize)
            w = float(st.picture->width);
        x0 = b->def.x + (float(b->def.w) - w) / 2.0f;
        x1 = x0 + w;
    };
    int checked = 0;
    for (DGuiComponent* c = screen->window->first; c; c = c->next) {
        auto* b = dynamic_cast<DGuiButton*>(c);
        if (!b || !b->title || !b->IsShown() || !*b->title->Text())
            continue;
        SCOPED_TRACE(b->name);
        float x0 = 0.0f, x1 = 0.0f;
        pictureSpan(b, x0, x1);
        const float extent = b->title->TextExtent();
        const float left = b->def.x + b->title->def.x + (float(b->title->def.w) - extent) / 2.0f;
        EXPECT_GE(left, x0 + 3.0f) << b->title->Text();
        EXPECT_LE(left + extent, x1 - 3.0f) << b->title->Text();
        ++checked;
    }
    EXPECT_GE(checked, 2);

    // On the screen: the two titles light their buttons, and a strip of 12 pixels left of
    // each picture holds no lettering (what the title adds there, against a frame without it).
    game.step = 0.0001f;
    game.Move(1000, 600);
    game.Run(0.001f);
    const DFrameImage with = game.Shot();
    const std::string fleetTitle = panel->fleetButt->title->Text();
    const std::string colTitle = colButt->title->Text();
    panel->fleetButt->title->SetText("");
    colButt->title->SetText("");
    game.Frame();
    const DFrameImage without = game.Shot();
    auto changed = [&](int x, int y) {
        return std::abs(Brightness(PixelAt(with, x, y)) - Brightness(PixelAt(without, x, y))) > 60;
    };
    for (DGuiButton* b : {panel->fleetButt, colButt}) {
        SCOPED_TRACE(b->name);
        float x0 = 0.0f, x1 = 0.0f;
        pictureSpan(b, x0, x1);
        int inside = 0, beside = 0;
        for (int y = int(b->def.y); y < int(b->def.y) + b->def.h; ++y) {
            for (int x = int(x0) - 12; x < int(x0); ++x)
                beside += changed(x, y);
            for (int x = int(x0); x < int(x1); ++x)
                inside += changed(x, y);
        }
        EXPECT_GT(inside, 30);
        EXPECT_EQ(beside, 0);
    }
    panel->fleetButt->title->SetText(fleetTitle.c_str());
    colButt->title->SetText(colTitle.c_str());
}


// A title longer than its button (a long name, a long translation) is drawn in smaller
// letters, all of it on the button: no lettering in a strip left or right of the picture.
// Also on buttons whose title box is wider than the button (the date bar's).
TEST_F(SystemScreen, ATitleLongerThanItsButtonIsDrawnSmallerOnIt)
{
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(Body("Halvar"), 0);
    Reshow();
    ClickIcon("Sarn");
    game.step = 0.0001f;
    game.Move(1000, 600);
    game.Run(0.001f);
    struct Case {
        DGuiWindow* window;
        const char* button;
        const char* text;
    } cases[] = {
        {screen->window, "planet_colButt", "Bring The Colony Ship Over Here"},
        {screen->window, "planet_colButt", "Go"},
        {g_mainView->date->window, "Technologies", "Technologies and Devices"},
        {g_mainView->date->window, "Crafts", "Ships of the Line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + ": " + c.text);
        auto* button = dynamic_cast<DGuiButton*>(c.window->FindComponent(c.button));
        ASSERT_TRUE(button && button->title);
        button->Show();
        const std::string kept = button->title->Text();
        const int x0 = int(c.window->X() + button->def.x), x1 = x0 + button->def.w;
        const int y0 = int(c.window->Y() + button->def.y);
        button->title->SetText(c.text);
        game.Frame();
        const DFrameImage with = game.Shot();
        button->title->SetText("");
        game.Frame();
        const DFrameImage without = game.Shot();
        int inside = 0, left = 0, right = 0;
        for (int y = y0; y < y0 + button->def.h; ++y)
            for (int x = x0 - 12; x < x1 + 12; ++x) {
                const bool changed = std::abs(Brightness(PixelAt(with, x, y)) - Brightness(PixelAt(without, x, y))) > 60;
                (x < x0 ? left : x >= x1 ? right : inside) += changed;
            }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 0);
        button->title->SetText(kept.c_str());
    }
}

} // namespace
