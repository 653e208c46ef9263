// The mission and scene, dialog and mail, warning, tutorial and title built-ins on the real
// game in the demo battle at Ashmere, called from compiled expressions: each row's result,
// what it did to the view, the battle, the mission or the screens, and its silent failures.

#include "DemoBattleFixture.h"

#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "platform/PWindow.h"
#include "screens/DialogDesc.h"
#include "screens/GIEvaluation.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GITitle.h"
#include "screens/GITutorial.h"
#include "screens/TacticalWarning.h"
#include "script/ScriptPools.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UMission.h"
#include "strategy/UUniverse.h"
#include "tactics/TArea.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <strings.h>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One row of a table: an expression to evaluate, the number it must give, and an optional look at
// what it changed. The rows of a table share one battle, so a row may rely on what the rows above
// it left behind.
struct Case {
    const char* call;
    float result;
    // Runs after the call. A row that gives nullptr here gets an empty function, which RunCases
    // must test for, since calling one throws std::bad_function_call.
    std::function<bool()> holds;
};

// Resolves the key first and then looks for the resolved text, because the lists hold what the
// player reads and not the keys. Null entries are passed over.
bool HasLine(const std::vector<const char*>& lines, const char* key)
{
    // Held as a std::string so that the comparison below goes by characters; two plain char
    // pointers would compare by address.
    const std::string text = TextList::Lookup(key);
    return std::any_of(lines.begin(), lines.end(), [&](const char* l) { return l && text == l; });
}

}  // namespace

// Gives the built-ins' tests two ships of the battle and a variable pool that names them.
// Expressions handle objects as float ids, so a call such as isname(dawn, Harrier) finds its ship
// through the variable "dawn".
class LibraryOnTheDemo : public DemoBattle {
protected:
    void SetUp() override
    {
        // Comes first: the ship lookups and the scene used below belong to the battle that the
        // base fixture sets up.
        DemoBattle::SetUp();
        dawn = Ship("Dawnward");
        gnash = Ship("Gnash");
        // A fatal failure here leaves before the null pointers are used, and GoogleTest then does
        // not run the test's body.
        ASSERT_TRUE(dawn && gnash);
        vars.SetVar("dawn", dawn->GetIdValue());
        vars.SetVar("gnash", gnash->GetIdValue());
        vars.SetVar("loc", scene->location->GetIdValue());
        // An id meant to belong to no object. The rows that use it show how a built-in takes a
        // missing object: setTemporary(gone, 1) gives 0, while mail(gone, ...) still sends its
        // mail, about nothing.
        vars.SetVar("gone", 12345.0f);
    }
    // Evaluates the rows strictly in order, each call once. The context decides what an expression
    // works on: the pool for calls from the mission's side, a ship for calls that act on the ship
    // they run in. A failed row does not stop the later ones, so the first failure reported is the
    // one to look at.
    void RunCases(const Case* cases, size_t count, ScriptObject* context)
    {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_FLOAT_EQ(Eval(cases[i].call, context), cases[i].result) << cases[i].call;
            // Checked only after the evaluation, since it reads the state the call has just
            // changed.
            if (cases[i].holds) {
                EXPECT_TRUE(cases[i].holds()) << cases[i].call;
            }
        }
    }
    // Refreshes by hand the presence of both ships in the areas, because RunCases itself runs no
    // frame between two rows. It returns true so that it can be a row's whole check or the last
    // term of one; in the clearArea row it is reached only when the area is really unset.
    bool LookAtAreas()
    {
        dawn->UpdateAreas();
        gnash->UpdateAreas();
        return true;
    }
    TShip* dawn = nullptr;
    TShip* gnash = nullptr;
    // Besides the named variables this pool holds the selections: appearFleet(fleet, 4) evaluated
    // in it leaves its ids in selection 4.
    VarTree vars;
};

