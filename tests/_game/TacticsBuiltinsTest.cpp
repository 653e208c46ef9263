// The tactics command built-ins on a small battle: each call run with a ship as context (as a
// command script runs) writes its pilot or ship AI field or fails with 0 and no change; the
// searches and unit-type reads from a race tactic; and the orders taking effect in the
// battle's AI ticks.

#include "_game/AIViewScene.h"

#include "engine/DFileSystem.h"
#include "script/AIScripts.h"
#include "script/cRuleSet.h"
#include "support/TestPaths.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "tactics/TArea.h"
#include "tactics/TWeapon.h"
#include "scriptlib/ScriptEval.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tactics_builtins_test {

namespace {

using scripttest::Eval;

bool Near(float a, float b) { return std::fabs(a - b) < 1e-5f; }

} // namespace

class TacticsBuiltins : public AIViewScene {
protected:
    void SetUp() override
    {
        AIViewScene::SetUp();
        own = Slotted(0, {Gun, Screen, Drive});
        enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
        second = Slotted(0, {Gun, Screen, Drive}, {500, 0, 0});
        BuildAI();
        CommanderTick();
        pilot = Pilot(own);
        ASSERT_NE(pilot, nullptr);
        // The scripts name the ships through the D pool.
        names.SetVar("own", own->GetIdValue());
        names.SetVar("enemy", enemy->GetIdValue());
        names.SetVar("second", second->GetIdValue());
        PushPool(&names, 'D');
    }
    void TearDown() override
    {
        ClearPools();
        AIViewScene::TearDown();
    }

    TShip* own = nullptr;
    TShip* enemy = nullptr;
    TShip* second = nullptr;
    ShipPilot* pilot = nullptr;
    VarTree names;
};

