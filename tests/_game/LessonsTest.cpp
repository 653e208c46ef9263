// The first battle's lessons on the real game, headless, played by clicks and keys as a player
// gives them: each box is read back beside the control it names (its frame and its blinking
// line in the frame's pixels, the line's end on the control's window), each step waits until
// its control is used, the story waits for the lessons, and Backspace skips them.

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "engine/TextValues.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsEnergyPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITacticsWeaponPanel.h"
#include "screens/GITitle.h"
#include "screens/GITutorial.h"
#include "screens/PlayerCommand.h"
#include "script/ScriptPools.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameInOwnHome.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace gamerun;

namespace {

constexpr uint32_t kBackspace = 8;

float MissionVar(const char* name)
{
    ScriptObject* pool = GetPool('M');
    return pool ? pool->GetVarValue(name) : -1.0f;
}

// Words in capitals (the game's own, accented letters too), runs of spaces as one: the box's
// font writes capitals only and its rows break the text between words.
std::string Words(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            ToUpperChar(&c);
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string ListText(DGuiListBox* list)
{
    std::string all;
    for (int r = 0; r < list->RowCount(); ++r)
        all += CellText(list, 0, r) + " ";
    return Words(all);
}

// The rectangle a box points at, in interface units.
struct Target {
    float x, y, w, h;
};
Target WindowOf(GITacticsPanel* p) { return {p->window->def.x, p->window->def.y, float(p->window->def.w), float(p->window->def.h)}; }

class Lessons : public GameInOwnHome {
protected:
    void SetUp() override
    {
        GameInOwnHome::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ChooseStartDemo(game));
        ASSERT_TRUE(RunIntoBattle(game, 10.0f));
        scene = g_mainView->tactical;
        screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        tutorial = g_mainView->tutorialScreen;
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(tutorial, nullptr);
        ASSERT_EQ(g_universe->nActMission, 51);
    }

    static int Step() { return int(MissionVar("Tut")); }

    template <class T> std::vector<T*> Panels()
    {
        std::vector<T*> out;
        for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
            if (typeid(*p) == typeid(T))
                out.push_back(static_cast<T*>(p));
        return out;
    }
    GITacticsEnergyPanel* Gauge(int system)
    {
        for (auto* p : Panels<GITacticsEnergyPanel>())
            if (p->system == system)
                return p;
        return nullptr;
    }
    GITacticsSwitchPanel* PageButton(int index)
    {
        for (auto* p : Panels<GITacticsSwitchPanel>())
            if (p->buttonIndex == index)
                return p;
        return nullptr;
    }
    GITacticsShipPanel* ShipPanel(const char* name)
    {
        for (GITacticsShipPanel* p : screen->shipPanels)
            if (p && p->ship && p->ship->entity && std::strcmp(p->ship->entity->Name(), name) == 0)
                return p;
        return nullptr;
    }

    // A click at a point of a panel's window, in interface units.
    void ClickWindow(DGuiWindow* w, float x, float y) { game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y)); }
    // A click high on an energy gauge: the share from the height of the click.
    void ClickHighOn(GITacticsEnergyPanel* gauge)
    {
        const DGuiComponent* b = gauge->levelButton;
        ClickWindow(gauge->window, b->def.x + b->def.w / 2, b->def.y + 3);
    }
    // Runs until the step after `step` is on screen; whether it came within the time.
    bool NextStep(int step, float limit = 2.0f)
    {
        return game.RunUntil([&] { return Step() > step; }, limit);
    }
    // A step waits for its control: some seconds more leave it on screen.
    void ExpectWaiting(int step, float seconds = 2.0f)
    {
        game.Run(seconds);
        EXPECT_EQ(Step(), step) << "the step went on by itself";
        EXPECT_TRUE(tutorial->visible);
    }

    // The box of a step: at its place with its text, its line from one of the frame's edge
    // middles to one of the target's, both drawn: the frame's cyan edge along its top, the
    // line's last leg lit while it blinks on and dark while it blinks off.
    void ExpectBox(float x, float y, const char* key, const Target& target)
    {
        SCOPED_TRACE(key);
        ASSERT_TRUE(tutorial->visible);
        EXPECT_EQ(tutorial->frame->def.x, x);
        EXPECT_EQ(tutorial->frame->def.y, y);
        EXPECT_EQ(ListText(tutorial->text), Words(TextList::Lookup(key)));
        ASSERT_NE(tutorial->line, nullptr);
        ASSERT_EQ(tutorial->line->PointCount(), 3);
        // (The lessons show a box afresh now and then: its line is looked up each time.)
        const std::vector<float> p = tutorial->line->points;
        GITutorial::Anchor frameAnchors[4], targetAnchors[4];
        GITutorial::Anchors({x, y, tutorial->frame->def.w, tutorial->frame->def.h}, frameAnchors);
        GITutorial::Anchors({target.x, target.y, int32_t(target.w), int32_t(target.h)}, targetAnchors);
        auto onOne = [](const GITutorial::Anchor (&a)[4], float px, float py) {
            for (const auto& anchor : a)
                if (anchor.x == px && anchor.y == py)
                    return true;
            return false;
        };
        EXPECT_TRUE(onOne(frameAnchors, p[0], p[1])) << p[0] << ", " << p[1];
        EXPECT_TRUE(onOne(targetAnchors, p[4], p[5])) << "the line ends at " << p[4] << ", " << p[5];

        // The middle of the last leg, and a square around it (the line is thin).
        const int mx = int(std::lround((p[2] + p[4]) / 2)), my = int(std::lround((p[3] + p[5]) / 2));
        auto litAt = [&](const DFrameImage& shot) { return MaxBrightness(shot, mx - 2, my - 2, mx + 3, my + 3); };
        auto blink = [&] { return tutorial->line ? tutorial->line->blinkValue : -1.0f; };
        ASSERT_TRUE(game.RunUntil([&] { return blink() > 1.3f && blink() < 1.6f; }, 2.0f));
        const DFrameImage on = game.Shot();
        ASSERT_TRUE(game.RunUntil([&] { return blink() >= 0.0f && blink() < 0.5f; }, 2.0f));
        const DFrameImage off = game.Shot();
        EXPECT_GT(litAt(on), litAt(off) + 150) << "no line drawn at " << mx << ", " << my;
        // The frame's edge is the GUI colour 4, a light cyan.
        const uint32_t edge = PixelAt(on, int(x) + 100, int(y));
        EXPECT_GT(Blue(edge), 180);
        EXPECT_GT(Green(edge), 160);
        EXPECT_LT(Red(edge), Green(edge));
    }

    Watchdog watchdog{240};
    TScene* scene = nullptr;
    GITactics* screen = nullptr;
    GITutorial* tutorial = nullptr;
};

} // namespace

