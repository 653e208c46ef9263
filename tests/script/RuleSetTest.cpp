// Rule sets: rules firing on their events with conditions and else branches, switches,
// "return", templates and instances, and the rule-file loader with its bad input.

#include "RuleFixture.h"

#include "script/TDelayedEvent.h"

#include <filesystem>

using ruletest::Crlf;
using ruletest::RuleFixture;

namespace {
using RuleSets = RuleFixture;

const char* kRules = R"~(// two rules of one event, a condition with an else branch, a switched-off rule
name Guards
Rule
    Name First
    Event alarm
    Action "U.order := U.order * 10 + 1; 11"
end
Rule
    Event alarm
    Cond "E.level > 2"
    Action "U.order := U.order * 10 + 2; 22"
    Else "U.order := U.order * 10 + 3; 33"
end
Rule
    Name Quiet
    Event alarm
    Disabled
    Action "U.order := U.order * 10 + 4; 44"
end
Rule
    Name NoEvent
    Action "U.order := 99"
end
)~";
} // namespace

TEST_F(RuleSets, RulesFireInFileOrderWithConditionsAndElse)
{
    auto set = Load(kRules);
    EXPECT_STREQ(set->GetName(), "Guards");
    EXPECT_EQ(set->RuleCount(), 4u);

    VarTree params;
    params.SetVar("level", 5);
    EXPECT_EQ(set->Event(&params, "ALARM"), 22.0f);  // the last fired rule's value
    EXPECT_EQ(U("order"), 12.0f);

    universe.SetVar("order", 0);
    params.SetVar("level", 1);
    EXPECT_EQ(set->Event(&params, "alarm"), 33.0f);  // the else branch
    EXPECT_EQ(U("order"), 13.0f);

    // Without parameters E is empty: E.level reads 0.
    universe.SetVar("order", 0);
    EXPECT_EQ(set->Event(nullptr, "alarm"), 33.0f);
    EXPECT_EQ(U("order"), 13.0f);

    // No rule and no machine: 0; a rule without event never fires.
    universe.SetVar("order", 0);
    EXPECT_EQ(set->Event(nullptr, "nobody"), 0.0f);
    EXPECT_EQ(set->Event(nullptr, ""), 0.0f);
    EXPECT_EQ(U("order"), 0.0f);
}

TEST_F(RuleSets, AnEventFindsTheRulesTheSetHasWhenItIsRaised)
{
    // The set remembers where each event's rules are once it was raised: rules loaded into
    // the set afterwards, an event that had none before, a name in other letters, an
    // instance made earlier and a set emptied all answer as the rules stand.
    auto set = Load("Rule Event alarm Action \"U.order := U.order * 10 + 1\" end");
    cRuleSet instance(*set);
    set->Event(nullptr, "alarm");
    set->Event(nullptr, "bell");
    EXPECT_EQ(U("order"), 1.0f);
    DFilePtr more = Open(Crlf("Rule Event Alarm Action \"U.order := U.order * 10 + 2\" end\r\n"
                              "Rule Event bell Action \"U.order := U.order * 10 + 3\" end\r\n"
                              "Rule Event ALARM Action \"U.order := U.order * 10 + 4\" end"));
    ASSERT_TRUE(set->Load(more.get())) << cRuleSet::LastLoadError();
    universe.SetVar("order", 0);
    set->Event(nullptr, "ALARM");
    set->Event(nullptr, "Bell");
    EXPECT_EQ(U("order"), 1243.0f);
    universe.SetVar("order", 0);
    instance.Event(nullptr, "alarm");
    EXPECT_EQ(U("order"), 1.0f);
    set->Clear();
    universe.SetVar("order", 0);
    set->Event(nullptr, "alarm");
    EXPECT_EQ(U("order"), 0.0f);
}

