// The selection built-ins: filling selections from the battle and from the entity tree, the
// list operations with their order and limits, entries whose object is gone, and the calls
// whose actions or conditions change the selection they walk.

#include "_game/AIViewScene.h"

#include "engine/Log.h"
#include "platform/PRandom.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UNpc.h"
#include "scriptlib/ScriptEval.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using scripttest::Eval;

// Objects with a value "v", named for the messages.
struct Item : VarTree {
    // Script conditions and actions read and write this value as S.v while a call walks the items.
    Item(const char* n, float v) : name(n) { SetVar("v", v); }
    const char* GetName() override { return name.c_str(); }
    std::string name;
};

// The entries of a selection as the names of their objects ("-" for a gone object, the
// number for a value that names none).
std::string Names(ScriptObject* owner, int key)
{
    // GetSelection makes the selection when the key has none, so a key nobody filled reads as an
    // empty string here.
    const SelectionList* s = owner->GetSelection(key);
    std::string out;
    for (int i = 0; i < s->count; ++i) {
        if (!out.empty())
            out += ' ';
        // Entries are ids, so a destroyed object is noticed only by this lookup. The zeros that
        // dim adds find no object either and also come out as "-".
        ScriptObject* o = ScriptObject::FindById(s->ids[i]);
        out += o ? o->GetName() : "-";
    }
    return out;
}

// Sets a selection to exactly these objects, in this order. It bypasses additem, which refuses a
// listed object, so a case can start from duplicates such as a b a a c.
void Fill(ScriptObject* owner, int key, std::initializer_list<ScriptObject*> objects)
{
    SelectionList* s = owner->GetSelection(key);
    s->count = 0;
    for (ScriptObject* o : objects)
        s->Add(o->GetId());
}

} // namespace

// The owner is the context of the calls and holds the numbered selections. The other variable set
// is bound as pool D, so a script can name an item as D.a. Both store ids, never the items
// themselves, which is why an item can be destroyed while a selection still lists it.
class SelectionBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<Item>("a", 3);
        b = std::make_unique<Item>("b", 7);
        c = std::make_unique<Item>("c", 5);
        d = std::make_unique<Item>("d", 7);
        gone = std::make_unique<Item>("gone", 100);
        // Read while the object still exists; afterwards this number is the only way to recognise
        // its entry.
        goneId = gone->GetIdValue();
        names.SetVar("a", a->GetIdValue());
        names.SetVar("b", b->GetIdValue());
        names.SetVar("c", c->GetIdValue());
        names.SetVar("gone", goneId);
        PushPool(&names, 'D');
    }
    // The pool was given the address of a member of this fixture, so it is cleared before the
    // members are destroyed.
    void TearDown() override { ClearPools(); }
    // Entries a b (gone) c in selection 1.
    void WithGone()
    {
        // The object must be listed before it is destroyed, because Fill asks it for its id. The
        // result is four entries, with index 2 naming nothing.
        Fill(&owner, 1, {a.get(), b.get(), gone.get(), c.get()});
        gone.reset();
    }

    VarTree owner;
    VarTree names;
    std::unique_ptr<Item> a, b, c, d, gone;
    float goneId = 0;
};

