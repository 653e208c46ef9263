// Script timers: counted down by the tick of the rule set whose pool holds them, in
// seconds for the battle's rule sets and in years for the global strategy rule set.

#include "RuleFixture.h"

#include "script/TDelayedEvent.h"

using ruletest::Battle;
using ruletest::RuleFixture;

namespace {
struct Timers : RuleFixture {
    std::unique_ptr<cRuleSet> set;
    ScriptObject* pool = nullptr;

    void SetUp() override
    {
        RuleFixture::SetUp();
        set = Load(R"~(
Rule Event t Action "U.fired := U.fired + 1; U.x := E.x" end
Rule Event again Action "U.again := U.again + 1; Timer(again, 1.5, 0)" end
Rule Event start Action "Timer(t, 2, E.x := 5)" end
)~");
        pool = set->GetPool();
    }
    void TearDown() override
    {
        set.reset();
        g_missionRuleSet = nullptr;
        g_strategyRuleSet.Clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        RuleFixture::TearDown();
    }
};
} // namespace

TEST_F(Timers, ATimerFiresOnceWhenItsTimeRunsOut)
{
    set->Event(nullptr, "start");
    ASSERT_EQ(pool->Timers().size(), 1u);
    for (int tick = 1; tick <= 3; ++tick) {
        set->Tick(0.5f);
        EXPECT_EQ(U("fired"), 0.0f) << tick;
    }
    set->Tick(0.0f);  // a paused clock moves nothing
    set->Tick(-1.0f);
    EXPECT_EQ(pool->Timers()[0]->time, 0.5f);
    set->Tick(0.5f);
    EXPECT_EQ(U("fired"), 1.0f);
    EXPECT_EQ(U("x"), 5.0f);  // the parameters are the timer's pool
    EXPECT_TRUE(pool->Timers().empty());
    set->Tick(10.0f);
    EXPECT_EQ(U("fired"), 1.0f);

    // A time of 0 fires at the next tick with any positive dt.
    EXPECT_EQ(Eval("Timer(t, 0, 0)", pool), 1.0f);
    set->Tick(0.0f);
    EXPECT_EQ(U("fired"), 1.0f);
    set->Tick(0.001f);
    EXPECT_EQ(U("fired"), 2.0f);
}

TEST_F(Timers, ClearTimerDropsEveryPendingTimerOfThatName)
{
    Eval("Timer(t, 1, 0); Timer(T, 2, 0); Timer(other, 5, 0)", pool);
    EXPECT_EQ(Eval("clearTimer(t)", pool), 1.0f);
    EXPECT_EQ(Eval("clearTimer(nothing)", pool), 0.0f);
    set->Tick(3.0f);
    EXPECT_EQ(U("fired"), 0.0f);
    ASSERT_EQ(pool->Timers().size(), 1u);
    EXPECT_EQ(pool->Timers()[0]->name, "other");
    VarTree loose;
    EXPECT_EQ(Eval("Timer(t, 1, 0)", nullptr), 0.0f);
    EXPECT_EQ(Eval("clearTimer(t)", &loose), 0.0f);
}

TEST_F(Timers, ATimerStartedByItsOwnEventWaitsItsFullTimeMinusThePass)
{
    Eval("Timer(again, 1.5, 0)", pool);
    set->Tick(1.0f);
    EXPECT_EQ(U("again"), 0.0f);
    set->Tick(1.0f);  // fires; the new timer already lost this pass's second
    EXPECT_EQ(U("again"), 1.0f);
    set->Tick(0.25f);
    EXPECT_EQ(U("again"), 1.0f);
    set->Tick(0.25f);
    EXPECT_EQ(U("again"), 2.0f);
    // A period no longer than the pass fires once per pass, not without end.
    set->Tick(5.0f);
    EXPECT_EQ(U("again"), 3.0f);
    set->Tick(5.0f);
    EXPECT_EQ(U("again"), 4.0f);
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
