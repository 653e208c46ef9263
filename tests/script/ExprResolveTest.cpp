// An expression remembers what it looked up on its first evaluation (variable slots, the
// object behind an id, the value of a constant part). Every change to the pools after that
// must still show in the next evaluation, exactly as if everything were looked up anew.

#include "TestBuiltins.h"

#include "script/ExprNode.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using scripttest::Compile;

namespace {
// A pool that answers some names its own way and counts what it is asked.
class CountingPool : public VarTree {
public:
    bool GetVar(float* out, const char* name) override
    {
        ++reads;
        if (std::string(name) == "live") {
            *out = live;
            return true;
        }
        return VarTree::GetVar(out, name);
    }
    void SetVar(const char* name, float value) override
    {
        ++writes;
        VarTree::SetVar(name, value);
    }
    float live = 0.0f;
    int reads = 0;
    int writes = 0;
};

// An object that answers names of its class's list by their place and keeps any other
// name in a pool of its own, as the battle's ships do; two classes with lists of their own
// (the same name at different places).
template <int Kind> class ListedObject : public ScriptObject {
public:
    static constexpr const char* kNames[2][3] = {{"hp", "race", "speed"}, {"speed", "hp", "race"}};
    float values[3] = {};
    VarTree own;
    int lookups = 0;  // names looked up in the list

    int gets = 0;     // names asked through GetVar

    bool GetVar(float* out, const char* name) override
    {
        ++gets;
        const int a = Find(name);
        if (a < 0)
            return own.GetVar(out, name);
        *out = ReadAttribute(a);
        return true;
    }
    const void* AttributeList() const override { return kNames[Kind]; }
    int AttributeIndex(const char* name) const override
    {
        ++const_cast<ListedObject*>(this)->lookups;
        return Find(name);
    }
    static int Find(const char* name)
    {
        for (int i = 0; i < 3; ++i)
            if (std::string(kNames[Kind][i]) == name)
                return i;
        return -1;
    }
    float ReadAttribute(int index) override { return index >= 0 && index < 3 ? values[index] : 0.0f; }
};

class ExprResolve : public ::testing::Test {
protected:
    void SetUp() override { ClearPools(); }
    void TearDown() override { ClearPools(); }

    // Compiles once; every Eval of the fixture evaluates the same tree again.
    void Use(const char* text)
    {
        tree = Compile(text);
        ASSERT_TRUE(tree.ok) << text;
    }
    float Eval(ScriptObject* context) { return tree.root->Evaluate(context); }

    scripttest::Tree tree;
};

TEST_F(ExprResolve, VariablesAddedClearedAndReaddedOnTheContext)
{
    VarTree ctx;
    Use("x * 2 + y");
    EXPECT_EQ(Eval(&ctx), 0.0f);  // both missing
    ctx.SetVar("y", 1.0f);
    EXPECT_EQ(Eval(&ctx), 1.0f);  // y added after the miss was remembered
    ctx.SetVar("x", 5.0f);
    EXPECT_EQ(Eval(&ctx), 11.0f);
    ctx.SetVar("x", 6.0f);        // changed in place
    EXPECT_EQ(Eval(&ctx), 13.0f);
    // Many more variables: the pool grows its index, the old slots stay right.
    for (int i = 0; i < 100; ++i)
        ctx.SetVar(("filler" + std::to_string(i)).c_str(), 1.0f);
    EXPECT_EQ(Eval(&ctx), 13.0f);
    ctx.ClearVars();              // removed
    EXPECT_EQ(Eval(&ctx), 0.0f);
    ctx.SetVar("x", 2.0f);        // back with another value
    EXPECT_EQ(Eval(&ctx), 4.0f);
}

TEST_F(ExprResolve, AssignmentsAfterThePoolChanged)
{
    VarTree ctx;
    Use("n := n + 1");
    EXPECT_EQ(Eval(&ctx), 1.0f);  // creates n
    EXPECT_EQ(Eval(&ctx), 2.0f);
    ctx.ClearVars();
    EXPECT_EQ(Eval(&ctx), 1.0f);
    EXPECT_EQ(ctx.GetVarValue("n"), 1.0f);
    // Loading replaces every variable.
    ctx.ClearVars();
    ctx.SetVar("other", 3.0f);
    ctx.SetVar("n", 40.0f);
    EXPECT_EQ(Eval(&ctx), 41.0f);
    EXPECT_EQ(ctx.GetVarValue("n"), 41.0f);
}

TEST_F(ExprResolve, OneTreeOverManyContexts)
{
    // A condition tested on one object after the other, and objects dying and being made
    // in between (a new pool may well take a dead one's memory).
    Use("v + 1");
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<VarTree>> objects;
        for (int i = 0; i < 4; ++i) {
            objects.push_back(std::make_unique<VarTree>());
            if (i != 2)
                objects.back()->SetVar("v", static_cast<float>(10 * round + i));
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Eval(objects[i].get()), i == 2 ? 1.0f : 10.0f * round + i + 1) << round << " " << i;
        ScriptObject plain;  // keeps no variables
        EXPECT_EQ(Eval(&plain), 1.0f);
    }
}

