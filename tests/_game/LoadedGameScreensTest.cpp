// Saved games loaded over a game whose screens are full of it, headless. A load makes every
// entity of the universe anew (a refused load too: the running game is read back from the
// file it was put aside in), so nothing the screens hold of the old universe may outlive it.
// The system screen of Halvan with a planet, a ship, a character, a device, the places with
// hostiles and a colony's project page shown, the star map and a running battle; saves of the
// galaxy map, the system view, a location and the battle loaded over them; then the screens
// shown used as the player would (icons clicked, rows hovered, frames run). A save that does
// not load with no game to go back to starts a new game: the screens follow that one too.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/GVSpace.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiListBox.h"
#include "platform/PPath.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "screens/GIProjectPanel.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "screens/GITactics.h"
#include "strategy/UCelestial.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameInOwnHome.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_set>

using namespace gamerun;
namespace fs = std::filesystem;

namespace {

class LoadedGameScreens : public GameInOwnHome {
protected:
    // A save cut in half: refused when loaded.
    void WriteCutCopy(const std::string& from, const std::string& to) const
    {
        std::ifstream in(SaveFile(from), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1000u);
        std::ofstream(SaveFile(to), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }

    // Frames, the zooms fast-forwarded, until the condition holds.
    bool FastForwardUntil(const std::function<bool()>& done, float limit = 20.0f)
    {
        return gamerun::FastForwardUntil(game, done, limit);
    }
    bool InSystemView()
    {
        return FastForwardUntil([] { return g_mainView->state == GVSpace::StateSystem && !g_mainView->target; });
    }

    // From the galaxy map into the system view of Halvan (unless the view is there).
    void ArriveInHalvan()
    {
        if (g_mainView->state == GVSpace::StateSystem && g_mainView->system == g_universe->FindByName("Halvan"))
            return;
        g_mainView->GoToGalaxy();
        g_mainView->target = g_universe->FindByName("Halvan");
        ASSERT_NE(g_mainView->target, nullptr);
        ASSERT_TRUE(InSystemView());
        ASSERT_TRUE(game.Run(0.5f));
        ASSERT_TRUE(SystemScreen()->visible);
    }

    // Menu, "Start Demo Mission", until the battle runs.
    void EnterDemoBattle()
    {
        g_mainView->GoToStartScreen(GIStartScrn::KindMenu);
        game.Frame();
        game.Click(kMenuCentreX, MenuRowY(kStartDemoRow));
        ASSERT_TRUE(FastForwardUntil(
            [] { return g_mainView->state == GVSpace::StateLocation && g_mainView->mode == GVSpace::ModeTactics; }));
        ASSERT_TRUE(game.Run(0.5f));
    }

    // What the system screen and the star map refer to that is not an entity of the universe
    // as it is now, a line for each; empty when there is none.
    static std::string ForeignEntities()
    {
        std::unordered_set<const void*> tree;
        EntityList all;
        g_universe->CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
        for (UEntity* e : all)
            tree.insert(e);
        std::string found;
        auto check = [&](const void* e, const char* what) {
            if (e && !tree.count(e))
                found += std::string(what) + "\n";
        };
        GISystem* s = SystemScreen();
        check(s->shipPanel->entity, "ship panel");
        for (const auto* devices : {&s->shipPanel->weapons, &s->shipPanel->shields, &s->shipPanel->gearList,
                                    &s->shipPanel->special})
            for (const UDevice* d : *devices)
                check(d, "ship panel device");
        check(s->planetPanel->planet, "planet panel");
        check(s->missionPanel->location, "mission panel");
        for (const GIMissionPanel::Entry& e : s->missionPanel->entries)
            check(e.place, "mission panel place");
        check(s->npcPanel->npc, "character panel");
        check(s->projectPanel->entity, "project page");
        check(s->projectPanel->focus, "project page workshop");
        check(s->planetList->system, "planet list system");
        check(s->planetList->marked, "planet list mark");
        for (const UEntity* e : s->planetList->celestials)
            check(e, "planet list row");
        check(s->shipList->system, "ship list system");
        check(s->shipList->location, "ship list location");
        for (const UEntity* e : s->shipList->ships)
            check(e, "ship list row");
        check(s->fleetList->system, "fleet list system");
        check(s->fleetList->planet, "fleet list planet");
        for (const UEntity* e : s->fleetList->ships)
            check(e, "fleet list row");
        for (const GISystem::PlanetIcon& i : s->icons)
            check(i.planet, "planet icon");
        check(s->draggedNpc, "dragged character");
        check(s->draggedShip, "dragged ship");
        for (const GIGalaxy::Icon& i : g_mainView->galaxyScreen->icons)
            check(i.system, "star map icon");
        check(g_mainView->galaxyScreen->fleetPanel ? g_mainView->galaxyScreen->fleetPanel->system : nullptr,
              "star map fleet panel");
        return found;
    }

    // The mouse from aside onto a component's centre, then a click on it.
    void ClickComponent(const DGuiComponent* c)
    {
        const int x = int(c->def.x + float(c->def.w) / 2.0f), y = int(c->def.y + float(c->def.h) / 2.0f);
        game.Move(x + 150, y);
        game.Frame();
        game.Click(x, y);
    }

    // The system screen of Halvan holding all it can of the game that is about to be left:
    // hostiles at Orrin chosen by its row (the planet panel and the places with hostiles),
    // a ship's devices with one of them described, then the colony in the ship panel with a
    // character described and the project page opened and closed again.
    void FillSystemScreen()
    {
        ArriveInHalvan();
        GISystem* s = SystemScreen();
        for (int race = 0; race < UUniverse::kRaces; ++race)
            if (race != g_universe->PlayersRace() && g_universe->RaceRecord(race) &&
                g_universe->Relation(race, g_universe->PlayersRace()) < 0.0f) {
                auto* raider = new UShip();
                raider->Init();
                raider->SetRace(race);
                raider->SetClass(2);
                raider->SetName("Raider");
                raider->SetParent(g_universe->FindByName("Orrin"), 0);
                break;
            }
        s->SelectPlanet(nullptr);
        const int orrin = int(std::find(s->planetList->celestials.begin(), s->planetList->celestials.end(),
                                        g_universe->FindByName("Orrin")) - s->planetList->celestials.begin());
        ASSERT_LT(orrin, s->planetList->list->RowCount());
        int x = 0, y = 0;
        RowPoint(s->planetList->members.front(), s->planetList->list, orrin, x, y);
        game.Click(x, y);
        ASSERT_NE(s->planetPanel->planet, nullptr);
        ASSERT_FALSE(s->missionPanel->entries.empty());
        s->ShowEntity(g_universe->FindByName("Warden"));
        ASSERT_FALSE(s->shipPanel->weapons.empty());
        s->OnCommand(102, "ship_weap1", 3009);
        ASSERT_TRUE(s->deviceInfo->visible);
        s->ShowEntity(g_universe->FindByName("Halvar Colony"));
        s->OnCommand(102, "ship_npcbutt1", 1004);
        ASSERT_NE(s->npcPanel->npc, nullptr);
        s->OpenProjectPage();
        ASSERT_TRUE(game.Run(0.1f));
        s->CloseProjectPage();
        ASSERT_NE(s->projectPanel->entity, nullptr);
        ASSERT_TRUE(game.Run(0.1f));
    }

    // The screen point of a row of a list inside its frame (the frame's content starts 10
    // right of and 15 below its corner).
    static void RowPoint(const DGuiComponent* frame, const DGuiListBox* list, int row, int& x, int& y)
    {
        x = int(frame->def.x + 10.0f + list->def.x + float(list->def.w) / 2.0f);
        y = int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
                float(list->list.cellHeight) / 2.0f);
    }
    // The mouse over every row of a shown list, a frame each.
    void HoverRows(const DGuiComponent* frame, const DGuiListBox* list)
    {
        if (!frame || !list || !list->IsShown())
            return;
        for (int row = 0; row < list->RowCount(); ++row) {
            int x = 0, y = 0;
            RowPoint(frame, list, row, x, y);
            game.Move(x, y);
            game.Frame();
        }
    }

