// The demo universe as start-up reads it: the map, its links and the definition tables.

#include "UniverseFixture.h"

#include "engine/TextList.h"
#include "strategy/DialogDef.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UNpc.h"
#include "strategy/URaceAI.h"
#include "strategy/URaceLogic.h"
#include "strategy/USystem.h"
#include "strategy/UWork.h"

#include <cstring>
#include <set>

namespace {

// Gets its number by gathering the descendants into a list and comparing each one's own kind
// field. The match is exact: a colony answers IsKind(KIND_SHIP) but is stored as KIND_COLONY, so
// it is not part of a KIND_SHIP count. The same holds for a flagship or a colony ship.
int CountKind(UEntity* root, int kind)
{
    EntityList list;
    // The filter accepts every entity it is shown, so the choice by kind is left to the loop
    // below.
    root->CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &list, nullptr);
    int n = 0;
    for (UEntity* e : list)
        n += e->kind == kind ? 1 : 0;
    return n;
}

// Gives each test a freshly read demo universe. Tests may therefore change it, as the conduit test
// does with its gates, without disturbing one another.
class DemoUniverse : public UniverseFixture {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because it creates the variable pool and the universe
        // that the next two steps fill. The demo data comes before Init so that the file system,
        // constants, variables and scripts are in place when the universe is read.
        UniverseFixture::SetUp();
        UseDemoData();
        // A failed Init ends the set-up with a fatal failure, and googletest then skips the test
        // body. The message gives the data file, the line and the reason, which points to the
        // faulty demo record.
        ASSERT_TRUE(universe->Init()) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                      << universe->ErrorText();
    }
};

// The expected numbers mirror the demo data, so adding or removing an entity there means changing
// them here as well.
TEST_F(DemoUniverse, MapCountsAndParents)
{
    EXPECT_STREQ(universe->name, "Universe");
    EXPECT_EQ(universe->kind, KIND_UNIVERSE);
    EXPECT_EQ(CountKind(universe.get(), KIND_SYSTEM), 7);
    EXPECT_EQ(CountKind(universe.get(), KIND_CONDUIT), 4);
    EXPECT_EQ(CountKind(universe.get(), KIND_CELESTIAL), 41);
    EXPECT_EQ(CountKind(universe.get(), KIND_NPC), 5);
    EXPECT_EQ(CountKind(universe.get(), KIND_COLONY), 3);
    EXPECT_EQ(CountKind(universe.get(), KIND_FLAGSHIP), 1);
    EXPECT_EQ(CountKind(universe.get(), KIND_COLONYSHIP), 1);
    EXPECT_EQ(CountKind(universe.get(), KIND_CITY), 1);
    // Nine fleets in the system files (one of them hidden), one in each unit file.
    EXPECT_EQ(CountKind(universe.get(), KIND_FLEET), 11);

    // Systems and conduits hang directly under the universe.
    int topLevel = 0;
    for (UEntity* e = universe->FirstChild(); e; e = e->Next()) {
        EXPECT_TRUE(e->kind == KIND_SYSTEM || e->kind == KIND_CONDUIT) << e->name;
        EXPECT_EQ(e->Parent(), universe.get());
        ++topLevel;
    }
    // The 7 systems and 4 conduits counted above make up these 11. The walk over the siblings and
    // ChildCount must agree on it.
    EXPECT_EQ(topLevel, 11);
    EXPECT_EQ(universe->ChildCount(), 11);

    UEntity* halvan = universe->FindByName("Halvan");
    ASSERT_NE(halvan, nullptr);
    EXPECT_EQ(halvan->kind, KIND_SYSTEM);
    UEntity* halvar = universe->FindByName("Halvar");
    ASSERT_NE(halvar, nullptr);
    EXPECT_EQ(halvar->Parent(), halvan);
    // Tirn lies two levels below its system, Halvan over Halvar over Tirn, so the ancestor checks
    // that follow have to climb past the planet.
    UEntity* tirn = universe->FindByName("Tirn");
    ASSERT_NE(tirn, nullptr);
    EXPECT_EQ(tirn->Parent(), halvar);
    // Moons know their system even though they were read before their planet was placed.
    EXPECT_EQ(static_cast<UCelestial*>(tirn)->system, halvan);
    EXPECT_TRUE(tirn->IsInside(halvan));
    EXPECT_EQ(tirn->FindAncestor(KIND_SYSTEM), halvan);

    // Names are compared with case.
    EXPECT_EQ(universe->FindByName("halvan"), nullptr);
    // Lookup by id.
    EXPECT_EQ(ScriptObject::FindById(halvan->GetId()), halvan);
    // An entity can be found by its id in either form, the one from GetId or the one from
    // GetIdValue.
    EXPECT_EQ(ScriptObject::FindById(halvan->GetIdValue())->GetEntity(), halvan);
    EXPECT_EQ(halvar->GetAncestorId(KIND_SYSTEM), halvan->GetIdValue());
    // With -1 in place of a kind the nearest parent answers, whatever it is. For Halvar that is
    // Halvan again, the same result as asking for the system.
    EXPECT_EQ(halvar->GetAncestorId(-1), halvan->GetIdValue());
    // The universe has no parent to search, and a missing ancestor is reported as id 0.
    EXPECT_EQ(universe->GetAncestorId(KIND_SYSTEM), 0.0f);

    // The system remembers its file.
    EXPECT_STREQ(static_cast<USystem*>(halvan)->fileName, "universe\\systems\\halvan.system");
}

