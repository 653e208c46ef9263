// The entity tree: links, walks and searches, kinds, the factory, removal, and the text
// form (save, then load gives the same tree).

#include "UniverseFixture.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UCity.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/ULocation.h"
#include "strategy/UNameIndex.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

class EntityTree : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        tempDir = testpaths::MakeTempDir("entities");
        UseFolder(tempDir);
    }

    // Reads the text as an entity file with the given extension ("system", "conduit").
    UEntity* Load(const std::string& text, const std::string& extension = "system")
    {
        std::string name = "t" + std::to_string(counter++) + "." + extension;
        Put(name, text);
        return LoadEntityFile(name.c_str());
    }

    UEntity* Make(UEntity* e, const char* name, UEntity* parent)
    {
        e->Init();
        e->SetName(name);
        if (parent)
            e->SetParent(parent, 0);
        return e;
    }

    int counter = 0;
};

std::vector<std::string> Names(const EntityList& list)
{
    std::vector<std::string> names;
    for (UEntity* e : list)
        names.emplace_back(e->name);
    return names;
}

TEST_F(EntityTree, LinksAndAncestors)
{
    UEntity root;
    root.Init();
    UEntity* a = Make(new UEntity(), "a", &root);
    UEntity* b = Make(new UEntity(), "b", &root);
    UEntity* c = Make(new UEntity(), "c", &root);
    EXPECT_EQ(root.ChildCount(), 3);
    EXPECT_EQ(root.FirstChild(), a);
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(c->Prev(), b);
    b->SetParent(a, 7);
    EXPECT_EQ(b->index, 7);
    EXPECT_EQ(a->Next(), c);
    EXPECT_EQ(c->Prev(), a);
    EXPECT_EQ(root.ChildCount(), 2);
    EXPECT_TRUE(b->IsInside(&root));
    EXPECT_FALSE(b->IsInside(b));
    b->Unlink();
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(b->index, 7);
    delete b;
    // Deleting an entity deletes its subtree and takes it out of its parent.
    Make(new UEntity(), "d", a);
    delete a;
    EXPECT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(root.FirstChild(), c);
    root.DetachChildren();
    EXPECT_EQ(root.ChildCount(), 0);
    delete c;
}

TEST_F(EntityTree, WalksSkipHiddenEntitiesAndLocations)
{
    UEntity root;
    root.Init();
    UEntity* a = Make(new UEntity(), "a", &root);
    Make(new UEntity(), "a1", a);
    UEntity* hidden = Make(new UEntity(), "hidden", &root);
    hidden->hidden = 1;
    Make(new UEntity(), "underHidden", hidden);
    UEntity* spot = Make(new ULocation(), "spot", &root);
    Make(new UEntity(), "underSpot", spot);
    Make(new UEntity(), "z", &root);

    EntityList all;
    root.CollectAll(&all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"a", "a1", "z"}));
    EntityList any;
    root.CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &any, nullptr);
    EXPECT_EQ(Names(any), (std::vector<std::string>{"a", "a1", "hidden", "underHidden", "spot", "underSpot", "z"}));

    EXPECT_EQ(root.FindByName("underSpot"), nullptr);
    EXPECT_EQ(root.FindAnyByName("underSpot")->name, std::string("underSpot"));
    EXPECT_EQ(root.FindOfKind(KIND_LOCATION), nullptr);
    EXPECT_EQ(root.FindFirstOfKind(KIND_ENTITY)->name, std::string("a"));
    // Only direct children count for FindFirstOfKind.
    UEntity* deep = Make(new UCity(), "deep", a);
    EXPECT_EQ(root.FindFirstOfKind(KIND_CITY), nullptr);
    EXPECT_EQ(root.FindOfKind(KIND_CITY), deep);

    // No children: empty results.
    UEntity leaf;
    leaf.Init();
    EntityList none;
    leaf.CollectAll(&none);
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(leaf.FindByName("a"), nullptr);
    EXPECT_EQ(leaf.FindFirstOfKind(KIND_ENTITY), nullptr);
}