// Walks through the mission and scene calls in one battle. Rows that flip a switch are mostly
// followed by one that flips it back, and the calls that send the view elsewhere stand at the end,
// because everything before them needs the battle running.
TEST_F(LibraryOnTheDemo, MissionAndSceneBuiltins)
{
    // The number is also written out in the rows: clearstorymission(51) must be refused because 51
    // is the running mission, and missionreusable(51, ...) must reach this same record. Hence the
    // check below that it is the active one.
    constexpr int kMission = 51;
    UMission& mission = g_universe->missions[kMission];
    ASSERT_EQ(g_universe->nActMission, kMission);
    UEntity* sill = g_universe->FindAnyByName("Sill");
    ASSERT_NE(sill, nullptr);
    vars.SetVar("sill", sill->GetIdValue());
    // Taken before any row runs, so that the refused number 100 can be shown to leave the place's
    // mission as it was, whatever that was.
    const int storyBefore = sill->hasStoryMission;
    PWindow* window = g_gameApplication->window;
    // Counts are compared with their value at the start, not with fixed numbers, so boxes and
    // mails from the battle's opening do not matter.
    const int boxes = window->MessageBoxCount();
    const size_t mails = g_universe->history.size();
    CMusicPlayer* music = g_gameApplication->effects->musicPlayer;
    // The expected results are computed while the table is built, before the first row runs; the
    // id expected from area(0) is therefore the one the area has before setArea touches it. The
    // checks capture by reference and see the state at their own turn. In the guiEnable rows 1
    // reaches guiEnable[0], 105 reaches guiDefaults[5], and 3 is refused.
    const Case cases[] = {
        // Names: the object's own any case; hidden and universe objects exactly.
        {"isname(dawn, DAWNWARD)", 1.0f, nullptr},
        {"isname(dawn, Harrier)", 0.0f, nullptr},
        {"isname(gone, Dawnward)", 0.0f, nullptr},
        {"gethidden(emberwatch)", 0.0f, nullptr},
        {"getSceneObj(dawnward)", dawn->GetIdValue(), nullptr},
        {"getSceneObj(Nowhere)", 0.0f, nullptr},
        {"getUniverseObj(Sill)", sill->GetIdValue(), nullptr},
        {"getUniverseObj(sill)", 0.0f, nullptr},
        // Story missions: 1..99, never the one that runs.
        {"setstorymission(sill, 100)", 0.0f, [&] { return sill->hasStoryMission == storyBefore; }},
        {"setstorymission(gone, 1)", 0.0f, nullptr},
        {"setstorymission(sill, 1)", 1.0f,
         [&] { return sill->hasStoryMission == 1 && g_universe->missions[1].storyLocation == sill; }},
        {"clearstorymission(0)", 0.0f, nullptr},
        {"clearstorymission(51)", 0.0f, [&] { return mission.storyLocation != nullptr; }},
        {"clearstorymission(1)", 1.0f,
         [&] { return sill->hasStoryMission == 0 && g_universe->missions[1].storyLocation == nullptr; }},
        {"setstorymission(sill, 1, TTL_Ashmere_Stand, 3)", 1.0f,
         [&] {
             // Exactly one mail more than at the start also shows that the shorter
             // setstorymission(sill, 1) further up sent none. The mail's title is the text of "New
             // mission", not the title key given in the call.
             return g_universe->history.size() == mails + 1 &&
                    g_universe->history.back()->GetTitle() == std::string(TextList::Lookup("New mission"));
         }},
        {"clearstorymission(1)", 1.0f, nullptr},
        // Any number in range binds, also one no mission file defines (yet); 0 and 100 do not.
        {"setstorymission(sill, 0)", 0.0f, [&] { return sill->hasStoryMission == 0; }},
        {"setstorymission(sill, 99)", 1.0f,
         [&] {
             // A binding is kept in three places that must agree: the number on the place, the
             // place on the mission record, and a variable in pool 'U', whose name the format
             // makes "Mission99" here.
             return !g_universe->missions[99].IsDefined() && sill->hasStoryMission == 99 &&
                    g_universe->missions[99].storyLocation == sill &&
                    GetPool('U')->GetVarValueF("Mission%d", 99) == 1.0f;
         }},
        {"clearstorymission(99)", 1.0f,
         [&] { return sill->hasStoryMission == 0 && g_universe->missions[99].storyLocation == nullptr; }},
        // The view and the battle's switches.
        {"enableGalaxy(0)", 1.0f, [&] { return !g_mainView->ready; }},
        {"enableGalaxy(1)", 1.0f, [&] { return g_mainView->ready; }},
        {"setPlayersRace(50)", 0.0f, nullptr},
        {"setPlayersRace(0)", 1.0f, [&] { return g_universe->PlayersRace() == 0; }},
        {"guiEnable(1, 0)", 1.0f, [&] { return scene->guiEnable[0] == 0; }},
        {"guiEnable(1, 1)", 1.0f, [&] { return scene->guiEnable[0] == 1; }},
        {"guiEnable(105, 1)", 1.0f, [&] { return scene->guiDefaults[5] == 1; }},
        {"guiEnable(3, 1)", 0.0f, nullptr},
        {"showMissionStatus(2)", 1.0f,
         [&] { return g_mainView->pauseScreen->visible && g_mainView->pauseScreen->page == GIPause::PageObjectives; }},
        {"showMissionStatus(0)", 1.0f, [&] { return !g_mainView->pauseScreen->visible; }},
        {"playMusic(2)", 1.0f, [&] { return music->requestedTrack == 2 || music->currentTrack == 2; }},
        {"setMotionFactor(2)", 1.0f, [&] { return scene->speed == 2.0f; }},
        {"setMotionFactor(1)", 1.0f, nullptr},
        {"setScreenFilter(1)", 1.0f, [&] { return scene->screenFilter != nullptr; }},
        {"setScreenFilter(0)", 1.0f, nullptr},
        {"setFogDensity(0)", 1.0f, [&] { return scene->dustTarget == -0.2f; }},
        {"setFogDensity(100)", 1.0f, [&] { return scene->dustTarget == 1.0f; }},
        {"setFogColor(0.25, 0.5, 0.75)", 1.0f,
         [&] {
             // Exact comparison is fine, as 0.25, 0.5 and 0.75 have exact float values. The call
             // gives three parts and the alpha must come out as 1.
             const DColor c = scene->fogColor;
             return c.r == 0.25f && c.g == 0.5f && c.b == 0.75f && c.a == 1.0f;
         }},
        {"setOwnRace(50)", 0.0f, nullptr},
        {"setOwnRace(0)", 1.0f, [&] { return scene->playerRace == g_universe->RaceRecord(0); }},
        {"scanEnable(0)", 1.0f, [&] { return scene->detectionEnabled == 0; }},
        {"scanEnable(1)", 1.0f, [&] { return scene->detectionEnabled == 1; }},
        {"setImmediateJump(1)", 1.0f, [&] { return scene->immediateJump == 1; }},
        {"enableUserQuit(0)", 1.0f, [&] { return scene->quitForbidden == 1; }},
        {"enableUserQuit(7)", 1.0f, [&] { return scene->quitForbidden == 0; }},
        {"enableGUIEvents(0)", 1.0f, [&] { return !scene->guiEventsEnabled && scene->eventsEnabled; }},
        {"enableGUIEvents(1)", 1.0f, [&] { return scene->guiEventsEnabled && scene->eventsEnabled; }},
        // Script areas 0..19.
        // inArea reads the presence the battle keeps: each row that moves an area lets the
        // ships take their next look at the areas before the following row asks.
        {"setArea(0, dawn, 800)", 1.0f, [&] { return LookAtAreas(); }},
        {"area(0)", scene->Area(0)->GetIdValue(), nullptr},
        {"inArea(dawn, 0)", 1.0f, nullptr},
        {"inArea(gnash, 0)", 0.0f, nullptr},
        {"inArea(loc, 0)", 0.0f, nullptr},
        {"setArea(20, dawn, 800)", 0.0f, nullptr},
        {"setArea(1, gone, 800)", 0.0f, [&] { return !scene->Area(1)->set; }},
        {"area(20)", 0.0f, nullptr},
        {"area(-1)", 0.0f, nullptr},
        {"clearArea(0)", 1.0f,
         [&] { return !scene->Area(0)->set && !scene->Area(0)->reference && LookAtAreas(); }},
        {"inArea(dawn, 0)", 0.0f, nullptr},
        {"clearArea(20)", 0.0f, nullptr},
        // The mission record and its objectives (one objective: indexes 0..1).
        {"missionreusable(51, 2)", 1.0f, [&] { return mission.reusable == 0; }},
        {"missionreusable(51, 1)", 1.0f, [&] { return mission.reusable == 1; }},
        {"missionreusable(0, 1)", 0.0f, nullptr},
        {"missionreusable(100, 1)", 0.0f, nullptr},
        {"MissionObjective(1, 1)", 1.0f, [&] { return MissionVar("Objective1") == 1.0f; }},
        {"MissionObjective(1, 1)", 1.0f, [&] { return MissionVar("Objective1") == 1.0f; }},
        {"MissionObjective(2, 1)", 0.0f, nullptr},
        {"MissionObjective(-1, 1)", 0.0f, nullptr},
        {"MissionObjective(0, 5)", 5.0f, [&] { return MissionVar("Objective0") == 5.0f; }},
        {"setTemporary(gone, 1)", 0.0f, nullptr},
        {"setTemporary(dawn, 1)", 1.0f, [&] { return dawn->entity->fromMission == 1; }},
        {"setTemporary(dawn, 0)", 1.0f, [&] { return dawn->entity->fromMission == 0; }},
        {"gameover()", 0.0f, [&] { return window->MessageBoxCount() == boxes + 1; }},
    };
    RunCases(cases, std::size(cases), &vars);

    // guiSelect while the view sends "SceneInit" only keeps the mode to return to.
    const int mode = g_mainView->mode;
    // Set by hand to stand for the moment of the event, without having to start a scene.
    g_mainView->inSceneInit = true;
    // With the flag up the 3 must land in returnMode, while the mode noted above stays.
    EXPECT_EQ(Eval("guiSelect(3)", &vars), 1.0f);
    EXPECT_EQ(g_mainView->returnMode, 3);
    EXPECT_EQ(g_mainView->mode, mode);
    // Lowered again before the calls below, which must find the view in its ordinary condition.
    g_mainView->inSceneInit = false;

    // The threat flag is the battle's.
    scene->enemyThreat = 1;
    // Both values of the flag are tried, so a built-in that gave a constant would fail one of the
    // two.
    EXPECT_EQ(Eval("enemyThreat()", &vars), 1.0f);
    scene->enemyThreat = 0;
    EXPECT_EQ(Eval("enemyThreat()", &vars), 0.0f);

    // Sound off silences the battle.
    CSoundManager* sound = g_gameApplication->effects->soundManager;
    EXPECT_EQ(Eval("soundEnable(0)", &vars), 1.0f);
    EXPECT_FALSE(sound->enabled);
    // Switched on again so that the rest of the test runs with sound.
    EXPECT_EQ(Eval("soundEnable(1)", &vars), 1.0f);

    // A hidden fleet appears once; the hidden ship ids are then in the battle.
    const float fleet = Eval("gethidden(EmberWatch)", &vars);
    // Fatal, because a 0 means the hidden fleet was not found and the calls below would have
    // nothing to bring in.
    ASSERT_NE(fleet, 0.0f);
    // The id goes into the pool so that the next expressions can name the fleet.
    vars.SetVar("fleet", fleet);
    EXPECT_EQ(Eval("appearFleet(dawn, 1)", &vars), 0.0f);  // visible, no fleet of the mission
    EXPECT_EQ(Eval("appearFleet(fleet, 4)", &vars), 1.0f);
    // Selection 4 is the number given in the call; it must hold three ids.
    EXPECT_EQ(vars.GetSelection(4)->count, 3);
    EXPECT_NE(Ship("Emberline"), nullptr);
    EXPECT_NE(Ship("Hearthguard"), nullptr);
    EXPECT_EQ(Eval("appear(fleet)", &vars), 0.0f);  // already in the universe tree
    EXPECT_EQ(Eval("appear(gone)", &vars), 0.0f);

    // Where the view goes next; 0 for the galaxy.
    UEntity* target = g_mainView->target;
    EXPECT_EQ(Eval("changeLocation(sill)", &vars), 1.0f);
    EXPECT_EQ(g_mainView->target, sill);
    EXPECT_EQ(Eval("changeLocation(0)", &vars), 1.0f);
    // The galaxy is represented by the universe object itself, so a location of 0 must not leave a
    // null target.
    EXPECT_EQ(g_mainView->target, static_cast<UEntity*>(g_universe));
    // The old target returns before quitMission, so the battle is not left with the galaxy still
    // set as the place to go.
    g_mainView->target = target;

    // Leaving the battle starts at once; a movie keeps the event its end raises.
    EXPECT_EQ(Eval("quitMission()", &vars), 1.0f);
    // Read straight after the call with no frame run in between: the state has to change within
    // the call itself.
    EXPECT_EQ(g_mainView->state, GVSpace::StateLeaving);
    EXPECT_EQ(Eval("playMovie(AshFall, AshFallSeen)", &vars), 1.0f);
    EXPECT_STREQ(g_mainView->movieEvent, "AshFallSeen");
}

