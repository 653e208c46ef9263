// The demo's road played whole on the real game, headless, by clicks and keys as a player
// gives them, reading back what the screens show: the start screen, "Start Demo Mission", the
// Ashmere battle (its lessons skipped with Backspace) won by the tactics the test orders, the evaluation, the system view, the
// six list pages of the date bar, five turns that the fleet lives through, the inbox with a
// turn's news, the galaxy map with a fleet order and its travel, a save, a load that brings
// back the year and the place, the main menu, the demo started again as a new game, and
// Quit. Game time is stepped by the test's clock.

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIDateList.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMail.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsPanel.h"
#include "screens/PlayerCommand.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITutorial.h"
#include "script/ScriptPools.h"
#include "strategy/UFleet.h"
#include "strategy/USystem.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UShip.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/BattleOrders.h"
#include "support/DemoStart.h"
#include "support/EvaluationReader.h"
#include "support/GameInOwnHome.h"
#include "support/MenuSaves.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <strings.h>
#include <typeinfo>

using gamerun::GameInOwnHome;
using gamerun::GameRun;
using gamerun::MaxBrightness;
using gamerun::Watchdog;

namespace {

using gamerun::CellText;

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

float Year() { return GetPool('U')->GetVarValue("Date"); }

// The player's fleet at the start of the demo.
UFleet* Flotilla() { return dynamic_cast<UFleet*>(g_universe->FindByName("Vanguard Flotilla")); }

class DemoRoad : public GameInOwnHome {
protected:
    void ChooseFromMenu(const char* text) { ASSERT_TRUE(gamerun::ChooseFromMenu(game, text)) << text; }
    void IntoTheBattle()
    {
        ASSERT_TRUE(RunIntoBattle(game));
        ASSERT_NE(g_mainView->tactical, nullptr);
        ASSERT_EQ(g_universe->nActMission, 51);
        ASSERT_TRUE(game.Run(1.0f)); // the interface's columns cascade in
        ASSERT_TRUE(SkipLessons(game));
        ASSERT_FALSE(g_mainView->tutorialScreen->visible);
    }
    // A click on a control of the date bar.
    void ClickBar(const char* name)
    {
        GIDate* date = g_mainView->date;
        DGuiComponent* c = date->window->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        game.Click(int(date->window->X() + c->def.x + c->def.w / 2), int(date->window->Y() + c->def.y + c->def.h / 2));
        game.Frame();
    }
    static int Fighting(TScene* scene, bool own)
    {
        const int player = g_universe->PlayersRace();
        int n = 0;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            n += s->RaceIndex() >= 0 && (s->RaceIndex() == player) == own && s->damageStage < 2 && s->sceneSlot > 0 &&
                 !s->IsBoat() && s->entity && s->entity->Name() && *s->entity->Name();
        return n;
    }
    void OrderEveryShipToClose(GITactics* screen) { gamerun::OrderEveryShipToClose(game, screen); }