TEST_F(Lessons, EachBoxStandsBesideItsControlAndWaitsForIt)
{
    // ---- the first lesson: ships and targets ----
    ASSERT_FALSE(tutorial->visible);
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
    EXPECT_FLOAT_EQ(scene->speed, 0.5f) << "the battle runs at half speed while the lessons last";
    GITitle* title = g_mainView->titleScreen;
    EXPECT_TRUE(title->visible);
    EXPECT_EQ(Words(CellText(title->lines, 0, 0)), Words(TextList::Lookup("Tut_Title_Ships")));
    game.Run(0.6f); // the first look at the selection
    GITacticsShipPanel* dawnward = ShipPanel("Dawnward");
    ASSERT_NE(dawnward, nullptr);
    EXPECT_EQ(tutorial->panel, dawnward);
    ExpectBox(220, 120, "Tut_Ship", WindowOf(dawnward));
    // The flagship is selected when the battle begins: the step waits for a click.
    ASSERT_NE(scene->firstSelected, nullptr);
    ExpectWaiting(1);
    GITacticsShipPanel* harrier = ShipPanel("Harrier");
    ASSERT_NE(harrier, nullptr);
    ClickWindow(harrier->window, 90, 20);
    ASSERT_TRUE(NextStep(1));
    ASSERT_EQ(scene->firstSelected, harrier->ship);

    // The target list: the line ends at the first target's panel.
    ASSERT_EQ(Step(), 2);
    GITacticsTargetPanel* raider = screen->targetPanels[0];
    ASSERT_TRUE(raider->visible);
    ExpectBox(560, 130, "Tut_Target", {925, 30, 0, 0});
    EXPECT_EQ(raider->window->def.x, 925.0f);
    EXPECT_EQ(raider->window->def.y + raider->window->def.h / 2, 30.0f);
    ExpectWaiting(2);
    ClickWindow(raider->window, 60, 20);
    ASSERT_TRUE(NextStep(2));
    ASSERT_NE(scene->playerTarget, nullptr);

    // ---- the second lesson: guns and power ----
    ASSERT_EQ(Step(), 3);
    EXPECT_EQ(Words(CellText(title->lines, 0, 0)), Words(TextList::Lookup("Tut_Title_Power")));
    auto guns = Panels<GITacticsWeaponLPanel>();
    ASSERT_FALSE(guns.empty());
    EXPECT_EQ(tutorial->panel, guns[0]);
    ExpectBox(230, 310, "Tut_Weapon", WindowOf(guns[0]));
    ExpectWaiting(3);
    ClickWindow(guns[0]->window, 60, 12);
    ASSERT_TRUE(NextStep(3));

    // The four gauges, each raised with a click high on it or its key; the support key puts
    // the shares back.
    struct GaugeStep {
        int system;
        float x;
        const char* key;
        uint32_t hotkey; // 0: a click high on the gauge
    };
    const GaugeStep gauges[] = {
        {1, 250, "Tut_WeapEnergy", 0},
        {2, 420, "Tut_ShieldEnergy", 'S'},
        {3, 570, "Tut_EngineEnergy", 0},
        {4, 700, "Tut_SuppEnergy", 'U'},
    };
    TShip* harrierShip = harrier->ship;
    for (const GaugeStep& g : gauges) {
        SCOPED_TRACE(g.key);
        const int step = 3 + g.system;
        ASSERT_EQ(Step(), step);
        GITacticsEnergyPanel* gauge = Gauge(g.system);
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(tutorial->panel, gauge);
        ExpectBox(g.x, 320, g.key, WindowOf(gauge));
        ExpectWaiting(step, 1.0f);
        if (g.hotkey)
            game.Key(g.hotkey);
        else
            ClickHighOn(gauge);
        ASSERT_TRUE(NextStep(step));
    }
    for (int system = 1; system <= 3; ++system)
        EXPECT_FLOAT_EQ(harrierShip->energy.systems[system].share, 1.0f) << system;

    // ---- the third lesson: tactics ----
    ASSERT_EQ(Step(), 8);
    EXPECT_EQ(Words(CellText(title->lines, 0, 0)), Words(TextList::Lookup("Tut_Title_Tactics")));
    GITacticsSwitchPanel* tacticPage = PageButton(2);
    ASSERT_NE(tacticPage, nullptr);
    const Target button = WindowOf(tacticPage);
    EXPECT_EQ(button.x + button.w, 50.0f);
    EXPECT_EQ(button.y + button.h / 2, 476.0f);
    ExpectBox(140, 300, "Tut_Tactics", {50, 476, 0, 0});
    ExpectWaiting(8);
    // The page alone is not the step: the tactic given is.
    ClickWindow(tacticPage->window, 20, 16);
    ExpectWaiting(8, 1.0f);
    EXPECT_EQ(harrierShip->statusPage, 2);
    auto tactics = Panels<GITacticsCommandPanel>();
    ASSERT_EQ(tactics.size(), 9u);
    ASSERT_STREQ(tactics[0]->command->GetName(), "Player_Close");
    ASSERT_TRUE(tactics[0]->usable);
    ClickWindow(tactics[0]->window, 25, 15);
    ASSERT_TRUE(NextStep(8));

    // The other ships: the flagship given Close In too ends the lessons.
    ASSERT_EQ(Step(), 9);
    ExpectBox(220, 150, "Tut_Fleet", {145, 75, 0, 0});
    EXPECT_EQ(harrier->window->def.x + harrier->window->def.w, 145.0f);
    ExpectWaiting(9);
    ClickWindow(dawnward->window, 90, 20);
    game.Run(0.6f);
    ASSERT_EQ(scene->firstSelected, dawnward->ship);
    if (dawnward->ship->statusPage != 2)
        ClickWindow(tacticPage->window, 20, 16);
    game.Run(0.6f);
    ClickWindow(tactics[0]->window, 25, 15);
    ASSERT_TRUE(NextStep(9));

    // ---- over: the box goes, the battle runs at its speed, the briefing comes ----
    EXPECT_EQ(Step(), 10);
    EXPECT_FALSE(tutorial->visible);
    EXPECT_FLOAT_EQ(scene->speed, 1.0f);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        EXPECT_FALSE(s->undamageable) << s->entity->Name();
    EXPECT_EQ(Words(CellText(title->lines, 0, 0)), Words(TextList::Lookup("Tut_Title_Done")));
    EXPECT_EQ(MissionVar("Story"), 0.0f);
    GIPause* pause = g_mainView->pauseScreen;
    game.step = 0.25f;
    ASSERT_TRUE(game.RunUntil([&] { return MissionVar("Story") == 1.0f; }, 70.0f));
    EXPECT_TRUE(pause->visible);
    EXPECT_FALSE(tutorial->visible);
}