TEST_F(SelectionBuiltins, ListOperationsKeepTheirOrderAndSkipGoneObjects)
{
    // One call on a fresh set of items. A null "before" starts with no selections, "key" is the
    // selection looked at afterwards, which may be the target and not the source, and null
    // "entries" checks the result alone.
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* call;
        float result;
        int key;
        const char* entries;
    };
    // These read a, b and c when they are called, not here, so they pick up the items the loop has
    // just rebuilt.
    auto abgc = [&] { WithGone(); };
    auto ab = [&] { Fill(&owner, 1, {a.get(), b.get()}); };
    auto abc = [&] { Fill(&owner, 1, {a.get(), b.get(), c.get()}); };
    // Removal fills the hole with the last entry, so order changes: deselect on a b - c takes out
    // b at index 1, c moves there, and a c - is left with a result of 3. copyif(2, 1, S.v > 4)
    // starts at the end: c (5) passes, the gone entry is skipped, b (7) passes, a (3) fails,
    // giving c b. Sums check two things in one call: setn returns the value it stored, so 2.5 +
    // 2.5 is 5, and dim returns 1, so 1 + 256 is 257.
    const Case cases[] = {
        {"additem appends", ab, "additem(1, D.c)", 1, 1, "a b c"},
        {"additem refuses a listed object", ab, "additem(1, D.a)", 0, 1, "a b"},
        {"additem refuses no object", ab, "additem(1, D.nobody)", 0, 1, "a b"},
        {"numof counts live entries", abgc, "numof(1)", 3, 1, "a b - c"},
        {"Allnumof counts every entry", abgc, "Allnumof(1)", 4, 1, "a b - c"},
        {"pickn of a gone object", abgc, "pickn(1, 2)", 0, 1, "a b - c"},
        {"pickn out of range", abgc, "pickn(1, 4)", 0, 1, "a b - c"},
        {"getn gives the stored value even when gone", abgc, "getn(1, 2) = D.gone", 1, 1, "a b - c"},
        {"getn out of range", abgc, "getn(1, -1)", 0, 1, "a b - c"},
        {"indexof", abgc, "indexof(1, D.c)", 3, 1, "a b - c"},
        {"indexof of none", abgc, "indexof(1, 12)", -1, 1, "a b - c"},
        {"inselection", abgc, "inselection(1, D.b)", 1, 1, "a b - c"},
        {"inselection of 0", abgc, "inselection(1, 0)", 0, 1, "a b - c"},
        {"removefirst moves the last entry to the front", abc, "removefirst(1)", 1, 1, "c b"},
        {"removefirst of an empty selection", nullptr, "removefirst(1)", 0, 1, ""},
        {"removeitem removes every equal entry",
         [&] { Fill(&owner, 1, {a.get(), b.get(), a.get(), a.get(), c.get()}); }, "removeitem(1, D.a)", 1, 1, "c b"},
        {"copyif walks backwards and skips gone objects", abgc, "copyif(2, 1, S.v > 4)", 2, 2, "c b"},
        {"copyif onto itself empties", abgc, "copyif(1, 1, 1)", 0, 1, ""},
        {"copy keeps gone entries", abgc, "copy(2, 1)", 4, 2, "a b - c"},
        {"copy onto itself empties", abgc, "copy(1, 1)", 0, 1, ""},
        {"addlist adds what is not there", [&] { WithGone(); Fill(&owner, 2, {c.get(), d.get()}); },
         "addlist(2, 1)", 4, 2, "c d a b"},
        {"sublist removes one entry per object", [&] { WithGone(); Fill(&owner, 2, {c.get(), a.get(), d.get(), a.get()}); },
         "sublist(2, 1)", 2, 2, "d a"},
        {"deselect removes the objects that match", abgc, "deselect(1, S.v = 7)", 3, 1, "a c -"},
        {"maxlist keeps the greatest", [&] { WithGone(); }, "maxlist(1, 2, S.v)", 2, 1, "b c"},
        {"maxlist with n at the count does nothing", abgc, "maxlist(1, 4, D.x := 1)", 4, 1, "a b - c"},
        {"maxlist with a negative n empties", abc, "maxlist(1, -1, S.v)", 0, 1, ""},
        {"pickfirst", abc, "pickfirst(1) = D.a", 1, 1, "a b c"},
        {"pickmax takes the first of equal keys", [&] { Fill(&owner, 1, {a.get(), b.get(), d.get()}); },
         "pickmax(1, S.v) = D.b", 1, 1, "a b d"},
        {"pickmax of nothing but gone objects", [&] { Fill(&owner, 1, {gone.get()}); gone.reset(); },
         "pickmax(1, S.v)", 0, 1, "-"},
        {"dim grows with zeros", ab, "dim(1, 4)", 1, 1, "a b - -"},
        {"dim stops at 256", nullptr, "dim(1, 300) + Allnumof(1)", 257, 1, nullptr},
        {"dim below zero empties", ab, "dim(1, -1)", 1, 1, ""},
        {"setn stores a value", ab, "setn(1, 1, 2.5) + getn(1, 1)", 5, 1, nullptr},
        {"setn out of range", ab, "setn(1, 2, 2.5)", 0, 1, "a b"},
        {"execlist runs the action for live objects", abgc, "execlist(1, S.v := S.v + 1)", 1, 1, "a b - c"},
        {"deleteselect", ab, "deleteselect(1) + Allnumof(1)", 1, 1, ""},
        {"clearselect", ab, "clearselect(1) + Allnumof(1)", 1, 1, ""},
        {"empty", ab, "empty(1) + numof(1)", 1, 1, ""},
        {"dump", abgc, "dump(1)", 1, 1, "a b - c"},
    };
    for (const Case& k : cases) {
        // Cases destroy "gone" and may change v, so every item is made anew and a case never
        // depends on the ones before it.
        a = std::make_unique<Item>("a", 3);
        b = std::make_unique<Item>("b", 7);
        c = std::make_unique<Item>("c", 5);
        d = std::make_unique<Item>("d", 7);
        gone = std::make_unique<Item>("gone", 100);
        // The new items have ids of their own, so D must be pointed at them before the call is
        // evaluated.
        names.SetVar("a", a->GetIdValue());
        names.SetVar("b", b->GetIdValue());
        names.SetVar("c", c->GetIdValue());
        names.SetVar("gone", gone->GetIdValue());
        // Clears the target selections too, such as key 2, which an earlier copy or addlist has
        // filled.
        owner.DeleteSelections();
        if (k.before)
            k.before();
        EXPECT_FLOAT_EQ(Eval(k.call, &owner), k.result) << k.what;
        if (k.entries) {
            EXPECT_EQ(Names(&owner, k.key), k.entries) << k.what;
        }
    }
    // execlist's action ran for the three live objects.
    Fill(&owner, 1, {a.get(), c.get()});
    // The last case changed no values, so a and c still hold 3 and 5 and become 30 and 50.
    Eval("execlist(1, S.v := S.v * 10)", &owner);
    EXPECT_EQ(a->GetVarValue("v"), 30.0f);
    EXPECT_EQ(c->GetVarValue("v"), 50.0f);
}

