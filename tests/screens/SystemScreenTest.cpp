// The system screen on the real game, headless: arriving from the galaxy map in Halvan, the
// planet icons stand over the planets, a click selects a planet and its panel shows the data,
// the player's fleet and its ships move between the fleet and the planets, a colony's project
// is chosen on the project page, advances turn by turn to its message and is stopped, and the
// scene dump is written. Pixels are read where system.gui puts the controls.

#include "screens/SystemScreenFixture.h"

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

std::string Text(DGuiComponent* c)
{
    char text[256] = {};
    if (auto* box = dynamic_cast<DGuiEditBox*>(c))
        box->GetText(text, sizeof text);
    return text;
}

std::string Cell(DGuiListBox* list, int column, int row) { return list ? Text(list->GetCell(column, row)) : ""; }

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The screen point of row n of a list inside a frame of style 2 (its content starts 10 units
// right of and 15 below the frame's corner).
void RowPoint(const DGuiComponent* frame, const DGuiListBox* list, int row, int& x, int& y)
{
    x = int(frame->def.x + 10.0f + list->def.x + float(list->def.w) / 2.0f);
    y = int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
            float(list->list.cellHeight) / 2.0f);
}

class SystemScreen : public SystemScreenFixture {
protected:
    UCelestial* Body(const char* name) { return static_cast<UCelestial*>(g_universe->FindByName(name)); }
    GISystem::PlanetIcon* IconOf(const char* name)
    {
        for (GISystem::PlanetIcon& i : screen->icons)
            if (std::string(i.planet->name) == name)
                return &i;
        return nullptr;
    }
    void ClickComponent(const DGuiComponent* c)
    {
        int x = 0, y = 0;
        Centre(c, x, y);
        // From elsewhere, as a hand would come: the control lights up under the mouse first.
        game.Move(x + 200, y);
        game.Frame();
        game.Click(x, y);
    }
    void ClickIcon(const char* name)
    {
        GISystem::PlanetIcon* icon = IconOf(name);
        ASSERT_NE(icon, nullptr) << name;
        ASSERT_TRUE(icon->container->IsShown()) << name;
        ClickComponent(icon->container);
    }
    // The raiders at Ashmere stop every turn until they are gone (as after a won battle).
    void RemoveRaiders()
    {
        EntityList ships;
        g_universe->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* ship : ships)
            if (RaceOf(ship) >= 0 && g_universe->Relation(RaceOf(ship), g_universe->PlayersRace()) < 0.0f)
                ship->Remove();
    }
    int HostileRace()
    {
        for (int r = 0; r < 50; ++r)
            if (r != g_universe->PlayersRace() && g_universe->RaceRecord(r) &&
                g_universe->Relation(r, g_universe->PlayersRace()) < 0.0f)
                return r;
        return -1;
    }
    UShip* NewShip(UEntity* where, int race)
    {
        auto* ship = new UShip();
        ship->Init();
        ship->SetRace(race);
        ship->SetClass(2);
        ship->SetName("Probe");
        ship->SetParent(where, 0);
        return ship;
    }
    // Shows the screen anew, as the view does when it comes back to the system.
    void Reshow()
    {
        screen->Hide();
        screen->Show();
        game.Run(0.2f);
    }
};

TEST_F(SystemScreen, ArrivingShowsTheScreenWithAnIconOverEveryPlanet)
{
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    EXPECT_TRUE(g_mainView->date->visible);
    EXPECT_EQ(screen->page, 1);
    ASystem* scene = g_mainView->systemScene;
    ASSERT_EQ(int(screen->icons.size()), scene->planets.count);

    // Each planet on screen carries its icon, centred where the scene's camera projects the
    // planet, and the icon's button takes the clicks under its number.
    const PMatrix viewProjection = MatrixMultiply(scene->shakenView, scene->projection);
    int checked = 0;
    for (size_t n = 0; n < screen->icons.size(); ++n) {
        GISystem::PlanetIcon& icon = screen->icons[n];
        char name[32];
        std::snprintf(name, sizeof name, "celbutt%zu", n);
        EXPECT_STREQ(icon.butt->name, name);
        DPlanet* node = scene->FindPlanet(icon.planet);
        ASSERT_NE(node, nullptr);
        PVector4 clip;
        PVec3Transform(&clip, &node->worldPosition, &viewProjection);
        const float sx = (clip.x / clip.w + 1.0f) * 512.0f, sy = (1.0f - clip.y / clip.w) * 384.0f;
        if (clip.w <= 0.0f || sx < 0.0f || sx >= 1024.0f || sy < 0.0f || sy >= 768.0f) {
            EXPECT_FALSE(icon.container->IsShown()) << icon.planet->name;
            continue;
        }
        ASSERT_TRUE(icon.container->IsShown()) << icon.planet->name;
        EXPECT_NEAR(icon.container->def.x + float(icon.container->def.w) / 2.0f, sx, 1.5f) << icon.planet->name;
        EXPECT_NEAR(icon.container->def.y + float(icon.container->def.h) / 2.0f, sy, 1.5f) << icon.planet->name;
        ++checked;
    }
    EXPECT_GE(checked, 3);

    // The star shines under its icon: the brightest pixels of the frame are at its centre.
    DFrameImage star = game.Shot();
    GISystem::PlanetIcon* solace = IconOf("Solace");
    ASSERT_NE(solace, nullptr);
    const int sx = int(solace->container->def.x + 20), sy = int(solace->container->def.y + 20);
    EXPECT_GT(MaxBrightness(star, sx - 3, sy - 3, sx + 4, sy + 4), 600);

    // The marker is drawn there: the cyan edge of the rhombus at its top corner.
    GISystem::PlanetIcon* halvar = IconOf("Halvar");
    ASSERT_NE(halvar, nullptr);
    DFrameImage shot = game.Shot();
    const int x = int(halvar->container->def.x + 20), y = int(halvar->container->def.y + 4);
    uint32_t best = 0;
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (Blue(PixelAt(shot, x + dx, y + dy)) > Blue(best))
                best = PixelAt(shot, x + dx, y + dy);
    EXPECT_GT(Blue(best), 150);
    EXPECT_GT(Blue(best), Red(best) + 60);

    // The planet list names the bodies of the system; the ship list holds the colony (the
    // home ships sail in fleets).
    ASSERT_NE(screen->planetList->list, nullptr);
    EXPECT_EQ(screen->planetList->celestials.size(), screen->icons.size());
    ASSERT_EQ(screen->shipList->ships.size(), 1u);
    EXPECT_EQ(screen->shipList->ships[0]->kind, KIND_COLONY);
}

