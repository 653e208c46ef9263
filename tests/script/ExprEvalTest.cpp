// Evaluation: float results of every operator, the pool prefixes, objects by id, scopes
// and assignments, constants.

#include "TestBuiltins.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using scripttest::Compile;

namespace {
// Turns a script text into a tree, evaluates it against a context object and compares the returned
// float exactly. Every test starts from the same setup: empty pool slots, the constant TEN, three
// variables in the fixture's own pool and a zeroed call counter. The short Eval uses that pool as
// context; the long one takes any object or null, for texts whose variables have nowhere to live.
// Assignments made by one text stay visible to the next within a test, so the order of checks
// matters.
class ExprEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPools();
        // A name already present is refused and keeps its value, so the result can be ignored when
        // this runs again for the next test.
        ExprParser::AddConstant("TEN", 10.0f);
        ctx.SetVar("a", 2.0f);
        ctx.SetVar("b", 3.0f);
        ctx.SetVar("c", 10.0f);
        scripttest::g_calls = 0;
    }
    void TearDown() override { ClearPools(); }

    float Eval(const char* text, ScriptObject* context)
    {
        // Compiled anew on each call, so no lookup remembered by an earlier tree can influence the
        // result.
        auto t = Compile(text);
        EXPECT_TRUE(t.ok) << text;
        return t.root ? t.root->Evaluate(context) : -12345.0f;
    }
    float Eval(const char* text) { return Eval(text, &ctx); }

    VarTree ctx;
};

// Some rows pin down grouping: "1 | 0 & 0" is 0 because & and | run left to right, (1 | 0) & 0; a
// tighter & would give 1. "a+b*c=32" compares last: 2 + 3 * 10 = 32.
TEST_F(ExprEval, OperatorsTable)
{
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"1+2*3", 7},      {"(1+2)*3", 9},   {"10-4-3", 3},     {"100/10/5", 2},  {"2*3+4*5", 26},
        {"-5", -5},        {"a*-5", -10},    {"-a", -2},        {"-(a+b)", -5},   {"a*(-b)", -6},
        {"!0", 1},         {"!3", 0},        {"!a = 0", 1},     {"!(a = 0)", 1},  {"!-1", 0},
        {"1<2", 1},        {"2<1", 0},       {"2<=2", 1},       {"3<=2", 0},      {"3>=4", 0},
        {"4>=4", 1},       {"3>2", 1},       {"2>3", 0},        {"2!=2", 0},      {"2!=3", 1},
        {"2=2", 1},        {"2=3", 0},       {"1+2=3", 1},      {"a+b*c=32", 1},  {"1 & 0", 0},
        {"2 & 3", 1},      {"0 | 0", 0},     {"0 | 5", 1},      {"-2 | 0", 1},    {"1 | 0 & 0", 0},
        {"1 < 2 & 3 < 4", 1}, {"1;2;3", 3},  {".5+.5", 1},      {"2.5*2", 5},     {"5.", 5},
        {"A+B", 5},        {"missing", 0},   {"missing*2+1", 1}, {"#ten*2", 20},  {"#TEN-#ten", 0},
        {"x:=5", 5},       {"x:=4; x*x", 16}, {"0.1+0.2", 0.1f + 0.2f}, {"3-10", -7}, {"-5-5", -10},
        {"-a-5", -7},      {"1/4", 0.25f},   {"7/2*2", 7},      {"2*3/4", 1.5f},  {"a:=b; a", 3},
    };
    for (const Case& c : cases) {
        // The row "a:=b; a" leaves 3 in a; without this reset, rows added after it would read 3
        // instead of 2.
        ctx.SetVar("a", 2.0f);
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
    }
}