TEST_F(TacticsBuiltins, EachCallWritesThePilotOrTheShipAIOrFailsWithoutChange)
{
    ShipAI* a = ShipAI::Of(own->shipAI);
    ShipPilot* p = pilot;
    p->base.attitude[1] = 0.6f;
    p->base.system[2] = 0.8f;
    TArea area3;
    area3.radius = 700.0f;
    scene->areas[3] = &area3;
    struct Case {
        const char* call;
        float result;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"tSetAttitude(3, 150)", 1, [&] { return Near(p->tactic.attitude[3], 1.5f) && p->tactic.attitudeLocks[3]; }},
        {"tSetAttitude(4, 150)", 0, nullptr},
        {"tSetAttitude(-1, 150)", 0, nullptr},
        {"tChangeAttitude(1, 10, 1)", 1, [&] { return Near(p->tactic.attitude[1], 0.7f) && p->tactic.attitudeLocks[1]; }},
        {"tChangeAttitude(1, 10, 1)", 1, [&] { return Near(p->tactic.attitude[1], 0.8f); }},
        {"tChangeAttitude(1, -30, 0)", 1, [&] { return Near(p->tactic.attitude[1], 0.3f); }},
        {"tClearAttitudes()", 1, [&] { return !p->tactic.attitudeLocks[1] && !p->tactic.attitudeLocks[3]; }},
        {"tSetSystemPriority(2, 50)", 1, [&] { return Near(p->tactic.system[2], 0.5f) && p->tactic.systemLocks[2]; }},
        {"tSetSystemPriority(0, 50)", 0, [&] { return !p->tactic.systemLocks[0]; }},
        {"tSetSystemPriority(4, 50)", 0, [&] { return !p->tactic.systemLocks[4]; }},
        {"tChangeSystemPriority(2, 20, 1)", 1, [&] { return Near(p->tactic.system[2], 0.7f); }},
        {"tChangeSystemPriority(1, 20, 1)", 1, [&] { return Near(p->tactic.system[1], p->base.system[1] + 0.2f); }},
        {"tSetSystemPriority(3, 40)", 1, nullptr},
        {"tClearSystemPriorities()", 1,
         [&] { return !p->tactic.systemLocks[1] && !p->tactic.systemLocks[2] && !p->tactic.systemLocks[3]; }},
        {"tSetTerritory(D.enemy, 100, 500, 900, 40, 3)", 1,
         [&] {
             const PilotTerritory& t = p->territory;
             return t.centre == enemy && t.inner == 100 && t.middle == 500 && t.outer == 900 && Near(t.threshold, 0.4f) &&
                    t.kind == 1 && !t.done;
         }},
        {"tSetTerritory(3, 0, 200, 300, 50, 7)", 1, [&] { return p->territory.centre == &area3 && p->territory.kind == 4; }},
        {"tSetTerritory(4, 0, 200, 300, 50, 1)", 0, [&] { return p->territory.centre == &area3; }},
        {"tSetTerritory(3, 50, 1)", 1,
         [&] {
             const PilotTerritory& t = p->territory;
             return t.centre == &area3 && t.inner == 0 && t.middle == 700 && t.outer == 700 && t.kind == 4;
         }},
        {"tSetTerritory(20, 50, 1)", 0, nullptr},
        {"tClearTerritory()", 1, [&] { return p->territory.centre == nullptr; }},
        {"tMoveTo(1, 2, 3, 1, 80)", 1,
         [&] {
             const PilotMoveOrder& m = p->move;
             return m.active && !m.target && m.point.x == 1 && m.point.y == 2 && m.point.z == 3 && m.waypoint &&
                    Near(m.priority, 0.8f) && !m.reached;
         }},
        {"tMoveTo(D.enemy, 1, 0, 100)", 0, [&] { return p->move.target == nullptr; }},
        {"tMoveTo(D.enemy, 6, 0, 100)", 0, nullptr},
        {"tMoveTo(0, 3, 0, 100)", 0, nullptr},
        {"tMoveTo(D.enemy, 5, 0, 60)", 1,
         [&] {
             const PilotMoveOrder& m = p->move;
             return m.active && m.target == enemy && m.rangeClass == 5 && !m.waypoint && Near(m.priority, 0.6f);
         }},
        {"tClearMove()", 1, [&] { return !p->move.active && !p->move.target; }},
        {"tFireTo(D.enemy, 70)", 1, [&] { return p->fireAt.active && p->fireAt.ship == enemy && Near(p->fireAt.priority, 0.7f); }},
        {"tFireTo(D.names, 70)", 0, [&] { return p->fireAt.ship == enemy; }},
        {"tClearFire()", 1, [&] { return !p->fireAt.active && !p->fireAt.ship; }},
        {"tGuard(D.second, 1500, 30)", 1,
         [&] { return p->guard.active && p->guard.ship == second && p->guard.radius == 1500 && Near(p->guard.threshold, 0.3f); }},
        {"tClearGuard()", 1, [&] { return !p->guard.active && !p->guard.ship; }},
        {"tShieldMode(2)", 1, [&] { return p->shieldMode == 2; }},
        {"tShieldMode(3)", 1, [&] { return p->shieldMode == 0; }},
        {"tEngineMode(3)", 1, [&] { return p->engineMode == 3; }},
        {"tEngineMode(4)", 1, [&] { return p->engineMode == 0; }},
        {"tFireMode(2.7)", 1, [&] { return p->fireMode == 2; }},
        {"tRequestDetectionEvent()", 1, [&] { return a->detectionRequested; }},
        {"tRequestOverforceEvent(150)", 1, [&] { return Near(a->overforceRatio, 1.5f); }},
        {"tRequestShipInRangeEvent(3, 2)", 1, [&] { return a->shipInRangeClass == 3 && a->shipInRangeKind == 2; }},
        {"tRequestShipInRangeEvent(4, 9)", 1, [&] { return a->shipInRangeClass == 4 && a->shipInRangeKind == 0; }},
        {"tRequestShipInRangeEvent(6, 1)", 0, [&] { return a->shipInRangeClass == 4; }},
        {"tRequestNoShipsInRangeEvent(5, 3)", 1, [&] { return a->noShipsInRangeClass == 5 && a->noShipsInRangeKind == 3; }},
        {"tRequestNoShipsInRangeEvent(0, 3)", 0, nullptr},
        {"tRequestCriticalDamageEvent(1, 25)", 1, [&] { return Near(View(1, own)->criticalDamage, 0.25f); }},
        {"tRequestCriticalDamageEvent(7, 25)", 0, nullptr},
        {"tDamage(D.enemy, 4, 1)", 0, nullptr},
        {"tDamage(D.enemy, 2, 0)", 0, nullptr},
        {"tDamage(D.names, 2, 1)", 0, nullptr},
        {"tDamageRecalc()", 1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.call, own), c.result) << c.call;
        if (c.holds) {
            EXPECT_TRUE(c.holds()) << c.call;
        }
    }
    // The damage read is the analysis's per-target value per second.
    a->perTarget[enemy->sceneSlot][1][2] = 3.0f;
    universe->energy.Period = 0.5f;
    EXPECT_FLOAT_EQ(Eval("tDamage(D.enemy, 3, 2)", own), 6.0f);
    EXPECT_FLOAT_EQ(Eval("tGetMaxVelocity()", own), a->velocity * universe->energy.MaxOver);
    scene->areas[3] = nullptr;
}

