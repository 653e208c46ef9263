// Unit events through the dispatcher (mission, then each race's tactic and its ships'
// commands), the "off" parameter, the event built-ins, and the deletion queue.

#include "RuleFixture.h"

#include "script/ScriptFunction.h"

using ruletest::Battle;
using ruletest::RuleFixture;

namespace {
// tdrop(): queues the context's rule set for deletion, as a battle object does when it
// drops a tactic or command that may be handling an event.
struct SFtdrop : ScriptFunction {
    const char* Name() override { return "tdrop"; }
    float Evaluate(ExprNode*, ScriptObject* context) override
    {
        QueueRuleSetDeletion(context ? context->GetRuleSet() : nullptr);
        return 1.0f;
    }
} g_tdrop;

struct Dispatch : RuleFixture {
    // Each set appends its own digit to U.order and notes what it saw.
    std::unique_ptr<cRuleSet> Recorder(int digit, const std::string& extra = "")
    {
        std::string d = std::to_string(digit);
        return Load("Rule Event hit Action \"U.order := U.order * 10 + " + d + "; U.ship" + d + " := E.ship; U.t" + d +
                    " := T.race\" end\n" + extra);
    }
    void TearDown() override
    {
        g_missionRuleSet = nullptr;
        RuleFixture::TearDown();
    }
};
} // namespace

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

TEST_F(Dispatch, EventBuiltinsRaiseOnTheirRuleSets)
{
    auto strategy = std::string("Rule Event u Action \"U.u := E.x; return(E.x * 2)\" end");
    DFilePtr file = Open(ruletest::Crlf(strategy));
    ASSERT_TRUE(g_strategyRuleSet.Load(file.get()));
    auto mission = Load("Rule Event m Action \"U.mE := E.x; U.mP := P.x\" end");
    auto local = Load("Rule Event l Action \"U.l := U.l + 1 + E.x\" end");
    ScriptObject* pool = local->GetPool();

    EXPECT_EQ(Eval("uEvent(u, E.x := 4)", pool), 8.0f);
    EXPECT_EQ(U("u"), 4.0f);
    EXPECT_EQ(Eval("mEvent(m, E.x := 1)", pool), 0.0f);  // no mission active
    EXPECT_EQ(U("mE"), 0.0f);
    g_missionRuleSet = mission.get();
    Eval("mEvent(m, E.x := 3)", pool);
    EXPECT_EQ(U("mE"), 3.0f);
    EXPECT_EQ(U("mP"), 3.0f);  // the pool stayed pushed: P shows it too
    EXPECT_EQ(Eval("localEvent(l, E.x := 2) + localEvent(L)", pool), 3.0f + 4.0f);  // the last rule's values
    EXPECT_EQ(U("l"), 4.0f);
    VarTree loose;
    EXPECT_EQ(Eval("localEvent(l)", &loose), 0.0f);
    EXPECT_EQ(GetPool('E'), nullptr);
    g_strategyRuleSet.Clear();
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

TEST_F(Dispatch, ARuleSetDroppedWhileHandlingItsEventDiesWithTheQueue)
{
    auto set = Load("Rule Event go Action \"U.a := 1; tdrop()\" end\nRule Event go Action \"U.b := 1\" end");
    cRuleSet* dying = set.release();
    const uint32_t poolId = dying->GetPool()->GetId();
    dying->Event(nullptr, "go");
    EXPECT_EQ(U("a"), 1.0f);
    EXPECT_EQ(U("b"), 0.0f);
    // Queued once however often it is dropped; alive (with its pool) until the queue runs.
    QueueRuleSetDeletion(dying);
    EXPECT_EQ(QueuedRuleSetCount(), 1u);
    EXPECT_NE(ScriptObject::FindById(poolId), nullptr);
    DeleteQueuedRuleSets();
    EXPECT_EQ(ScriptObject::FindById(poolId), nullptr);
    EXPECT_EQ(QueuedRuleSetCount(), 0u);

    // A queued set deleted by its owner leaves the queue.
    auto* other = new cRuleSet;
    QueueRuleSetDeletion(other);
    delete other;
    EXPECT_EQ(QueuedRuleSetCount(), 0u);
    QueueRuleSetDeletion(nullptr);
    EXPECT_EQ(QueuedRuleSetCount(), 0u);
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
