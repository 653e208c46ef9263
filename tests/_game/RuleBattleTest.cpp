// Rule sets in a real battle: unit events through the tactical scene's race AIs and their
// ships' commands, the event built-ins that reach a ship's race, script timers ticking with
// the scene, and the race AIs and ships taking their tactics and commands from the AI
// script templates.

#include "RuleBattle.h"

#include "script/AIScriptFilesFixture.h"
#include "script/DispatchFixture.h"
#include "script/TimerFixture.h"

#include "script/AIScripts.h"
#include "script/TDelayedEvent.h"

using ruletest::AIScriptFiles;
using ruletest::Battle;
using ruletest::Dispatch;
using ruletest::RuleFixture;
using ruletest::Timers;

TEST_F(Dispatch, UnitEventsReachMissionThenEachRaceAndItsShips)
{
    auto mission = Recorder(1);
    auto tactic3 = Recorder(2);
    auto command3a = Recorder(3);
    auto command3b = Recorder(4);
    auto tactic7 = Recorder(5);
    auto command7 = Recorder(6);
    g_missionRuleSet = mission.get();

    Battle battle;
    RaceAI* race3 = battle.AddRace(3, tactic3.get());
    RaceAI* race7 = battle.AddRace(7, tactic7.get());
    // Every race AI knows every ship; a ship hears an event only through its own race.
    TShip* ship7 = battle.AddShip(7, 2, {race3, race7}, command7.get());
    TShip* ship3a = battle.AddShip(3, 5, {race3, race7}, command3a.get());
    TShip* ship3b = battle.AddShip(3, 9, {race3, race7}, command3b.get());
    battle.AddShip(3, 11, {race3, race7}, nullptr);  // no command: nothing to hear it

    VarTree params;
    SendUnitEvent(ship3a, &params, "hit");
    EXPECT_EQ(U("order"), 123456.0f);
    EXPECT_EQ(FloatToId(params.GetVarValue("ship")), ship3a->GetId());
    EXPECT_EQ(FloatToId(universe.GetVarValue("ship6")), ship3a->GetId());
    // T is the race's tactic pool for the tactic and its ships, and nothing for the mission.
    EXPECT_EQ(U("t1"), 0.0f);
    EXPECT_EQ(U("t2"), 3.0f);
    EXPECT_EQ(U("t4"), 3.0f);
    EXPECT_EQ(U("t6"), 7.0f);
    EXPECT_EQ(GetPool('T'), nullptr);

    // One race only; one ship only.
    universe.SetVar("order", 0);
    SendUnitEvent(nullptr, &params, "hit", 7);
    EXPECT_EQ(U("order"), 156.0f);
    EXPECT_EQ(params.GetVarValue("ship"), 0.0f);
    universe.SetVar("order", 0);
    SendUnitEvent(ship3b, &params, "hit", 3, ship3b);
    EXPECT_EQ(U("order"), 124.0f);
    universe.SetVar("order", 0);
    SendUnitEventF(ship7, "h%s", &params, "it");
    EXPECT_EQ(U("order"), 123456.0f);

    // Outside a battle only the mission hears it.
    battle.view.tactical = nullptr;
    universe.SetVar("order", 0);
    SendUnitEvent(nullptr, nullptr, "hit");
    EXPECT_EQ(U("order"), 1.0f);
    battle.view.tactical = battle.scene;
}

TEST_F(Dispatch, OffStopsTheMissionsEventAndWithholdsATacticsShips)
{
    auto mission = Load("Rule Event swallow Action \"E.off := 1\" end\n"
                        "Rule Event order Action \"U.order := U.order * 10 + 1\" end");
    auto tactic3 = Load("Rule Event order Action \"U.order := U.order * 10 + 2; E.off := 1\" end");
    auto tactic7 = Load("Rule Event order Action \"U.order := U.order * 10 + 3; U.offSeen := E.off + 1\" end\n"
                        "Rule Event swallow Action \"U.swallowed := 1\" end");
    auto command = Load("Rule Event order Action \"U.order := U.order * 10 + 4\" end\n"
                        "Rule Event swallow Action \"U.swallowed := 1\" end");
    g_missionRuleSet = mission.get();
    Battle battle;
    RaceAI* race3 = battle.AddRace(3, tactic3.get());
    RaceAI* race7 = battle.AddRace(7, tactic7.get());
    battle.AddShip(3, 1, {race3}, command.get());
    battle.AddShip(7, 2, {race7}, command.get());

    VarTree params;
    SendUnitEvent(nullptr, &params, "swallow");
    EXPECT_EQ(U("swallowed"), 0.0f);

    VarTree fresh;
    SendUnitEvent(nullptr, &fresh, "order");
    EXPECT_EQ(U("order"), 1234.0f);   // race 3's ship skipped, race 7 and its ship served
    EXPECT_EQ(U("offSeen"), 1.0f);    // "off" was back at 0 for the next race
    EXPECT_EQ(fresh.GetVarValue("off"), 0.0f);
}