TEST_F(TacticsBuiltins, CallsWithoutAShipWithoutAPilotOrOutsideABattleChangeNothing)
{
    const char* calls[] = {"tSetAttitude(0, 150)", "tSetSystemPriority(1, 150)", "tMoveTo(1, 2, 3, 0, 50)",
                           "tFireTo(D.enemy, 50)", "tForbid(0, '111111')", "tShieldMode(1)", "tSetFormation(1, 0)",
                           "tRequestDetectionEvent()", "tUnitType()", "tClearCommand()", "tDamageRecalc()",
                           "tGetVelocity()"};
    // A universe object (a variable set) as context, and a ship of a race whose pilot is not
    // there (the enemy's own-race pilot exists; a stray race's ship has none).
    VarTree universeObject;
    TShip* stray = Slotted(3, {Gun});
    for (const char* call : calls) {
        EXPECT_EQ(Eval(call, &universeObject), 0.0f) << call;
        if (std::string(call) != "tClearCommand()" && std::string(call) != "tUnitType()") {
            EXPECT_EQ(Eval(call, stray), 0.0f) << call;
        }
    }
    view.tactical = nullptr;
    for (const char* call : calls) {
        if (std::string(call) != "tDamageRecalc()") {
            EXPECT_EQ(Eval(call, own), 0.0f) << call;
        }
    }
    EXPECT_EQ(Eval("tDamageRecalc()", own), 1.0f); // the one member that needs no scene
    EXPECT_FALSE(pilot->tactic.attitudeLocks[0]);
    EXPECT_FALSE(pilot->move.active);
    EXPECT_FALSE(pilot->fireAt.active);
    EXPECT_EQ(pilot->forbid, 0);
    EXPECT_EQ(pilot->shieldMode, 0);
    EXPECT_FALSE(ShipAI::Of(own->shipAI)->detectionRequested);
    EXPECT_EQ(Eval("SearchUnit(0, 0, 0)", own), 0.0f);
}

TEST_F(TacticsBuiltins, ForbidSetsClearsAndKeepsBitsUntilTheFirstProblem)
{
    struct Case {
        int32_t before;
        const char* call;
        int32_t after;
    } cases[] = {
        {0x4, "tForbid(1, '1x0')", 0x40},      // stops at the missing bits; 0x20 kept, 0x4 cleared
        {0x24, "tForbid(1, '1x0')", 0x60},
        {0, "tForbid(0, '101010')", 0x4000 | 0x400 | 0x1000},
        {0, "tForbid(0, '1010101')", 0x4000 | 0x400 | 0x1000}, // too many: the six stay set
        {0, "tForbid(2, '1y')", 0x80},                         // a bad character stops after the first
        {0x8000, "tForbid(3, '01')", 0x10000},
        {0, "tForbid(4, '11')", 0x1 | 0x80000},
        {0, "tForbid(5, 'x1')", 0x40000},
        {0x77, "tForbid(6, '11')", 0x77}, // unknown group
        {0x77, "tForbid(-1, '11')", 0x77},
    };
    for (const auto& c : cases) {
        pilot->forbid = c.before;
        EXPECT_EQ(Eval(c.call, own), 1.0f) << c.call;
        EXPECT_EQ(pilot->forbid, c.after) << c.call;
    }
}

