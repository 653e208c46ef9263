// The core built-ins for control flow and variables.

#include "TestBuiltins.h"

#include "platform/PRandom.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
class CoreBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPools();
        scripttest::g_calls = 0;
        PSrand(3);
    }
    void TearDown() override { ClearPools(); }

    float Eval(const char* text, ScriptObject* context = nullptr)
    {
        auto t = scripttest::Compile(text);
        EXPECT_TRUE(t.ok) << text;
        return t.root ? t.root->Evaluate(context ? context : &ctx) : -12345.0f;
    }

    VarTree ctx;
};
} // namespace

TEST_F(CoreBuiltins, BranchesAndLoopsEvaluateOnlyWhatTheyChoose)
{
    struct Case {
        const char* text;
        float value;
        int calls;
    } cases[] = {
        {"if(0, tcall(), 5)", 5, 0},
        {"if(2, 5, tcall())", 5, 0},
        {"if(tcall(), tcall(), 3)", 1, 2},
        {"while(0, tcall())", 1, 0},
        {"n := 0; while(n < 5, n := n + 1); n", 5, 0},
        {"not(0.5)", 0, 0},
        {"not(0)", 1, 0},
        {"NOT(-0)", 1, 0},
        {"max(1, 1)", 1, 0},
        {"min(1, 1)", 1, 0},
        {"max(2, -3)", 2, 0},
        {"min(2, -3)", -3, 0},
        {"choose(0, tcall(), 0, tcall())", 0, 0},
        {"choose(1, 7, 0, tcall())", 7, 0},
        {"choose(0, tcall(), 2, 8)", 8, 0},
        {"choosefirst(0, tcall(), 1, 2, 1, tcall())", 2, 0},
        {"choosefirst(0, 1, 0, 2)", 0, 0},
        {"choosefirst()", 0, 0},
        {"debugon() + debugoff() + eventon() + eventoff()", 4, 0},
    };
    for (const Case& c : cases) {
        scripttest::g_calls = 0;
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
        EXPECT_EQ(scripttest::g_calls, c.calls) << c.text;
    }
    // Each form needs its own count of arguments.
    for (const char* bad : {"if(1, 2)", "while(1)", "max(1)", "rnd(1)", "choose(1, 2, 3)", "set(1, 2)", "not(1, 2)"})
        EXPECT_FALSE(scripttest::Compiles(bad)) << bad;
}

TEST_F(CoreBuiltins, ALoopWithoutEndStopsAndTheNextLoopRunsWhole)
{
    // Alone, nested in another endless loop, and with its end condition never reached.
    for (const char* endless : {"n := 0; while(1, n := n + 1); n", "n := 0; while(1, while(1, n := n + 1)); n",
                                "n := 0; while(n >= 0, n := n + 0.5); n"}) {
        const float rounds = Eval(endless);
        EXPECT_GT(rounds, 1000.0f) << endless;
        EXPECT_LT(rounds, 1e8f) << endless;
        // The stop belongs to the loop that ran away: a loop afterwards runs to its own end.
        EXPECT_EQ(Eval("m := 0; while(m < 3000, m := m + 1); m"), 3000.0f) << endless;
        EXPECT_EQ(Eval("i := 0; k := 0; while(i < 40, i := i + 1; j := 0; while(j < 50, j := j + 1; k := k + 1)); k"),
                  2000.0f)
            << endless;
    }
}

TEST_F(CoreBuiltins, RandomValuesStayInTheirRanges)
{
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        float r = Eval("rnd()");
        low = std::min(low, r);
        high = std::max(high, r);
        float s = Eval("rnd(2, 4)");
        EXPECT_GE(s, 2.0f);
        EXPECT_LT(s, 4.0f);
    }
    EXPECT_GE(low, 0.0f);
    EXPECT_LT(low, 0.01f);
    EXPECT_LE(high, 1.0f);
    EXPECT_GT(high, 0.99f);
    // The low end is evaluated twice (once for the span, once for the sum).
    ctx.SetVar("k", 0);
    Eval("rnd(k := k + 1, 10)");
    EXPECT_EQ(ctx.GetVarValue("k"), 2.0f);
    // Weighted choice follows the weights.
    int firsts = 0;
    for (int i = 0; i < 4000; ++i)
        firsts += Eval("choose(1, 1, 3, 2)") == 1.0f;
    EXPECT_NEAR(firsts / 4000.0f, 0.25f, 0.03f);
    // Negative weights cannot carry the walk past the last pair.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(Eval("choose(-5, 1, 1, 2)"), 2.0f);
}

TEST_F(CoreBuiltins, VariablesByNameAndByObject)
{
    VarTree other;
    VarTree universe('U');
    ctx.SetVar("obj", other.GetIdValue());
    EXPECT_EQ(Eval("set(x, 5) + x"), 10.0f);
    EXPECT_EQ(Eval("set(U.x, 5)"), 5.0f);  // no universe pool: nothing set, the value comes back
    EXPECT_EQ(universe.GetVarValue("x"), 0.0f);
    universe.BindPool();
    EXPECT_EQ(Eval("set(U.x, 6)"), 6.0f);
    EXPECT_EQ(universe.GetVarValue("x"), 6.0f);
    EXPECT_EQ(Eval("set(this, 1)"), 1.0f);

    EXPECT_EQ(Eval("setval(obj, hp, 3) + getval(obj, hp)"), 6.0f);
    EXPECT_EQ(other.GetVarValue("hp"), 3.0f);
    EXPECT_EQ(Eval("getval(obj, nothing)"), 0.0f);
    EXPECT_EQ(Eval("getval(0, hp) + getval(1, hp)"), 0.0f);  // no object
    EXPECT_EQ(Eval("setval(0, hp, 4)"), 4.0f);
    EXPECT_FALSE(scripttest::Compiles("getval(obj, 1)"));
}

// A built-in is found by its name in any case, the first registered of a name before later
// ones, and one registered after names were looked up is found all the same.
TEST(BuiltinLookup, ByNameInAnyCaseFirstRegisteredAndLateComers)
{
    struct Named final : ScriptFunction {
        explicit Named(const char* n) : name(n) {}
        const char* Name() override { return name; }
        const char* name;
    };
    ASSERT_NE(FindFunctionByName("if"), nullptr);
    EXPECT_EQ(FindFunctionByName("IF"), FindFunctionByName("if"));
    EXPECT_EQ(FindFunction("iffy", 2), FindFunctionByName("if"));
    EXPECT_EQ(FindFunctionByName("lookupLateComers"), nullptr);
    // Registered functions live as long as the program, as the built-ins do.
    static Named first("lookupLateComer");
    static Named second("LOOKUPLATECOMER");
    EXPECT_EQ(FindFunctionByName("lookuplatecomer"), &first);
    EXPECT_EQ(FindNextOverload(&first), &second);
    EXPECT_EQ(FindFunctionByName("lookupLateComers"), nullptr);
}
