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


