// The demo on the real game, headless, as a player leaves and starts it again: a second
// "Start Demo Mission" (after the first run was left unfinished, from the start screen or from
// the menu over the running battle) starts a new game with its battle; a battle whose own
// ships are all gone ends by itself; closing the window while a modal screen runs ends the
// program cleanly; the tactical panels let go of a battle that ended; a battle lost with the
// flagship says so in its evaluation.

#include "_game/GVSpace.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIEvaluation.h"
#include "screens/GIMsgBox.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITutorial.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/EvaluationReader.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <string>
#include <strings.h>

using namespace gamerun;

namespace {

class DemoAgain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        game.Click(100, 100); // the opening pictures give way to the menu
        ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
    }
    void ChooseFromMenu(const char* text) { ASSERT_TRUE(gamerun::ChooseFromMenu(game, text)) << text; }
    // From "Start Demo Mission" until the battle at Ashmere runs, the zoom fast-forwarded.
    void IntoTheBattle()
    {
        ASSERT_TRUE(RunIntoBattle(game));
        ASSERT_NE(g_mainView->tactical, nullptr);
        EXPECT_EQ(g_universe->nActMission, 51);
        EXPECT_STREQ(g_mainView->location->name, "Ashmere");
    }
    TShip* Ship(const char* name)
    {
        for (TShip* s = g_mainView->tactical->firstShip; s; s = s->nextShip)
            if (s->entity && std::string(s->entity->name) == name)
                return s;
        return nullptr;
    }

    Watchdog watchdog{300};
    GameRun game;
};

