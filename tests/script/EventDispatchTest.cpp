// Unit events through the dispatcher (mission, then each race's tactic and its ships'
// commands), the "off" parameter, the event built-ins, and the deletion queue.

#include "DispatchFixture.h"

#include "script/ScriptBattle.h"
#include "script/ScriptFunction.h"

#include <map>
#include <vector>

using ruletest::Dispatch;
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

// A battle as the dispatcher asks it: race AIs with their tactics, the ships each AI knows
// by place, and the ships' commands. It is the main view's battle while it exists and shown.
struct FakeShip : ScriptObject {
    explicit FakeShip(int r) : race(r) {}
    int GetRace() override { return race; }
    int race;
};

struct FakeBattle : ScriptBattle, ScriptView {
    struct Race {
        bool present = false;
        cRuleSet* tactic = nullptr;
        std::vector<ScriptObject*> places;
    };
    Race races[kRaceCount];
    std::map<ScriptObject*, cRuleSet*> commands;
    std::vector<std::unique_ptr<FakeShip>> ships;
    bool shown = true;

    FakeBattle() { SetScriptView(this); }
    ~FakeBattle() override { SetScriptView(nullptr); }

    // A race AI whose tactic (or none) has the race in its T pool.
    void AddRace(int race, cRuleSet* tactic)
    {
        races[race].present = true;
        races[race].tactic = tactic;
        if (tactic)
            tactic->GetPool()->SetVar("race", static_cast<float>(race));
    }
    // A ship of a race with a command (or none), known to the listed race AIs at the place.
    FakeShip* AddShip(int race, size_t place, const std::vector<int>& knownBy, cRuleSet* command)
    {
        ships.push_back(std::make_unique<FakeShip>(race));
        FakeShip* ship = ships.back().get();
        for (int r : knownBy) {
            if (races[r].places.size() <= place)
                races[r].places.resize(place + 1, nullptr);
            races[r].places[place] = ship;
        }
        commands[ship] = command;
        return ship;
    }

    ScriptBattle* RunningBattle() override { return shown ? this : nullptr; }
    bool HasRaceAI(int race) override { return races[race].present; }
    cRuleSet* RaceTactic(int race) override { return races[race].tactic; }
    int RaceShipPlaces(int race) override { return static_cast<int>(races[race].places.size()); }
    ScriptObject* RaceShip(int race, int place) override { return races[race].places[static_cast<size_t>(place)]; }
    cRuleSet* ShipCommand(ScriptObject* ship) override { return commands.count(ship) ? commands[ship] : nullptr; }
    void ClearShipCommand(ScriptObject* ship) override { commands[ship] = nullptr; }
};

} // namespace