TEST_F(SystemScreen, ClickingAnIconSelectsThePlanetAndItsPanelShowsTheData)
{
    UCelestial* halvar = Body("Halvar");
    GIPlanetPanel* panel = screen->planetPanel;
    EXPECT_FALSE(panel->visible);
    const DGuiComponent* frame = panel->frame1;
    ASSERT_NE(frame, nullptr);
    ClickIcon("Halvar");
    ASSERT_NE(g_mainView->systemScene->selectedPlanet, nullptr);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet->celestial, halvar);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(Cell(panel->list1, 0, 0), Upper(TextList::Lookup("GS_inf_name")));
    EXPECT_EQ(Cell(panel->list1, 1, 0), "HALVAR");
    EXPECT_EQ(Cell(panel->list1, 1, 1), "120.000"); // YearsEnergy in halvan.system
    EXPECT_EQ(Cell(panel->list1, 1, 2), "90.000");  // YearsStock
    EXPECT_EQ(Cell(panel->list2, 1, 2), "6400.000"); // Radius
    EXPECT_EQ(Cell(panel->list2, 1, 5), "26.000");   // DayLength
    EXPECT_TRUE(panel->frame1->IsShown());
    // Drawn where system.gui puts it: the frame's dark blue glass left of the values, and the
    // values in light text in the right-hand column (the frame's content starts 10 right of
    // and 15 below its corner; the list 4 lower).
    game.Run(0.2f);
    DFrameImage shot = game.Shot();
    const uint32_t glass = PixelAt(shot, int(frame->def.x + 30), int(frame->def.y + frame->def.h - 12));
    EXPECT_GT(Blue(glass), Red(glass) + 20);
    const int top = int(frame->def.y + 15 + panel->list1->def.y);
    EXPECT_GT(MaxBrightness(shot, int(frame->def.x + 180), top, int(frame->def.x + 300), top + 18), 500);
    // The planet list marks it.
    int row = -1;
    ASSERT_TRUE(screen->planetList->list->GetSelectedRow(&row));
    EXPECT_EQ(screen->planetList->PlanetAt(row), halvar);

    // The camera approaches the planet.
    game.Run(0.7f);
    const PVector3& at = g_mainView->systemScene->camera.Target();
    const PVector3& planet = g_mainView->systemScene->selectedPlanet->worldPosition;
    EXPECT_NEAR(at.x, planet.x, 1.0f);
    EXPECT_NEAR(at.z, planet.z, 1.0f);

    // A press on the open scene lets the planet go; the panels hide.
    game.Click(660, 690);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet, nullptr);
    EXPECT_FALSE(panel->visible);
    ClickIcon("Halvar");
    ASSERT_NE(g_mainView->systemScene->selectedPlanet, nullptr);

    // With the project page open a click on another icon changes nothing.
    screen->ShowEntity(screen->shipList->ships[0]);
    screen->OpenProjectPage();
    game.Run(0.2f);
    ASSERT_NE(IconOf("Sarn"), nullptr);
    screen->OnCommand(102, IconOf("Sarn")->butt->name, 1000);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet->celestial, halvar);
}

// Every body of the system has a row the player sees and can click, the last one too: the
// list has no scroll bar, so a row below the frame's window could only be found by the wheel.
TEST_F(SystemScreen, EveryPlanetRowShowsAndAClickOnItSelectsThePlanet)
{
    const std::vector<UEntity*> rows = screen->planetList->celestials;
    ASSERT_GE(rows.size(), 8u); // Halvan, the demo's fullest system
    const DGuiComponent* frame = screen->window->FindComponent("plist_frame");
    ASSERT_NE(frame, nullptr);
    const DGuiListBox* list = screen->planetList->list;
    game.Run(0.2f);
    const DFrameImage shot = game.Shot();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->name);
        int x = 0, y = 0;
        RowPoint(frame, list, int(i), x, y);
        // The name's light letters in the row's left-hand cell (the frame's glass stays under
        // 150, its border line under 300).
        const int left = int(frame->def.x + 10.0f + list->def.x);
        EXPECT_GT(MaxBrightness(shot, left, y - 6, left + 120, y + 6), 320) << "the row's name is drawn";
        game.Click(x, y);
        int row = -1;
        ASSERT_TRUE(screen->planetList->list->GetSelectedRow(&row));
        EXPECT_EQ(screen->planetList->PlanetAt(row), rows[i]);
    }
}

