// Script objects: ids and the registry, selections, rule-set links, pool slots.

#include "script/ScriptIds.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {
// Follows script objects from creation to destruction: how an id finds its object, how selections,
// rule sets and entity messages hang on it, and how pools are bound to lettered slots. The id
// registry and the slots are shared between tests, so the id tests mostly compare against ids read
// from live objects, and the slot tests run in a fixture that clears the slots around each test.
// Many cases turn on order of death: an object leaving scope must vanish from registry, rule set
// and slots without disturbing whoever took its place.
TEST(ScriptObject, IdsAreConsecutiveMarkedAndRegistered)
{
    ScriptObject a, b;
    EXPECT_EQ(a.GetId() & 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    EXPECT_EQ(ScriptObject::FindById(a.GetIdValue()), &a);
    EXPECT_EQ(ScriptObject::FindById(b.GetId()), &b);
    // Ids as floats are ordinary finite numbers that compare exactly.
    EXPECT_TRUE(a.GetIdValue() == a.GetIdValue());
    // A plain numeric conversion could not pass here: floats near 0xFF000000 lie 256 apart, so two
    // neighbouring ids would usually round to the same value.
    EXPECT_FALSE(a.GetIdValue() == b.GetIdValue());
}

TEST(ScriptObject, FindByIdOfNothing)
{
    float gone;
    {
        ScriptObject temp;
        gone = temp.GetIdValue();
        EXPECT_NE(ScriptObject::FindById(gone), nullptr);
    }
    // The float outlives its object, as a script variable may; the destructor has unregistered the
    // id, so the lookup yields null instead of a dangling pointer.
    EXPECT_EQ(ScriptObject::FindById(gone), nullptr);
    EXPECT_EQ(ScriptObject::FindById(0.0f), nullptr);
    EXPECT_EQ(ScriptObject::FindById(1.0f), nullptr);
    EXPECT_EQ(ScriptObject::FindById(-1.0f), nullptr);
}

TEST(ScriptObject, SetIdMovesTheObjectAndNewIdsContinueAboveIt)
{
    ScriptObject a;
    const uint32_t old = a.GetId();
    const uint32_t loaded = a.GetId() + 0x100;
    a.SetId(loaded);
    EXPECT_EQ(a.GetId(), loaded);
    EXPECT_EQ(ScriptObject::FindById(old), nullptr);
    EXPECT_EQ(ScriptObject::FindById(loaded), &a);
    ScriptObject next;
    // One number is skipped: with a at loaded, the next object gets loaded + 2, not loaded + 1.
    EXPECT_EQ(next.GetId(), loaded + 2);

    // An id without its mark is stored with it, so the object still finds itself.
    a.SetId(0x00000123u);
    EXPECT_EQ(a.GetId(), 0xFF000123u);
    EXPECT_EQ(ScriptObject::FindById(a.GetIdValue()), &a);
}

// A refused load puts the numbering back to where it was; a later load hands an object a low
// id of the file. New objects must still be numbered above every object alive.
TEST(ScriptObject, NewIdsStayAboveTheLiveOnesAfterTheNumberingWasPutBackAndALowIdLoaded)
{
    uint32_t freed;
    {
        ScriptObject gone;
        // Stripped of its mark, this is the form a low id from a file may have; SetId below puts
        // the mark back.
        freed = gone.GetId() & ~ScriptObject::kIdMark;
    }
    ScriptObject alive[4];
    // (A counter read before anything was loaded carries no mark.)
    ASSERT_TRUE(scriptids::RestoreCounter(scriptids::Counter() & ~ScriptObject::kIdMark));
    ScriptObject loaded;
    loaded.SetId(freed);
    for (int i = 0; i < 4; ++i) {
        ScriptObject fresh;
        // Array elements are constructed in order, so alive[3] holds the highest id of the four
        // and is the one to beat.
        EXPECT_GT(fresh.GetId(), alive[3].GetId());
        EXPECT_EQ(ScriptObject::FindById(fresh.GetId()), &fresh);
    }
    // Had a fresh object reused one of these ids, it would have taken over the registry entry, and
    // its death would have left the older object unreachable.
    for (const ScriptObject& a : alive)
        EXPECT_EQ(ScriptObject::FindById(a.GetId()), &a);
}

TEST(ScriptObject, LoadedIdTakesOverAndTheLoserLeavesItAlone)
{
    auto holder = std::make_unique<ScriptObject>();
    ScriptObject loaded;
    const uint32_t id = holder->GetId();
    loaded.SetId(id);
    EXPECT_EQ(ScriptObject::FindById(id), &loaded);
    // Removal by id alone would drop the entry that now belongs to loaded, so the destructor has
    // to act only on an entry that still points to the dying object.
    holder.reset();  // must not unregister the loaded object
    EXPECT_EQ(ScriptObject::FindById(id), &loaded);
}

TEST(ScriptObject, NamesAndNeutralOperations)
{
    ScriptObject plain;
    ScriptObject lettered('U');
    EXPECT_STREQ(plain.GetName(), "???");
    EXPECT_STREQ(lettered.GetName(), "U");
    EXPECT_EQ(lettered.GetLetter(), 'U');
    // A non-zero start value shows that a failed GetVar leaves the output untouched; GetVarValue
    // reports the same miss as 0.
    float out = 5.0f;
    plain.SetVar("x", 1.0f);
    EXPECT_FALSE(plain.GetVar(&out, "x"));
    EXPECT_EQ(out, 5.0f);
    EXPECT_EQ(plain.GetVarValue("x"), 0.0f);
    PVector3 pos = plain.GetPosition();
    EXPECT_EQ(pos.x + pos.y + pos.z, 0.0f);
    EXPECT_EQ(plain.GetKind(), 0);
    EXPECT_EQ(plain.GetRace(), -1);
    EXPECT_EQ(plain.GetEntity(), nullptr);
    EXPECT_EQ(plain.GetAncestorId(3), 0.0f);
    EXPECT_EQ(plain.GetTacticalObject(), nullptr);
    EXPECT_EQ(plain.GetWeapon(), nullptr);
    EXPECT_FALSE(plain.HasTravelTarget());
    EXPECT_FALSE(plain.SetTravelTarget(nullptr));
    EXPECT_FALSE(plain.Travel());
    EXPECT_EQ(plain.Chance(nullptr), 0.0f);
    EXPECT_EQ(plain.ChanceSystem(nullptr), 0.0f);
    EXPECT_EQ(plain.GetDamage(), 0.0f);
    EXPECT_FALSE(plain.CanBeRepaired());
    EXPECT_EQ(plain.GetStrategyState(0), -1);
    EXPECT_EQ(plain.SelectWhere(nullptr, nullptr, nullptr), 0);
}

TEST(ScriptObject, FormattedVariableAccess)
{
    VarTree pool;
    pool.SetVarF(3.0f, "Mission%d", 7);
    // Variable names ignore case: the value stored under "Mission7" is found as "mission7" and as
    // "MISSION7".
    EXPECT_EQ(pool.GetVarValue("mission7"), 3.0f);
    EXPECT_EQ(pool.GetVarValueF("%s.%d.hidden", "laser", 2), 0.0f);
    float out = 0.0f;
    EXPECT_TRUE(pool.GetVarF(&out, "MISSION%d", 7));
    EXPECT_EQ(out, 3.0f);
    // An over-long formatted name is cut, not overrun.
    std::string longName(3000, 'x');
    pool.SetVarF(1.0f, "%s", longName.c_str());
    // Of the 3000 characters 1023 remain, which with the terminator makes 1024.
    EXPECT_EQ(pool.GetVarValue(std::string(1023, 'x').c_str()), 1.0f);
}

TEST(ScriptObject, Selections)
{
    ScriptObject obj;
    SelectionList* s = obj.GetSelection(5);
    EXPECT_EQ(s->key, 5);
    EXPECT_EQ(s->count, 0);
    // GetSelection creates a list on the first request for a key and returns that same list
    // afterwards; FindSelection, used below, only looks and may return null.
    EXPECT_EQ(obj.GetSelection(5), s);
    obj.GetSelection(-3);
    EXPECT_EQ(obj.Selections().size(), 2u);
    obj.DeleteSelection(99);
    EXPECT_EQ(obj.Selections().size(), 2u);
    obj.DeleteSelection(5);
    EXPECT_EQ(obj.Selections().size(), 1u);
    EXPECT_EQ(obj.FindSelection(5), nullptr);

    // s still points to the list of key 5, deleted above, so it is fetched again before use.
    for (int i = 0; i < 300; ++i)
        s = obj.GetSelection(1), s->Add(static_cast<uint32_t>(i));
    EXPECT_EQ(s->count, SelectionList::kMaxIds);
    // Ids past the limit are dropped, not written over earlier ones: position 255 still holds the
    // id added there.
    EXPECT_EQ(s->ids[255], 255u);
}

TEST(ScriptObject, NextFreeSelectionKeyIsFreshAndSurvivesFloats)
{
    ScriptObject obj;
    std::set<int> handed;
    for (int i = 0; i < 20; ++i) {
        int key = obj.NextFreeSelectionKey();
        EXPECT_TRUE(handed.insert(key).second) << key;
        EXPECT_EQ(static_cast<int>(static_cast<float>(key)), key);
        // Asking for a key does not reserve it; creating the list does.
        obj.GetSelection(key);
        // Deleting every third list leaves gaps, and a key once handed out must not return even
        // though its list is gone.
        if (i % 3 == 0)
            obj.DeleteSelection(key);
    }
    // Above the largest key held.
    obj.GetSelection(1000000);
    EXPECT_GT(obj.NextFreeSelectionKey(), 1000000);
    // Keys a float cannot carry exactly are never handed out.
    ScriptObject big;
    // The largest int leaves no room for "largest plus one", and as a float it rounds up to
    // 2147483648, so another free key has to be found.
    big.GetSelection(0x7FFFFFFF);
    int key = big.NextFreeSelectionKey();
    EXPECT_EQ(static_cast<int>(static_cast<float>(key)), key);
    EXPECT_EQ(big.FindSelection(key), nullptr);
}

TEST(ScriptObject, RuleSetLinksBothWays)
{
    cRuleSet set;
    {
        ScriptObject a;
        a.AttachRuleSet(&set);
        EXPECT_EQ(a.GetRuleSet(), &set);
        EXPECT_EQ(set.GetPool(), &a);

        ScriptObject b;
        b.AttachRuleSet(&set);  // a no longer serves the set
        EXPECT_EQ(set.GetPool(), &b);
        EXPECT_EQ(a.GetRuleSet(), nullptr);

        cRuleSet other;
        // Moving to another set must also clear the back pointer of the old one, or set would go
        // on naming a pool that no longer serves it.
        b.AttachRuleSet(&other);
        EXPECT_EQ(set.GetPool(), nullptr);
        EXPECT_EQ(other.GetPool(), &b);
        b.AttachRuleSet(nullptr);
        EXPECT_EQ(other.GetPool(), nullptr);

        // Linked again so that a dies while attached; set is declared outside the block and
        // outlives it.
        a.AttachRuleSet(&set);
    }
    // The dead pool left the set.
    EXPECT_EQ(set.GetPool(), nullptr);
}

struct NpcLocation : ScriptObject {
    void HandleQuery(EntityQuery* query) override
    {
        // The code tells which derived struct the message really is, so it must be checked before
        // the static_cast.
        if (query->code == QUERY_NPC_WITH_SKILLS) {
            auto* q = static_cast<NpcSkillQuery*>(query);
            query->handled = q->skills[0] > 0.5f;
        }
    }
    void HandleCommand(EntityCommand* command) override
    {
        if (command->code == CMD_ADD_NPC) {
            auto* c = static_cast<AddNpcCommand*>(command);
            sum = c->params[0] + c->params[1] + c->params[2] + c->params[3];
            command->handled = 1;
        }
    }
    float sum = 0.0f;
};

TEST(ScriptObject, NpcQueryAndCommand)
{
    NpcLocation place;
    // The static helpers look up the object by id, pass it the message and return its handled flag
    // as 1 or 0; an id that finds nothing also gives 0.
    EXPECT_EQ(ScriptObject::QueryNpcWithSkills(place.GetIdValue(), 1, 0, 0), 1.0f);
    EXPECT_EQ(ScriptObject::QueryNpcWithSkills(place.GetIdValue(), 0, 0, 0), 0.0f);
    EXPECT_EQ(ScriptObject::QueryNpcWithSkills(0.0f, 1, 0, 0), 0.0f);
    EXPECT_EQ(ScriptObject::CommandAddNpc(place.GetIdValue(), 1, 2, 3, 4), 1.0f);
    // 1 + 2 + 3 + 4 = 10 shows that all four parameters arrived.
    EXPECT_EQ(place.sum, 10.0f);
    EXPECT_EQ(ScriptObject::CommandAddNpc(5.0f, 1, 2, 3, 4), 0.0f);
}

// --- pool slots ---

class Pools : public ::testing::Test {
protected:
    // The slots hold raw pointers to pools local to each test, so nothing may carry over from one
    // test to the next.
    void SetUp() override { ClearPools(); }
    void TearDown() override { ClearPools(); }
};

TEST_F(Pools, LetterIndexes)
{
    const char* letters = "UMEPCSDT";
    for (int i = 0; i < 8; ++i) {
        // Indexes count from 1 in the order of this string, U = 1 to T = 8, in either case; 0 is
        // kept for "no such pool".
        EXPECT_EQ(GetPoolIndex(letters[i]), i + 1);
        EXPECT_EQ(GetPoolIndex(static_cast<char>(letters[i] - 'A' + 'a')), i + 1);
    }
    EXPECT_EQ(GetPoolIndex('X'), 0);
    EXPECT_EQ(GetPoolIndex(' '), 0);
    EXPECT_EQ(GetPoolIndex(0), 0);
    EXPECT_EQ(GetPool('X'), nullptr);
}

TEST_F(Pools, EventStackKeepsPreviousInP)
{
    VarTree outer, inner;
    PushPool(&outer, 'E');
    EXPECT_EQ(GetPool('E'), &outer);
    EXPECT_EQ(GetPool('P'), nullptr);
    PushPool(&inner, 'E');
    EXPECT_EQ(GetPool('E'), &inner);
    // P is not pushed here: it follows the E stack and shows the entry just below the top, or null
    // when there is none.
    EXPECT_EQ(GetPool('P'), &outer);
    PopPool(&inner, 'E');
    EXPECT_EQ(GetPool('E'), &outer);
    EXPECT_EQ(GetPool('P'), nullptr);
    PopPool(&outer, 'E');
    EXPECT_EQ(GetPool('E'), nullptr);
}

TEST_F(Pools, StacksAndSlots)
{
    VarTree a, b;
    for (char letter : {'C', 'S', 'T'}) {
        // The same pool may be on a stack more than once: a, b, a shrinks to a, b, then a, then
        // nothing.
        PushPool(&a, letter);
        PushPool(&b, letter);
        PushPool(&a, letter);
        EXPECT_EQ(GetPool(letter), &a);
        PopPool(&a, letter);  // the most recent occurrence
        EXPECT_EQ(GetPool(letter), &b);
        PopPool(&b, letter);
        EXPECT_EQ(GetPool(letter), &a);
        PopPool(&a, letter);
        EXPECT_EQ(GetPool(letter), nullptr);
        PopPool(&a, letter);  // nothing left: harmless
    }
    for (char letter : {'M', 'P', 'D'}) {
        PushPool(&a, letter);
        PushPool(&b, letter);
        EXPECT_EQ(GetPool(letter), &b);
        // These letters hold one pointer, not a stack: b replaced a, and popping clears the slot
        // even though a is not the pool in it.
        PopPool(&a, letter);  // clears the slot
        EXPECT_EQ(GetPool(letter), nullptr);
    }
    PushPool(&a, 'U');
    PopPool(&a, 'U');  // the universe pool stays bound
    EXPECT_EQ(GetPool('U'), &a);
    PushPool(&a, 'X');  // no pool: nothing
}

TEST_F(Pools, BindUsesTheObjectsOwnLetter)
{
    VarTree dialog('D'), none;
    dialog.BindPool();
    EXPECT_EQ(GetPool('D'), &dialog);
    // Without a letter of its own the pool has no slot to bind to, so D keeps dialog.
    none.BindPool();
    dialog.UnbindPool();
    EXPECT_EQ(GetPool('D'), nullptr);
}

TEST_F(Pools, DyingObjectsLeaveEverySlot)
{
    VarTree outer;
    PushPool(&outer, 'E');
    {
        VarTree inner('E');
        inner.BindPool();
        // Bound under a second letter as well, so the destructor has to search further than the
        // slot of its own letter.
        PushPool(&inner, 'C');
        EXPECT_EQ(GetPool('E'), &inner);
    }
    EXPECT_EQ(GetPool('E'), &outer);
    EXPECT_EQ(GetPool('P'), nullptr);
    EXPECT_EQ(GetPool('C'), nullptr);
    {
        // An event pool below the current one dies: the one below it becomes P.
        auto middle = std::make_unique<VarTree>('E');
        middle->BindPool();
        VarTree top;
        PushPool(&top, 'E');
        EXPECT_EQ(GetPool('P'), middle.get());
        // The E stack is outer, middle, top. Removing the middle entry leaves E at top but must
        // refresh P, which would otherwise point to freed memory.
        middle.reset();
        EXPECT_EQ(GetPool('E'), &top);
        EXPECT_EQ(GetPool('P'), &outer);
        PopPool(&top, 'E');
    }
    EXPECT_EQ(GetPool('E'), &outer);
    {
        VarTree universe('U');
        universe.BindPool();
        EXPECT_EQ(GetPool('U'), &universe);
    }
    // Unlike a pop, which leaves U bound, the death of the bound pool must empty the slot.
    EXPECT_EQ(GetPool('U'), nullptr);
    // A universe pool that is not the bound one leaves the slot alone.
    VarTree bound('U');
    bound.BindPool();
    {
        // Never bound, it exists only to be destroyed: its destructor must compare the slot with
        // itself before clearing it, not go by the letter.
        VarTree stale('U');
    }
    EXPECT_EQ(GetPool('U'), &bound);
}
} // namespace
