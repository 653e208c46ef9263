#pragma once
// Rule sets that record the order in which a dispatched event reaches them.

#include "RuleFixture.h"

#include <memory>
#include <string>

namespace ruletest {

// Each set appends its own digit to U.order and notes what it saw.
struct Dispatch : RuleFixture {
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

}  // namespace ruletest