// The planet list marks the planet the system's scene has selected and nothing else: the
// mark stays on its planet over a turn, and the next system's list starts unmarked, not on
// the row that had the same number in the system seen before.
TEST_F(SystemScreen, ThePlanetListMarksOnlyTheSelectedPlanetFromSystemToSystem)
{
    RemoveRaiders();
    DGuiListBox* list = screen->planetList->list;
    const DGuiComponent* frame = screen->window->FindComponent("plist_frame");
    ASSERT_NE(frame, nullptr);
    const int pick = 3;
    ASSERT_GT(int(screen->planetList->celestials.size()), pick);
    UEntity* planet = screen->planetList->celestials[size_t(pick)];
    int x = 0, y = 0;
    RowPoint(frame, list, pick, x, y);
    game.Click(x, y);
    game.Run(0.7f);
    auto marked = [&] {
        int row = -1;
        EXPECT_TRUE(list->GetSelectedRow(&row));
        return row;
    };
    ASSERT_EQ(marked(), pick);

    // A turn fills the list again: the mark stays on the planet.
    int tx = 0, ty = 0;
    Centre(g_mainView->date->turnButt, tx, ty, g_mainView->date->window->def.x, g_mainView->date->window->def.y);
    game.Click(tx, ty);
    if (g_mainView->mail->visible)
        game.Click(1000, 300);
    ASSERT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_EQ(screen->planetList->PlanetAt(marked()), planet);

    // Into Cinderfall (it has as many planets as that row needs): no planet is selected there,
    // and no row is marked.
    UEntity* cinderfall = g_universe->FindByName("Cinderfall");
    ASSERT_NE(cinderfall, nullptr);
    ASSERT_TRUE(GoToSystem(cinderfall, 30.0f));
    ASSERT_TRUE(game.Run(0.2f));
    ASSERT_GT(int(screen->planetList->celestials.size()), pick);
    ASSERT_NE(GISystem::Scene(), nullptr);
    EXPECT_EQ(GISystem::Scene()->selectedPlanet, nullptr);
    EXPECT_EQ(marked(), -1);
}

// The ship panel and the planet panel share their place: the one chosen last shows, and the
// turn that brings them up to date leaves the other one put away.
TEST_F(SystemScreen, ATurnKeepsThePlanetOrTheShipChosenLastInItsPanelAlone)
{
    RemoveRaiders();
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    ASSERT_FALSE(screen->shipList->ships.empty());
    ASSERT_EQ(screen->shipList->ships[0], colony);
    const DGuiComponent* shipFrame = screen->window->FindComponent("shiplist_frame");
    const DGuiComponent* planetFrame = screen->window->FindComponent("plist_frame");
    ASSERT_NE(shipFrame, nullptr);
    ASSERT_NE(planetFrame, nullptr);
    int tx = 0, ty = 0;
    Centre(g_mainView->date->turnButt, tx, ty, g_mainView->date->window->def.x, g_mainView->date->window->def.y);
    auto settle = [&] {
        // The view follows the choice into the colony's place or onto the planet.
        ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 10.0f));
        game.Run(0.7f);
    };
    auto turn = [&] {
        game.Click(tx, ty);
        if (g_mainView->mail->visible)
            game.Click(1000, 300);
        ASSERT_FALSE(g_mainView->mail->visible);
        game.Run(0.2f);
    };

    // The colony from the ship list, then a planet from the planet list: the planet's panel.
    int x = 0, y = 0;
    RowPoint(shipFrame, screen->shipList->list, 0, x, y);
    game.Click(x, y);
    settle();
    ASSERT_TRUE(screen->shipPanel->visible);
    ASSERT_EQ(screen->shipPanel->entity, colony);
    const int pick = int(screen->planetList->celestials.size()) - 1;
    RowPoint(planetFrame, screen->planetList->list, pick, x, y);
    game.Click(x, y);
    game.Run(0.7f);
    ASSERT_TRUE(screen->planetPanel->visible);
    ASSERT_FALSE(screen->shipPanel->visible);
    turn();
    EXPECT_TRUE(screen->planetPanel->visible);
    EXPECT_FALSE(screen->shipPanel->visible) << "the ship panel came back over the planet's";
    // A list page over the view and back: the same.
    g_mainView->date->SetPage(1);
    game.Run(0.1f);
    g_mainView->date->SetPage(0);
    game.Run(0.1f);
    ASSERT_TRUE(screen->visible);
    EXPECT_TRUE(screen->planetPanel->visible);
    EXPECT_FALSE(screen->shipPanel->visible) << "the ship panel came back with the view";

    // And the colony again: its panel alone.
    RowPoint(shipFrame, screen->shipList->list, 0, x, y);
    game.Click(x, y);
    settle();
    ASSERT_TRUE(screen->shipPanel->visible);
    ASSERT_FALSE(screen->planetPanel->visible);
    turn();
    EXPECT_TRUE(screen->shipPanel->visible);
    EXPECT_EQ(screen->shipPanel->entity, colony);
    EXPECT_FALSE(screen->planetPanel->visible) << "the planet panel came back over the ship's";
}