    Watchdog watchdog{900};
};

TEST_F(DemoRoad, TheDemoPlayedFromTheStartScreenToQuit)
{
    // ---- the start screen: the menu, "Start Demo Mission" ----
    game.Click(100, 100);
    ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    TScene* scene = g_mainView->tactical;
    auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(Fighting(scene, false), 3);

    // ---- the battle, won by the tactics ordered ----
    // Every ship closes on a raider; the orders are given again while raiders are left. The
    // briefing that comes after a minute is read and closed with OK; the Claw's hail is left
    // unanswered.
    GIPause* pause = g_mainView->pauseScreen;
    auto readBriefing = [&] {
        if (!pause->visible)
            return;
        game.Run(1.0f);
        game.Click(int(pause->window->X() + pause->okButton->def.x) + 40,
                   int(pause->window->Y() + pause->okButton->def.y) + 15);
        ASSERT_FALSE(pause->visible);
    };
    auto inBattle = [&] { return g_mainView->tactical == scene; };
    EvaluationReader reader(3); // seen for a few frames first
    reader.Show();
    struct Hidden {
        EvaluationReader& r;
        ~Hidden() { r.visible = false; }
    } hidden{reader};
    game.step = 0.1f;
    for (int round = 0; round < 12 && inBattle() && Fighting(scene, false) > 0; ++round) {
        readBriefing();
        OrderEveryShipToClose(screen);
        game.RunUntil([&] { return !inBattle() || Fighting(scene, false) == 0 || pause->visible; }, 12.0f);
    }
    ASSERT_TRUE(inBattle()) << "the battle ended with raiders left";
    EXPECT_EQ(Fighting(scene, false), 0) << "the raiders still fight";
    EXPECT_GT(Fighting(scene, true), 0);

    // The mission's story goes on: the briefing (read, then OK) if it did not come yet; the
    // hail runs out unanswered, and the Ember Watch comes. Raiders still fighting are fought
    // with the same orders until none is left; then the flagship leaves and the evaluation
    // follows over the system view.
    for (int round = 0; round < 30 && !(g_mainView->state == GVSpace::StateSystem && reader.done); ++round) {
        game.RunUntil(
            [&] {
                if (pause->visible)
                    readBriefing();
                return (inBattle() && Fighting(scene, false) > 0) ||
                       (g_mainView->state == GVSpace::StateSystem && reader.done);
            },
            60.0f);
        if (inBattle() && Fighting(scene, false) > 0) {
            OrderEveryShipToClose(screen);
            game.RunUntil([&] { return !inBattle() || Fighting(scene, false) == 0 || pause->visible; }, 12.0f);
        }
    }
    ASSERT_TRUE(g_mainView->state == GVSpace::StateSystem && reader.done) << "the battle did not end";
    reader.done = true;
    reader.visible = false;
    EXPECT_TRUE(reader.hadLines);
    // No raider fights on: each is gone, or drifts on as the hulk its crew left, which no
    // one fires at and which fights no one.
    for (const char* name : {"Gnash", "Rend", "Scour"})
        if (auto* raider = dynamic_cast<UShip*>(g_universe->FindByName(name))) {
            EXPECT_TRUE(raider->IsWreck()) << name << " lives on";
        }
    EXPECT_FALSE(HasHostilesAt(g_universe->FindByName("Ashmere"), nullptr, nullptr));
    game.step = 1.0f / 30.0f;
    ASSERT_TRUE(game.Run(0.5f));

    // ---- the system view ----
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    GISystem* system = SystemScreen();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->visible);
    GIDate* date = g_mainView->date;
    ASSERT_TRUE(date->visible);

    // ---- the six list pages, each with its rows on screen ----
    for (const char* page : GIDate::kListButtons) {
        SCOPED_TRACE(page);
        ClickBar(page);
        GIDateList* lists = date->lists;
        ASSERT_TRUE(lists->visible);
        ASSERT_GT(lists->rows->RowCount(), 0);
        const DFrameImage shot = game.Shot();
        const int x0 = int(lists->window->X() + lists->rows->def.x);
        const int y0 = int(lists->window->Y() + lists->rows->def.y);
        EXPECT_GT(MaxBrightness(shot, x0, y0, x0 + 300, y0 + lists->rows->list.cellHeight), 450);
        game.Click(40, 300); // empty space beside the frame
        game.Frame();
        ASSERT_FALSE(lists->visible);
        ASSERT_TRUE(system->visible);
    }

    // ---- five turns: the fleet lives through them, the news comes ----
    GIMail* mail = g_mainView->mail;
    const float firstYear = Year();
    bool projectNews = false;
    for (int turn = 1; turn <= 5; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        if (mail->visible) { // the inbox a turn opened is put away
            game.Click(40, 300);
            game.Run(0.2f);
        }
        ClickBar("turnButt");
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_EQ(g_mainView->state, GVSpace::StateSystem) << "a battle opened";
        EXPECT_EQ(g_mainView->tactical, nullptr);
        ASSERT_NE(Flotilla(), nullptr);
        EXPECT_NE(g_universe->FindByName("Dawnward"), nullptr);
        for (UHistoryEvent* m : mail->Mails())
            projectNews = projectNews || dynamic_cast<UEventProjectDone*>(m) != nullptr;
    }
    EXPECT_GT(Year(), firstYear);
    ASSERT_TRUE(projectNews) << "no project was completed in five turns";

    // ---- the inbox: the mail button opens it on a completed project's message ----
    if (mail->visible) {
        game.Click(40, 300);
        game.Run(0.2f);
    }
    ASSERT_FALSE(mail->visible);
    ClickBar("mailButt");
    game.Run(0.2f);
    ASSERT_TRUE(mail->visible);
    bool listed = false;
    for (int r = 0; r < mail->msglist->RowCount(); ++r)
        listed = listed || Upper(CellText(mail->msglist, 1, r)) == "PROJECT COMPLETED";
    EXPECT_TRUE(listed);
    game.Click(40, 300);
    game.Run(0.2f);
    ASSERT_FALSE(mail->visible);