TEST_F(DemoAgain, ASecondStartOfTheDemoIsANewGameWhereverItIsChosen)
{
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    // Some of the fight, then away from it unfinished: Esc, "Main Menu".
    ASSERT_TRUE(game.Run(3.0f));
    Ship("Harrier")->entity->HPrecent = 200.0f; // a mark of the first game
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ChooseFromMenu("Main Menu");
    ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    EXPECT_TRUE(g_universe->missions[51].used);

    // Again from the start screen: a new game, the battle as at first.
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    EXPECT_EQ(Ship("Harrier")->entity->HPrecent, 0.0f);
    EXPECT_EQ(GetPool('U')->GetVarValue("Mission51"), 2.0f);
    // Frames go on: the program did not end.
    ASSERT_TRUE(game.Run(12.0f));
    ASSERT_NE(g_mainView->tactical, nullptr);

    // And straight from the menu over the running battle.
    Ship("Harrier")->entity->HPrecent = 200.0f;
    game.Key(27);
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    EXPECT_EQ(Ship("Harrier")->entity->HPrecent, 0.0f);
    ASSERT_TRUE(game.Run(12.0f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);
}

// Clicks the evaluation's Close while it runs modally (it ticks in the nested frames).
class EvaluationCloser : public GIInterface {
public:
    void OnHide() override { Show(); }
    void Tick(float) override
    {
        GIEvaluation* eval = g_mainView ? g_mainView->evaluation : nullptr;
        if (!eval || !eval->visible || done || ++frames < 3)
            return;
        done = true;
        GameApplication* app = g_gameApplication;
        if (closeWindow) {
            app->window->PostMessage(WM_CLOSE, 0, 0);
            return;
        }
        DGuiComponent* close = eval->buttons[GIEvaluation::CloseButton];
        const int x = int(eval->window->def.x + close->def.x + close->def.w / 2);
        const int y = int(eval->window->def.y + close->def.y + close->def.h / 2);
        app->window->PostMessage(WM_MOUSEMOVE, 0, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }
    bool closeWindow = false;
    int frames = 0;
    bool done = false;
};

struct Shown {
    EvaluationCloser& closer;
    explicit Shown(EvaluationCloser& c) : closer(c) { closer.Show(); }
    ~Shown() { closer.visible = false; } // not shown again once the test is over
};

TEST_F(DemoAgain, ABattleWhoseOwnShipsAreAllGoneEndsAndItsPanelsLetGo)
{
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    TScene* scene = g_mainView->tactical;
    ASSERT_EQ(scene->quitForbidden, 1); // the mission holds the player
    auto* tactics = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(tactics, nullptr);

    // The flagship selected: the device panels show its devices; one of their names.
    TShip* flagship = Ship("Dawnward");
    tactics->ClickShip(flagship);
    ASSERT_TRUE(game.Run(1.0f));
    std::string deviceName;
    for (GITacticsPanel* p = tactics->firstPanel; p && deviceName.empty(); p = p->next)
        if (auto* icons = dynamic_cast<GITacticsIconPanel*>(p); icons && icons->device && p->GetTutorialName())
            deviceName = p->GetTutorialName();
    ASSERT_FALSE(deviceName.empty());

    // Every ship of the player falls: the battle ends by itself after a few seconds, and the
    // evaluation follows over the system view. It tells of the flagship's loss, and the
    // orbit is not held.
    EvaluationReader reader(3);
    reader.Show();
    struct Hidden {
        EvaluationReader& r;
        ~Hidden() { r.visible = false; } // not shown again once the test is over
    } hidden{reader};
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == g_universe->PlayersRace())
            s->Terminate();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->tactical == nullptr; }, 40.0f));
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem && reader.done; }, 10.0f));
    EXPECT_EQ(g_universe->nActMission, 0);
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Ashmere_Fell"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Ashmere_Fought"));
    EXPECT_EQ(g_universe->missions[51].pool->GetVarValue("Objective1"), 2.0f) << "the orbit was not held";

    // Nothing of the battle is left in the panels; the tutorial box finds no panel by the
    // device's name.
    for (GITacticsPanel* p = tactics->firstPanel; p; p = p->next) {
        EXPECT_EQ(p->ship, nullptr);
        EXPECT_EQ(p->scene, nullptr);
        if (auto* icons = dynamic_cast<GITacticsIconPanel*>(p)) {
            EXPECT_EQ(icons->device, nullptr);
        }
    }
    EXPECT_EQ(tactics->scene, nullptr);
    g_mainView->tutorialScreen->ShowAtPanel(100, 100, "TTL_Ashmere_Stand", deviceName.c_str(), 0);
    EXPECT_EQ(g_mainView->tutorialScreen->panel, nullptr);
    ASSERT_TRUE(game.Run(1.0f));

    // The game goes on without the fleet: a turn runs whole. Then a new game from the menu
    // has its flotilla and its battle again.
    EXPECT_EQ(g_universe->FindByName("Dawnward"), nullptr);
    const float year = GetPool('U')->GetVarValue("Date");
    DGuiComponent* turn = g_mainView->date->window->FindComponent("turnButt");
    ASSERT_NE(turn, nullptr);
    game.Click(int(g_mainView->date->window->X() + turn->def.x + turn->def.w / 2),
               int(g_mainView->date->window->Y() + turn->def.y + turn->def.h / 2));
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_EQ(GetPool('U')->GetVarValue("Date"), year + 1.0f);
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    game.Key(27);
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    ASSERT_NE(Ship("Dawnward"), nullptr);
    EXPECT_EQ(Ship("Dawnward")->entity->HPrecent, 0.0f);
    ASSERT_TRUE(game.Run(2.0f));
}

// The film first (as when nobody clicks at the start), then Esc and "Start Demo Mission": the
// battle's end leads into the system view of the game, not to the closing pictures the film
// leads to.
TEST_F(DemoAgain, TheDemoStartedOverTheFilmEndsInTheGameNotInTheClosingPictures)
{
    ChooseFromMenu("Start Movie Mode");
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    ASSERT_TRUE(game.Run(3.0f));
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    TScene* scene = g_mainView->tactical;

    EvaluationCloser closer;
    Shown shown(closer);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == g_universe->PlayersRace())
            s->Terminate();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->tactical == nullptr; }, 40.0f));
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem && closer.done; }, 10.0f))
        << "state " << g_mainView->state;
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_FALSE(g_mainView->startScreen->visible);
}