    // The system screen used: on the system page a planet chosen by its icon, then every
    // planet by its row in the planet list (the panels fill for each); on both pages the
    // rows of the ship lists hovered, a refresh as a turn gives one, frames.
    void UseSystemScreen()
    {
        GISystem* s = SystemScreen();
        ASSERT_TRUE(s->visible);
        ASSERT_TRUE(game.RunUntil([] { return !g_mainView->SystemCameraFlying(); }, 5.0f));
        ASSERT_TRUE(game.Run(0.2f));
        if (s->page == 1) {
            // A planet chosen by its icon, unless the camera stands at a chosen planet (back
            // from a location, with the others behind it or out of sight).
            if (!g_mainView->systemScene->selectedPlanet) {
                GISystem::PlanetIcon* icon = nullptr;
                for (GISystem::PlanetIcon& i : s->icons)
                    if (!icon && i.container->IsShown())
                        icon = &i;
                ASSERT_NE(icon, nullptr);
                UEntity* planet = icon->planet;
                ClickComponent(icon->container);
                EXPECT_EQ(static_cast<UEntity*>(s->planetPanel->planet), planet);
            }
            DGuiListBox* rows = s->planetList->list;
            ASSERT_TRUE(rows->IsShown());
            for (int row = 0; row < rows->RowCount(); ++row) {
                int x = 0, y = 0;
                RowPoint(s->planetList->members.front(), rows, row, x, y);
                game.Click(x, y);
            }
            EXPECT_EQ(static_cast<UEntity*>(s->planetPanel->planet), s->planetList->PlanetAt(rows->RowCount() - 1));
        }
        HoverRows(s->shipList->frame, s->shipList->list);
        HoverRows(s->fleetList->frame, s->fleetList->list);
        s->Refresh();
        ASSERT_TRUE(game.Run(0.2f));
        EXPECT_EQ(ForeignEntities(), "");
    }