// The two steps the other way round: a gun switched on before any target was chosen stands
// idle, and choosing the target then turns it against the target and ends the step as well.
TEST_F(Lessons, AGunSwitchedOnBeforeTheTargetCountsOnceTheTargetIsChosen)
{
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
    GITacticsShipPanel* harrier = ShipPanel("Harrier");
    ASSERT_NE(harrier, nullptr);
    ClickWindow(harrier->window, 90, 20);
    ASSERT_TRUE(NextStep(1));
    ASSERT_EQ(Step(), 2);
    ASSERT_EQ(scene->playerTarget, nullptr);
    auto guns = Panels<GITacticsWeaponLPanel>();
    ASSERT_FALSE(guns.empty());
    ExpectWaiting(2); // meanwhile the bottom group slides in for the ship
    auto* gun = dynamic_cast<TWeapon*>(guns[0]->device);
    ASSERT_NE(gun, nullptr);
    ASSERT_EQ(gun->ship, harrier->ship);
    ClickWindow(guns[0]->window, 60, 12);
    ASSERT_TRUE(gun->Active());
    EXPECT_EQ(gun->designatedTarget.Get(), nullptr);
    ExpectWaiting(2, 1.0f);

    ClickWindow(screen->targetPanels[0]->window, 60, 20);
    ASSERT_TRUE(NextStep(2));
    ASSERT_NE(scene->playerTarget, nullptr);
    ASSERT_TRUE(NextStep(3)) << "the lesson waits for a gun that is on already";
    EXPECT_EQ(Step(), 4);
    EXPECT_TRUE(gun->Active());
    EXPECT_EQ(gun->designatedTarget.Get(), scene->playerTarget) << "the gun still stands idle";
}