TEST_F(EntityTree, CelestialWalksStopAtNestedBodies)
{
    UEntity* planet = Load("CELESTIAL\nName \"P\"\nType 2\nSHIP\nName \"s1\"\nEND\n"
                           "CELESTIAL\nName \"Moon\"\nSHIP\nName \"s2\"\nEND\nEND\nEND\n",
                           "system");
    ASSERT_NE(planet, nullptr);
    UEntity* p = planet->FindByName("P"); // the system's walk enters every body
    ASSERT_NE(p, nullptr);
    EXPECT_NE(planet->FindByName("s2"), nullptr);
    EntityList ships;
    p->CollectIsKind(KIND_SHIP, &ships);
    EXPECT_EQ(Names(ships), (std::vector<std::string>{"s1"}));
    EXPECT_EQ(p->FindAnyByName("s2"), nullptr);

    // Selections test the nested body but not what is under it.
    ExprNode* condition = nullptr;
    ASSERT_TRUE(ExprParser::Compile("1", &condition, nullptr));
    SelectionList selection;
    EXPECT_EQ(p->SelectWhere(&selection, condition, nullptr), 2); // s1 and the moon
    delete condition;
    delete planet;
}

TEST_F(EntityTree, SelectWhereTakesExactlyOneAndAtMost256)
{
    UEntity root;
    root.Init();
    for (int i = 0; i < 300; ++i) {
        auto* npc = static_cast<UNpc*>(Make(new UNpc(), "n", &root));
        npc->Military = i < 260 ? 5.0f : 2.0f;
    }
    ExprNode* strong = nullptr;
    ASSERT_TRUE(ExprParser::Compile("S.military >= 5", &strong, nullptr));
    SelectionList selection;
    EXPECT_EQ(root.SelectWhere(&selection, strong, nullptr), 256);
    EntityList list;
    EXPECT_EQ(root.CollectWhere(&list, strong, nullptr), 260);
    ExprNode* two = nullptr;
    ASSERT_TRUE(ExprParser::Compile("S.military / 2.5", &two, nullptr));
    SelectionList none;
    EXPECT_EQ(root.SelectWhere(&none, two, nullptr), 0); // 2.0 is not a yes
    delete strong;
    delete two;
}

// The full walk's selection takes hidden characters and those under hidden entities, which
// the visible walk passes over; both keep to a condition of exactly 1.
TEST_F(EntityTree, SelectAnyWhereAlsoTakesTheHidden)
{
    UEntity root;
    root.Init();
    auto* seen = static_cast<UNpc*>(Make(new UNpc(), "seen", &root));
    auto* hidden = static_cast<UNpc*>(Make(new UNpc(), "hidden", &root));
    hidden->hidden = 1;
    UEntity* veil = Make(new UEntity(), "veil", &root);
    veil->hidden = 1;
    auto* under = static_cast<UNpc*>(Make(new UNpc(), "under", veil));
    auto* weak = static_cast<UNpc*>(Make(new UNpc(), "weak", &root));
    for (UNpc* n : {seen, hidden, under})
        n->Military = 5.0f;
    weak->Military = 1.0f;
    ExprNode* strong = nullptr;
    ASSERT_TRUE(ExprParser::Compile("S.military >= 5", &strong, nullptr));
    SelectionList visible, all;
    EXPECT_EQ(root.SelectWhere(&visible, strong, nullptr), 1);
    EXPECT_EQ(root.SelectAnyWhere(&all, strong, nullptr), 3);
    EXPECT_EQ(root.SelectAnyWhere(nullptr, strong, nullptr), 0);
    // IsKindOf answers as IsKind.
    EXPECT_TRUE(seen->IsKindOf(KIND_NPC));
    EXPECT_FALSE(veil->IsKindOf(KIND_NPC));
    delete strong;
}

