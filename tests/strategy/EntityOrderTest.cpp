// Entity operations the demo's own turns and screens do not reach: sorting an entity's children
// by a key, the ships at the same body as an entity, a ship's cargo of spare ships and the
// profession names of character definitions, and a race AI record let go by its race.

#include "UniverseFixture.h"

#include "strategy/EntityFactory.h"
#include "strategy/UNpc.h"
#include "strategy/URace.h"
#include "strategy/URaceAI.h"
#include "strategy/UShip.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class EntityOrder : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        tempDir = testpaths::MakeTempDir("entityorder");
        UseFolder(tempDir);
    }
    UEntity* Child(const char* name, UEntity* parent)
    {
        auto* e = new UEntity();
        e->Init();
        e->SetName(name);
        e->SetParent(parent, 0);
        return e;
    }
    static std::vector<std::string> ChildNames(UEntity* parent)
    {
        std::vector<std::string> names;
        for (UEntity* c = parent->FirstChild(); c; c = c->Next())
            names.emplace_back(c->name);
        return names;
    }
    static std::vector<std::string> Names(const EntityList& list)
    {
        std::vector<std::string> names;
        for (UEntity* e : list)
            names.emplace_back(e->name);
        return names;
    }
};

// The key of an entity named like "b2": its digit.
float DigitKey(UEntity* e) { return float(e->name[1] - '0'); }

TEST_F(EntityOrder, SortingChildrenIsAscendingStableAndDeepOnlyWhenAsked)
{
    UEntity root;
    root.Init();
    UEntity* c3 = Child("c3", &root);
    Child("a1", &root);
    Child("d2", &root);
    Child("b1", &root);
    Child("e0", &root);
    for (const char* n : {"z9", "y5", "x5", "w1"})
        Child(n, c3);

    root.SortChildren(DigitKey, false);
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"e0", "a1", "b1", "d2", "c3"}));
    // The links run both ways after the sort.
    EXPECT_EQ(root.FirstChild()->Prev(), nullptr);
    EXPECT_EQ(root.FirstChild()->Next()->Prev(), root.FirstChild());
    EXPECT_EQ(root.ChildCount(), 5);
    EXPECT_EQ(ChildNames(c3), (std::vector<std::string>{"z9", "y5", "x5", "w1"})); // not deep

    root.SortChildren(DigitKey, true);
    EXPECT_EQ(ChildNames(c3), (std::vector<std::string>{"w1", "y5", "x5", "z9"})); // equal keys keep order
    Child("f1", &root); // a child added after the sort goes to the end, so the last link holds
    EXPECT_EQ(ChildNames(&root).back(), "f1");

    UEntity leaf;
    leaf.Init();
    leaf.SortChildren(DigitKey, true);
    EXPECT_EQ(leaf.ChildCount(), 0);
}

TEST_F(EntityOrder, ShipsHereAreTheOtherShipsOfTheBody)
{
    Put("here.system", "CELESTIAL\nName \"P\"\nType 2\n"
                       "SHIP\nName \"s1\"\nEND\nSHIP\nName \"s2\"\nEND\nSHIP\nName \"s3\"\nEND\n"
                       "CELESTIAL\nName \"Moon\"\nSHIP\nName \"m1\"\nEND\nEND\nEND\n");
    UEntity* system = LoadEntityFile("here.system");
    ASSERT_NE(system, nullptr);
    UEntity* s1 = system->FindByName("s1");
    ASSERT_NE(s1, nullptr);
    UEntity* crew = Child("crew", s1);

    struct Case {
        UEntity* from;
        std::vector<std::string> ships;
    };
    for (const Case& c : {Case{s1, {"s2", "s3"}}, Case{crew, {"s2", "s3"}}, Case{system->FindByName("s3"), {"s1", "s2"}}}) {
        EntityList list;
        c.from->CollectShipsHere(&list);
        EXPECT_EQ(Names(list), c.ships) << c.from->name;
    }
    // An entity at no body finds none.
    UEntity loose;
    loose.Init();
    EntityList none;
    loose.CollectShipsHere(&none);
    EXPECT_TRUE(none.Empty());
    delete system;
}

TEST_F(EntityOrder, CargoTakesShipClassesOneTo199)
{
    UShip ship;
    ship.Init();
    EXPECT_EQ(ship.cargo, nullptr);
    struct Case {
        int shipClass, count;
        bool taken;
    };
    for (Case c : {Case{0, 1, false}, Case{200, 1, false}, Case{-5, 1, false}, Case{1, 2, true}, Case{199, 1, true},
                   Case{1, 3, true}}) {
        EXPECT_EQ(ship.AddCargoShips(c.shipClass, c.count), c.taken) << c.shipClass;
    }
    ASSERT_NE(ship.cargo, nullptr);
    EXPECT_EQ(ship.cargo[1], 5);
    EXPECT_EQ(ship.cargo[199], 1);
    EXPECT_EQ(ship.cargo[0], 0);
    EXPECT_EQ(ship.cargo[200], 0); // where device type 0 would be
}

TEST(NpcDefinition, ProfessionNameFollowsTheFirstFlagOfEngineerScientistFighter)
{
    struct Case {
        uint8_t engineer, scientist, fighter;
        const char* name;
    };
    for (Case c : {Case{1, 0, 0, "Engineer"}, Case{0, 1, 0, "Scientist"}, Case{0, 0, 1, "Warrior"},
                   Case{1, 1, 1, "Engineer"}, Case{0, 1, 1, "Scientist"}, Case{0, 0, 0, nullptr}}) {
        UNpcDef def;
        def.engineer = c.engineer;
        def.scientist = c.scientist;
        def.fighter = c.fighter;
        if (c.name) {
            EXPECT_STREQ(def.GetProfessionName(), c.name);
        } else {
            EXPECT_EQ(def.GetProfessionName(), nullptr);
        }
    }
}

} // namespace

namespace {

TEST(RaceAIRecord, UnbindingForgetsTheRecordOnlyWhereTheRaceStillHoldsIt)
{
    URace race;
    auto owned = std::make_unique<URaceAI>();
    URaceAI* record = owned.get();
    race.ai = std::move(owned);
    record->Bind(&race);
    EXPECT_EQ(record->race, &race);
    record->Unbind();
    EXPECT_EQ(race.ai, nullptr); // forgotten, not freed: the record is ours again
    EXPECT_EQ(record->race, nullptr);
    std::unique_ptr<URaceAI> back(record);

    // A record the race no longer holds leaves the race's own alone.
    race.ai = std::make_unique<URaceAI>();
    URaceAI* current = race.ai.get();
    back->Bind(&race);
    back->Unbind();
    EXPECT_EQ(race.ai.get(), current);
    EXPECT_EQ(back->race, nullptr);
    URaceAI unbound;
    unbound.Unbind(); // bound to no race: nothing happens
    EXPECT_EQ(unbound.race, nullptr);
}

} // namespace