TEST_F(SystemScreen, ShipsMoveBetweenTheFleetAndThePlanets)
{
    // The player's fleet is the first of the race's fleets in the universe: the Vanguard
    // Flotilla, once the home fleets (which come before it in Halvan) are gone.
    for (const char* name : {"Home Guard", "Pathfinder Group"})
        g_universe->FindByName(name)->Remove();
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    ASSERT_STREQ(fleet->name, "Vanguard Flotilla");
    Reshow();
    EXPECT_FALSE(screen->fleetList->visible); // the player's fleet is not in Halvan
    UCelestial* sarn = Body("Sarn");
    UCelestial* halvar = Body("Halvar");
    fleet->SetParent(sarn, 0);
    Reshow();
    EXPECT_TRUE(screen->fleetList->visible);
    EXPECT_EQ(screen->fleetList->ships.size(), 3u);

    // The fleet button on Halvar's panel brings the whole fleet there.
    ClickIcon("Halvar");
    DGuiButton* fleetButt = screen->planetPanel->fleetButt;
    ASSERT_TRUE(fleetButt->IsShown());
    ClickComponent(fleetButt);
    EXPECT_EQ(fleet->Parent(), halvar);
    EXPECT_FALSE(fleetButt->IsShown()); // already there
    EXPECT_EQ(screen->fleetList->ships.size(), 3u);
    game.Run(0.1f);
    EXPECT_TRUE(IconOf("Halvar")->fleetBox->IsShown());
    EXPECT_FALSE(IconOf("Sarn")->fleetBox->IsShown());

    // "Fleet In/Out" takes one ship out of the fleet and puts it back; the lists follow.
    UEntity* harrier = g_universe->FindByName("Harrier");
    ASSERT_NE(harrier, nullptr);
    screen->ShowEntity(harrier);
    ASSERT_TRUE(screen->shipPanel->fleetButt->IsShown());
    ClickComponent(screen->shipPanel->fleetButt);
    EXPECT_EQ(harrier->Parent(), halvar);
    EXPECT_EQ(screen->fleetList->ships.size(), 2u);
    EXPECT_NE(std::find(screen->shipList->ships.begin(), screen->shipList->ships.end(), harrier),
              screen->shipList->ships.end());
    ClickComponent(screen->shipPanel->fleetButt);
    EXPECT_EQ(harrier->Parent(), fleet);
    EXPECT_EQ(screen->fleetList->ships.size(), 3u);
    EXPECT_EQ(std::find(screen->shipList->ships.begin(), screen->shipList->ships.end(), harrier),
              screen->shipList->ships.end());

    // The flagship and the colony never change membership: their panel has no such button,
    // and the order does nothing for them.
    for (const char* name : {"Dawnward", "Halvar Colony"}) {
        UEntity* e = g_universe->FindByName(name);
        ASSERT_NE(e, nullptr) << name;
        UEntity* parent = e->Parent();
        screen->ShowEntity(e);
        EXPECT_FALSE(screen->shipPanel->fleetButt->IsShown()) << name;
        screen->OnCommand(102, "ship_fleet", 1000);
        EXPECT_EQ(e->Parent(), parent) << name;
    }
}

TEST_F(SystemScreen, AColonysResearchIsChosenAdvancesEachTurnAndIsStopped)
{
    RemoveRaiders();
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    UEntity* academy = g_universe->FindByName("Halvar Academy");
    ASSERT_NE(colony, nullptr);
    ASSERT_NE(academy, nullptr);
    ASSERT_NE(academy->FindWork(), nullptr);
    const std::string running = academy->FindWork()->base->Name;

    // The colony in the ship panel; its project button opens the page.
    screen->ShowEntity(colony);
    ASSERT_TRUE(screen->shipPanel->projButt->IsShown());
    ClickComponent(screen->shipPanel->projButt);
    ASSERT_TRUE(screen->projectPageOpen);
    GIProjectPanel* page = screen->projectPanel;
    EXPECT_TRUE(page->visible);
    EXPECT_FALSE(screen->planetList->visible);
    EXPECT_FALSE(g_mainView->date->turnButt->IsShown());

    // A theory the academy is not working on, chosen by a click on its row.
    int pick = -1;
    for (int n = 0; n < int(page->items[GIProjectPanel::Theories].size()); ++n)
        if (running != page->items[GIProjectPanel::Theories][size_t(n)]->Name &&
            page->items[GIProjectPanel::Theories][size_t(n)]->Progress < 50.0f)
            pick = n;
    ASSERT_GE(pick, 0);
    UInventable* theory = page->items[GIProjectPanel::Theories][size_t(pick)];
    int x = 0, y = 0;
    RowPoint(page->frames[GIProjectPanel::Theories], page->lists[GIProjectPanel::Theories], pick, x, y);
    game.Click(x, y);
    UWork* work = academy->FindWork();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->base, theory); // the old research made way for it
    EXPECT_EQ(page->RunningWork(), work);
    EXPECT_TRUE(page->noneButt->IsShown());

    // Hovering the row gives the years the rates say.
    page->ShowItem(theory);
    DGuiListBox* calc = dynamic_cast<DGuiListBox*>(
        FindPanelChild(FindPanelChild(page->infoPanel, "project_infoborder"), "project_calculations"));
    ASSERT_NE(calc, nullptr);
    const int years = std::stoi(Cell(calc, 1, 0));
    EXPECT_GT(years, 0);

    // Back to the system view, then one press of the turn button a year: the project moves on
    // each turn and completes within the years shown, with its message in the inbox.
    game.Click(int(g_mainView->date->window->def.x + g_mainView->date->backButt->def.x + 20),
               int(g_mainView->date->window->def.y + g_mainView->date->backButt->def.y + 10));
    EXPECT_FALSE(screen->projectPageOpen);
    ASSERT_TRUE(g_mainView->date->turnButt->IsShown());
    int tx = 0, ty = 0;
    Centre(g_mainView->date->turnButt, tx, ty, g_mainView->date->window->def.x, g_mainView->date->window->def.y);
    float last = theory->Progress;
    int turns = 0;
    while (academy->FindWork() && academy->FindWork()->base == theory && turns < years + 2) {
        game.Click(tx, ty);
        ++turns;
        // News of the turn opens the inbox over the view; a press beside it puts it away.
        if (g_mainView->mail->visible)
            game.Click(1000, 300);
        ASSERT_FALSE(g_mainView->mail->visible);
        if (academy->FindWork() && academy->FindWork()->base == theory) {
            EXPECT_GT(theory->Progress, last) << "turn " << turns;
            last = theory->Progress;
        }
    }
    EXPECT_GE(theory->Progress, 100.0f);
    EXPECT_LE(turns, years + 1);
    bool news = false;
    for (UHistoryEvent* mail : g_mainView->mail->Mails())
        if (auto* done = dynamic_cast<UEventProject*>(mail); done && done->kind == HEK_PROJECT_DONE)
            news = news || done->inventable == theory;
    EXPECT_TRUE(news);

    // Another project, then "Stop Project" ends it: the academy runs nothing.
    screen->ShowEntity(colony);
    ClickComponent(screen->shipPanel->projButt);
    ASSERT_FALSE(page->items[GIProjectPanel::Theories].empty());
    ASSERT_TRUE(page->Choose(GIProjectPanel::Theories, 0));
    UWork* next = page->RunningWork();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->Parent(), academy);
    ClickComponent(page->noneButt);
    EXPECT_EQ(academy->FindWork(), nullptr);

    // After the turns the resource table holds Halvan's pool. Cinderfall has no colony and so
    // no pool: its table shows its name and no figures, not those of the system seen before.
    DGuiListBox* table = screen->sysInfo->list;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Upper(Cell(table, 0, 0)), "HALVAN");
    EXPECT_NE(Cell(table, 1, 1), "");
    UEntity* cinderfall = g_universe->FindByName("Cinderfall");
    ASSERT_NE(cinderfall, nullptr);
    ASSERT_TRUE(GoToSystem(cinderfall, 30.0f));
    ASSERT_TRUE(game.Run(0.2f));
    EXPECT_EQ(Upper(Cell(table, 0, 0)), "CINDERFALL");
    for (int row = 1; row <= 2; ++row)
        for (int column = 1; column <= 3; ++column)
            EXPECT_EQ(Cell(table, column, row), "") << column << ", " << row;
}