// The film chosen from the menu over a game: it runs without the screens, and when it is over
// the game goes on in the system view of the film's place with the system screens and the
// date bar to play on, not before a bare picture that only Esc leads away from; the film's
// ships, wrecks included, go with it.
TEST_F(DemoAgain, TheFilmChosenDuringAGameEndsInTheSystemViewWithItsScreens)
{
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    ASSERT_TRUE(game.Run(2.0f));
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ChooseFromMenu("Start Movie Mode");
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateLocation; }, 10.0f));
    EXPECT_EQ(g_universe->nActMission, 50);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeNone) << "the film shows no screens";

    ASSERT_TRUE(game.RunUntil([] { return g_mainView->tactical == nullptr; }, 70.0f));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateSystem; }, 10.0f))
        << "state " << g_mainView->state;
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    ASSERT_NE(g_mainView->systemScreen, nullptr);
    EXPECT_TRUE(g_mainView->systemScreen->visible);
    EXPECT_TRUE(g_mainView->date->visible);
    EXPECT_FALSE(g_mainView->startScreen->visible);

    // Nothing of the film stays in the game: no ship of it, not even the hulk of one that
    // fell out of its fleet.
    for (const char* name : {"Wickward", "Songbird", "Lanternfall", "Maul", "Rasp", "Sliver"})
        EXPECT_EQ(g_universe->FindByName(name), nullptr) << name;
}

// Opens a message box from its Tick (as the game's screens do, inside a frame) after a close
// of the window was asked for, and notes how the game stood when the box's run returned.
class BoxOpener : public GIInterface {
public:
    void Tick(float) override
    {
        if (opened)
            return;
        opened = true;
        GameApplication* app = g_gameApplication;
        app->window->PostMessage(WM_CLOSE, 0, 0);
        result = app->MessageBox("GSS_SaveTitle", "GSS_SaveFailed", GIMsgBox::ModeOk);
        runningAfter = app->running;
        boxAfter = app->messageBox != nullptr && !app->messageBox->visible;
        viewAfter = g_mainView != nullptr && g_mainView->startScreen != nullptr;
        visible = false; // not ticked again
    }
    bool opened = false;
    int result = -1;
    bool runningAfter = false, boxAfter = false, viewAfter = false;
};

TEST_F(DemoAgain, ClosingTheWindowDuringAModalScreenEndsTheProgramCleanly)
{
    // The close ends the box's run with 0; the game is still whole when the box's caller goes
    // on; the frame after it ends the program.
    BoxOpener opener;
    opener.Show();
    EXPECT_TRUE(game.Frame());
    ASSERT_TRUE(opener.opened);
    EXPECT_EQ(opener.result, 0);
    EXPECT_TRUE(opener.runningAfter);
    EXPECT_TRUE(opener.boxAfter);
    EXPECT_TRUE(opener.viewAfter);
    EXPECT_FALSE(game.Frame());
    EXPECT_FALSE(game.app->running);
    EXPECT_EQ(g_mainView, nullptr);
}

TEST_F(DemoAgain, ClosingTheWindowDuringTheEvaluationEndsTheProgramCleanly)
{
    ChooseFromMenu("Start Demo Mission");
    IntoTheBattle();
    EvaluationCloser closer;
    closer.closeWindow = true;
    Shown shown(closer);
    g_mainView->ZoomOut();
    // The evaluation runs in nested frames inside the view's update; the close ends them,
    // the view finishes its update on a whole game, and the next frame ends the program.
    bool running = true;
    for (int frame = 0; frame < 600 && running; ++frame)
        running = game.Frame();
    EXPECT_FALSE(running);
    EXPECT_TRUE(closer.done);
    EXPECT_FALSE(game.app->running);
}

} // namespace