TEST_F(ExprEval, DivisionByZeroAndFloatEdges)
{
    EXPECT_EQ(Eval("5/0"), 3.4028235e38f);
    EXPECT_EQ(Eval("5/0"), FLT_MAX);
    EXPECT_EQ(Eval("-5/0"), -FLT_MAX);
    EXPECT_EQ(Eval("0/0"), 0.0f);
    EXPECT_EQ(Eval("missing/missing"), 0.0f);
    EXPECT_EQ(Eval("1/-0"), FLT_MAX);  // -0 is zero too: no infinity from a division
    EXPECT_EQ(Eval("99999999999999999999999999999999999999999"), FLT_MAX);
    // Only the division is capped: 5/0 gives FLT_MAX, and multiplying that by 10 overflows to
    // infinity.
    EXPECT_TRUE(std::isinf(Eval("5/0*10")));
    // Float arithmetic, not double: 16777217 is no float.
    EXPECT_EQ(Eval("16777216+1"), 16777216.0f);
    // Truth values are 0 or 1, never the operands.
    EXPECT_EQ(Eval("7 & 9"), 1.0f);
    EXPECT_EQ(Eval("0 | 9"), 1.0f);
}

TEST_F(ExprEval, LogicShortCircuits)
{
    struct Case {
        const char* text;
        float value;
        // Expected runs of tcall(), which yields a true value: "tcall() | tcall()" stops after the
        // first, while ";" runs both sides.
        int calls;
    } cases[] = {
        {"0 & tcall()", 0, 0}, {"1 & tcall()", 1, 1}, {"1 | tcall()", 1, 0},
        {"0 | tcall()", 1, 1}, {"tcall() | tcall()", 1, 1}, {"tcall(); tcall(); 5", 5, 2},
    };
    for (const Case& c : cases) {
        scripttest::g_calls = 0;
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
        EXPECT_EQ(scripttest::g_calls, c.calls) << c.text;
    }
}

TEST_F(ExprEval, EveryPoolLetter)
{
    // Indexed by pool number. The loops start at 1, so entry 0 is unused, and POOL_COUNT must not
    // exceed the 9 entries here and in texts.
    VarTree pools[9];
    for (int i = 1; i < POOL_COUNT; ++i) {
        // Each pool holds its own number, so a prefix that reads the wrong slot shows up as a
        // wrong value.
        pools[i].SetVar("v", static_cast<float>(i));
        PushPool(&pools[i], kPoolLetters[i]);
    }
    // P is the E below the current one; pushing E moves the previous E into P.
    VarTree outerE;
    outerE.SetVar("v", 44.0f);
    // The loop already put this pool into E; it is taken out so that outerE can go in first and
    // end up in P.
    PopPool(&pools[POOL_E], 'E');
    PushPool(&outerE, 'E');
    PushPool(&pools[POOL_E], 'E');
    const char* texts[] = {"", "U.v", "M.v", "E.v", "P.v", "C.v", "S.v", "D.v", "T.v"};
    for (int i = 1; i < POOL_COUNT; ++i) {
        float expected = i == POOL_P ? 44.0f : static_cast<float>(i);
        EXPECT_EQ(Eval(texts[i]), expected) << texts[i];
        std::string lower = texts[i];
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        EXPECT_EQ(Eval(lower.c_str()), expected) << lower;
    }
    EXPECT_EQ(Eval("U.this = U.this"), 1.0f);
    EXPECT_EQ(FloatToId(Eval("U.this")), pools[POOL_U].GetId());
    EXPECT_EQ(FloatToId(Eval("this")), ctx.GetId());

    // Assigning through a prefix sets the slot's object.
    EXPECT_EQ(Eval("M.w := 6"), 6.0f);
    EXPECT_EQ(pools[POOL_M].GetVarValue("w"), 6.0f);
    EXPECT_FALSE(ctx.GetVar(nullptr, "w"));
    // The slots refer to locals of this test, which are gone before TearDown runs.
    ClearPools();
}