TEST_F(EntityTree, KindsOfEveryClass)
{
    struct Expect {
        const char* keyword;
        int kind;
        std::vector<int> alsoKinds;
        const char* written;
    };
    const Expect table[] = {
        {"NULL", 1, {}, "NULL"},
        {"ULOCATION", 4, {}, "ULOCATION"},
        {"RESOURCEPOOL", 101, {}, "RESOURCEPOOL"},
        {"CELESTIAL", 102, {}, "CELESTIAL"},
        {"EFFECT", 103, {}, "EFFECT"},
        {"SHIP", 302, {3}, "SHIP"},
        {"COLONY", 303, {302, 3}, "COLONY"},
        {"colonyship", 304, {302, 3}, "colonyship"},
        {"DEVICE", 305, {}, "DEVICE"},
        {"FLAGSHIP", 306, {302, 3}, "FLAGSHIP"},
        {"NPC", 400, {3}, "NPC"},
        {"FLEET", 500, {3}, "FLEET"},
        {"FleetLogic", 501, {500, 3}, "FLEETLOGIC"},
        {"UWORK", 600, {}, "UWORK"},
        {"UWORKSHOP", 601, {}, "UWORKSHOP"},
        {"CITY", 900, {}, "CITY"},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.keyword);
        // The file's own root is a system; the block is its child (a device needs a ship).
        bool device = std::string(e.keyword) == "DEVICE";
        UEntity* made = Load(device ? "SHIP\nDEVICE\nIndex 1\nEND\nEND\n" : std::string(e.keyword) + "\nEND\n");
        ASSERT_NE(made, nullptr);
        UEntity* child = device ? made->FirstChild()->FirstChild() : made->FirstChild();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->kind, e.kind);
        EXPECT_TRUE(child->IsKind(1));
        EXPECT_TRUE(child->IsKind(e.kind));
        for (int k : e.alsoKinds)
            EXPECT_TRUE(child->IsKind(k)) << k;
        EXPECT_EQ(child->IsKind(3), !e.alsoKinds.empty() && e.alsoKinds.back() == 3);
        EXPECT_EQ(child->IsKind(100), false);
        EXPECT_STREQ(child->GetKeyword(), e.written);
        delete made;
    }
    EXPECT_TRUE(universe->IsKind(2));
    EXPECT_STREQ(universe->GetKeyword(), "NULL");
}

// The name index answers as the walk it stands for, for names shared by several entities,
// names below hidden entities and location markers, and after the tree changed under it.
TEST_F(EntityTree, TheNameIndexFindsWhatTheWalkFinds)
{
    UEntity root;
    root.Init();
    UEntity* hidden = Make(new UEntity(), "h", &root);
    hidden->hidden = 1;
    Make(new UEntity(), "x", hidden);
    UEntity* spot = Make(new ULocation(), "spot", &root);
    Make(new UEntity(), "y", spot);
    UEntity* a = Make(new UEntity(), "dup", &root);
    Make(new UEntity(), "x", a);
    Make(new UEntity(), "dup", &root);
    const char* names[] = {"h", "x", "spot", "y", "dup", "none", ""};

    auto agrees = [&](const UNameIndex& index, const char* when) {
        for (const char* n : names)
            EXPECT_EQ(index.Find(n), index.VisibleOnly() ? root.FindByName(n) : root.FindAnyByName(n))
                << when << ": " << n;
    };
    for (bool visible : {true, false}) {
        UNameIndex index;
        index.Build(&root, visible);
        agrees(index, visible ? "visible" : "any");
    }

    // Changes told to an index of every entity: a subtree in front holding a shared name,
    // a renamed entity, a subtree that leaves.
    UNameIndex index;
    index.Build(&root, false);
    UEntity* added = new UEntity();
    added->Init();
    added->SetName("dup");
    added->SetParent(&root, 0);
    Make(new UEntity(), "y", added);
    index.AddTree(added);
    agrees(index, "added");
    const std::string old = a->name;
    a->SetName("renamed");
    index.Renamed(a, old.c_str());
    EXPECT_EQ(index.Find("renamed"), a);
    agrees(index, "renamed");
    index.RemoveTree(added);
    delete added;
    agrees(index, "removed");
}