// Follows dialogs, messages, evaluation texts and mails through the lists they end up in. Several
// of these calls give 1 even when they find nothing to do, as dialog(NoSuchDialog, 0, 0) does, so
// the checks on the lists carry the proof and not the results.
TEST_F(LibraryOnTheDemo, DialogsMessagesEvaluationAndMail)
{
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    // The dialog on show counts as well as the waiting ones, to match what the helper below
    // gathers.
    const size_t queued = dialogs->QueueList().size() + (dialogs->current ? 1 : 0);
    // Gathers the waiting dialogs and the one on show, the latter only if the queue does not hold
    // it already. It is built anew on every call, since each row may move a dialog from one place
    // to the other.
    auto all = [&] {
        std::vector<DialogDesc*> list(dialogs->QueueList().begin(), dialogs->QueueList().end());
        if (dialogs->current && std::find(list.begin(), list.end(), dialogs->current) == list.end())
            list.push_back(dialogs->current);
        return list;
    };
    // Gives null when no dialog has the key, so the checks test the pointer before they read from
    // it. Dialogs without a key are skipped.
    auto find = [&](const char* key) -> DialogDesc* {
        for (DialogDesc* d : all())
            if (d->key && std::string(d->key) == key)
                return d;
        return nullptr;
    };
    const size_t mails = g_universe->history.size();
    const Case cases[] = {
        {"dialog(NoSuchDialog, 0, 0)", 1.0f, [&] { return all().size() == queued; }},
        // The parameter expression fills the dialog's own pool.
        {"dialog(AshmereHail, dawn, D.Offer := 3)", 1.0f,
         [&] {
             // The expression D.Offer := 3 was passed as a parameter; finding 3 in this dialog's
             // own variables shows that it was evaluated there.
             for (DialogDesc* d : all())
                 if (d->definition && std::string(d->definition) == "AshmereHail")
                     return d->vars && d->vars->GetVarValue("Offer") == 3.0f;
             return false;
         }},
        // A message waits at the back; its event name keeps 31 characters.
        {"message(3, MSG_Ashmere_Wing, 0.5, An_event_name_of_forty_characters_abcdefg)", 1.0f,
         [&] {
             // The first argument is one above the stored priority: message(3, ...) must be kept
             // as 2, and the rows with 1 come out as 0. A message carries its text directly and so
             // has no definition.
             DialogDesc* d = find("MSG_Ashmere_Wing");
             return d && d->priority == 2 && d->dist == 0.5f && std::strlen(d->expireEvent) == 31 &&
                    std::string(d->text) == TextList::Lookup("MSG_Ashmere_Wing") && !d->definition;
         }},
        {"message(2, EV_Ashmere_Watch, 0, WatchRead, -1)", 1.0f,
         [&] { return find("EV_Ashmere_Watch") && find("EV_Ashmere_Watch")->readTime == -1.0f; }},
        // With priority 0 it comes first.
        {"message(1, EV_Ashmere_Relieved, 0, Relieved, dawn, gnash, 0)", 1.0f,
         [&] { return dialogs->current && dialogs->current->key && std::string(dialogs->current->key) == "EV_Ashmere_Relieved"; }},
        {"message(1, TTL_Ashmere_Stand, 0, Stand, dawn, gnash, 1, 4)", 1.0f,
         [&] { return find("TTL_Ashmere_Stand") && find("TTL_Ashmere_Stand")->readTime == 4.0f; }},
        // hidedialog takes the dialog of that definition away and hides the strip.
        {"hidedialog(AshmereHail)", 1.0f,
         [&] {
             // Searches both the queue and the dialog on show; one left in either place fails the
             // row. The same call again, with nothing to take away, still gives 1.
             for (DialogDesc* d : all())
                 if (d->definition && std::string(d->definition) == "AshmereHail")
                     return false;
             return !dialogs->visible;
         }},
        {"hidedialog(AshmereHail)", 1.0f, nullptr},
        {"consequence(EV_Ashmere_Watch)", 1.0f,
         [&] { return HasLine(g_mainView->evaluation->consequenceTexts, "EV_Ashmere_Watch"); }},
        {"conclusion(EV_Ashmere_Relieved)", 1.0f,
         [&] { return HasLine(g_mainView->evaluation->conclusionTexts, "EV_Ashmere_Relieved"); }},
        // Mail about an object, also about nothing; diplomacy messages with their receiver.
        {"mail(dawn, 3, TTL_Ashmere_Stand, MSG_Ashmere_Wing)", 1.0f,
         [&] {
             // The mail must point at the strategic entity behind the battle's ship, not at the
             // ship object of the scene. Its title is the text found for the key.
             UHistoryEvent* e = g_universe->history.back().get();
             return g_universe->history.size() == mails + 1 && e->GetTitle() == std::string("The Ashmere Stand") &&
                    e->AboutEntity() == dawn->entity;
         }},
        {"mail(gone, 3, TTL_Ashmere_Stand, MSG_Ashmere_Wing)", 1.0f,
         [&] { return g_universe->history.size() == mails + 2 && !g_universe->history.back()->AboutEntity(); }},
        {"mail(BrokerDemandDevice)", 1.0f, [&] { return g_universe->history.size() == mails + 3; }},
        {"mail(BrokerDemandDevice, dawn)", 1.0f,
         [&] { return g_universe->history.back()->receiverId == dawn->GetId(); }},
    };
    RunCases(cases, std::size(cases), &vars);
}