// The lessons held the story: a minute of battle passes while a step waits, and the
// briefing comes only after them.
TEST_F(Lessons, TheBriefingWaitsForTheLessons)
{
    game.step = 0.25f;
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
    const float start = scene->time;
    ASSERT_TRUE(game.RunUntil([&] { return MissionVar("StoryWaits") == 1.0f; }, 200.0f));
    EXPECT_GE(scene->time - start, 55.0f);
    game.Run(5.0f);
    EXPECT_EQ(MissionVar("Story"), 0.0f);
    EXPECT_FALSE(g_mainView->pauseScreen->visible);
    EXPECT_EQ(Step(), 1);
    EXPECT_TRUE(tutorial->visible);
    // Meanwhile the raiders fought on, but the commander's ships took no harm.
    int own = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == 0 && !s->IsBoat()) {
            ++own;
            EXPECT_TRUE(s->undamageable) << s->entity->Name();
            EXPECT_EQ(s->entity->HPrecent, 0.0f) << s->entity->Name();
        }
    EXPECT_EQ(own, 3);
    // Backspace: the briefing follows within seconds.
    game.step = 1.0f / 30.0f;
    game.Key(kBackspace);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        EXPECT_FALSE(s->undamageable) << s->entity->Name();
    game.step = 0.25f;
    ASSERT_TRUE(game.RunUntil([&] { return MissionVar("Story") == 1.0f; }, 8.0f));
    EXPECT_TRUE(g_mainView->pauseScreen->visible);
}

// A commander who gives no order at all: the first box stands a minute and a half of battle
// time, then the lessons give way (the ships take harm again), the briefing is read, the hail
// runs out unanswered, the Ember Watch holds at its gate, and the Claw takes the flagship:
// the battle is lost and may be left, in bounded time.
TEST_F(Lessons, ACommanderWhoDoesNothingLosesTheFlagship)
{
    Watchdog longer(700); // up to four minutes of lessons and then the whole battle
    game.step = 0.25f;
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
    const float start = scene->time;
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 11; }, 240.0f)) << "the first box waited for ever";
    EXPECT_GE(scene->time - start, 60.0f) << "the lessons gave up too soon";
    EXPECT_FALSE(tutorial->visible);
    EXPECT_FLOAT_EQ(scene->speed, 1.0f);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        EXPECT_FALSE(s->undamageable) << s->entity->Name();
    // The briefing is read with OK; nothing else is touched.
    GIPause* pause = g_mainView->pauseScreen;
    auto readBriefing = [&] {
        if (pause->visible && pause->okButton->IsShown())
            game.Click(int(pause->window->X() + pause->okButton->def.x) + 20,
                       int(pause->window->Y() + pause->okButton->def.y) + 10);
    };
    ASSERT_TRUE(game.RunUntil(
        [&] {
            readBriefing();
            return g_mainView->tactical != scene || scene->battleOver;
        },
        400.0f))
        << "the battle neither ended nor may be left";
    EXPECT_EQ(MissionVar("Story"), 6.0f) << "the Watch came to a flagship that neither answered nor fought";
    if (g_mainView->tactical == scene) {
        TShip* flagship = nullptr;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->entity && std::strcmp(s->entity->Name(), "Dawnward") == 0)
                flagship = s;
        EXPECT_TRUE(!flagship || flagship->damageStage >= 1) << "the flagship still fights";
        EXPECT_TRUE(scene->playerDefeated);
    }
}