    // ---- the galaxy map: the fleet sent to a system it can reach, and its travel ----
    ClickBar("backButt");
    ASSERT_TRUE(FastForwardUntil(
        game, [] { return g_mainView->state == GVSpace::StateGalaxy && g_mainView->mode == GVSpace::ModeGalaxy; },
        15.0f));
    ASSERT_TRUE(game.Run(2.2f));
    GIGalaxy* map = g_mainView->galaxyScreen;
    UFleet* fleet = Flotilla();
    ASSERT_NE(fleet, nullptr);
    UEntity* home = fleet->FindAncestor(KIND_SYSTEM);
    GIGalaxy::Icon* reachable = nullptr;
    for (GIGalaxy::Icon& i : map->icons)
        if (!reachable && i.icon->IsShown() && i.system != home && fleet->CanJumpToSystem(i.system))
            reachable = &i;
    ASSERT_NE(reachable, nullptr);
    game.Click(int(reachable->icon->def.x) + reachable->icon->def.w / 2,
               int(reachable->icon->def.y) + reachable->icon->def.h / 2);
    GIGalaxyFleetPanel* panel = map->fleetPanel;
    ASSERT_TRUE(panel->fleetButt->IsShown());
    const int bx = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
    const int by = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
    game.DoubleClick(bx, by);
    ASSERT_TRUE(fleet->HasTravelTarget());
    USystem* destination = reachable->system;
    for (int turn = 0; turn < 6 && fleet->FindAncestor(KIND_SYSTEM) != destination; ++turn) {
        ClickBar("turnButt");
        ASSERT_TRUE(game.Run(0.5f));
        if (mail->visible) {
            game.Click(40, 300);
            game.Run(0.2f);
        }
        fleet = Flotilla();
        ASSERT_NE(fleet, nullptr);
    }
    EXPECT_EQ(fleet->FindAncestor(KIND_SYSTEM), destination);
    const std::string place = fleet->Parent()->Name(); // the entity goes with the load
    const float savedYear = Year();

    // ---- save: Esc, "Save Game", the name typed, Enter ----
    GIStartScrn* start = g_mainView->startScreen;
    game.Key(27);
    ASSERT_TRUE(start->visible);
    ChooseFromMenu(TextList::Lookup("GSS_SaveGame"));
    ASSERT_EQ(start->kind, GIStartScrn::KindSave);
    gamerun::TypeSaveName(game, "road");
    ASSERT_TRUE(std::filesystem::exists(SaveFile("ROAD")));
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    game.Key(27);
    ASSERT_FALSE(start->visible);

    // Time passes after the save: another turn.
    ClickBar("turnButt");
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_GT(Year(), savedYear);

    // ---- load: Esc, "Load Game", the save's row, "Load": the year and the place ----
    game.Key(27);
    ChooseFromMenu(TextList::Lookup("GSS_LoadGame"));
    ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
    ASSERT_TRUE(gamerun::LoadSaveRow(game, "ROAD"));
    ASSERT_FALSE(start->visible);
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(Year(), savedYear);
    fleet = Flotilla();
    ASSERT_NE(fleet, nullptr);
    ASSERT_NE(fleet->Parent(), nullptr);
    EXPECT_EQ(std::string(fleet->Parent()->Name()), place);
    char shown[32] = {};
    static_cast<DGuiEditBox*>(date->dateBox->component)->GetText(shown, sizeof shown);
    EXPECT_EQ(std::string(shown), std::to_string(int(savedYear)));

    // ---- Main Menu, then the demo again: a new game ----
    game.Key(27);
    ChooseFromMenu(TextList::Lookup("GSS_MainMenu"));
    ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    EXPECT_EQ(Year(), firstYear);
    EXPECT_EQ(Fighting(g_mainView->tactical, false), 3);

    // Every screen on the road drew its windows' batches in few draw calls, and nothing else
    // drew while batches waited to be drawn.
    const DGuiDrawList& drawList = g_gameApplication->guiManager->drawList;
    EXPECT_EQ(drawList.orderFaults, 0u);
    EXPECT_GT(drawList.batches, 3 * drawList.drawCalls);

    // ---- Quit: the closing pictures, cut short by three clicks ----
    game.Key(27);
    ChooseFromMenu(TextList::Lookup("GSS_Quit"));
    bool running = true;
    for (int click = 0; click < 3 && running; ++click) {
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(500, 400));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(500, 400));
        running = game.Run(0.5f);
    }
    for (int frame = 0; frame < 60 && running; ++frame)
        running = game.Frame();
    EXPECT_FALSE(running);
}

} // namespace