TEST_F(SystemScreen, DumpSceneWritesTheMissionSceneBlock)
{
    const std::string path = "universe/missions/__12.txt";
    std::filesystem::remove(path);
    ASSERT_TRUE(screen->DumpScene(12));
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream all;
    all << in.rdbuf();
    std::filesystem::remove(path);
    const std::string text = all.str();
    ASSERT_GE(text.size(), 12u);
    EXPECT_EQ(text.substr(0, 7), "SCENE\r\n");
    EXPECT_EQ(text.substr(text.size() - 5), "END\r\n");
    // One line per planet node, its positions in degrees.
    UCelestial* halvar = Body("Halvar");
    char line[128];
    std::snprintf(line, sizeof line, "\tcelestial \"Halvar\" %.0f %.0f \"\"\r\n", double(halvar->OrbitalPos * 57.295776f),
                  double(halvar->RotPos * 57.295776f));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    int lines = 0;
    for (size_t at = text.find("\tcelestial "); at != std::string::npos; at = text.find("\tcelestial ", at + 1))
        ++lines;
    EXPECT_EQ(lines, g_mainView->systemScene->planets.count);
    EXPECT_NE(text.find("\tposition "), std::string::npos);
}

// ---- the side panels --------------------------------------------------------------------------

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

} // namespace

namespace {

TEST_F(SystemScreen, AChosenShipTakesTheViewIntoItsLocationWhereThePageChanges)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_EQ(screen->shipList->ships.size(), 1u);
    int x = 0, y = 0;
    RowPoint(screen->window->FindComponent("shiplist_frame"), screen->shipList->list, 0, x, y);
    game.Click(x, y);
    EXPECT_EQ(screen->shipPanel->entity, colony);