// Runs the warning calls with the ship itself as context, since they take only an indicator's name
// and act on the ship they run in. The same calls from the pool, which is no ship, must give 0.
TEST_F(LibraryOnTheDemo, WarningsOfTheContextShip)
{
    // Compares without regard to case, as the calls do. The cast is not checked at run time, so it
    // may only be used with names that belong to tactical warnings.
    auto indicator = [&](const char* name) -> TacticalWarning* {
        for (TShipIndicator* w : dawn->indicators)
            if (strcasecmp(w->GetName(), name) == 0)
                return static_cast<TacticalWarning*>(w);
        return nullptr;
    };
    TacticalWarning* arrived = indicator("arrived");
    TacticalWarning* shield = indicator("shieldwarning");
    // Fatal, because the checks in the table use both pointers untested.
    ASSERT_TRUE(arrived && shield);
    // The order matters: the shield warning fades after clearwarning and is set once more, so that
    // disablewarning meets it on show and can be seen to leave it there with two checks held. An
    // unknown name still gives 1.
    const Case onShip[] = {
        {"setwarning(ARRIVED)", 1.0f, [&] { return arrived->state == TacticalWarning::Shown; }},
        {"setwarning(shieldwarning)", 1.0f, [&] { return shield->state == TacticalWarning::Shown; }},
        {"setwarning(nosuchindicator)", 1.0f, nullptr},
        // Only the event kinds fade.
        {"clearlocalwarnings()", 1.0f,
         [&] { return arrived->state == TacticalWarning::FadingOut && shield->state == TacticalWarning::Shown; }},
        {"clearwarning(shieldwarning)", 1.0f, [&] { return shield->state == TacticalWarning::FadingOut; }},
        {"setwarning(shieldwarning)", 1.0f, nullptr},
        {"disablewarning(shieldwarning)", 1.0f,
         [&] { return shield->holdChecks == 2 && shield->state == TacticalWarning::Shown; }},
        {"disablewarning(1 + 1)", 1.0f, nullptr},  // no name: disables nothing
    };
    // Here the context is the ship and not the pool.
    RunCases(onShip, std::size(onShip), dawn);
    // From the mission's rules (no ship) every ship call fails.
    for (const char* call : {"setwarning(arrived)", "clearwarning(arrived)", "clearlocalwarnings()", "disablewarning(arrived)"})
        EXPECT_EQ(Eval(call, &vars), 0.0f) << call;

    // A spoken warning by its voice file, any letter case; the event announces it.
    EXPECT_EQ(Eval("Warningsound(FIGHT)", &vars), 1.0f);
    // Unlike setwarning, an unknown name gives 0 here.
    EXPECT_EQ(Eval("Warningsound(nosuchvoice)", &vars), 0.0f);
}