TEST_F(ExprResolve, PoolSlotsRebound)
{
    auto first = std::make_unique<VarTree>('U');
    first->SetVar("money", 100.0f);
    first->BindPool();
    Use("U.money + E.damage");
    VarTree ctx;
    EXPECT_EQ(Eval(&ctx), 100.0f);
    {
        VarTree event('E');
        event.SetVar("damage", 5.0f);
        PoolScope scope(&event, 'E');
        EXPECT_EQ(Eval(&ctx), 105.0f);
    }
    EXPECT_EQ(Eval(&ctx), 100.0f);  // the event is over
    first.reset();                  // the universe pool is deleted
    EXPECT_EQ(Eval(&ctx), 0.0f);
    VarTree second('U');
    second.SetVar("money", 7.0f);
    second.BindPool();
    EXPECT_EQ(Eval(&ctx), 7.0f);
}

TEST_F(ExprResolve, ObjectsByIdDeletedAndReplaced)
{
    VarTree ctx;
    auto target = std::make_unique<VarTree>();
    target->SetVar("hp", 40.0f);
    ctx.SetVar("target", target->GetIdValue());
    Use("target:hp");
    EXPECT_EQ(Eval(&ctx), 40.0f);
    target->SetVar("hp", 30.0f);
    EXPECT_EQ(Eval(&ctx), 30.0f);

    // Another object takes the id over (as a loaded one does).
    VarTree loaded;
    loaded.SetVar("hp", 99.0f);
    loaded.SetId(target->GetId());
    EXPECT_EQ(Eval(&ctx), 99.0f);

    // The object the id names is deleted; a new one (maybe at the same address) must not
    // answer for it.
    const float id = loaded.GetIdValue();
    target.reset();
    {
        VarTree temp;
        temp.SetVar("hp", 1.0f);
        temp.SetId(FloatToId(id));
        EXPECT_EQ(Eval(&ctx), 1.0f);
    }
    EXPECT_EQ(Eval(&ctx), 0.0f);
    auto fresh = std::make_unique<VarTree>();
    fresh->SetVar("hp", 12.0f);
    EXPECT_EQ(Eval(&ctx), 0.0f);
    ctx.SetVar("target", fresh->GetIdValue());
    EXPECT_EQ(Eval(&ctx), 12.0f);

    // Assignments through the scope follow the same changes.
    Use("target:hp := target:hp - 2");
    EXPECT_EQ(Eval(&ctx), 10.0f);
    fresh->ClearVars();
    EXPECT_EQ(Eval(&ctx), -2.0f);
    EXPECT_EQ(fresh->GetVarValue("hp"), -2.0f);
}

TEST_F(ExprResolve, ScopeReadsFollowTheObjectTheLeftSideNames)
{
    // One tree read over objects that take turns: plain pools, a pool that answers reads
    // its own way, a pool that loses and regains the variable, an object that dies.
    // The left side is evaluated once per evaluation, whatever the right side reads.
    VarTree ctx;
    VarTree a, b;
    CountingPool counting;
    a.SetVar("hp", 40.0f);
    b.SetVar("hp", 7.0f);
    counting.SetVar("hp", 3.0f);
    Use("(tcall() * 0 + target):hp");
    struct Step {
        ScriptObject* target;
        float expected;
    };
    const Step steps[] = {{&a, 40.0f}, {&a, 40.0f}, {&b, 7.0f}, {&a, 40.0f}, {&counting, 3.0f},
                          {&counting, 3.0f}, {&b, 7.0f}, {&counting, 3.0f}};
    scripttest::g_calls = 0;
    int evaluations = 0;
    for (const Step& step : steps) {
        ctx.SetVar("target", step.target->GetIdValue());
        EXPECT_EQ(Eval(&ctx), step.expected) << evaluations;
        ++evaluations;
    }
    EXPECT_EQ(scripttest::g_calls, evaluations);
    EXPECT_EQ(counting.reads, 3);  // asked every time it was the target

    // Changes to the object read through the scope show at once.
    ctx.SetVar("target", a.GetIdValue());
    a.SetVar("hp", 41.0f);
    EXPECT_EQ(Eval(&ctx), 41.0f);
    a.ClearVars();
    EXPECT_EQ(Eval(&ctx), 0.0f);
    a.SetVar("other", 1.0f);
    a.SetVar("hp", 5.0f);
    EXPECT_EQ(Eval(&ctx), 5.0f);

    // The object read last dies: its id names nothing any more.
    auto dying = std::make_unique<VarTree>();
    dying->SetVar("hp", 9.0f);
    const float dyingId = dying->GetIdValue();
    ctx.SetVar("target", dyingId);
    EXPECT_EQ(Eval(&ctx), 9.0f);
    dying.reset();
    EXPECT_EQ(Eval(&ctx), 0.0f);
}