TEST_F(RuleSets, ManyEventsRaisedOverAndOverEachFindOnlyTheirOwnRules)
{
    // Forty events, each with a rule that adds its own number, raised in turns and in other
    // letters, among them two names of one hash ("omwmnrzq" and "mroujnz") and events with
    // no rule; then a rule added to one of them is met at its next raising.
    std::string text = "Rule Event omwmnrzq Action \"U.sum := U.sum + 1000\" end\n"
                       "Rule Event mroujnz Action \"U.sum := U.sum + 2000\" end\n";
    for (int i = 1; i <= 40; ++i)
        text += "Rule Event ev" + std::to_string(i) + " Action \"U.sum := U.sum + " + std::to_string(i) + "\" end\n";
    auto set = Load(text);
    struct Case {
        std::string event;
        float adds;
    };
    std::vector<Case> cases = {{"omwmnrzq", 1000}, {"MROUJNZ", 2000}, {"quiet", 0}, {"ev", 0}};
    for (int i = 1; i <= 40; ++i)
        cases.push_back({(i % 2 ? "ev" : "EV") + std::to_string(i), float(i)});
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases) {
            universe.SetVar("sum", 0);
            set->Event(nullptr, c.event.c_str());
            ASSERT_EQ(U("sum"), c.adds) << c.event << " in round " << round;
        }
    DFilePtr more = Open(Crlf("Rule Event Mroujnz Action \"U.sum := U.sum + 5\" end"));
    ASSERT_TRUE(set->Load(more.get())) << cRuleSet::LastLoadError();
    for (const char* event : {"mroujnz", "omwmnrzq", "ev7"}) {
        universe.SetVar("sum", 0);
        set->Event(nullptr, event);
        EXPECT_EQ(U("sum"), std::string(event) == "mroujnz" ? 2005.0f : std::string(event) == "ev7" ? 7.0f : 1000.0f)
            << event;
    }
}

TEST_F(RuleSets, SwitchedRulesAndTheirInstances)
{
    auto set = Load(kRules);
    cRuleSet instance(*set);
    EXPECT_TRUE(instance.IsInstance());
    EXPECT_STREQ(instance.GetName(), "Guards");
    VarTree pool;
    instance.SetPool(&pool, false);

    // A rule switched on in the instance is on in the template too: the rules are shared.
    EXPECT_EQ(Eval("enable(quiet)", &pool), 1.0f);
    set->Event(nullptr, "alarm");
    EXPECT_EQ(U("order"), 134.0f);
    universe.SetVar("order", 0);
    EXPECT_EQ(Eval("disable(QUIET); disable(first)", &pool), 1.0f);
    instance.Event(nullptr, "alarm");
    EXPECT_EQ(U("order"), 3.0f);
    // A context without a rule set switches the global strategy rules.
    VarTree loose;
    EXPECT_EQ(Eval("enable(first)", &loose), 1.0f);
    instance.Event(nullptr, "alarm");
    EXPECT_EQ(U("order"), 33.0f);
}

TEST_F(RuleSets, InstancesOutliveTheirTemplate)
{
    auto set = Load(kRules);
    auto instance = std::make_unique<cRuleSet>(*set);
    set.reset();
    EXPECT_EQ(instance->Event(nullptr, "alarm"), 33.0f);
    EXPECT_EQ(U("order"), 13.0f);
}

TEST_F(RuleSets, ReturnGivesTheValueOfItsOwnEvent)
{
    auto set = Load(R"~(
Rule Event outer Action "U.inner := localEvent(inner); return(5); 7" end
Rule Event outer Action "8" end
Rule Event inner Action "return(3); 4" end
Rule Event late Action "return(1)" end
Rule Event late Action "2" end
)~");
    EXPECT_EQ(set->Event(nullptr, "outer"), 5.0f);  // "return" wins over the last rule's value
    EXPECT_EQ(U("inner"), 3.0f);                      // the nested event's own value
    EXPECT_EQ(set->Event(nullptr, "late"), 1.0f);
    // Outside any rule walk "return" touches nothing and yields its value.
    EXPECT_EQ(EventFrameDepth(), 0u);
    EXPECT_EQ(Eval("return(6)", set->GetPool()), 6.0f);
    EXPECT_EQ(EventFrameDepth(), 0u);
}

TEST_F(RuleSets, EventsNestWithTheirParameterPools)
{
    auto set = Load(R"~(
Rule Event outer Action "localEvent(inner, E.x := 2); U.afterE := E.x; U.afterP := P.x" end
Rule Event inner Action "U.innerE := E.x; U.innerP := P.x" end
)~");
    VarTree params;
    params.SetVar("x", 1);
    set->Event(&params, "outer");
    EXPECT_EQ(U("innerE"), 2.0f);
    EXPECT_EQ(U("innerP"), 1.0f);
    EXPECT_EQ(U("afterE"), 1.0f);
    EXPECT_EQ(U("afterP"), 0.0f);
    EXPECT_EQ(GetPool('E'), nullptr);
}

