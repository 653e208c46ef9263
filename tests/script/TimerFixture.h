/*
 * Gives timer tests a loaded rule set and its pool, on top of the plain rule fixture.
 */
#pragma once
// A rule set whose events start, restart and count script timers.

#include "RuleFixture.h"

#include "script/TDelayedEvent.h"

#include <memory>

namespace ruletest {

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
    // Drops the set and clears both global rule sets before the base fixture goes, so that no rule
    // set carries over into the next test.
    void TearDown() override
    {
        set.reset();
        g_missionRuleSet = nullptr;
        g_strategyRuleSet.Clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        RuleFixture::TearDown();
    }
};

}  // namespace ruletest