    // The view flies into Halvar and shows the location page of the screen. Meanwhile the
    // lists take no clicks, and a planet row chosen anyway changes no selection.
    ASystem* scene = g_mainView->systemScene;
    ASSERT_NE(scene, nullptr);
    bool blocked = false, kept = false;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (!g_mainView->IsNotInTransition() && !blocked) {
                screen->Tick(0.0f);
                blocked = !screen->planetList->list->clicksEnabled && !screen->shipList->list->clicksEnabled;
                DPlanet* before = scene->selectedPlanet;
                for (int row = 0; row < int(screen->planetList->celestials.size()); ++row)
                    screen->planetList->OnRowSelected(row);
                kept = scene->selectedPlanet == before;
            }
            if (g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                game.Post(WM_KEYDOWN, ' ', 0);
            return g_mainView->state == GVSpace::StateLocation;
        },
        15.0f));
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(kept);
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->location, g_universe->FindByName("Halvar"));
    game.Run(0.2f);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->page, 2);
    for (GISystem::PlanetIcon& icon : screen->icons)
        EXPECT_FALSE(icon.container->IsShown()) << icon.planet->name;
    EXPECT_TRUE(screen->planetList->list->clicksEnabled);

    // A double click on a ship of the location only turns the camera to it; with Ctrl it
    // selects it too, and the ship panel shows it.
    TScene* battle = g_mainView->tactical;
    TShip* ship = battle->firstShip;
    while (ship && !(ship->Can(CapSelectable) && ship->ShipEntity()))
        ship = ship->nextShip;
    ASSERT_NE(ship, nullptr);
    game.Move(700, 450); // over the scene, away from the panels
    game.Frame();
    battle->DeselectAll();
    battle->hoverShip = ship;
    EXPECT_TRUE(screen->OnInput(515, 1, 0));
    EXPECT_EQ(battle->selectedCount, 0);
    g_gameApplication->keyModifiers = DApplication::ModCtrl;
    battle->hoverShip = ship;
    EXPECT_TRUE(screen->OnInput(515, 1, 0));
    g_gameApplication->keyModifiers = 0;
    EXPECT_EQ(battle->firstSelected, ship);
    EXPECT_EQ(screen->shipPanel->entity, ship->ShipEntity());

    // The selected ship carries a triangle in GUI colour 2 up and left of the point its origin
    // is drawn at; without the selection it is gone. (Where the ship fills much of the window,
    // as the battle may place it, that point lies well away from the middle of its box.)
    auto triangleDots = [&] {
        game.Frame();
        const DFrameImage shot = game.Shot();
        const PMatrix viewProjection = MatrixMultiply(battle->shakenView, battle->projection);
        PVector4 clip;
        const PVector3 origin = ship->GetPosition();
        PVec3Transform(&clip, &origin, &viewProjection);
        if (clip.w <= 0.0f)
            return -1;
        const int cx = int((clip.x / clip.w + 1.0f) * 512.0f), cy = int((1.0f - clip.y / clip.w) * 384.0f);
        const DColor& c = DGuiManager::colors[2];
        int dots = 0;
        for (int y = cy - 30; y <= cy + 10; ++y)
            for (int x = cx - 30; x <= cx + 10; ++x) {
                const uint32_t p = PixelAt(shot, x, y);
                if (std::abs(Red(p) - int(c.r * 255.0f)) < 6 && std::abs(Green(p) - int(c.g * 255.0f)) < 6 &&
                    std::abs(Blue(p) - int(c.b * 255.0f)) < 6)
                    ++dots;
            }
        return dots;
    };
    const int marked = triangleDots();
    battle->DeselectAll();
    const int unmarked = triangleDots();
    EXPECT_GT(marked, 100); // a right triangle of side 20 covers 200 pixels
    EXPECT_LT(unmarked, marked / 4);
    ship->Select(true);

    // The location's keys: Caps Lock stops and restarts the scene; Shift held over a
    // selection moves the group until it is let go; the interface switch brings up the
    // battle interface in the screen's place.
    const bool paused = battle->paused;
    game.Post(WM_KEYDOWN, VK_CAPITAL, 0);
    game.Frame();
    EXPECT_NE(battle->paused, paused);
    game.Post(WM_KEYDOWN, VK_CAPITAL, 0);
    game.Frame();
    EXPECT_EQ(battle->paused, paused);
    ASSERT_GT(battle->selectedCount, 0);
    game.Post(WM_KEYDOWN, VK_SHIFT, 0);
    game.Frame();
    EXPECT_TRUE(battle->groupMove);
    game.Post(WM_KEYUP, VK_SHIFT, 0);
    game.Frame();
    EXPECT_FALSE(battle->groupMove);
    game.Post(WM_KEYDOWN, uint32_t(g_universe->shortcuts.keys[2]), 0);
    game.Frame();
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    EXPECT_FALSE(screen->visible);

    // Leaving for the system: the system page and its icons return.
    g_mainView->target = halvan;
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 15.0f));
    game.Run(0.3f);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->page, 1);
    size_t shown = 0;
    for (GISystem::PlanetIcon& icon : screen->icons)
        shown += icon.container->IsShown() ? 1 : 0;
    EXPECT_GT(shown, 0u);
}

} // namespace

namespace {

// A drag with the left button held: press at one point, move in two steps, release at the
// other, each taken by its own frame.
void Drag(GameRun& game, int x0, int y0, int x1, int y1)
{
    game.Move(x0, y0);
    game.Frame();
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x0, y0));
    game.Frame();
    game.Post(WM_MOUSEMOVE, 1, GameRun::Point((x0 + x1) / 2, (y0 + y1) / 2));
    game.Frame();
    game.Post(WM_MOUSEMOVE, 1, GameRun::Point(x1, y1));
    game.Frame();
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(x1, y1));
    game.Frame();
}

TEST_F(SystemScreen, ACrewMemberDraggedOntoAListedShipJoinsItUnlessItHasThree)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    UEntity* yusuf = g_universe->FindByName("Yusuf Aldane");
    UEntity* maren = g_universe->FindByName("Maren Ostrava");
    ASSERT_TRUE(colony && yusuf && maren);
    // The player's fleet comes to Halvar and is listed.
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(Body("Halvar"), 0);
    Reshow();
    ASSERT_TRUE(screen->fleetList->visible);
    ASSERT_FALSE(screen->fleetList->ships.empty());
    // The first listed ship without a crew member (the flagship carries its captain).
    int shipRow = -1;
    for (size_t i = 0; i < screen->fleetList->ships.size() && shipRow < 0; ++i)
        if (!screen->fleetList->ships[i]->GetNpc(0))
            shipRow = int(i);
    ASSERT_GE(shipRow, 0);
    UEntity* ship = screen->fleetList->ships[size_t(shipRow)];
    // Two places of the ship's crew are taken already.
    g_universe->FindByName("Idris Maelwyn")->SetParent(ship, 0);
    g_universe->FindByName("Sabine Orlay")->SetParent(ship, 0);

    screen->ShowEntity(colony);
    game.Run(0.1f);
    DGuiComponent* border = screen->window->FindComponent("ship_npcborder");
    DGuiComponent* button = screen->shipPanel->npcButtons[0];
    ASSERT_TRUE(border && button && button->IsShown());
    const int bx = int(border->def.x + 10.0f + button->def.x + float(button->def.w) / 2.0f);
    const int by = int(border->def.y + 15.0f + button->def.y + float(button->def.h) / 2.0f);
    int rx = 0, ry = 0;
    RowPoint(screen->window->FindComponent("fleetlist_frame"), screen->fleetList->list, shipRow, rx, ry);

    // The first crew member takes the third place.
    ASSERT_EQ(colony->GetNpc(0), yusuf);
    Drag(game, bx, by, rx, ry);
    EXPECT_EQ(yusuf->Parent(), ship);
    EXPECT_EQ(screen->draggedNpc, nullptr);
    EXPECT_EQ(screen->shipPanel->entity, colony);
    EXPECT_EQ(colony->GetNpc(0), maren); // the panel's first button now holds the next one

    // A full ship refuses the next; the drag ends all the same.
    Drag(game, bx, by, rx, ry);
    EXPECT_EQ(maren->Parent(), colony);
    EXPECT_EQ(screen->draggedNpc, nullptr);
    EXPECT_EQ(ship->GetNpc(3), nullptr);
}

} // namespace