    // The star map used: the mouse over every shown icon, then a double click on Halvan's
    // flies into its system view, which is used in turn.
    void UseStarMapIntoHalvan()
    {
        GIGalaxy* map = g_mainView->galaxyScreen;
        ASSERT_TRUE(map->visible);
        ASSERT_TRUE(game.Run(0.2f));
        const GIGalaxy::Icon* halvan = nullptr;
        for (const GIGalaxy::Icon& i : map->icons) {
            if (!i.icon->IsShown())
                continue;
            game.Move(int(i.icon->def.x) + i.icon->def.w / 2, int(i.icon->def.y) + i.icon->def.h / 2);
            game.Frame();
            if (std::string(i.system->name) == "Halvan")
                halvan = &i;
        }
        ASSERT_NE(halvan, nullptr) << "no icon of Halvan shown";
        game.DoubleClick(int(halvan->icon->def.x) + halvan->icon->def.w / 2,
                         int(halvan->icon->def.y) + halvan->icon->def.h / 2);
        ASSERT_TRUE(InSystemView());
        EXPECT_EQ(g_mainView->system, g_universe->FindByName("Halvan"));
        UseSystemScreen();
    }

    Watchdog watchdog{240};
};

// Saves of the galaxy map, the system view and a location of the system (the screen's
// location page over the location's scene), and a damaged save the game refuses (reading the
// running game back), each loaded over Halvan's full system screen: right after the load the
// screen and the star map refer to nothing of the old universe, and the view the load shows
// is used on the loaded game.
TEST_F(LoadedGameScreens, TheSystemScreenKeepsNothingOfTheOldUniverseWhicheverViewIsLoaded)
{
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_TRUE(game.app->SaveGame("galaxy"));
    ArriveInHalvan();
    ASSERT_TRUE(game.app->SaveGame("system"));
    WriteCutCopy("system", "damaged");
    // Into Halvar, the colony's planet: the location page of the system screen.
    g_mainView->target = g_universe->FindByName("Halvar");
    ASSERT_TRUE(FastForwardUntil([] { return g_mainView->state == GVSpace::StateLocation; }));
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(SystemScreen()->page, 2);
    ASSERT_TRUE(game.app->SaveGame("location"));

    struct Case {
        const char* save;
        bool loads;
        int state;
    };
    const Case cases[] = {
        {"galaxy", true, GVSpace::StateGalaxy},
        {"system", true, GVSpace::StateSystem},
        {"location", true, GVSpace::StateLocation},
        {"damaged", false, GVSpace::StateSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        FillSystemScreen();
        ASSERT_EQ(game.app->LoadGame(c.save), c.loads);
        ASSERT_EQ(g_mainView->state, c.state);
        EXPECT_EQ(ForeignEntities(), "");
        if (c.state == GVSpace::StateGalaxy) {
            UseStarMapIntoHalvan();
        } else if (c.state == GVSpace::StateLocation) {
            ASSERT_EQ(SystemScreen()->page, 2);
            UseSystemScreen();
            // Out of the location into the system page.
            g_mainView->target = g_universe->FindByName("Halvan");
            ASSERT_TRUE(InSystemView());
            UseSystemScreen();
        } else {
            UseSystemScreen();
        }
    }
}

// A save that does not load, from the start screen with no game kept aside to go back to:
// a new game starts. The screens follow its universe as they follow a loaded one: the star
// map shows as many systems as before and flies into them.
TEST_F(LoadedGameScreens, ARefusedSaveWithNoGameToGoBackToLeavesTheScreensOnTheNewGame)
{
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    int shown = 0;
    for (const GIGalaxy::Icon& i : g_mainView->galaxyScreen->icons)
        shown += i.icon->IsShown();
    ASSERT_GE(shown, 2);
    ASSERT_TRUE(game.app->SaveGame("whole"));
    WriteCutCopy("whole", "damaged");
    FillSystemScreen();
    g_mainView->GoToStartScreen(GIStartScrn::KindMenu);
    game.Frame();
    ASSERT_FALSE(g_mainView->CanSave());

    EXPECT_FALSE(game.app->LoadGame("damaged"));
    EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    EXPECT_EQ(ForeignEntities(), "");
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.2f));
    int shownNow = 0;
    for (const GIGalaxy::Icon& i : g_mainView->galaxyScreen->icons)
        shownNow += i.icon->IsShown();
    EXPECT_EQ(shownNow, shown);
    UseStarMapIntoHalvan();
}