// A tracking index follows the tree with no one telling it: entities named, renamed, moved
// in front of others, hidden, put below location markers and deleted while it tracks; every
// lookup answers as the walks would at that moment.
TEST_F(EntityTree, ATrackingNameIndexFollowsTheTreeByItself)
{
    UEntity root;
    root.Init();
    UEntity* first = Make(new UEntity(), "dup", &root);
    UEntity* inner = Make(new UEntity(), "x", first);
    const char* names[] = {"dup", "x", "y", "z", "moved", "spot", "gone", "none", ""};

    UNameIndex index;
    index.Track(&root);
    ASSERT_TRUE(index.Tracking());
    auto agrees = [&](const char* when) {
        for (const char* n : names) {
            EXPECT_EQ(index.FindTracked(n, true), root.FindByName(n)) << when << ": visible " << n;
            EXPECT_EQ(index.FindTracked(n, false), root.FindAnyByName(n)) << when << ": any " << n;
        }
    };
    agrees("started");

    // Made while tracking: a later "dup" and an "x" of its own, an entity left unnamed.
    UEntity* second = Make(new UEntity(), "dup", &root);
    UEntity* x2 = Make(new UEntity(), "x", second);
    UEntity* unnamed = new UEntity();
    unnamed->Init();
    unnamed->SetParent(&root, 0);
    agrees("made");
    // Named before it is attached, then attached below the first "dup".
    UEntity* early = new UEntity();
    early->Init();
    early->SetName("y");
    agrees("named outside the tree");
    early->SetParent(first, 0);
    agrees("attached");
    // Renamed: the first "x" takes another name, the unnamed one takes "x" and comes last.
    inner->SetName("moved");
    unnamed->SetName("x");
    agrees("renamed");
    // Hidden, and below a location marker: FindByName passes over them, FindAnyByName not.
    first->hidden = 1;
    agrees("hidden");
    first->hidden = 0;
    UEntity* spot = Make(new ULocation(), "spot", &root);
    x2->SetParent(spot, 0);
    agrees("below a marker");
    // Taken out of the tree, then deleted with its subtree.
    second->SetParent(nullptr, 0);
    agrees("detached");
    second->SetParent(&root, 0);
    Make(new UEntity(), "gone", second);
    agrees("back");
    delete second;
    agrees("deleted");
    // An ancestor met before its descendant of the same name.
    Make(new UEntity(), "dup", first);
    agrees("ancestor");

    index.Clear();
    EXPECT_FALSE(index.Tracking());
    // No longer told: deleting and naming go on without it.
    delete early;
    spot->SetName("after");
}

TEST_F(EntityTree, FactoryReadsKeywordsWithoutCase)
{
    for (const char* keyword : {"system", "System", "SYSTEM"}) {
        Put("k.ini", std::string(keyword) + "\nName \"S\"\nEND\n");
        DFilePtr file(g_FileSystem->Open("k.ini", nullptr, true, false, nullptr, false));
        char word[64];
        ASSERT_TRUE(file->NextToken(word, sizeof word));
        UEntity* e = CreateEntity(file.get(), word);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, KIND_SYSTEM);
        EXPECT_EQ(e->Parent(), universe.get()); // a system attaches itself under the universe
        delete e;
    }
    // An unknown keyword reads nothing and makes nothing.
    Put("k.ini", "STARBASE\nName \"S\"\nEND\n");
    DFilePtr file(g_FileSystem->Open("k.ini", nullptr, true, false, nullptr, false));
    EXPECT_EQ(CreateEntity(file.get(), "STARBASE"), nullptr);
    // The first word of a system file may be a field of the system.
    UEntity* s = Load("VisibleOnStarmap\nName \"Quiet\"\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, KIND_SYSTEM);
    EXPECT_TRUE(static_cast<USystem*>(s)->visible);
    delete s;
    // The file's end closes the system itself, but a block inside it that the file ends in
    // was cut short: the file fails instead of loading a part of the fleet.
    UEntity* whole = Load("Name \"Whole\"\nFLEET\nName \"Guard\"\nEND\n");
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(whole->FirstChild(), nullptr);
    delete whole;
    EXPECT_EQ(Load("Name \"Cut\"\nFLEET\nName \"Guard\"\n"), nullptr);
    EXPECT_EQ(Load("Name \"Cut\"\nFLEET\nName \"Guard\"\nSHIP\nEND\n"), nullptr);
    // Blocks nested without end do not overflow anything.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "NULL\n";
    EXPECT_EQ(Load(deep), nullptr);
}

TEST_F(EntityTree, LocationFieldAttachesElsewhere)
{
    UEntity* s = Load("Name \"Home\"\nCELESTIAL\nName \"Rock\"\nEND\n"
                      "FLEET\nName \"F\"\nLocation Rock 3\nEND\n");
    ASSERT_NE(s, nullptr);
    UEntity* fleet = universe->FindByName("F");
    ASSERT_NE(fleet, nullptr);
    EXPECT_STREQ(fleet->Parent()->name, "Rock");
    EXPECT_EQ(fleet->index, 3);
    delete s;
    // A Location naming an entity loaded only later fails the load.
    EXPECT_EQ(Load("FLEET\nLocation Later 0\nEND\nCELESTIAL\nName \"Later\"\nEND\n"), nullptr);
}

