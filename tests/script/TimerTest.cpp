// Script timers: counted down by the tick of the rule set whose pool holds them, in
// seconds for the battle's rule sets and in years for the global strategy rule set.

#include "TimerFixture.h"

#include "script/TDelayedEvent.h"

using ruletest::RuleFixture;
using ruletest::Timers;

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



TEST_F(Timers, OneTimersTickKeepsCountsDownFiresOnItsRuleSetOrDrops)
{
    struct Case {
        const char* what;
        float time;
        bool done;
        float dt;
        bool withRuleSet;
        bool removed;
        float timeAfter;
        float fired;
    };
    const Case cases[] = {
        {"counts down", 2.0f, false, 0.5f, true, false, 1.5f, 0.0f},
        {"a paused clock", 2.0f, false, 0.0f, true, false, 2.0f, 0.0f},
        {"a clock going back", 2.0f, false, -1.0f, true, false, 2.0f, 0.0f},
        {"runs out exactly", 0.5f, false, 0.5f, true, true, 0.0f, 1.0f},
        {"runs out past", 0.5f, false, 3.0f, true, true, -2.5f, 1.0f},
        {"runs out without a rule set", 0.5f, false, 1.0f, false, true, -0.5f, 0.0f},
        {"cleared", 5.0f, true, 1.0f, true, true, 5.0f, 0.0f},
        {"cleared and run out", 0.5f, true, 1.0f, true, true, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        universe.SetVar("fired", 0.0f);
        universe.SetVar("x", 0.0f);
        auto params = std::make_unique<VarTree>();
        params->SetVar("x", 7.0f);
        TDelayedEvent timer(c.time, "t", std::move(params));
        timer.done = c.done;
        EXPECT_EQ(timer.Tick(c.dt, pool, c.withRuleSet ? set.get() : nullptr), c.removed) << c.what;
        EXPECT_FLOAT_EQ(timer.time, c.timeAfter) << c.what;
        EXPECT_EQ(U("fired"), c.fired) << c.what;
        EXPECT_EQ(U("x"), c.fired ? 7.0f : 0.0f) << c.what; // the event's parameters are the timer's pool
    }
}