// The galaxy map and the system view loaded over a running battle, and the battle loaded
// over a full system screen: the system screen keeps nothing of the game it replaces (nor
// does the evaluation of the mission the load ended), the battle's interface lists only
// ships of the loaded scene, and both are used.
TEST_F(LoadedGameScreens, ABattleAndTheViewsAroundItLoadOverEachOther)
{
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_TRUE(game.app->SaveGame("galaxy"));
    ArriveInHalvan();
    ASSERT_TRUE(game.app->SaveGame("system"));
    EnterDemoBattle();
    ASSERT_TRUE(game.app->SaveGame("battle"));

    // The galaxy map over the battle, the battle over the system view. The demo mission ended
    // with the battle the load cleared away: its evaluation is not the loaded game's to show
    // after its next scene.
    ASSERT_TRUE(game.app->LoadGame("galaxy"));
    EXPECT_EQ(ForeignEntities(), "");
    EXPECT_FALSE(g_mainView->evaluation->HasLines());
    UseStarMapIntoHalvan();
    FillSystemScreen();
    ASSERT_TRUE(game.app->LoadGame("battle"));
    ASSERT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    EXPECT_EQ(ForeignEntities(), "");

    // The battle's interface: the mouse over its panels along the edges, frames.
    GITactics* hud = TacticsScreen();
    ASSERT_TRUE(hud->visible);
    ASSERT_TRUE(game.Run(0.5f));
    for (int y = 40; y < 760; y += 80)
        for (int x : {40, 180, 850, 980}) {
            game.Move(x, y);
            game.Frame();
        }
    TScene* battle = g_mainView->tactical;
    ASSERT_EQ(hud->scene, battle);
    ASSERT_GT(hud->ownCount, 0);
    std::unordered_set<const TShip*> ships;
    for (TShip* s = battle->firstShip; s; s = s->nextShip)
        ships.insert(s);
    for (int i = 0; i < hud->ownCount; ++i)
        EXPECT_TRUE(ships.count(hud->ownList[i]));
    for (int i = 0; i < hud->targetCount; ++i)
        EXPECT_TRUE(ships.count(hud->targetList[i]));

    // The system view over the battle.
    ASSERT_TRUE(game.app->LoadGame("system"));
    ASSERT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_EQ(ForeignEntities(), "");
    UseSystemScreen();
}

} // namespace