// Empties the speech channel, raises two reports between two frames, and watches which speaks
// first and when the other follows.
TEST_F(LibraryOnTheDemo, TwoReportsAtOnceSpeakInTurnOnTheSpeechChannel)
{
    CSoundManager* sound = g_gameApplication->effects->soundManager;
    TWarningSet* set = scene->warnings.get();
    TShip* dawn = Ship("Dawnward");
    ASSERT_TRUE(sound && set && dawn);
    // The battle held still (its reports' timers stand still with it) and quiet.
    scene->paused = true;
    // Waits until nothing is being said. Both conditions are needed: the channel has no voice
    // left, and the set has no report it regards as current.
    ASSERT_TRUE(game.RunUntil(
        [&] {
            // Cleared at every look and not just once, so that a report raised while waiting
            // cannot take the channel.
            for (const auto& w : set->warnings)
                w->Clear();
            return !sound->voiceBuffer[1] && !set->current;
        },
        30.0f));
    TSpokenWarning* hull = set->Find("hulllow");
    TSpokenWarning* missile = set->Find("MissileWarning");
    // The lower one is raised first, so the other can only win by its priority and not by its
    // place in the order.
    hull->Trigger(dawn);
    missile->Trigger(dawn);
    game.Frame();
    // The higher priority speaks first, on channel 1, from its speech file.
    EXPECT_EQ(set->current, missile);
    EXPECT_NE(sound->voiceBuffer[1], nullptr) << "speech/missilewarning.wav plays";
    // Being passed over must not lose the report: it stays pending and is not yet marked as
    // played.
    EXPECT_TRUE(hull->pending && !hull->played);
    // The other waits for the channel, then speaks.
    int frames = 0;
    // Ends as soon as the current report changes. The counter goes up with every look, and a voice
    // that was cut off at once would leave it at 10 or below.
    ASSERT_TRUE(game.RunUntil(
        [&] {
            ++frames;
            return set->current != missile;
        },
        10.0f));
    EXPECT_GT(frames, 10) << "the first voice plays to its end";
    // The very look that finds the first report gone must already find the second in its place,
    // without a gap.
    EXPECT_EQ(set->current, hull);
    EXPECT_NE(sound->voiceBuffer[1], nullptr);
    // One playback each: neither report is repeated while the other has the channel.
    EXPECT_EQ(missile->playbacks, 1);
    EXPECT_EQ(hull->playbacks, 1);
    // The battle was paused by this test, so the test lets it go on.
    scene->paused = false;
}