TEST_F(ExprResolve, AttributesAreLookedUpOncePerClassAndReadByTheirPlace)
{
    // Objects of two classes, whose lists hold the same names at other places, and a plain
    // pool take turns as the target; names outside the lists come from the objects' own pools.
    VarTree ctx;
    ListedObject<0> a1, a2;
    ListedObject<1> b;
    VarTree plain;
    a1.values[0] = 40.0f;  // hp
    a2.values[0] = 41.0f;
    b.values[1] = 7.0f;    // hp
    a1.own.SetVar("mood", 3.0f);
    b.own.SetVar("mood", 4.0f);
    plain.SetVar("hp", 12.0f);
    plain.SetVar("mood", 5.0f);
    scripttest::Tree hp = Compile("target:hp");
    scripttest::Tree mood = Compile("target:mood");
    ASSERT_TRUE(hp.ok && mood.ok);
    struct Step {
        ScriptObject* target;
        float hp, mood;
    };
    const Step steps[] = {{&a1, 40.0f, 3.0f}, {&a2, 41.0f, 0.0f}, {&a1, 40.0f, 3.0f}, {&b, 7.0f, 4.0f},
                          {&plain, 12.0f, 5.0f}, {&a2, 41.0f, 0.0f}, {&b, 7.0f, 4.0f}};
    int step = 0;
    for (const Step& s : steps) {
        ctx.SetVar("target", s.target->GetIdValue());
        EXPECT_EQ(hp.root->Evaluate(&ctx), s.hp) << step;
        EXPECT_EQ(mood.root->Evaluate(&ctx), s.mood) << step;
        ++step;
    }
    // Changed values show at once.
    ctx.SetVar("target", a1.GetIdValue());
    a1.values[0] = 1.5f;
    EXPECT_EQ(hp.root->Evaluate(&ctx), 1.5f);
    // Each name is looked up again only where the list changed from the one before (a, b,
    // a, b and a again for "hp"; a, b, a, b for "mood"): "hp" is then read by its place, while
    // "mood", which no list holds, is asked of the object every time it is the target.
    EXPECT_EQ(a1.lookups + a2.lookups + b.lookups, 5 + 4);
    EXPECT_EQ(a1.gets + a2.gets + b.gets, 6);
}

TEST_F(ExprResolve, PoolsWithTheirOwnVariablesAreAskedEveryTime)
{
    CountingPool pool;
    pool.SetVar("x", 3.0f);
    Use("live + x; x := x + live");
    pool.live = 1.0f;
    EXPECT_EQ(Eval(&pool), 4.0f);
    pool.live = 5.0f;
    EXPECT_EQ(Eval(&pool), 9.0f);
    EXPECT_EQ(pool.GetVarValue("x"), 9.0f);
    EXPECT_EQ(pool.reads, 4 * 2 + 1);
    EXPECT_EQ(pool.writes, 1 + 2);
}

TEST_F(ExprResolve, ChangesWithinOneEvaluation)
{
    VarTree ctx;
    // The assignment adds y while the expression runs; the later read sees it.
    Use("y + (y := 4) + y");
    EXPECT_EQ(Eval(&ctx), 8.0f);
    EXPECT_EQ(Eval(&ctx), 12.0f);
    // Constant parts keep their value; the variable parts around them do not.
    Use("(2 * 3 - 1) / (1 + 1) + z");
    EXPECT_EQ(Eval(&ctx), 2.5f);
    ctx.SetVar("z", 1.0f);
    EXPECT_EQ(Eval(&ctx), 3.5f);
    Use("(1 - 1) / 0 + 5 / (2 - 2) * 0");
    EXPECT_EQ(Eval(&ctx), 0.0f);
    EXPECT_EQ(Eval(&ctx), 0.0f);
}
} // namespace