TEST_F(SelectionBuiltins, ReadingAKeyCreatesItAndFreeKeysGoAboveTheLargest)
{
    // FindSelection only looks, unlike GetSelection, so it can show that the key is absent before
    // numof and present after it.
    EXPECT_EQ(owner.FindSelection(40), nullptr);
    EXPECT_EQ(Eval("numof(40)", &owner), 0.0f);
    EXPECT_NE(owner.FindSelection(40), nullptr);
    // Key 40 is now the largest in use, so a free key is at least 41.
    EXPECT_GE(Eval("getfreesel()", &owner), 41.0f);
    // A call without a context owns no selection.
    EXPECT_EQ(Eval("additem(1, D.a)", nullptr), 0.0f);
    EXPECT_EQ(Eval("numof(1)", nullptr), 0.0f);
}

// The draw r runs from 0 to 32767 and 3 * r / 32768 maps it to an index: r = 10922 gives 0, 10923
// gives 1 and 21846 gives 2.
TEST_F(SelectionBuiltins, PickChoosesEveryEntryByTheRandomDraw)
{
    Fill(&owner, 1, {a.get(), b.get(), c.get()});
    // Kept in entry order, so the computed index finds the id that pick must return.
    const float ids[3] = {a->GetIdValue(), b->GetIdValue(), c->GetIdValue()};
    bool seen[3] = {};
    // The draw is the game's: a seed gives the same picks, whatever drew random numbers
    // before in the process. (Seeds far apart: the first number after seeding grows slowly
    // with the seed.)
    for (uint32_t seed = 100003; seed < 6000000; seed += 100003) {
        PSrand(seed);
        const int expected = 3 * PRand() / 32768;
        // Computing the expected index used up a number. Seeding again rewinds the generator, so
        // pick draws that same number.
        PSrand(seed);
        const float id = Eval("pick(1)", &owner);
        EXPECT_EQ(id, ids[expected]) << "seed " << seed;
        for (int k = 0; k < 3; ++k)
            seen[k] |= id == ids[k];
    }
    // Without this the loop could pass on seeds that all lead to the same entry.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    EXPECT_EQ(Eval("pick(2)", &owner), 0.0f);
}