TEST_F(RuleSets, ARuleThatRaisesItsOwnEventEndsInsteadOfOverflowing)
{
    auto set = Load(R"~(Rule Event again Action "U.n := U.n + 1; localEvent(again)" end)~");
    set->Event(nullptr, "again");
    EXPECT_GT(U("n"), 10.0f);
    EXPECT_LT(U("n"), 100.0f);
    EXPECT_EQ(GetPool('E'), nullptr);
}

TEST_F(RuleSets, AbortStopsTheWalkAfterTheRunningRule)
{
    auto set = Load(R"~(
Rule Event go Action "U.a := 1" end
Rule Event go Action "U.b := 1" end
)~");
    set->SetAbort(true);
    set->Event(nullptr, "go");
    EXPECT_EQ(U("a"), 1.0f);
    EXPECT_EQ(U("b"), 0.0f);
}

TEST_F(RuleSets, MultiLineTextsJoinAndConstBlocksDefineConstants)
{
    ExprParser::ClearConstants();
    auto set = Load(R"~(
const
    STEP 4
end
Rule
    Event go
    :Action
        U.a := #step;
        U.b := U.a * 2
    :end
    Condition "1"
    Condition "= 1"
end
)~");
    set->Event(nullptr, "go");
    EXPECT_EQ(U("a"), 4.0f);
    EXPECT_EQ(U("b"), 8.0f);
    ExprParser::ClearConstants();
}