// Backspace ends the lessons before they begin or in the middle of one: no box stays, the
// battle runs at its speed and the briefing comes at its minute.
class LessonsSkipped : public Lessons, public ::testing::WithParamInterface<int> {};

TEST_P(LessonsSkipped, BackspaceEndsThem)
{
    const int atStep = GetParam(); // 0: before the first box
    if (atStep > 0) {
        ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
        ClickWindow(screen->shipPanels[1]->window, 90, 20);
        ASSERT_TRUE(game.RunUntil([&] { return Step() == atStep; }, 2.0f));
        ASSERT_TRUE(tutorial->visible);
    }
    game.Key(kBackspace);
    EXPECT_EQ(Step(), 11);
    EXPECT_FALSE(tutorial->visible);
    EXPECT_FALSE(g_mainView->titleScreen->visible);
    game.Run(5.0f);
    EXPECT_FALSE(tutorial->visible) << "a box came after the lessons were skipped";
    EXPECT_FLOAT_EQ(scene->speed, 1.0f);
    game.step = 0.25f;
    ASSERT_TRUE(game.RunUntil([&] { return MissionVar("Story") == 1.0f; }, 70.0f));
    // The scene clock starts at 1000 when the battle is made, two seconds before the mission
    // starts its minute.
    EXPECT_GE(scene->time, 1060.0f) << "the briefing came before its minute";
    EXPECT_LE(scene->time, 1063.0f) << "the briefing waited for lessons that were skipped";
    EXPECT_FALSE(tutorial->visible);
}

INSTANTIATE_TEST_SUITE_P(BeforeAndDuring, LessonsSkipped, ::testing::Values(0, 2));

// A game saved in the middle of a lesson loads with the lesson going on: its box comes back
// within seconds, the battle still runs at half speed and the ships still take no harm.
TEST_F(Lessons, AGameSavedDuringALessonLoadsWithItsBox)
{
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1; }, 5.0f));
    ClickWindow(screen->shipPanels[1]->window, 90, 20);
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 2; }, 2.0f));
    game.Run(1.0f);
    ASSERT_TRUE(game.app->SaveGame("lesson"));
    ASSERT_TRUE(game.app->LoadGame("lesson"));
    game.Frame();
    ASSERT_NE(g_mainView->tactical, nullptr);
    scene = g_mainView->tactical;
    EXPECT_EQ(Step(), 2);
    EXPECT_FLOAT_EQ(scene->speed, 0.5f);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == 0 && !s->IsBoat()) {
            EXPECT_TRUE(s->undamageable) << s->entity->Name();
        }
    // Three seconds of the battle, six at half speed.
    ASSERT_TRUE(game.RunUntil([&] { return tutorial->visible; }, 6.5f)) << "the box did not come back";
    ExpectBox(560, 130, "Tut_Target", {925, 30, 0, 0});
    ClickWindow(screen->targetPanels[0]->window, 60, 20);
    EXPECT_TRUE(NextStep(2));
}

// Every lesson's text fits its box (six rows) in English and in German, and the lessons' box
// reads in the game's language.
TEST_F(Lessons, EveryTextFitsItsBoxInBothLanguages)
{
    struct English {
        ~English() { TextList::LoadFile("universe\\texts\\texts.ini", 0); }
    } back;
    const char* const keys[] = {"Tut_Ship",         "Tut_Target",     "Tut_Weapon",  "Tut_WeapEnergy", "Tut_ShieldEnergy",
                                "Tut_EngineEnergy", "Tut_SuppEnergy", "Tut_Tactics", "Tut_Fleet"};
    for (int language : {0, 1}) {
        ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", language));
        for (const char* key : keys) {
            const std::string text = TextList::Lookup(key);
            ASSERT_NE(text, key) << "no text for " << key;
            tutorial->ShowAtPoint(400, 300, key, 900, 600, 0);
            EXPECT_EQ(ListText(tutorial->text), Words(text)) << key << " in language " << language;
        }
    }
    tutorial->Hide();
    // German is loaded: the lessons' first box speaks it.
    ASSERT_TRUE(game.RunUntil([&] { return Step() == 1 && tutorial->visible; }, 5.0f));
    const std::string german = TextList::Lookup("Tut_Ship");
    EXPECT_NE(german.find("Lektionen"), std::string::npos);
    EXPECT_EQ(ListText(tutorial->text), Words(german));
}