TEST_F(SelectionBuiltins, ConditionsThatChangeTheirOwnSelectionDoNotBreakTheWalk)
{
    // The condition deletes the selection being walked or filled; every call finishes and
    // leaves a consistent selection.
    const char* calls[] = {"deselect(1, deleteselect(1))", "copyif(1, 1, deleteselect(1))",
                           "maxlist(1, 1, deleteselect(1))", "execlist(1, deleteselect(1))",
                           "pickmax(1, deleteselect(1))", "copyif(2, 1, deleteselect(2) + 1)",
                           "deselect(1, removefirst(1))"};
    // What a call returns is left open here. The test asks that it comes back and that neither
    // selection ends up with more than the three entries there were at the start.
    for (const char* call : calls) {
        owner.DeleteSelections();
        Fill(&owner, 1, {a.get(), b.get(), c.get()});
        Eval(call, &owner);
        // If the call deleted the selection, GetSelection makes an empty one, so the count can be
        // read either way.
        EXPECT_LE(owner.GetSelection(1)->count, 3) << call;
        EXPECT_LE(owner.GetSelection(2)->count, 3) << call;
    }
}

TEST_F(SelectionBuiltins, DumpWritesTheEntriesToTheScriptLog)
{
    WithGone();
    // Creates the selection without entries, for the second dump to report as empty.
    owner.GetSelection(5);
    LogEnable(true);
    testing::internal::CaptureStderr();
    Eval("dump(1)", &owner);
    Eval("dump(5)", &owner);
    const std::string out = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_NE(out.find("=============== Dumping list 1 ============="), std::string::npos) << out;
    char line[64];
    // A live entry is written as its index, its id in hexadecimal padded to eight places, and its
    // name.
    std::snprintf(line, sizeof line, "  0.  %8x = a", a->GetId());
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The gone object sits at index 2 and has no name to show, so its stored number is written as
    // a float.
    std::snprintf(line, sizeof line, "  2.  %f", double(goneId));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("List 5 empty"), std::string::npos) << out;
}

TEST_F(SelectionBuiltins, FindSearchesTheEntityTreeForExactlyOne)
{
    UEntity root;
    root.Init();
    std::vector<UNpc*> npcs;
    for (int i = 0; i < 4; ++i) {
        auto* npc = new UNpc();
        npc->Init();
        npc->SetName(("n" + std::to_string(i)).c_str());
        // The condition S.military reads this field, so n0 to n3 answer 0 to 3.
        npc->Military = float(i);
        npc->SetParent(&root, 0);
        npcs.push_back(npc);
    }
    names.SetVar("root", root.GetIdValue());
    // The search root is the context (a universe entity) or the given object.
    EXPECT_EQ(Eval("find(1, S.military >= 2)", &root), 2.0f);
    // find returns the size of the whole selection, not the number of new matches: two from before
    // and two more. It also lists an object again, unlike additem.
    EXPECT_EQ(Eval("find(1, S.military >= 2)", &root), 4.0f); // appended again
    EXPECT_EQ(Names(&root, 1), "n2 n3 n2 n3");
    // n2 and n3 give 2 and 3, which do not count as a match here, although select accepts any
    // non-zero value.
    EXPECT_EQ(Eval("find(2, S.military)", &root), 1.0f); // only the value exactly 1
    EXPECT_EQ(Eval("find(3, S.military >= 2)", &owner), 0.0f); // a variable set has no tree
    // The search starts at the given root, but the result goes into the context's own selection,
    // so the owner can search a tree it is not part of.
    EXPECT_EQ(Eval("findunder(4, D.root, S.military < 2)", &owner), 2.0f);
    EXPECT_EQ(Names(&owner, 4), "n0 n1");
    EXPECT_EQ(Eval("findunder(4, D.nobody, 1)", &owner), 0.0f);
    // Into a selection of a named pool's object.
    EXPECT_EQ(Eval("find(D, 6, S.military = 3)", &root), 1.0f);
    EXPECT_EQ(Names(&names, 6), "n3");
    EXPECT_EQ(Eval("find(DD, 6, 1)", &root), 0.0f);
    EXPECT_EQ(Eval("find(M, 6, 1)", &root), 0.0f); // no mission pool bound
    // The two failed calls left the earlier result as it was.
    EXPECT_EQ(Names(&names, 6), "n3");
}