TEST_F(DemoUniverse, ColonyWithWorkshopsAndCharacters)
{
    // The cast gives null both for a missing name and for an entity of another class, so the
    // assertion below covers both cases.
    auto* colony = dynamic_cast<UColony*>(universe->FindByName("Halvar Colony"));
    ASSERT_NE(colony, nullptr);
    EXPECT_EQ(colony->colonyType, 0);
    EXPECT_EQ(colony->GetClassIndex(), 0); // the class of colony type 0
    EXPECT_EQ(colony->GetRace(), 0);
    EXPECT_FLOAT_EQ(colony->Moral, 1.0f);
    EXPECT_TRUE(colony->IsKind(KIND_SHIP));
    EXPECT_TRUE(colony->IsKind(KIND_RACEUNIT));
    EXPECT_EQ(CountKind(colony, KIND_WORKSHOP), 2);
    // Characters sit below the workshops, not directly under the colony, so this count depends on
    // the walk going deeper than the children. The map's fifth character lives elsewhere.
    EXPECT_EQ(CountKind(colony, KIND_NPC), 4);

    auto* idris = dynamic_cast<UNpc*>(universe->FindByName("Idris Maelwyn"));
    ASSERT_NE(idris, nullptr);
    // DEFID is the link from the character on the map to its definition. The definition with the
    // same number is the one checked for NPC_LIVING below.
    EXPECT_EQ(idris->DEFID, 1);
    EXPECT_EQ(idris->Parent()->kind, KIND_WORKSHOP);
    EXPECT_EQ(static_cast<UWorkshop*>(idris->Parent())->workshopKind, UWorkshop::BUILD);
    // Characters placed by the map are living; the others wait to be born.
    EXPECT_EQ(universe->GetNpcDef(1)->state, NPC_LIVING);
    EXPECT_EQ(universe->GetNpcDef(3)->state, NPC_LIVING);
    EXPECT_EQ(universe->GetNpcDef(5)->state, NPC_UNBORN);
    EXPECT_TRUE(idris->HasKeyword("SHIPWRIGHT"));

    // Query 5 and 26 through the colony.
    EntityList npcs;
    // The caller owns the list and the query fills it. The result must match the 4 characters
    // counted above, so the query reaches those inside workshops too.
    NpcListQuery q5;
    q5.list = &npcs;
    colony->HandleQuery(&q5);
    EXPECT_TRUE(q5.handled);
    EXPECT_EQ(npcs.Count(), 4);
    // For this query handled is itself the answer: it is set when a character meets the wanted
    // skills and stays false otherwise.
    NpcSkillQuery q26;
    q26.skills[0] = 6.0f; // only Idris is that good an engineer
    colony->HandleQuery(&q26);
    EXPECT_TRUE(q26.handled);
    // A new query object is needed, since q26 already has handled set and would no longer show a
    // failed search.
    NpcSkillQuery none;
    none.skills[1] = 9.0f;
    colony->HandleQuery(&none);
    EXPECT_FALSE(none.handled);
}