TEST_F(TacticsBuiltins, ForbiddingWeaponControlSwitchesAComputerShipsWeaponsOff)
{
    ShipAI* a = ShipAI::Of(own->shipAI);
    ASSERT_GT(a->weaponCount, 0);
    TWeapon* gun = a->weapons[0];
    gun->SetActive(true);
    gun->currentTarget = gun->designatedTarget = enemy;
    // Player's race: the weapons are left alone.
    universe->playersRace = 0;
    EXPECT_EQ(Eval("tForbid(1, '1x0')", own), 1.0f);
    EXPECT_TRUE(gun->Active());
    // A computer race: off, and the targets gone, even though the flags were short.
    universe->playersRace = 2;
    EXPECT_EQ(Eval("tForbid(1, '1x0')", own), 1.0f);
    EXPECT_FALSE(gun->Active());
    EXPECT_EQ(gun->currentTarget, nullptr);
    EXPECT_EQ(gun->designatedTarget, nullptr);
}

TEST_F(TacticsBuiltins, SearchesAndUnitTypesTakeTheRaceOfTheRunningTactic)
{
    ShipAI* ownView = View(0, own);
    ShipAI* secondView = View(0, second);
    ASSERT_TRUE(ownView->valid && secondView->valid);
    VarTree tactic('T');
    tactic.SetVar("race", 0);
    struct Case {
        const char* what;
        float ownVelocity, secondVelocity;
        const char* call;
        TShip* expected;
    } cases[] = {
        {"fastest", 100, 300, "SearchUnit(0, 2, 0)", second},
        {"slowest", 100, 300, "SearchUnit(0, 3, 0)", own},
        {"a tie keeps the lower slot", 200, 200, "SearchUnit(0, 2, 0)", own},
        {"every value 0 gives none", 0, 0, "SearchUnit(0, 2, 0)", nullptr},
        {"the hostile side", 100, 300, "SearchUnit(0, 0, 1)", enemy},
        {"a criterion out of range", 100, 300, "SearchUnit(0, 9, 0)", nullptr},
        {"a side out of range", 100, 300, "SearchUnit(0, 2, 2)", nullptr},
        {"a race without AI", 100, 300, "SearchUnit(4, 2, 0)", nullptr},
        {"without a tactic", 100, 300, "tSearchUnit(2, 0)", nullptr},
    };
    for (const auto& c : cases) {
        ownView->velocity = c.ownVelocity;
        secondView->velocity = c.secondVelocity;
        EXPECT_EQ(Eval(c.call, &names), c.expected ? c.expected->GetIdValue() : 0.0f) << c.what;
    }
    ownView->velocity = 100;
    secondView->velocity = 300;
    {
        PoolScope running(&tactic, 'T');
        EXPECT_EQ(Eval("tSearchUnit(2, 0)", &names), second->GetIdValue());
        // The unit type as race 1 sees the ship when race 1's tactic runs.
        tactic.SetVar("race", 1);
        View(1, own)->unitType = 7;
        ownView->unitType = 3;
        EXPECT_EQ(Eval("tUnitType()", own), 7.0f);
        tactic.SetVar("race", 12);
        EXPECT_EQ(Eval("tUnitType()", own), 0.0f);
    }
    EXPECT_EQ(Eval("tUnitType()", own), 3.0f);
    EXPECT_EQ(Eval("tUnitTypeValue(30)", own), 0.0f);
    EXPECT_FLOAT_EQ(Eval("tUnitTypeValue(5)", own), 100.0f * Race(0)->UnitTypeFitness(own->sceneSlot, 5));
}