namespace {

// A chance meeting (raiders at a place without a mission) brings the battle music, as a
// mission's battle does; leaving it brings back the view's own.
TEST_F(SystemScreen, AChanceBattleBringsTheBattleMusicAndLeavingItTheViewsOwn)
{
    if (!g_gameApplication->waveIO)
        GTEST_SKIP() << "no sound device";
    CMusicPlayer* music = g_gameApplication->effects->musicPlayer;
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->requestedTrack, GVSpace::kViewTrack);
    UCelestial* halvar = Body("Halvar");
    NewShip(halvar, HostileRace());
    g_mainView->target = halvar;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 15.0f));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_TRUE(g_mainView->tactical->randomEncounter);
    EXPECT_EQ(music->requestedTrack, GVSpace::kBattleTrack);

    g_mainView->target = halvan;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateSystem; }, 15.0f));
    EXPECT_EQ(music->requestedTrack, GVSpace::kViewTrack);
}

TEST_F(SystemScreen, OnALocationAShipDraggedOntoAPlanetRowGoesThereUnlessHostilesAreThere)
{
    UCelestial* halvar = Body("Halvar");
    UCelestial* sarn = Body("Sarn");
    ASSERT_GE(HostileRace(), 0);
    UShip* probe = NewShip(halvar, g_universe->PlayersRace());
    UShip* raider = NewShip(sarn, HostileRace());

    // Into Halvar, where the probe is one of the location's ships.
    g_mainView->target = halvar;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 15.0f));
    game.Run(0.2f);
    ASSERT_EQ(screen->page, 2);
    TScene* battle = g_mainView->tactical;
    ASSERT_NE(battle->FindShip(probe), nullptr);

    auto rowOf = [](const std::vector<UEntity*>& rows, UEntity* e) {
        return int(std::find(rows.begin(), rows.end(), e) - rows.begin());
    };
    const int sarnRow = rowOf(screen->planetList->celestials, sarn);
    ASSERT_LT(sarnRow, int(screen->planetList->celestials.size()));
    int px = 0, py = 0;
    RowPoint(screen->window->FindComponent("plist_frame"), screen->planetList->list, sarnRow, px, py);
    auto dragProbe = [&] {
        const int shipRow = rowOf(screen->shipList->ships, probe);
        ASSERT_LT(shipRow, int(screen->shipList->ships.size()));
        int sx = 0, sy = 0;
        RowPoint(screen->window->FindComponent("shiplist_frame"), screen->shipList->list, shipRow, sx, sy);
        Drag(game, sx, sy, px, py);
    };

    // Raiders at Sarn: the drop is refused and the drag ends.
    dragProbe();
    EXPECT_EQ(probe->Parent(), halvar);
    EXPECT_EQ(screen->draggedShip, nullptr);
    EXPECT_NE(battle->FindShip(probe), nullptr);
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);

    // Without them the probe goes to Sarn and leaves the location's scene.
    raider->Remove();
    dragProbe();
    EXPECT_EQ(probe->Parent(), sarn);
    EXPECT_EQ(screen->draggedShip, nullptr);
    EXPECT_EQ(battle->FindShip(probe), nullptr);
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);
}

} // namespace

namespace {

TEST_F(SystemScreen, AColonyShipIsBroughtToAPlanetAndFoundsAColonyThere)
{
    UCelestial* sarn = Body("Sarn");
    UCelestial* orrin = Body("Orrin");
    UEntity* seedbearer = g_universe->FindByName("Seedbearer");
    ASSERT_TRUE(sarn && orrin && seedbearer);
    GIPlanetPanel* panel = screen->planetPanel;
    DGuiComponent* colButt = screen->window->FindComponent("planet_colButt");
    ASSERT_NE(colButt, nullptr);

    // Sarn can take a colony; the system's colony ship is elsewhere, so the button to
    // bring it shows and the choice of colony does not.
    ClickIcon("Sarn");
    ASSERT_EQ(panel->planet, sarn);
    EXPECT_TRUE(colButt->IsShown());
    EXPECT_FALSE(panel->colFrame->IsShown());
    ClickComponent(colButt);
    EXPECT_EQ(seedbearer->Parent(), sarn);
    EXPECT_FALSE(colButt->IsShown());
    ASSERT_TRUE(panel->colFrame->IsShown());
    ASSERT_TRUE(panel->colSelect->IsShown());

    // The first row founds a colony of the first type: the progress bar takes the list's
    // place, and the press on the choice leaves the planet selected.
    DGuiListBox* choice = panel->colSelect;
    int x = int(panel->colFrame->def.x + choice->def.x + float(choice->def.w) / 2.0f);
    int y = int(panel->colFrame->def.y + choice->def.y + float(choice->list.cellHeight) / 2.0f);
    game.Move(x + 200, y);
    game.Frame();
    game.Click(x, y);
    EXPECT_TRUE(sarn->GetColonizingProgress(nullptr));
    EXPECT_TRUE(static_cast<UColonyShip*>(seedbearer)->founding);
    EXPECT_TRUE(panel->visible);
    ASSERT_NE(g_mainView->systemScene->selectedPlanet, nullptr);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet->celestial, sarn);
    EXPECT_TRUE(panel->colFrame->IsShown());
    EXPECT_FALSE(panel->colSelect->IsShown());
    EXPECT_TRUE(panel->colProg->IsShown());