TEST_F(Dispatch, TEventReachesTheShipsRaceAndEndsItsCommand)
{
    auto tactic = Load("Rule Event Accomplished Action \"U.done := E.commandid; U.doneShip := E.ship; U.tRace := T.race; "
                       "return(7)\" end\n"
                       "Rule Event report Action \"U.reported := E.x\" end");
    auto command = Load("Rule Event finish Action \"tEvent(Accomplished, 0)\" end\n"
                        "Rule Event finish Action \"U.after := 1\" end\n"
                        "Rule Event tell Action \"U.told := tEvent(report, E.x := 5)\" end");
    Battle battle;
    RaceAI* race = battle.AddRace(4, tactic.get());
    TShip* ship = battle.AddShip(4, 3, {race}, command.get());
    ship->SetVar("commandid", 100);
    cRuleSet* running = ship->command;

    VarTree params;
    ship->command->Event(&params, "tell");
    EXPECT_EQ(U("reported"), 5.0f);
    EXPECT_EQ(U("told"), 5.0f);  // the event's value

    ship->command->Event(&params, "finish");
    EXPECT_EQ(U("done"), 100.0f);  // the command's id went with the event
    EXPECT_EQ(FloatToId(universe.GetVarValue("doneShip")), ship->GetId());
    EXPECT_EQ(U("tRace"), 4.0f);
    // The command was dropped while it handled the event: no further rule of its walk ran,
    // and it lives until the queue is emptied.
    EXPECT_EQ(U("after"), 0.0f);
    EXPECT_EQ(ship->command, nullptr);
    EXPECT_EQ(ship->GetVarValue("commandid"), 0.0f);
    EXPECT_EQ(ship->GetRuleSet(), nullptr);
    EXPECT_TRUE(IsQueuedForDeletion(running));
    EXPECT_TRUE(running->IsAborted());
    DeleteQueuedRuleSets();
    EXPECT_EQ(QueuedRuleSetCount(), 0u);

    // Outside a battle, for a context that is no ship, or a race without tactic: 0.
    VarTree loose;
    EXPECT_EQ(Eval("tEvent(report, 0)", &loose), 0.0f);
    delete race->tactic;  // with its pool
    race->tactic = nullptr;
    race->tacticVariables = nullptr;
    EXPECT_EQ(Eval("tEvent(report, 0)", ship), 0.0f);
}

TEST_F(Dispatch, EventExSendsTheContextShipsEventToEveryone)
{
    auto mission = Load("Rule Event shout Action \"U.heard := E.ship; U.loud := E.level\" end");
    g_missionRuleSet = mission.get();
    Battle battle;
    RaceAI* race = battle.AddRace(1, nullptr);
    TShip* ship = battle.AddShip(1, 1, {race}, nullptr);
    EXPECT_EQ(Eval("EventEx(shout, E.level := 2)", ship), 1.0f);
    EXPECT_EQ(FloatToId(universe.GetVarValue("heard")), ship->GetId());
    EXPECT_EQ(U("loud"), 2.0f);
}

TEST_F(Dispatch, TacticsAndCommandsComeFromTheTemplates)
{
    // Templates through LoadAIScripts are tested with the data; here the battle objects'
    // own steps: a tactic cleared drops every ship's command and queues itself.
    auto tactic = Load("Rule Event ClearCommand Action \"U.cleared := U.cleared + 1\" end");
    auto command = Load("Rule Event e Action \"1\" end");
    Battle battle;
    RaceAI* race = battle.AddRace(2, tactic.get());
    TShip* a = battle.AddShip(2, 1, {race}, command.get());
    TShip* b = battle.AddShip(2, 2, {race}, command.get());
    cRuleSet* oldTactic = race->tactic;
    race->ClearTactic();
    EXPECT_EQ(U("cleared"), 2.0f);  // each ship's "ClearCommand" reached the race first
    EXPECT_EQ(race->tactic, nullptr);
    EXPECT_EQ(a->command, nullptr);
    EXPECT_EQ(b->command, nullptr);
    EXPECT_EQ(QueuedRuleSetCount(), 3u);
    EXPECT_TRUE(IsQueuedForDeletion(oldTactic));
    race->ClearTactic();  // nothing left to clear
    EXPECT_EQ(QueuedRuleSetCount(), 3u);
    // Without a template of that name the tactic stays cleared; a ship without its race's
    // ship AI takes no command.
    race->SetTactic("nothing such", nullptr);
    EXPECT_EQ(race->tactic, nullptr);
    TShip loner;
    loner.SetCommand("anything", 1, nullptr);
    EXPECT_EQ(loner.command, nullptr);
    DeleteQueuedRuleSets();
}