TEST_F(TacticsBuiltins, FormationCallsLeadFollowAndLeave)
{
    ShipAI* leader = ShipAI::Of(own->shipAI);
    ShipAI* follower = ShipAI::Of(second->shipAI);
    EXPECT_EQ(Eval("tFollow(D.own, 800, 50)", second), 0.0f); // own leads nothing yet
    EXPECT_EQ(Eval("tSetFormation(10, 1)", own), 0.0f);
    EXPECT_EQ(Eval("tSetFormation(3, 7)", own), 1.0f);
    EXPECT_TRUE(leader->IsFormationLeader());
    EXPECT_EQ(leader->pilot->formation.type, 3);
    EXPECT_EQ(leader->pilot->formation.mode, 0);
    EXPECT_EQ(Eval("tFollow(D.own, 800, 50)", second), 1.0f);
    EXPECT_TRUE(follower->IsFollowing());
    EXPECT_EQ(follower->pilot->formation.leaderAI, leader);
    EXPECT_FLOAT_EQ(follower->pilot->formation.followThreshold, 0.5f);
    EXPECT_EQ(Eval("tClearFollow()", second), 1.0f);
    EXPECT_FALSE(follower->IsFollowing());
    EXPECT_EQ(Eval("tClearFormation()", own), 1.0f);
    EXPECT_FALSE(leader->IsFormationLeader());
}

TEST_F(TacticsBuiltins, OrdersAndHeldValuesTakeEffectInTheBattlesTicks)
{
    // A command script's work: hold the courage, fire at the enemy, fly to a point.
    ASSERT_EQ(Eval("tSetAttitude(0, 30)", own), 1.0f);
    ASSERT_EQ(Eval("tFireTo(D.enemy, 100)", own), 1.0f);
    ASSERT_EQ(Eval("tMoveTo(0, 0, -5000, 0, 90)", own), 1.0f);
    AllTicks();
    AllTicks();
    // The held value survives the strategy and tactic refreshes, and the current record works
    // from it (the condition checks may scale it), not from the race's 1.0.
    EXPECT_FLOAT_EQ(pilot->tactic.attitude[0], 0.3f);
    EXPECT_FLOAT_EQ(pilot->base.attitude[0], 1.0f);
    EXPECT_LE(pilot->Attitude(1), 0.3f);
    EXPECT_GT(pilot->Attitude(1), 0.0f);
    // The move became a script request toward the point.
    bool goTo = false;
    for (int i = 0; i < pilot->requestCount; ++i) {
        const PilotRequest& r = pilot->requests[i];
        goTo = goTo || (r.kind == PilotRequest::kGoTo && r.source == PilotRequest::kScript && r.point.z == -5000.0f);
    }
    EXPECT_TRUE(goTo);
    // Only the fire-at target may be attacked once the pilot is told so.
    ASSERT_EQ(Eval("tForbid(1, '0001')", own), 1.0f);
    AllTicks();
    EXPECT_TRUE(pilot->forbid & ShipPilot::kOnlyFireAt);
    EXPECT_FALSE(pilot->targetFilter[enemy->sceneSlot]);
    ASSERT_EQ(Eval("tClearFire()", own), 1.0f);
    AllTicks();
    EXPECT_TRUE(pilot->targetFilter[enemy->sceneSlot]);
}