TEST_F(DemoUniverse, ShipsAreEquippedInTheirSlots)
{
    auto* dawnward = dynamic_cast<UShip*>(universe->FindByName("Dawnward"));
    ASSERT_NE(dawnward, nullptr);
    EXPECT_EQ(dawnward->kind, KIND_FLAGSHIP);
    EXPECT_EQ(dawnward->GetClassIndex(), 6);
    EXPECT_FLOAT_EQ(dawnward->Experience, 1.1f);
    // The loop below skips empty slots and so would not notice a device that was never fitted.
    // This count is what catches that.
    EXPECT_EQ(CountKind(dawnward, KIND_DEVICE), 9);
    // Every device sits in the slot its index names, and the slot accepts its group.
    for (int s = 1; s < UShip::kSlots; ++s) {
        UDevice* d = dawnward->slots[s];
        if (!d)
            continue;
        EXPECT_EQ(d->index, s);
        // Ship and device refer to each other, the ship through its slot array and the device
        // through ship and index. Code that moves a device has to keep both sides in step.
        EXPECT_EQ(d->ship, dawnward);
        EXPECT_TRUE(dawnward->shipClass->SlotAllows(s, d->deviceType->Group));
    }
    // The lasers go to the slots that take both weapon groups, the plasma cannon to the
    // slot that takes projectiles only.
    ASSERT_NE(dawnward->slots[4], nullptr);
    EXPECT_EQ(dawnward->slots[4]->TypeIndex(), 2);
    EXPECT_EQ(dawnward->slots[1]->TypeIndex(), 1);
    EXPECT_TRUE(dawnward->slots[1]->Active);
    // Fails just when the device in slot 9 is both inactive and of category 4; a device of another
    // category may be inactive. Slot 9 must be filled, as its pointer is followed here.
    EXPECT_FALSE(dawnward->slots[9]->Active == 0 && dawnward->slots[9]->deviceType->Category == 4);

    // "Devices D" equips the class's default devices.
    auto* seedbearer = dynamic_cast<UShip*>(universe->FindByName("Seedbearer"));
    ASSERT_NE(seedbearer, nullptr);
    EXPECT_EQ(seedbearer->kind, KIND_COLONYSHIP);
    EXPECT_EQ(CountKind(seedbearer, KIND_DEVICE), 3);

    // Unit ships are built from their ship type, named after their class and placed.
    UEntity* guard = universe->FindByName("Brood Guard");
    ASSERT_NE(guard, nullptr);
    std::set<std::string> names;
    for (UEntity* e = guard->FirstChild(); e; e = e->Next()) {
        auto* ship = dynamic_cast<UShip*>(e);
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(ship->GetRace(), 1);
        ASSERT_NE(ship->shipType, nullptr);
        EXPECT_TRUE(ship->bEquipped);
        names.insert(ship->name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Drossk Raider I", "Drossk Raider II", "Drossk Reaver I"}));
    auto* raider = static_cast<UShip*>(universe->FindByName("Drossk Raider I"));
    EXPECT_EQ(CountKind(raider, KIND_DEVICE), 4);
}

TEST_F(DemoUniverse, ConduitsAndSystemLinks)
{
    auto* amber = dynamic_cast<UConduit*>(universe->FindByName("Amber Run"));
    ASSERT_NE(amber, nullptr);
    EXPECT_FLOAT_EQ(amber->TravelTime, 1.0f);
    EXPECT_FLOAT_EQ(amber->AlienTravelTime, 2.0f); // given after TravelTime, it stands
    ASSERT_EQ(amber->gates.size(), 3u);
    // The data gives a gate by name. Loading must have resolved that name to a celestial, which in
    // turn must know its system.
    for (const ConduitGate& g : amber->gates) {
        ASSERT_NE(g.celestial, nullptr) << g.name;
        EXPECT_EQ(g.name, g.celestial->name);
        EXPECT_NE(g.celestial->system, nullptr);
    }
    EXPECT_FLOAT_EQ(amber->gates.front().vectors[2][0], 30000.0f);

    auto* halvan = static_cast<USystem*>(universe->FindByName("Halvan"));
    EXPECT_TRUE(halvan->visible);
    ASSERT_FALSE(halvan->links.empty());
    // A system holds the links that start from it, so from is the system itself and to is a
    // different one.
    for (const auto& link : halvan->links) {
        EXPECT_EQ(link->from, halvan);
        EXPECT_NE(link->to, halvan);
        EXPECT_TRUE(link->IsOpen());
    }
    UCelestial* orrin = amber->GateInSystem(halvan);
    ASSERT_NE(orrin, nullptr);
    EXPECT_STREQ(orrin->name, "Orrin");
    // Closing takes the gate out of what GateInSystem finds, and closing it a second time reports
    // false. Reopening puts it last in gates, so a gate's position in the list should not be
    // remembered across the two calls.
    EXPECT_TRUE(amber->CloseGate(orrin));
    EXPECT_EQ(amber->GateInSystem(halvan), nullptr);
    EXPECT_FALSE(amber->CloseGate(orrin));
    EXPECT_TRUE(amber->OpenGate(orrin));
    EXPECT_EQ(amber->gates.back().celestial, orrin);
}

TEST_F(DemoUniverse, DefinitionTables)
{
    // Races, civilizations, relations.
    URace* drossk = universe->RaceRecord(1);
    ASSERT_TRUE(drossk->exists);
    EXPECT_STREQ(drossk->Name, "Drossk");
    ASSERT_NE(drossk->logic, nullptr);
    EXPECT_EQ(drossk->logic->IsBroker(), 0);
    EXPECT_EQ(universe->RaceRecord(2)->logic->IsBroker(), 1);
    // A race can exist without a logic object, as race 0 does, so logic has to be tested before
    // use.
    EXPECT_EQ(universe->RaceRecord(0)->logic, nullptr);
    // A record is returned even for a race that does not exist. The exists flag tells the
    // difference, not a null pointer.
    EXPECT_FALSE(universe->RaceRecord(3)->exists);
    // Compares addresses: the race points into the universe's own civilization table and does not
    // hold a copy.
    EXPECT_EQ(drossk->civilization, &universe->civilizations[1]);
    EXPECT_FLOAT_EQ(universe->civilizations[1].EffectColorB[3], 0.7f);
    EXPECT_EQ(universe->civilizations[1].TheoryId, 7);
    EXPECT_FLOAT_EQ(universe->civilizations[1].GetMystery(), 0.25f);
    EXPECT_FLOAT_EQ(universe->civilizations[0].GetMystery(), 1.0f);
    EXPECT_FLOAT_EQ(universe->Relation(1, 0), -70.0f);
    EXPECT_FLOAT_EQ(universe->Relation(0, 2), 15.0f);
    ASSERT_NE(drossk->ai, nullptr);
    EXPECT_FLOAT_EQ(drossk->ai->Attitude[1], 1.5f);
    EXPECT_FLOAT_EQ(drossk->tactics.Attack, 1.1f);
    ASSERT_EQ(drossk->tactics.transportCount, 1);
    EXPECT_EQ(drossk->tactics.TransportClasses[0], 14);
    // The strategy units of the Drossk registered in the systems of their locations: the hive
    // guard in Drossa, and the hive's outer ground at Skerra (a unit without a fleet).
    ASSERT_EQ(drossk->logic->plans.size(), 2u);
    // The checks rely on the order of the plans, with the one for Gorrow's system first and the
    // one for Skerra's second.
    const USystemPlan& plan = *drossk->logic->plans[0];
    ASSERT_EQ(plan.units.size(), 1u);
    EXPECT_EQ(plan.system, universe->FindByName("Gorrow")->FindAncestor(KIND_SYSTEM));
    EXPECT_EQ(drossk->logic->GetSystemState(plan.system), 0);
    const USystemPlan& outer = *drossk->logic->plans[1];
    ASSERT_EQ(outer.units.size(), 1u);
    EXPECT_EQ(outer.system, universe->FindByName("Skerra")->FindAncestor(KIND_SYSTEM));
    EXPECT_EQ(outer.units[0]->fleet, nullptr);
    EXPECT_TRUE(outer.units[0]->entries.empty());
    // Sums current over the entries, so the expected 3 does not depend on how they are divided
    // among the entries.
    int counted = 0;
    for (const UStrategyEntry& e : plan.units[0]->entries)
        counted += e.current;
    EXPECT_EQ(counted, 3);

    // Inventables: standard devices are not really inventable, researched ones are.
    UDeviceType* laser = universe->GetDeviceType(1);
    EXPECT_TRUE(laser->bNotReallyInventable);
    EXPECT_EQ(laser->Upgrade, 20);
    UDeviceType* lance = universe->GetDeviceType(20);
    EXPECT_FALSE(lance->bNotReallyInventable);
    EXPECT_EQ(lance->Replacement, 1);
    EXPECT_EQ(lance->FindResearched(true), laser);
    EXPECT_EQ(universe->GetInventable(INV_SHIPCLASS, 0), nullptr); // class 0 reads but is not reachable
    EXPECT_TRUE(universe->GetShipClass(0)->Mesh == "ships\\cruiser");
    ASSERT_NE(universe->GetInventable(INV_SHIPCLASS, 3), nullptr);
    EXPECT_EQ(universe->GetInventable(INV_SHIPCLASS, 3)->preconditions.size(), 1u);
    // The stored value is the finished product, 0.2 times 420 or 84, not the factor 0.2.
    EXPECT_FLOAT_EQ(universe->GetShipClass(2)->HPRepair, 0.2f * 420.0f);
    EXPECT_TRUE(universe->GetShipClass(20)->NoCrew);
    EXPECT_EQ(universe->GetShipClass(3)->DefNames.size(), 2u);
    UInventable* graviton = universe->GetInventable(INV_THEORY, 5);
    ASSERT_NE(graviton, nullptr);
    EXPECT_FALSE(graviton->available); // needs half of Coherent Optics first
    EXPECT_TRUE(universe->GetInventable(INV_THEORY, 3)->available);
    EXPECT_EQ(universe->GetInventable(INV_CONSTRUCTION, 1)->BuildsWhat, 9);
    EXPECT_FLOAT_EQ(g_globalSkillBonus, 1.0f);

    // Settings.
    EXPECT_FLOAT_EQ(universe->categories.ranges[3].lower, 3500.0f);
    EXPECT_FLOAT_EQ(universe->categories.ranges[3].mid, 6250.0f);
    EXPECT_TRUE(universe->categories.ranges[2].fight);
    // The upper limit belongs to its range: 1000 is still category 1, while 1000.5 is already 2. A
    // distance beyond the ranges, such as 60001, gives 0 and not the highest category.
    EXPECT_EQ(universe->GetRangeCategory(1000.0f), 1);
    EXPECT_EQ(universe->GetRangeCategory(1000.5f), 2);
    EXPECT_EQ(universe->GetRangeCategory(60001.0f), 0);
    EXPECT_FLOAT_EQ(universe->energy.Charge[2], 0.06f);
    EXPECT_FLOAT_EQ(universe->energy.RadiationMultiplier, 100.0f);
    EXPECT_TRUE(universe->scanning.NoScan);
    // The code combines a flag bit with the letter, 0x20000 and 0x52 giving 0x20052, so comparing
    // it with a plain 'R' would not match.
    EXPECT_EQ(universe->shortcuts.keys[1], 0x20000 | 'R');
    EXPECT_FLOAT_EQ(universe->maneuvers[5].FormDecayRad, 1.5f);
    EXPECT_TRUE(universe->maneuvers[5].Fleet);
    EXPECT_EQ(universe->formations[4].count, 6);
    EXPECT_FLOAT_EQ(universe->typeChances->table[0][2][3], 0.9f);
    EXPECT_STREQ(universe->unitTypes[0].Name, "Unclassified");
    EXPECT_STREQ(universe->unitTypes[2].Name, "Line Ship");
    EXPECT_EQ(universe->unitTypes[2].classCount, 4);
    EXPECT_EQ(universe->aiSystem.ChanceHullWeight, 2);
    EXPECT_EQ(g_colonyDescs[1].BuildingWorks, 6);
    EXPECT_EQ(universe->city.FakeClass, 24);
    EXPECT_EQ(universe->city.transportCount, 1);
    EXPECT_STREQ(universe->buildings[9].Mesh, "city\\building9");
    UShipType* barge = universe->FindShipType(13);
    ASSERT_NE(barge, nullptr);
    EXPECT_TRUE(barge->CanProduce);
    EXPECT_EQ(barge->Devices.size(), 6u);
    // Both lookups must return the same record, not merely equal ones.
    EXPECT_EQ(universe->FindShipTypeByName("Courier"), universe->FindShipType(4));
    EXPECT_TRUE(universe->FindShipType(3)->Colony);

    // Texts and dialogs.
    EXPECT_STREQ(TextList::Lookup("Enemy attack"), "Enemy attack!");
    ASSERT_EQ(DialogDef::All().size(), 32u);
    // Dialog names are found regardless of case, unlike the entity names that FindByName compares.
    EXPECT_NE(DialogDef::Find("battlealert"), nullptr);
    EXPECT_NE(DialogDef::Find("BattleAlert")->speakers.at(0)->condition, nullptr);
    DiplomacyDialogDef* demand = DiplomacyDialogDef::Find("BrokerDemandDevice");
    ASSERT_NE(demand, nullptr);
    ASSERT_EQ(demand->options.size(), 2u);
    EXPECT_TRUE(demand->options[1].isDefault);
}

// Init must clear what an earlier run left behind. If it only added to it, the counts would grow
// with the second reading.
TEST_F(DemoUniverse, InitAgainGivesTheSameUniverse)
{
    // Plain numbers are kept across the second Init, not entity pointers; the raider is looked up
    // again by name afterwards.
    int systems = CountKind(universe.get(), KIND_SYSTEM);
    int ships = CountKind(universe.get(), KIND_SHIP);
    ASSERT_TRUE(universe->Init());
    EXPECT_EQ(CountKind(universe.get(), KIND_SYSTEM), systems);
    EXPECT_EQ(CountKind(universe.get(), KIND_SHIP), ships);
    EXPECT_NE(universe->FindByName("Drossk Raider I"), nullptr);
    // The dialog list is reached through a static function, not through the universe, so it needs
    // its own check: appending would make it 64.
    EXPECT_EQ(DialogDef::All().size(), 32u);
}

} // namespace