TEST_F(Dispatch, UnitEventsGoToTheMissionThenRaceByRaceToTheTacticAndItsOwnShips)
{
    auto mission = Recorder(1);
    auto tactic3 = Recorder(2);
    auto command3a = Recorder(3);
    auto command3b = Recorder(4);
    auto tactic7 = Recorder(5);
    auto command7 = Recorder(6);
    auto command9 = Recorder(7);
    g_missionRuleSet = mission.get();

    FakeBattle battle;
    battle.AddRace(3, tactic3.get());
    battle.AddRace(7, tactic7.get());
    battle.AddRace(9, nullptr);  // an AI without a tactic: its ships still hear
    battle.AddRace(11, nullptr); // an AI that knows no ship
    // Every race AI knows every ship; a ship hears an event only through its own race, in
    // the order of its places.
    FakeShip* ship7 = battle.AddShip(7, 2, {3, 7, 9}, command7.get());
    FakeShip* ship3b = battle.AddShip(3, 9, {3, 7, 9}, command3b.get());
    FakeShip* ship3a = battle.AddShip(3, 5, {3, 7, 9}, command3a.get());
    battle.AddShip(3, 11, {3, 7, 9}, nullptr);  // no command: nothing to hear it
    battle.AddShip(9, 1, {9}, command9.get());

    VarTree params;
    SendUnitEvent(ship3a, &params, "hit");
    EXPECT_EQ(U("order"), 1234567.0f);
    EXPECT_EQ(FloatToId(params.GetVarValue("ship")), ship3a->GetId());
    EXPECT_EQ(FloatToId(universe.GetVarValue("ship6")), ship3a->GetId());
    // T is the race's tactic pool for the tactic and its ships, nothing for the mission and
    // for the ships of a race without a tactic.
    EXPECT_EQ(U("t1"), 0.0f);
    EXPECT_EQ(U("t2"), 3.0f);
    EXPECT_EQ(U("t4"), 3.0f);
    EXPECT_EQ(U("t6"), 7.0f);
    EXPECT_EQ(U("t7"), 0.0f);
    EXPECT_EQ(GetPool('T'), nullptr);

    struct Case {
        int race;
        ScriptObject* only;
        float order;
    };
    const Case cases[] = {
        {7, nullptr, 156.0f},     // one race
        {3, ship3b, 124.0f},      // one ship of it
        {3, ship7, 12.0f},        // a ship of another race: only the mission and the tactic
        {9, nullptr, 17.0f},      // a race without a tactic
        {11, nullptr, 1.0f},      // a race whose AI knows no ship
        {20, nullptr, 1.0f},      // a race without an AI
        {-1, ship3b, 1245.0f},    // every race, one ship
    };
    for (const Case& c : cases) {
        universe.SetVar("order", 0);
        SendUnitEvent(nullptr, &params, "hit", c.race, c.only);
        EXPECT_EQ(U("order"), c.order) << "race " << c.race;
    }
    EXPECT_EQ(params.GetVarValue("ship"), 0.0f);

    // Outside a battle only the mission hears it.
    battle.shown = false;
    universe.SetVar("order", 0);
    SendUnitEvent(nullptr, nullptr, "hit");
    EXPECT_EQ(U("order"), 1.0f);
    EXPECT_EQ(Eval("StartTimer(hit, 2, 0)", &params), 0.0f);  // no battle: no battle timer
    battle.shown = true;
    EXPECT_EQ(Eval("StartTimer(hit, 2, 0)", &params), 1.0f);
}

TEST_F(Dispatch, OffEndsTheDispatchAtTheMissionAndWithholdsATacticsShipsOnly)
{
    auto mission = Load("Rule Event swallow Action \"E.off := 1\" end\n"
                        "Rule Event order Action \"U.order := U.order * 10 + 1\" end");
    auto tactic3 = Load("Rule Event order Action \"U.order := U.order * 10 + 2; E.off := 1\" end");
    auto tactic7 = Load("Rule Event order Action \"U.order := U.order * 10 + 3; U.offSeen := E.off + 1\" end\n"
                        "Rule Event swallow Action \"U.swallowed := 1\" end");
    auto command = Load("Rule Event order Action \"U.order := U.order * 10 + 4\" end\n"
                        "Rule Event swallow Action \"U.swallowed := 1\" end");
    g_missionRuleSet = mission.get();
    FakeBattle battle;
    battle.AddRace(3, tactic3.get());
    battle.AddRace(7, tactic7.get());
    battle.AddShip(3, 1, {3}, command.get());
    battle.AddShip(7, 2, {7}, command.get());

    VarTree params;
    SendUnitEvent(nullptr, &params, "swallow");
    EXPECT_EQ(U("swallowed"), 0.0f);

    VarTree fresh;
    SendUnitEvent(nullptr, &fresh, "order");
    EXPECT_EQ(U("order"), 1234.0f);  // race 3's ship skipped, race 7 and its ship served
    EXPECT_EQ(U("offSeen"), 1.0f);   // "off" was back at 0 for the next race
    EXPECT_EQ(fresh.GetVarValue("off"), 0.0f);
    EXPECT_EQ(GetPool('T'), nullptr);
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