class BattleSelections : public AIViewScene {
protected:
    void TearDown() override
    {
        ClearPools();
        AIViewScene::TearDown();
    }
};

TEST_F(BattleSelections, SelectAndSelectexWalkThePresentObjects)
{
    VarTree owner;
    std::vector<TShip*> ships;
    for (int i = 0; i < 4; ++i) {
        // Races alternate 0, 1, 0, 1, so the ships at index 1 and 3 are the ones S.race = 1 finds,
        // in the order they were added.
        ships.push_back(MakeShip(i % 2, {Gun, Screen}, {float(i) * 100, 0, 0}));
        scene->AddPresent(ships.back());
    }
    EXPECT_EQ(Eval("select(1, S.race = 1)", &owner), 2.0f);
    EXPECT_EQ(Eval("pickn(1, 0)", &owner), ships[1]->GetIdValue());
    EXPECT_EQ(Eval("pickn(1, 1)", &owner), ships[3]->GetIdValue());
    EXPECT_EQ(Eval("select(2, (S.race + 1) * 2)", &owner), 4.0f); // any non-zero value holds
    // selectex fills no selection: it runs the action on each match and returns how many there
    // were.
    EXPECT_EQ(Eval("selectex(S.race = 0, S.mark := 1)", &owner), 2.0f);
    EXPECT_EQ(ships[0]->GetVarValue("mark"), 1.0f);
    // The action never ran for this ship, and a variable that was never set reads as 0.
    EXPECT_EQ(ships[1]->GetVarValue("mark"), 0.0f);
    // A ship's devices, in its list order.
    VarTree names;
    names.SetVar("ship", ships[0]->GetIdValue());
    PushPool(&names, 'D');
    EXPECT_EQ(Eval("GetDevices(D.ship, 3)", &owner), float(ships[0]->devices.count));
    EXPECT_EQ(Eval("pickn(3, 0)", &owner), ships[0]->devices.first->GetIdValue());
    EXPECT_EQ(Eval("GetDevices(D.nothing, 3)", &owner), 0.0f);
    // Selection 3 held the devices from the call above, so a call without a ship empties it rather
    // than leaving the old list.
    EXPECT_EQ(owner.GetSelection(3)->count, 0);
    // Outside a battle the selection is emptied and stays empty.
    view.tactical = nullptr;
    EXPECT_EQ(Eval("select(1, 1)", &owner), 0.0f);
    EXPECT_EQ(owner.GetSelection(1)->count, 0);
    EXPECT_EQ(Eval("selectex(1, 1)", &owner), 0.0f);
}

// Of 300 objects that all match, indexes 0 to 255 are kept in the order they were added, and the
// remaining 44 are dropped.
TEST_F(BattleSelections, SelectKeepsTheFirst256)
{
    VarTree owner;
    std::vector<std::unique_ptr<VarTree>> objects;
    for (int i = 0; i < 300; ++i) {
        objects.push_back(std::make_unique<VarTree>());
        objects.back()->SetVar("n", float(i));
        scene->AddPresent(objects.back().get());
    }
    EXPECT_EQ(Eval("select(1, 1)", &owner), 256.0f);
    // getn gives the stored number and pickn the id of a live object; they agree at the last valid
    // index.
    EXPECT_EQ(Eval("getn(1, 255) = pickn(1, 255)", &owner), 1.0f);
    EXPECT_EQ(objects[255]->GetIdValue(), Eval("pickn(1, 255)", &owner));
    // The objects are destroyed when this body ends, before the fixture takes the scene down, so
    // they have to leave its present list first.
    for (auto& o : objects)
        scene->RemovePresent(o.get());
}