TEST_F(Timers, BattleRuleSetsCountSecondsAndTheStrategyRulesCountYears)
{
    // The battle: the scene ticks the mission's rule set with the frame's seconds.
    auto mission = Load("Rule Event siren Action \"U.siren := U.siren + 1\" end");
    g_missionRuleSet = mission.get();
    VarTree loose;
    EXPECT_EQ(Eval("StartTimer(siren, 2, 0)", &loose), 0.0f);  // no battle: no timer
    Battle battle;
    EXPECT_EQ(Eval("StartTimer(siren, 2, 0)", &loose), 1.0f);
    EXPECT_EQ(mission->GetPool()->Timers().size(), 1u);
    battle.scene->Update(1.0f);  // rules not active yet
    EXPECT_EQ(mission->GetPool()->Timers()[0]->time, 2.0f);
    battle.scene->rulesActive = true;
    for (int frame = 0; frame < 3; ++frame)
        battle.scene->Update(0.5f);
    EXPECT_EQ(U("siren"), 0.0f);
    battle.scene->Update(0.5f);
    EXPECT_EQ(U("siren"), 1.0f);

    // The strategic layer: one tick of 1.0 per turn, so a timer of 2 is two years.
    auto* universePool = new VarTree('U');
    g_strategyRuleSet.SetPool(universePool, true);
    DFilePtr file = Open(ruletest::Crlf("Rule Event harvest Action \"harvests := harvests + 1\" end"));
    ASSERT_TRUE(g_strategyRuleSet.Load(file.get()));
    EXPECT_EQ(Eval("UniverseTimer(harvest, 2, 0)", &loose), 1.0f);
    g_strategyRuleSet.Tick(1.0f);
    EXPECT_EQ(universePool->GetVarValue("harvests"), 0.0f);
    g_strategyRuleSet.Tick(1.0f);
    EXPECT_EQ(universePool->GetVarValue("harvests"), 1.0f);
    // Without a pool the timer is dropped.
    g_strategyRuleSet.SetPool(nullptr, false);
    EXPECT_EQ(Eval("UniverseTimer(harvest, 2, 0)", &loose), 1.0f);
}

TEST_F(Timers, TimersOfRaceTacticsAndShipCommandsTickWithTheBattle)
{
    auto tactic = Load("Rule Event TacticTimer Action \"U.tactic := U.tactic + 1\" end");
    auto command = Load("Rule Event CommandTimer Action \"U.command := U.command + 1\" end");
    Battle battle;
    RaceAI* race = battle.AddRace(0, tactic.get());
    TShip* ship = battle.AddShip(0, 1, {race}, command.get());
    Eval("Timer(TacticTimer, 1, 0)", race->tacticVariables);
    Eval("Timer(CommandTimer, 1, 0)", ship);
    battle.scene->rulesActive = true;
    battle.scene->Update(1.0f);
    ship->Update(1.0f);
    EXPECT_EQ(U("tactic"), 1.0f);
    EXPECT_EQ(U("command"), 1.0f);
}

TEST_F(AIScriptFiles, RacesAndShipsTakeTheirTacticsAndCommandsFromTheTemplates)
{
    ASSERT_TRUE(LoadAIScripts());
    Battle battle;
    RaceAI* race = battle.AddRace(6, nullptr);
    TShip* ship = battle.AddShip(6, 4, {race}, nullptr);

    VarTree callerVars;
    race->SetTactic("fighter", &callerVars);
    ASSERT_NE(race->tactic, nullptr);
    EXPECT_TRUE(race->tactic->IsInstance());
    EXPECT_EQ(race->tactic->GetPool(), race->tacticVariables);
    EXPECT_EQ(race->tacticVariables->GetLetter(), 'T');
    EXPECT_EQ(universe.GetVarValue("init"), 6.0f);  // "TacticInit" reached the race with its T pool

    VarTree params;
    params.SetVar("target", 42);
    ship->SetCommand("HOLD", 100, &params);
    ASSERT_NE(ship->command, nullptr);
    EXPECT_EQ(ship->GetRuleSet(), ship->command);
    EXPECT_EQ(universe.GetVarValue("commanded"), 100.0f);
    EXPECT_EQ(universe.GetVarValue("target"), 42.0f);

    // A new tactic replaces the old, whose instance waits in the queue.
    cRuleSet* old = race->tactic;
    race->SetTactic("Skirmish", nullptr);
    EXPECT_TRUE(IsQueuedForDeletion(old));
    EXPECT_EQ(ship->command, nullptr);  // the ships' commands went with the old tactic
    // A command that no template has leaves the ship without one.
    ship->SetCommand("Hold", 7, nullptr);
    ship->SetCommand("unknown", 8, nullptr);
    EXPECT_EQ(ship->command, nullptr);
    EXPECT_EQ(ship->GetVarValue("commandid"), 0.0f);
    DeleteQueuedRuleSets();
}
