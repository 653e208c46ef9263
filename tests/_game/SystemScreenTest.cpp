// The system screen on the real game, headless: arriving from the galaxy map in Halvan, the
// planet icons stand over the planets, a click selects a planet and its panel shows the data,
// the player's fleet and its ships move between the fleet and the planets, a colony's project
// is chosen on the project page, advances turn by turn to its message and is stopped, and the
// scene dump is written. Pixels are read where system.gui puts the controls.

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
// The ship panel's device boxes show their four rows whole: the last row, an empty slot as
// the row above it, is drawn as fully as that row, not cut by the bottom of its frame's window.
TEST_F(SystemScreen, TheShipPanelsDeviceBoxesShowTheirLastRowsWhole)
{
    auto* warden = dynamic_cast<UShip*>(g_universe->FindByName("Warden"));
    ASSERT_NE(warden, nullptr);
    screen->shipPanel->SetEntity(warden);
    game.Run(0.2f);
    struct Box {
        const char* frame;
        const char* list;
    };
    const Box boxes[] = {{"ship_wborder", "Ship_weap1"}, {"ship_wborder", "Ship_weap2"}, {"ship_sborder", "Ship_shield"},
                         {"ship_gborder", "Ship_gear"}, {"ship_specborder", "Ship_spec"}};
    // The two last rows of each box (empty slots) written with a text that fills a row's
    // height, so that a cut shows.
    for (const Box& b : boxes) {
        auto* frame = dynamic_cast<DGuiBounder*>(screen->window->FindComponent(b.frame));
        ASSERT_NE(frame, nullptr) << b.frame;
        auto* list = dynamic_cast<DGuiListBox*>(frame->FindChild(b.list));
        ASSERT_NE(list, nullptr) << b.list;
        ASSERT_EQ(CellText(list, 0, 2), CellText(list, 0, 3)) << b.list << ": two empty slots";
        ASSERT_TRUE(list->SetCellText(0, 2, "- EMPTY SLOT -"));
        ASSERT_TRUE(list->SetCellText(0, 3, "- EMPTY SLOT -"));
    }
    game.Frame();
    const DFrameImage shot = game.Shot();
    // Bright letter pixels of a row (the frame's glass and border stay darker).
    auto lit = [&](const DGuiComponent* frame, const DGuiListBox* list, int row) {
        const int step = list->list.cellHeight + list->list.cellDy;
        const int x0 = int(frame->def.x + 10.0f + list->def.x);
        const int y0 = int(frame->def.y + 15.0f + list->def.y) + row * step;
        int n = 0;
        for (int y = y0; y < y0 + list->list.cellHeight; ++y)
            for (int x = x0; x < x0 + 120; ++x)
                if (MaxBrightness(shot, x, y, x + 1, y + 1) > 320)
                    ++n;
        return n;
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.list);
        auto* frame = dynamic_cast<DGuiBounder*>(screen->window->FindComponent(b.frame));
        auto* list = dynamic_cast<DGuiListBox*>(frame->FindChild(b.list));
        const int above = lit(frame, list, 2);
        EXPECT_GT(above, 20);
        EXPECT_GE(lit(frame, list, 3) * 10, above * 9);
    }
}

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
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet, nullptr);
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

} // namespace