TEST_F(EntityTree, RemoveDuringATurnOnlyMarks)
{
    UEntity* s = Load("Name \"Sys\"\nCELESTIAL\nName \"B\"\nEND\n");
    ASSERT_NE(s, nullptr);
    UEntity* b = universe->FindByName("B");
    universe->busy = 1;
    b->Remove();
    EXPECT_EQ(universe->FindByName("B"), b);
    EXPECT_TRUE(b->removed);
    universe->busy = 0;
    ASSERT_TRUE(universe->ResolveLinks()); // deletes what is marked
    EXPECT_EQ(universe->FindByName("B"), nullptr);
    UEntity* c = Make(new UCelestial(), "C", s);
    c->Remove();
    EXPECT_EQ(universe->FindByName("C"), nullptr);
    delete s;
}

TEST_F(EntityTree, RaceOwnedEntitiesNeedAnExistingRace)
{
    // No race exists in this empty universe.
    EXPECT_EQ(Load("FLEET\nRace 0\nEND\n"), nullptr);
    universe->races[4].exists = 1;
    UEntity* s = Load("FLEET\nName \"Mine\"\nRace 4\nEND\n");
    ASSERT_NE(s, nullptr);
    UEntity* fleet = universe->FindByName("Mine");
    EXPECT_EQ(fleet->GetRace(), 4);
    EXPECT_EQ(universe->FindOwned(KIND_FLEET, 4), fleet);
    EXPECT_EQ(universe->FindOwnedExact(KIND_FLEET, 4), fleet);
    EXPECT_EQ(universe->FindOwned(KIND_FLEET, 3), nullptr);
    EXPECT_EQ(Load("FLEET\nRace 50\nEND\n"), nullptr);
    delete s;
}

// Walks two trees side by side and compares what the text form keeps.
void ExpectSameTree(UEntity* a, UEntity* b, const std::string& path = "")
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string here = path + "/" + a->name;
    EXPECT_STREQ(a->name, b->name) << here;
    EXPECT_STREQ(a->displayName, b->displayName) << here;
    EXPECT_EQ(a->kind, b->kind) << here;
    EXPECT_EQ(a->GetId(), b->GetId()) << here;
    EXPECT_EQ(a->index, b->index) << here;
    EXPECT_EQ(a->hidden, b->hidden) << here;
    EXPECT_EQ(a->hasStoryMission, b->hasStoryMission) << here;
    EXPECT_EQ(a->GetRace(), b->GetRace()) << here;
    EXPECT_EQ(a->ChildCount(), b->ChildCount()) << here;
    if (auto* sa = dynamic_cast<UShip*>(a)) {
        auto* sb = dynamic_cast<UShip*>(b);
        ASSERT_NE(sb, nullptr);
        EXPECT_EQ(sa->GetClassIndex(), sb->GetClassIndex()) << here;
        for (int s = 0; s < UShip::kSlots; ++s)
            EXPECT_EQ(sa->slots[s] ? sa->slots[s]->TypeIndex() : 0, sb->slots[s] ? sb->slots[s]->TypeIndex() : 0)
                << here << " slot " << s;
    }
    if (auto* fa = dynamic_cast<UFleet*>(a)) {
        auto* fb = static_cast<UFleet*>(b);
        EXPECT_EQ(fa->innerVars->VarCount(), fb->innerVars->VarCount()) << here;
        fa->innerVars->Vars().ForEach([&](const char* n, float v) { EXPECT_EQ(fb->innerVars->GetVarValue(n), v) << n; });
    }
    for (UEntity *ca = a->FirstChild(), *cb = b->FirstChild(); ca && cb; ca = ca->Next(), cb = cb->Next())
        ExpectSameTree(ca, cb, here);
}