// Bad input: the load fails, names the file and the line, and takes its constants back.
TEST_F(RuleSets, BadRuleFilesFailWithFileAndLine)
{
    struct Case {
        const char* text;
        int line;  // the line the report names
        const char* says;
    } cases[] = {
        {"Rule Event a Action \"1\" end\nRulez\n", 2, "Not rule Rulez"},
        {"Rule\n  Event a\n  Bogus 1\nend\n", 3, "Bogus"},
        {"Rule\n  Event a\n  Action \"1\"\n", 1, "without end"},
        {"Rule Event a\n  :Action\n  1\n", 0, "without a value"},
        {"\nRule\n  Event a\n  Condition \"1 +\"\nend\n", 4, "bad condition"},
        {"Rule\n  Event a\n  Action \"max(1)\"\nend\n", 3, "bad action"},
        {"Rule\n  Event a\n  Action \"x := 1\"\n  Else \"nowhere(2)\"\nend\n", 4, "bad else"},
        {"name A\n\nname B\n", 3, "named twice"},
        {"name\n", 1, "name without"},
        {"const X 1 Y\n", 1, "const"},
        {"Rule Event a Action \"delay(d, 1, 2, 0)\" end\nRule Event b Action \"delay(D, 1, 2, 0)\" end\n", 2,
         "bad action"},
        {"machine\n  ID 1\nend\n", 1, "ID 1 is not its position 0"},
        {"machine\n  States a end\n  Statedef name a end\n  Statedef name a end\nend\n", 4, "multiply defined"},
        {"machine\n  States a end\n  Statedef name b end\nend\n", 3, "not defined"},
        {"machine\n  States a end\n  Statedef in \"1\" end\nend\n", 3, "must have a name"},
        {"machine\n  States a end\n  Statedef name a proc \"1\" end\nend\n", 3, "Process wo tick"},
        {"machine\n  States a end\n  Statedef name a\n    in \"ChangeState(b, 0)\"\n  end\nend\n", 4, "Bad IN"},
        {"machine\n  States a end\n  Statedef name a transfer Branch Weight \"(\" end end end\nend\n", 3,
         "bad Weight"},
        {"machine\n  States a end\n  Statedef name a\n transfer Branch end end\n transfer event e end\n end\nend\n", 5,
         "mixed"},
        {"machine\n  States a end\n  Statedef name a\n transfer event e end\n transfer end\n end\nend\n", 5,
         "sole transfer"},
        {"machine\n  States a end\n  Statedef name a\n", 3, "Statedef without end"},
        {"machine\n  Wrong\nend\n", 2, "unknown word Wrong"},
    };
    for (const Case& c : cases) {
        ExprParser::ClearConstants();
        ExprParser::AddConstant("KEPT", 1.0f);
        std::string text = std::string("const NEW 2 end\n") + c.text;
        EXPECT_FALSE(Loads(text)) << c.text;
        const std::string& error = cRuleSet::LastLoadError();
        EXPECT_NE(error.find(dir), std::string::npos) << error;  // the file
        if (c.line > 0) {
            EXPECT_NE(error.find(", line " + std::to_string(c.line + 1) + ":"), std::string::npos) << error << "\n"
                                                                                                    << c.text;
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The file's constants went with it; earlier ones stay.
        EXPECT_EQ(ExprParser::ConstantCount(), 1u) << c.text;
    }
    ExprParser::ClearConstants();
    EXPECT_TRUE(Loads(""));
    EXPECT_TRUE(Loads("// nothing but a comment\n"));
    EXPECT_TRUE(Loads("Rule Event a end\nend\nNot read after the end"));
    EXPECT_TRUE(cRuleSet::LastLoadError().empty());

    cRuleSet set;
    EXPECT_FALSE(set.Load(nullptr));
    EXPECT_FALSE(set.LoadFile("nowhere\\rules.ini"));
    EXPECT_NE(cRuleSet::LastLoadError().find("nowhere\\rules.ini"), std::string::npos);
}

TEST_F(RuleSets, DelayAndWhenExpandIntoRulesOfTheirSet)
{
    auto set = Load(R"~(
Rule
    Event go
    Action "delay(later, 2, U.done := U.done + E.x, E.x := 5)"
end
Rule
    Event watch
    Action "when(ready, 1, U.flag, U.fired := U.fired + 1)"
end
)~");
    EXPECT_TRUE(set->HasRuleForEvent("__delayedlater"));
    EXPECT_TRUE(set->HasRuleForEvent("__WHENready"));
    ScriptObject* pool = set->GetPool();

    set->Event(nullptr, "go");
    ASSERT_EQ(pool->Timers().size(), 1u);
    EXPECT_EQ(pool->Timers()[0]->name, "__delayedlater");
    set->Tick(1.5f);
    EXPECT_EQ(U("done"), 0.0f);
    set->Tick(0.5f);
    EXPECT_EQ(U("done"), 5.0f);  // the delay's parameters are the timer's pool
    EXPECT_TRUE(pool->Timers().empty());

    // The condition holds: the action runs at once and no timer is left.
    universe.SetVar("flag", 1);
    set->Event(nullptr, "watch");
    EXPECT_EQ(U("fired"), 1.0f);
    EXPECT_TRUE(pool->Timers().empty());
    // It does not: a timer looks again every period until it holds once.
    universe.SetVar("flag", 0);
    set->Event(nullptr, "watch");
    EXPECT_EQ(U("fired"), 1.0f);
    set->Tick(1.0f);
    set->Tick(1.0f);
    EXPECT_EQ(pool->Timers().size(), 1u);
    universe.SetVar("flag", 1);
    set->Tick(1.0f);
    EXPECT_EQ(U("fired"), 2.0f);
    EXPECT_TRUE(pool->Timers().empty());

    // Outside a rule file the macros do not compile; one name per rule file, but the same
    // name in two files is fine.
    EXPECT_FALSE(scripttest::Compiles("delay(x, 1, 2, 0)"));
    EXPECT_FALSE(scripttest::Compiles("when(x, 1, 2, 3)"));
    EXPECT_TRUE(Loads("Rule Event a Action \"delay(later, 1, 2, 0)\" end"));
    EXPECT_FALSE(Loads("Rule Event a Action \"when(w, 1, 2, 3); when(w, 1, 2, 3)\" end"));
}

TEST_F(RuleSets, MacrosInsideMacroActionsAreExpandedToo)
{
    auto set = Load(R"~(Rule Event go Action "delay(outer, 1, delay(inner, 1, U.x := 7, 0), 0)" end)~");
    EXPECT_TRUE(set->HasRuleForEvent("__delayedinner"));
    set->Event(nullptr, "go");
    set->Tick(1.0f);
    set->Tick(1.0f);
    EXPECT_EQ(U("x"), 7.0f);
}