TEST_F(LibraryOnTheDemo, TutorialAndTitle)
{
    GITitle* title = g_mainView->titleScreen;
    GITutorial* tutorial = g_mainView->tutorialScreen;
    ASSERT_TRUE(title && tutorial);
    // Reads a title row in capitals, so the rows can be compared whatever case the texts are
    // written in. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    auto line = [&](int row) {
        std::string text = static_cast<DGuiEditBox*>(title->lines->GetCell(0, row))->Text();
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // The lesson box's line ends at the point and starts at the middle of an edge of the box.
    auto pointsAt = [&](float px, float py) {
        // No line, or one with fewer than two points, points at nothing; the reads below need a
        // start and an end.
        const DGuiLine* l = tutorial->line;
        if (!l || l->PointCount() < 2)
            return false;
        // The points lie flat as x, y, x, y: the first two floats are the start and the last two
        // the end.
        const std::vector<float>& p = l->points;
        const float fx = tutorial->frame->def.x, fy = tutorial->frame->def.y;
        const float w = float(tutorial->frame->def.w), h = float(tutorial->frame->def.h);
        bool onEdge = false;
        // The four middles in turn are right, left, bottom and top. A frame at (100, 120) that is
        // 200 wide and 80 high gives (300, 160), (100, 160), (200, 200) and (200, 120). Any of
        // them will do, so the test does not tie down which side the line leaves from.
        for (const auto& [ex, ey] : {std::pair(fx + w, fy + h / 2), std::pair(fx, fy + h / 2),
                                     std::pair(fx + w / 2, fy + h), std::pair(fx + w / 2, fy)})
            onEdge = onEdge || (std::fabs(p[0] - ex) < 0.5f && std::fabs(p[1] - ey) < 0.5f);
        // Each coordinate may be off by less than half a pixel: 499.6 passes for 500, 499.5 does
        // not.
        return onEdge && std::fabs(p[p.size() - 2] - px) < 0.5f && std::fabs(p.back() - py) < 0.5f;
    };
    // The title rows show that lines fill from the top without gaps: the same text stands in row 2
    // after title(0, 1, 1, ...) and in row 0 after titlenotime(0, 0, 0, ...). The last tutorialXY
    // comes while a box is still up, so its line has to be drawn anew for the new point.
    const Case cases[] = {
        {"notitle()", 1.0f, [&] { return !title->visible; }},
        {"title(1, 0, 0)", 1.0f, [&] { return title->visible && !title->persistent && line(1).empty(); }},
        {"title(0, 1, 1, TTL_Ashmere_Stand)", 1.0f,
         [&] { return line(0) == "CINDERFALL" && line(1) == "ASHMERE" && line(2) == "THE ASHMERE STAND"; }},
        {"titlenotime(0, 0, 0, TTL_Ashmere_Stand)", 1.0f, [&] { return title->persistent && line(0) == "THE ASHMERE STAND"; }},
        {"notitle()", 1.0f, [&] { return !title->visible; }},
        {"notitle()", 1.0f, nullptr},
        // A panel that no panel has leaves the screen as it was.
        {"tutorial(100, 100, TTL_Ashmere_Stand, NoSuchPanel)", 1.0f, [&] { return !tutorial->visible; }},
        {"tutorialXY(100, 120, TTL_Ashmere_Stand, 500, 400)", 1.0f, [&] { return tutorial->visible && pointsAt(500, 400); }},
        {"notutorial()", 1.0f, [&] { return !tutorial->visible; }},
        {"tutorialXY(100, 120, TTL_Ashmere_Stand, 500, 400, 2)", 1.0f, [&] { return tutorial->visible && pointsAt(500, 400); }},
        {"tutorialXY(300, 90, TTL_Ashmere_Stand, 40, 700)", 1.0f, [&] { return tutorial->visible && pointsAt(40, 700); }},
        {"notutorial()", 1.0f, [&] { return !tutorial->visible; }},
    };
    RunCases(cases, std::size(cases), &vars);
    // The plain title goes after twelve seconds; the persistent one stays.
    EXPECT_EQ(Eval("title(1, 0, 0)", &vars), 1.0f);
    // Half a second beyond the title's twelve, so that the check does not fall on the very moment
    // it goes.
    Wait(12.5f);
    EXPECT_FALSE(title->visible);
    EXPECT_EQ(Eval("titlenotime(1, 0, 0, TTL_Ashmere_Stand)", &vars), 1.0f);
    // The same wait as before, so that only the persistence can make the difference.
    Wait(12.5f);
    EXPECT_TRUE(title->visible);
}