// A ship's orientation goes out in degrees with six decimals: it comes back within a
// millionth of a degree (or a float step), and a game saved, loaded and saved again writes the same text (a
// text that does not read back exactly was written again differently).
TEST_F(EntityTree, AShipsOrientationWritesTheSameTextAfterALoad)
{
    const float angles[][3] = {
        {-0.13380915f, 0.010674f, 3.0805f}, // -7.666647 degrees and neighbours of awkward ones
        {0.1f, -0.2f, 0.3f},
        {3.1415925f, -3.1415925f, 1e-7f},
        {0.0f, -0.0f, 2.5e-3f},
    };
    for (const auto& a : angles) {
        UEntity* system = Load("SHIP\nName \"s\"\nEND\n");
        ASSERT_NE(system, nullptr);
        auto* ship = static_cast<UShip*>(system->FindByName("s"));
        ASSERT_NE(ship, nullptr);
        std::copy(a, a + 3, ship->Orientation);
        auto textOf = [&](UEntity* root) {
            const std::string path = tempDir + "/orientation.system";
            {
                DStream out;
                EXPECT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
                std::string indent;
                EXPECT_TRUE(root->Save(&out, indent, false, false));
            }
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        const std::string first = textOf(system);
        delete system;
        UEntity* again = Load(first);
        ASSERT_NE(again, nullptr);
        auto* copy = static_cast<UShip*>(again->FindByName("s"));
        ASSERT_NE(copy, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(copy->Orientation[i], a[i], 3e-7f) << i; // a millionth of a degree, or a float step
        EXPECT_EQ(textOf(again), first);
        delete again;
    }
}

TEST_F(EntityTree, SaveThenLoadGivesTheSameTree)
{
    UseDemoData();
    ASSERT_TRUE(universe->Init()) << universe->ErrorText();
    // Something of everything the text form carries.
    auto* guard = static_cast<UFleet*>(universe->FindByName("Home Guard"));
    ASSERT_NE(guard, nullptr);
    guard->SetVar("patrols", 3.0f);
    guard->SetVar("Morale", -1.5f);
    UEntity* tirn = universe->FindByName("Tirn");
    tirn->hasStoryMission = 4;
    auto* hiddenSpot = new ULocation();
    hiddenSpot->Init();
    hiddenSpot->SetName("Ambush Point");
    hiddenSpot->hidden = 1;
    hiddenSpot->SetParent(tirn, 2);

    // Save every top-level entity, as the save game does.
    std::string saved = tempDir + "/tree.sav";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(saved.c_str(), nullptr, false, false));
        std::string indent;
        ASSERT_TRUE(universe->FirstChild()->Save(&out, indent, true, true));
    }
    // Keep the original tree aside; load the copy into a second universe.
    std::vector<UEntity*> originals;
    while (UEntity* e = universe->FirstChild()) {
        e->Unlink();
        originals.push_back(e);
    }
    // The characters of the original tree stay alive: let their definitions be born again.
    for (int i = 1; i < UUniverse::kNpcDefs; ++i)
        if (universe->npcDefs[i].state == NPC_LIVING)
            universe->npcDefs[i].state = NPC_UNBORN;
    // The copy takes the saved ids (the registry then names the copy).
    {
        DFilePtr file(g_FileSystem->Open(saved.c_str(), nullptr, true, true, nullptr, false));
        ASSERT_NE(file, nullptr);
        char word[64];
        while (file->NextToken(word, sizeof word)) {
            UEntity* e = CreateEntity(file.get(), word);
            ASSERT_NE(e, nullptr) << word << " at line " << file->Line();
            if (!e->Parent())
                e->SetParent(universe.get(), e->index);
        }
    }
    ASSERT_TRUE(universe->ResolveLinks());
    UEntity* copy = universe->FirstChild();
    for (UEntity* original : originals) {
        ASSERT_NE(copy, nullptr);
        ExpectSameTree(original, copy);
        copy = copy->Next();
    }
    EXPECT_EQ(copy, nullptr);
    // Links: the conduits' gates resolve to the copied bodies.
    UEntity* amber = universe->FindByName("Amber Run");
    ASSERT_NE(amber, nullptr);
    for (const ConduitGate& g : static_cast<UConduit*>(amber)->gates)
        EXPECT_EQ(g.celestial, universe->FindByName(g.name.c_str()));
    EXPECT_EQ(universe->FindAnyByName("Ambush Point")->Parent(), universe->FindByName("Tirn"));
    for (UEntity* original : originals)
        delete original;
}

} // namespace