// A command script as the game loads it: the race gives the ship the command, whose
// "CommandInit" rule calls the built-ins with the ship as context; the AI then flies it.
class TacticsInACommand : public TacticsBuiltins {
protected:
    void SetUp() override
    {
        TacticsBuiltins::SetUp();
        ASSERT_TRUE(loose.Init(nullptr, nullptr));
        std::filesystem::current_path(root);
        g_FileSystem = &loose;
        Put("universe/aicommands/closein.command",
            "name CloseIn\n"
            "Rule Event CommandInit Action \"tSetAttitude(1, 180); tFireTo(E.target, 100); "
            "tMoveTo(0, 0, -5000, 0, 90); tRequestShipInRangeEvent(2, 2)\" end\n");
        Put("universe/tactics/subroutines.ini", "name Subroutines\n");
        ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    }
    void TearDown() override
    {
        FreeAIScripts();
        g_FileSystem = savedFs;
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(root);
        TacticsBuiltins::TearDown();
    }
    void Put(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(root) / std::filesystem::path(path).parent_path());
        std::ofstream(std::filesystem::path(root) / path, std::ios::binary) << text;
    }
    std::string root = testpaths::MakeTempDir("tacticscommand");
    std::filesystem::path saved = std::filesystem::current_path();
    DFileSystem loose;
    DFileSystem* savedFs = g_FileSystem;
};

TEST_F(TacticsInACommand, TheCommandsRulesSteerThePilotInTheBattle)
{
    ASSERT_EQ(Eval("SendCommand(D.own, CloseIn, 5, E.target := D.enemy)", &names), 1.0f);
    ASSERT_NE(own->command, nullptr);
    EXPECT_EQ(Eval("actcommand(closein)", own), 1.0f);
    EXPECT_FLOAT_EQ(pilot->tactic.attitude[1], 1.8f);
    EXPECT_TRUE(pilot->tactic.attitudeLocks[1]);
    EXPECT_EQ(pilot->fireAt.ship, enemy);
    EXPECT_TRUE(pilot->move.active);
    EXPECT_EQ(ShipAI::Of(own->shipAI)->shipInRangeKind, 2);

    AllTicks();
    // The aggression the command holds outlives the race's refresh; the move is a script
    // request of the pilot; the fire-at target is the one the weapons may aim at under 0x2.
    EXPECT_FLOAT_EQ(pilot->tactic.attitude[1], 1.8f);
    EXPECT_NE(pilot->base.attitude[1], 1.8f);
    bool goTo = false;
    for (int i = 0; i < pilot->requestCount; ++i)
        goTo = goTo || (pilot->requests[i].kind == PilotRequest::kGoTo && pilot->requests[i].source == PilotRequest::kScript);
    EXPECT_TRUE(goTo);

    // Dropping the command from inside it.
    EXPECT_EQ(Eval("tClearCommand()", own), 1.0f);
    EXPECT_EQ(own->command, nullptr);
    EXPECT_EQ(Eval("actcommand(closein)", own), 0.0f);
    DeleteQueuedRuleSets();
}

} // namespace tactics_builtins_test

