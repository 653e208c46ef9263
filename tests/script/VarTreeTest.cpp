// Variable pools: case-insensitive names, ordering and prefix scans.

#include "script/VarTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
std::vector<std::string> Names(const VarTree& tree)
{
    std::vector<std::string> names;
    tree.Vars().ForEach([&](const char* name, float) { names.push_back(name); });
    return names;
}

TEST(VarTree, NamesIgnoreCase)
{
    VarTree t;
    t.SetVar("Fuel", 1.0f);
    t.SetVar("fuel", 2.0f);
    EXPECT_EQ(t.VarCount(), 1u);
    float v = 0.0f;
    EXPECT_TRUE(t.GetVar(&v, "FUEL"));
    EXPECT_EQ(v, 2.0f);
    EXPECT_FALSE(t.GetVar(&v, "fuel2"));
    EXPECT_FALSE(t.GetVar(&v, "fue"));
    EXPECT_FALSE(t.GetVar(&v, ""));
    t.SetVar("", 4.0f);  // an empty name is a name
    EXPECT_TRUE(t.GetVar(&v, ""));
    t.ClearVars();
    EXPECT_EQ(t.VarCount(), 0u);
    EXPECT_FALSE(t.GetVar(&v, "fuel"));
}

TEST(VarTree, OrderIsTheCaseInsensitiveOrder)
{
    VarTree t;
    // Lower-case folding puts "_" (0x5F) below every letter, "[" (0x5B) too.
    for (const char* name : {"b", "_a", "B1", "aaaa2", "AAAA1", "aaa", "[x", "z", "Zebra", "a", "abcdefgh", "ABCDEFGa"})
        t.SetVar(name, 1.0f);
    std::vector<std::string> expected = {"[x", "_a", "a", "aaa", "AAAA1", "aaaa2", "ABCDEFGa", "abcdefgh", "b", "B1", "z", "Zebra"};
    EXPECT_EQ(Names(t), expected);
    // The stored spelling is the first one.
    t.SetVar("ZEBRA", 2.0f);
    EXPECT_EQ(Names(t).back(), "Zebra");
}

TEST(VarTree, ManyVariables)
{
    VarTree t;
    for (int i = 0; i < 2000; ++i)
        t.SetVarF(static_cast<float>(i), "v%d", (i * 7919) % 2000);
    EXPECT_EQ(t.VarCount(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(t.GetVarValueF("V%d", (i * 7919) % 2000), static_cast<float>(i));
}

TEST(VarTree, CollectVarsByPrefix)
{
    VarTree t;
    t.SetVar("race3.a", 1.0f);
    t.SetVar("RACE3.b", 2.0f);
    t.SetVar("race30.x", 3.0f);
    t.SetVar("race2.z", 4.0f);
    t.SetVar("race3", 5.0f);
    std::vector<VarListEntry> list;
    t.CollectVars("race3.", list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "race3.a");
    EXPECT_EQ(list[0].value, 1.0f);
    EXPECT_STREQ(list[1].name, "RACE3.b");
    EXPECT_EQ(list[1].value, 2.0f);

    list.clear();
    t.CollectVarsF(list, "Race%d.", 9);
    EXPECT_TRUE(list.empty());

    // Entries are appended to what the list holds.
    list.push_back({"keep", 0.0f});
    t.CollectVars("RACE", list);
    EXPECT_EQ(list.size(), 6u);
    t.CollectVars("", list);
    EXPECT_EQ(list.size(), 11u);
}
TEST(VarTree, AVariableReadByItsSlotFollowsThePool)
{
    // A place that reads one variable again and again reads what GetVarValue would: the
    // value as it changes, the variable once it is added, gone with a cleared pool, and
    // another pool's when handed another.
    VarTree pool, other;
    other.SetVar("G_Bonus", 7.0f);
    VarSlot bonus("g_bonus");
    EXPECT_EQ(bonus.Value(&pool), 0.0f);
    EXPECT_EQ(bonus.Value(nullptr), 0.0f);
    pool.SetVar("G_BONUS", 2.0f);
    EXPECT_EQ(bonus.Value(&pool), 2.0f);
    pool.SetVar("g_bonus", 3.0f);
    for (int i = 0; i < 40; ++i)
        pool.SetVar(("Filler" + std::to_string(i)).c_str(), float(i)); // the pool is indexed anew
    EXPECT_EQ(bonus.Value(&pool), 3.0f);
    EXPECT_EQ(bonus.Value(&other), 7.0f);
    pool.ClearVars();
    EXPECT_EQ(bonus.Value(&pool), 0.0f);
    pool.SetVar("G_Bonus", 5.0f);
    EXPECT_EQ(bonus.Value(&pool), 5.0f);
    {
        auto gone = std::make_unique<VarTree>();
        gone->SetVar("G_Bonus", 9.0f);
        EXPECT_EQ(bonus.Value(gone.get()), 9.0f);
    }
    auto next = std::make_unique<VarTree>(); // may stand where the last one stood
    EXPECT_EQ(bonus.Value(next.get()), 0.0f);
}

} // namespace