    // The founding is news: the inbox may come up over the screen; the player clears it.
    for (GIInterface* g : GIInterface::Registry())
        if (g->visible && std::string(g->GetName()) == "mail")
            g->OnCommand(102, "close", 1000);
    game.Run(0.1f);
    ASSERT_TRUE(screen->visible);

    // With the only colony ship busy, Orrin offers no colony; a second ship brings the button
    // back, and the button takes the free ship, never the founding one.
    const std::vector<UEntity*>& rows = screen->planetList->celestials;
    const int orrinRow = int(std::find(rows.begin(), rows.end(), orrin) - rows.begin());
    ASSERT_LT(orrinRow, int(rows.size()));
    RowPoint(screen->window->FindComponent("plist_frame"), screen->planetList->list, orrinRow, x, y);
    game.Click(x, y);
    ASSERT_EQ(panel->planet, orrin);
    EXPECT_FALSE(colButt->IsShown());
    auto* spare = new UColonyShip();
    spare->Init();
    spare->SetRace(g_universe->PlayersRace());
    spare->SetClass(4);
    spare->SetName("Sower");
    spare->SetParent(Body("Halvar"), 0);
    panel->Fill();
    ASSERT_TRUE(colButt->IsShown());
    ClickComponent(colButt);
    EXPECT_EQ(spare->Parent(), orrin);
    EXPECT_EQ(seedbearer->Parent(), sarn);
    EXPECT_TRUE(sarn->GetColonizingProgress(nullptr));
}

} // namespace

namespace {

// One mouse gesture over the open system scene and what it does to the camera once its
// half-second motion has run out: the angle the view direction turned, the factor of the
// distance to the target, and the angle the camera rolled about its view direction.
struct CameraGesture {
    const char* what;
    bool ctrl, left;
    int dx, dy, wheel;
    float turn, distance, roll;
};

float AngleBetween(const PVector3& a, const PVector3& b)
{
    return std::acos(std::clamp(VecDot(VecUnit(a), VecUnit(b)), -1.0f, 1.0f));
}

TEST_F(SystemScreen, TheRightButtonTurnsAndRollsTheSystemCameraAndTheWheelZoomsIt)
{
    const CameraGesture gestures[] = {
        {"right drag across turns", false, false, 40, 0, 0, 40 * 0.007853982f, 1.0f, 0.0f},
        {"right drag down pitches", false, false, 0, 25, 0, 25 * 0.007853982f, 1.0f, 0.0f},
        {"Ctrl and right drag rolls", true, false, 0, 30, 0, 0.0f, 1.0f, 30 * 0.015707964f},
        {"both buttons zoom", false, true, 0, 35, 0, 0.0f, std::exp(35.0f / 70.0f), 0.0f},
        {"the wheel zooms", false, false, 0, 0, 120, 0.0f, std::exp(-120.0f / 400.0f), 0.0f},
    };
    DCameraController& camera = g_mainView->systemScene->camera;
    const int x = 640, y = 600; // over the scene, away from the panels and icons
    game.Move(x, y);
    game.Run(0.6f); // the arrival's camera motion runs out
    for (const CameraGesture& g : gestures) {
        SCOPED_TRACE(g.what);
        game.Move(x, y);
        game.Frame();
        const PVector3 view = VecSub(camera.Eye(), camera.Target());
        const PVector3 up = {camera.rotation._21, camera.rotation._22, camera.rotation._23};
        if (g.ctrl)
            game.Post(WM_KEYDOWN, VK_CONTROL, 0);
        if (g.wheel) {
            game.Post(WM_MOUSEWHEEL, uint32_t(g.wheel) << 16, GameRun::Point(x, y));
        } else {
            game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(x, y));
            if (g.left)
                game.Post(WM_LBUTTONDOWN, 3, GameRun::Point(x, y));
            game.Frame();
            game.Post(WM_MOUSEMOVE, 2, GameRun::Point(x + g.dx, y + g.dy));
            game.Frame();
            if (g.left)
                game.Post(WM_LBUTTONUP, 2, GameRun::Point(x + g.dx, y + g.dy));
            game.Post(WM_RBUTTONUP, 0, GameRun::Point(x + g.dx, y + g.dy));
        }
        if (g.ctrl)
            game.Post(WM_KEYUP, VK_CONTROL, 0);
        game.Run(0.55f);
        const PVector3 nowView = VecSub(camera.Eye(), camera.Target());
        const PVector3 nowUp = {camera.rotation._21, camera.rotation._22, camera.rotation._23};
        EXPECT_NEAR(AngleBetween(view, nowView), g.turn, 2e-3f);
        EXPECT_NEAR(VecLength(nowView) / VecLength(view), g.distance, 1e-3f);
        if (g.roll != 0.0f) {
            EXPECT_NEAR(AngleBetween(up, nowUp), g.roll, 2e-3f);
        }
    }
}

} // namespace

namespace {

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

} // namespace