TEST_F(ExprEval, EmptyPoolsReadZeroAndAssignNothing)
{
    EXPECT_EQ(Eval("E.x"), 0.0f);
    EXPECT_EQ(Eval("E.this"), 0.0f);
    // The assignment yields its value although the empty slot stores nothing; the context must not
    // receive x instead.
    EXPECT_EQ(Eval("U.x := 3"), 3.0f);
    float value = 0.0f;
    EXPECT_FALSE(ctx.GetVar(&value, "x"));
    // A context that keeps no variables.
    ScriptObject plain;
    EXPECT_EQ(Eval("a + 1", &plain), 1.0f);
    EXPECT_EQ(Eval("a := 4", &plain), 4.0f);
    EXPECT_EQ(Eval("a", &plain), 0.0f);
    // No context at all.
    EXPECT_EQ(Eval("a + this + 1", nullptr), 1.0f);
    EXPECT_EQ(Eval("a := 1", nullptr), 1.0f);
}

TEST_F(ExprEval, ObjectsByIdAndScopes)
{
    VarTree other;
    other.SetVar("y", 9.0f);
    ctx.SetVar("obj", other.GetIdValue());
    EXPECT_EQ(Eval("obj:y"), 9.0f);
    EXPECT_EQ(Eval("obj:y + 1"), 10.0f);
    EXPECT_EQ(Eval("obj = obj"), 1.0f);
    // Inside the scope C is the caller.
    EXPECT_EQ(Eval("obj:(y + C.a)"), 11.0f);
    // C is set only while the scope runs: above, y came from other (9) and C.a from ctx (2).
    EXPECT_EQ(GetPool('C'), nullptr);
    // "this" inside a scope is the target.
    EXPECT_EQ(FloatToId(Eval("obj:this")), other.GetId());

    // Assignment through an id yields the value.
    EXPECT_EQ(Eval("obj:y := 7"), 7.0f);
    EXPECT_EQ(other.GetVarValue("y"), 7.0f);

    // Assignment through a pool letter yields 0 but assigns.
    VarTree event;
    // Declared after event, so it is destroyed first and E never outlives its object.
    PoolScope scope(&event, 'E');
    EXPECT_EQ(Eval("E:x := 5"), 0.0f);
    EXPECT_EQ(event.GetVarValue("x"), 5.0f);
    EXPECT_EQ(Eval("E:x"), 5.0f);
    EXPECT_EQ(Eval("e:x * 2"), 10.0f);

    // Nested scopes.
    other.SetVar("next", event.GetIdValue());
    // Each step looks up in the object before it: obj names other, whose next names event, which
    // holds x = 5.
    EXPECT_EQ(Eval("obj:next:x"), 5.0f);
    EXPECT_EQ(Eval("obj:next:z := 3"), 3.0f);
    EXPECT_EQ(event.GetVarValue("z"), 3.0f);

    // Ids that name no object.
    EXPECT_EQ(Eval("nobody:y"), 0.0f);
    // Yields 0, unlike "U.x := 3" on an empty slot, which still yields 3.
    EXPECT_EQ(Eval("nobody:y := 4"), 0.0f);
    EXPECT_EQ(Eval("1:y"), 0.0f);
    EXPECT_EQ(Eval("Q:y"), 0.0f);  // one letter, but no pool letter
    float gone;
    {
        VarTree temp;
        // The id outlives temp, so ctx later holds a number that did name an object once.
        gone = temp.GetIdValue();
    }
    ctx.SetVar("gone", gone);
    EXPECT_EQ(Eval("gone:y"), 0.0f);
}

TEST_F(ExprEval, ConstantsAreCaseInsensitiveAndUnique)
{
    EXPECT_FALSE(ExprParser::AddConstant("ten", 11.0f));
    EXPECT_EQ(ExprParser::GetConstant("Ten"), 10.0f);
    EXPECT_EQ(ExprParser::GetConstant("no such constant"), 0.0f);
    EXPECT_EQ(ExprParser::GetConstant(nullptr), 0.0f);
    float value = -1.0f;
    EXPECT_FALSE(ExprParser::FindConstant("nothing", &value));
    // A failed lookup leaves the output untouched.
    EXPECT_EQ(value, -1.0f);
}
} // namespace