namespace tactics_builtins_test {

// The demo's own AI scripts as the game loads them (tactics, commands, subroutines), on the
// small battle: what their rules do to the ships' pilots.
class DemoAIScripts : public TacticsBuiltins {
protected:
    void SetUp() override
    {
        TacticsBuiltins::SetUp();
        ASSERT_TRUE(loose.Init(nullptr, nullptr));
        std::filesystem::current_path(std::filesystem::path(testpaths::SourceDir()) / "data");
        g_FileSystem = &loose;
        ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    }
    void TearDown() override
    {
        FreeAIScripts();
        g_FileSystem = savedFs;
        std::filesystem::current_path(saved);
        TacticsBuiltins::TearDown();
    }
    std::filesystem::path saved = std::filesystem::current_path();
    DFileSystem loose;
    DFileSystem* savedFs = g_FileSystem;
};

// A ship that falls back or goes into a frenzy leaves the formation it flew in and stops
// guarding the ship it guarded: either would hold it where the command means it to leave.
TEST_F(DemoAIScripts, WithdrawAndFrenzyDropTheGuardAndTheFormation)
{
    ShipAI* follower = ShipAI::Of(own->shipAI);
    ShipAI* leader = ShipAI::Of(second->shipAI);
    for (const char* command : {"Withdraw", "Frenzy"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(Eval("tSetFormation(3, 1)", second), 1.0f);
        ASSERT_EQ(Eval("tFollow(D.second, 800, 50)", own), 1.0f);
        ASSERT_EQ(Eval("tGuard(D.second, 2500, 80)", own), 1.0f);
        ASSERT_TRUE(follower->IsFollowing());
        ASSERT_TRUE(pilot->guard.active);
        const std::string send = std::string("SendCommand(D.own, ") + command + ", 1, 0)";
        ASSERT_EQ(Eval(send.c_str(), &names), 1.0f);
        EXPECT_EQ(Eval((std::string("actcommand(") + command + ")").c_str(), own), 1.0f);
        EXPECT_FALSE(pilot->guard.active);
        EXPECT_EQ(pilot->guard.ship, nullptr);
        EXPECT_FALSE(follower->IsFollowing());
        EXPECT_TRUE(leader->IsFormationLeader()); // the others fly on in it
        AllTicks();
        EXPECT_FALSE(follower->IsFollowing());
        EXPECT_FALSE(pilot->guard.active);
        ASSERT_EQ(Eval("tClearCommand()", own), 1.0f);
        ASSERT_EQ(Eval("tClearFormation()", second), 1.0f);
        DeleteQueuedRuleSets();
    }
    // A leader in a frenzy breaks its formation up.
    ASSERT_EQ(Eval("tSetFormation(3, 1)", second), 1.0f);
    ASSERT_EQ(Eval("tFollow(D.second, 800, 50)", own), 1.0f);
    ASSERT_EQ(Eval("SendCommand(D.second, Frenzy, 1, 0)", &names), 1.0f);
    EXPECT_FALSE(leader->IsFormationLeader());
    DeleteQueuedRuleSets();
}

// The Brood's swarm, broken, leaves one drone behind as a rearguard: it goes into a frenzy,
// and its hull running low does not send it after the others; the rest fall back.
TEST_F(DemoAIScripts, ABrokenSwarmLeavesOneDroneInAFrenzy)
{
    TShip* drones[] = {enemy, Slotted(1, {Gun, Screen, Drive}, {300, 0, 3000}), Slotted(1, {Gun, Screen, Drive}, {-300, 0, 3000})};
    for (TShip* drone : {drones[1], drones[2]})
        for (int r = 0; r < 2; ++r)
            ASSERT_TRUE(Race(r)->AddShip(drone));
    for (TShip* ship : {own, second, drones[0], drones[1], drones[2]})
        scene->AddPresent(ship); // the ships the battle's selections choose from
    VarTree caller;
    Race(1)->SetTactic("BroodSwarm", &caller);
    ASSERT_NE(Race(1)->tactic, nullptr);
    Eval("tEvent(TP_RetreatLimit, 0)", enemy);
    EXPECT_EQ(Race(1)->tacticVariables->GetVarValue("Broken"), 1.0f);
    TShip* rearguard = nullptr;
    int frenzied = 0;
    for (TShip* drone : drones)
        if (Eval("actcommand(Frenzy)", drone) == 1.0f) {
            ++frenzied;
            rearguard = drone;
        }
    ASSERT_EQ(frenzied, 1);
    EXPECT_EQ(Race(1)->tacticVariables->GetVarValue("Rearguard"), rearguard->GetIdValue());
    for (TShip* drone : drones) {
        Eval("tEvent(CO_HullLow, E.race := 1)", drone); // the event names the calling ship
        SCOPED_TRACE(drone == rearguard ? "the rearguard" : "another drone");
        EXPECT_EQ(Eval("actcommand(Frenzy)", drone), drone == rearguard ? 1.0f : 0.0f);
        EXPECT_EQ(Eval("actcommand(Withdraw)", drone), drone == rearguard ? 0.0f : 1.0f);
    }
    DeleteQueuedRuleSets();
}

} // namespace tactics_builtins_test
