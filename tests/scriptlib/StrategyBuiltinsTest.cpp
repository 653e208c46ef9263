// The strategy scripts' built-ins on a small universe: object kinds and places, location
// markers, moving, hiding and showing entities, blockades; research progress, freezes,
// class swaps and mysteries; relations, experience and morale; fleets and conduit gates.

#include "strategy/UniverseFixture.h"

#include "script/ExprNode.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "scriptlib/ScriptEval.h"

#include <functional>

namespace {

using scripttest::Eval;

} // namespace

// universe > Corvale (system) > Corvale I (celestial) > s1, colony, marker > s2 (class 4)
class StrategyBuiltins : public UniverseFixture {
protected:
    // Creates an entity in a fixed order: construct, Init, name, then hook it under its parent.
    // The parent has to exist already, so callers build the tree from the top down. Nothing in
    // this class deletes the pointer it hands back.
    template <class T> T* Make(const char* name, UEntity* parent)
    {
        auto* e = new T();
        e->Init();
        e->SetName(name);
        e->SetParent(parent, 0);
        return e;
    }
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already reach into universe.
        UniverseFixture::SetUp();
        // Only classes 4 and 5 get an id. Class 6 stays undefined, and the class swap test relies
        // on that for its refusals.
        for (int c : {4, 5})
            universe->shipClasses[c].id = c;
        universe->races[3].id = 3;
        universe->races[3].exists = 1;
        system = Make<USystem>("Corvale", universe.get());
        body = Make<UCelestial>("Corvale I", system);
        s1 = Make<UShip>("s1", body);
        s1->SetClass(4);
        s1->SetRace(3);
        colony = Make<UColony>("colony", body);
        colony->SetClass(4);
        // The marker puts one extra level between s2 and the body, so s2 stands for the ships that
        // some built-ins pass over and others still reach.
        marker = Make<ULocation>("marker", body);
        s2 = Make<UShip>("s2", marker);
        s2->SetClass(4);
        // Scripts refer to objects through this set: D.s1 reads the id stored under "s1". The
        // marker gets no entry, and "nothing" is left out on purpose so that D.nothing can serve
        // as the unknown object.
        names = std::make_unique<VarTree>();
        names->SetVar("system", system->GetIdValue());
        names->SetVar("body", body->GetIdValue());
        names->SetVar("s1", s1->GetIdValue());
        names->SetVar("s2", s2->GetIdValue());
        names->SetVar("colony", colony->GetIdValue());
        PushPool(names.get(), 'D');
    }
    void TearDown() override
    {
        // The pool is given a plain pointer to names, so it is popped while names is still alive;
        // the unique_ptr frees the set only when the fixture itself is destroyed.
        PopPool(names.get(), 'D');
        UniverseFixture::TearDown();
    }

    // These point into the tree built by SetUp and are filled anew for each test; names below is
    // the only member here that owns its object.
    USystem* system = nullptr;
    UCelestial* body = nullptr;
    UShip* s1 = nullptr;
    UShip* s2 = nullptr;
    UColony* colony = nullptr;
    ULocation* marker = nullptr;
    std::unique_ptr<VarTree> names;
};

TEST_F(StrategyBuiltins, KindsAndPlacesOfTheContext)
{
    // Each row runs one call with its own context object. isat looks upwards only: s1 is at the
    // system two levels above it, but not at itself, and the system is not at the body below it.
    // getloc(-1) gives the direct parent, while a large level such as 100 stops at the system and
    // does not go on to the universe. The variable set has no place in the tree and gets the
    // neutral answers.
    struct Case {
        const char* call;
        ScriptObject* context;
        float result;
    } cases[] = {
        {"race()", s1, 3},
        {"race()", system, -1},
        {"race()", names.get(), -1},
        {"utype()", s1, KIND_SHIP},
        {"utype()", names.get(), 0},
        {"colony()", colony, 1},
        {"colony()", s1, 0},
        {"system()", system, 1},
        {"celestial()", body, 1},
        {"Conduit()", body, 0},
        {"npc()", s1, 0},
        {"isat(D.system)", s1, 1},
        {"isat(D.s1)", s1, 0},
        {"isat(D.body)", system, 0},
        {"isat(D.system)", names.get(), 0},
        {"isat(D.nothing)", s1, 0},
        {"getloc(100) = D.system", s1, 1},
        {"getloc(-1) = D.body", s1, 1},
        {"getloc(100)", names.get(), 0},
        {"npckeyword(Engineer)", s1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call, c.context), c.result) << c.call << " for " << c.context->GetName();
}

TEST_F(StrategyBuiltins, LocationsMovesAndVisibility)
{
    // The result is the id of the new location, or 0 when none was made, so it can be both tested
    // and looked up. The later steps of this test build on this location.
    const float id = Eval("CreateLocation(Landing, D.body)", names.get());
    ASSERT_NE(id, 0.0f);
    auto* landing = dynamic_cast<ULocation*>(ScriptObject::FindById(id));
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->parent, body);
    EXPECT_EQ(body->LastChild(), landing);
    EXPECT_EQ(Eval("CreateLocation(Landing, D.body)", names.get()), 0.0f); // exists
    EXPECT_EQ(Eval("CreateLocation(s2, D.body)", names.get()), 0.0f);      // hidden under a marker, still found
    EXPECT_EQ(Eval("CreateLocation(Other, D.nothing)", names.get()), 0.0f);

    // Selected entities move under the location in selection order; a variable set is skipped,
    // and the location never goes under itself.
    names->SetVar("landing", id);
    // The selection mixes two movable entities with two entries that must be left alone, to show
    // that a bad entry does not stop the ones after it.
    SelectionList* sel = names->GetSelection(1);
    sel->Add(s1->GetId());
    sel->Add(names->GetId());
    sel->Add(colony->GetId());
    sel->Add(landing->GetId());
    // The answer is 1 although two of the four entries were passed over, so it does not mean that
    // everything selected has moved.
    EXPECT_EQ(Eval("Universemoveto(1, D.landing)", names.get()), 1.0f);
    EXPECT_EQ(s1->parent, landing);
    EXPECT_EQ(colony->parent, landing);
    // s1 was selected before the colony, so it has to be the first child.
    EXPECT_EQ(landing->FirstChild(), s1);
    EXPECT_EQ(landing->parent, body);
    EXPECT_EQ(Eval("Universemoveto(1, D.nothing)", names.get()), 0.0f);

    // Hide tests children in the same walk; unhide reaches hidden entities under markers.
    EXPECT_EQ(Eval("UniverseHide(S.race = 2)", names.get()), 1.0f);
    // The call answered 1 although the system did not meet the condition, so the result does not
    // tell whether anything was hidden.
    EXPECT_FALSE(system->hidden);
    EXPECT_EQ(Eval("UniverseHide(1)", names.get()), 1.0f);
    EXPECT_TRUE(system->hidden && body->hidden);
    EXPECT_FALSE(s1->hidden || s2->hidden); // under markers: the visible walk never reaches them
    // Hidden by hand, since the hide call above did not get to it; otherwise the unhide below
    // would have nothing to prove under a marker.
    s2->hidden = 1;
    EXPECT_EQ(Eval("UniverseUnHide(1)", names.get()), 1.0f);
    EXPECT_FALSE(system->hidden || body->hidden || s1->hidden || s2->hidden);

    // Blockades only for colonies.
    EXPECT_EQ(Eval("blocade(D.colony, 5)", names.get()), 1.0f);
    // The amount 5 is kept as a plain flag, 1.
    EXPECT_EQ(colony->blocade, 1);
    // Here 0 is the new state of the blockade, not a failure. The refusal for a ship further down
    // gives the same number, so a script cannot tell the two apart.
    EXPECT_EQ(Eval("blocade(D.colony, 0)", names.get()), 0.0f);
    EXPECT_EQ(colony->blocade, 0);
    EXPECT_EQ(Eval("blocade(D.s1, 1)", names.get()), 0.0f);
    // A probe of something that is not a conduit is not handled.
    EXPECT_EQ(Eval("probe(D.body)", names.get()), 0.0f);
    EXPECT_EQ(Eval("probe(D.nothing)", names.get()), 0.0f);
}

TEST_F(StrategyBuiltins, ResearchProgressFreezesAndClassSwaps)
{
    // An entry counts as defined once its id is set, which is why setting theory 99 works and
    // setting theory 6 does not.
    universe->theories[99].id = 99;
    universe->theories[5].id = 5;
    universe->constructions[3].id = 3;
    universe->deviceTypes[7].id = 7;
    // The rows share one universe and run from top to bottom, so a reading row depends on the
    // setting row before it. A fractional index is cut down: 5.9 reads class 5 and finds the 30
    // set just above. The freeze calls answer with the new state, so 0 can mean either unfrozen or
    // out of range.
    struct Case {
        const char* call;
        float result;
    } cases[] = {
        {"settheory(99, 40)", 40},
        {"theorypercent(99)", 40},
        {"theorypercent(100)", 0},
        {"theorypercent(-1)", 0},
        {"settheory(6, 40)", 0}, // not defined
        {"theorypercent(6)", 0},
        {"setshipclass(5, 30)", 30},
        {"shipclasspercent(5.9)", 30},
        {"shipclasspercent(200)", 0},
        {"setdevice(7, 10)", 10},
        {"devicepercent(300)", 0},
        {"theoryFreeze(5, 0)", 0},
        {"theoryFreeze(5, 1)", 1},
        {"theoryFreeze(5, 1, Council)", 1},
        {"theoryFreeze(100, 1)", 0},
        {"shipclassFreeze(150, 1)", 1}, // only the range is checked
        {"devclassFreeze(300, 1)", 0},
        {"mystery(0)", 0},
        {"mystery(10)", 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Eval(c.call, names.get()), c.result) << c.call;

    // The construction keeps its highest progress.
    universe->constructions[3].SetProgress(60);
    // The lower second value is the point of the check: the current progress falls to 20 while the
    // highest stays at 60.
    universe->constructions[3].SetProgress(20);
    EXPECT_FLOAT_EQ(Eval("constructioneverpercent(3)", names.get()), 60.0f);
    EXPECT_FLOAT_EQ(Eval("constructioneverpercent(4)", names.get()), 0.0f);

    // Every visible class-4 ship but the colony and the ship under the marker changes.
    colony->shipClass = &universe->shipClasses[4];
    // Swapping a class for itself is accepted. It runs before the real swap, while s1 is still of
    // class 4.
    EXPECT_EQ(Eval("changeshipclass(4, 4)", names.get()), 1.0f);
    EXPECT_EQ(Eval("changeshipclass(4, 5)", names.get()), 1.0f);
    EXPECT_EQ(s1->shipClass, &universe->shipClasses[5]);
    EXPECT_EQ(colony->shipClass, &universe->shipClasses[4]);
    EXPECT_EQ(s2->shipClass, &universe->shipClasses[4]);
    // Class 6 has no id, so it is refused both as the old and as the new class, and s1 keeps class
    // 5.
    EXPECT_EQ(Eval("changeshipclass(6, 5)", names.get()), 0.0f);
    EXPECT_EQ(Eval("changeshipclass(5, 6)", names.get()), 0.0f);
    EXPECT_EQ(s1->shipClass, &universe->shipClasses[5]);

    // A civilization with a mystery theory; a race of that civilization.
    universe->civilizations[2].word = 2;
    // This links the mystery to theory 99, so setting it to 0.25 writes 25 percent into that
    // theory and replaces the 40 left there by the table above.
    universe->civilizations[2].TheoryId = 99;
    EXPECT_FLOAT_EQ(Eval("setmystery(2, 0.25)", names.get()), 0.25f);
    EXPECT_FLOAT_EQ(Eval("mystery(2)", names.get()), 0.25f);
    EXPECT_FLOAT_EQ(Eval("theorypercent(99)", names.get()), 25.0f);
    universe->civilizations[3].word = 3;
    EXPECT_FLOAT_EQ(Eval("mystery(3)", names.get()), 1.0f); // no theory
    universe->races[3].id = 3;
    universe->races[3].civilizationIndex = 2;
    EXPECT_EQ(Eval("Race2Civilization(3)", names.get()), 2.0f);
    EXPECT_EQ(Eval("Race2Civilization(4)", names.get()), 0.0f);
}

// A change of the relation adds to what it was, for both orders of the pair, and stays
// within -100..100.
TEST_F(StrategyBuiltins, ARelationChangeAddsToTheRelationAsItStands)
{
    universe->races[1].exists = universe->races[2].exists = 1;
    struct Case {
        const char* call;
        float result;
    };
    // The rows form one running sum, so their order matters. 45 + 80 = 125 is cut to 100, and 70 -
    // 250 = -180 is raised to -100. The next row, -100 + 25 = -75, shows that the limited value is
    // what gets stored, not the raw sum.
    const Case cases[] = {
        {"setglobalrelation(1, 2, 20)", 20.0f},  {"chgglobalrelation(1, 2, -5)", 15.0f},
        {"chgglobalrelation(2, 1, 30)", 45.0f},  {"getglobalrelation(1, 2)", 45.0f},
        {"chgglobalrelation(1, 2, 0)", 45.0f},   {"chgglobalrelation(1, 2, 80)", 100.0f},
        {"chgglobalrelation(1, 2, -30)", 70.0f}, {"chgglobalrelation(2, 1, -250)", -100.0f},
        {"chgglobalrelation(1, 2, 25)", -75.0f}, {"getglobalrelation(2, 1)", -75.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.call, names.get()), c.result) << c.call;
    // Reads the universe directly, so the stored value is checked without going through a script
    // call.
    EXPECT_EQ(universe->Relation(1, 2), -75.0f);
}

TEST_F(StrategyBuiltins, RelationsExperienceAndMorale)
{
    EXPECT_EQ(Eval("setglobalrelation(1, 2, 150)", names.get()), 100.0f);
    EXPECT_EQ(Eval("getglobalrelation(2, 1)", names.get()), 100.0f);
    EXPECT_EQ(Eval("chgglobalrelation(1, 2, -250)", names.get()), -100.0f);
    // An index outside the races gives 0, which looks the same as a neutral relation.
    EXPECT_EQ(Eval("setglobalrelation(1, 50, 10)", names.get()), 0.0f);
    EXPECT_EQ(Eval("getglobalrelation(-1, 2)", names.get()), 0.0f);

    auto* npc = Make<UNpc>("npc", body);
    // The starting values sit close to the limits: 8 + 5 = 13 is cut to 10, and 1 - 2 = -1 is
    // raised to 0.
    npc->Engineering = 8;
    npc->Science = 1;
    // Charisma keeps whatever value it starts with, so the check compares against that value plus
    // the fourth argument.
    const float charisma = npc->Charisma;
    EXPECT_EQ(Eval("addXP(5, -2, 0, 3)", npc), 1.0f);
    EXPECT_EQ(npc->Engineering, 10.0f);
    EXPECT_EQ(npc->Science, 0.0f);
    EXPECT_EQ(npc->Charisma, charisma + 3.0f);
    // A ship has no such skills, yet the call still answers 1.
    EXPECT_EQ(Eval("addXP(5, 0, 0, 3)", s1), 1.0f);
    EXPECT_EQ(Eval("npc()", npc), 1.0f);

    EXPECT_EQ(Eval("RaiseMoral(2, 10)", colony), 1.0f);
    EXPECT_EQ(Eval("RaiseMoral(2, 10)", s1), 0.0f);
    // Outside a battle.
    EXPECT_EQ(Eval("BattleChance(3)", names.get()), 1.0f);
    EXPECT_EQ(Eval("isarriving(3)", names.get()), 0.0f);
}

TEST_F(StrategyBuiltins, FleetsOfThePlayerAndConduitGates)
{
    // add2fleet works for the player's race, so this must match the race of s1 and of the flagship
    // made below.
    universe->playersRace = 3;
    // No flagship: no fleet can be made.
    EXPECT_EQ(Eval("add2fleet(D.s1)", names.get()), 0.0f);
    EXPECT_EQ(FindFleetOfRace(3), nullptr);
    // With a flagship at the body, one fleet is made holding it, even when the ship is bad.
    UShip* flagship = Make<UShip>("flagship", body);
    // The kind alone turns this ordinary ship into a flagship.
    flagship->kind = KIND_FLAGSHIP;
    flagship->SetRace(3);
    // The 0 speaks only of the ship that was asked for; the fleet has been created all the same.
    EXPECT_EQ(Eval("add2fleet(D.nothing)", names.get()), 0.0f);
    UFleet* fleet = FindFleetOfRace(3);
    ASSERT_NE(fleet, nullptr);
    // The fleet takes the flagship's place under the body, and the flagship moves down beneath it.
    EXPECT_EQ(fleet->parent, body);
    EXPECT_EQ(flagship->parent, fleet);
    EXPECT_EQ(Eval("add2fleet(D.s1)", names.get()), 1.0f);
    EXPECT_EQ(s1->parent, fleet);
    EXPECT_EQ(fleet->LastChild(), s1);
    EXPECT_EQ(Eval("add2fleet(D.system)", names.get()), 0.0f); // not a ship
    // Being under a marker does not keep s2 out of the fleet.
    EXPECT_EQ(Eval("add2fleet(D.s2)", names.get()), 1.0f);
    EXPECT_EQ(FindFleetOfRace(3), fleet);

    // The fleet members on other objects give the neutral answers.
    struct Case {
        const char* call;
        float result;
    } neutral[] = {
        {"HasTravelTarget()", 0}, {"canberepaired()", 0}, {"getdamage()", 0}, {"FleetAttack()", 1},
        {"Travel()", 0},          {"SetTravelTarget(D.body)", 0}, {"SetTravelTarget(D.nothing)", 0},
        {"Chance(D.body)", 0},    {"ChanceSystem(E.where)", 0},  {"BrokerDemand()", 0},
        {"GetsDevices(1, 1)", 0}, {"setscript(Patrol, 0)", 0},   {"clearscript()", 0},
        {"closeconduitgate()", 0},
    };
    for (const auto& c : neutral)
        EXPECT_EQ(Eval(c.call, system), c.result) << c.call;
    // On the fleet itself.
    EXPECT_EQ(Eval("setscript(NoSuchScript, E.x := 1)", fleet), 1.0f);
    // An unknown script name leaves the fleet without a script, although the call answered 1.
    EXPECT_EQ(fleet->Script(), nullptr);
    EXPECT_EQ(Eval("clearscript()", fleet), 1.0f);
    EXPECT_EQ(Eval("GetsDevices(300, 1)", fleet), 0.0f);
    EXPECT_EQ(Eval("HasTravelTarget()", fleet), 0.0f);

    // A conduit gate at the body: closed, then found closed already; opened again.
    auto* conduit = Make<UConduit>("Passage", universe.get());
    // The conduit hangs under the universe, not under the body, so the gate's celestial field is
    // what ties it to the body the calls run on.
    ConduitGate gate;
    gate.name = "gate";
    gate.celestial = body;
    gate.conduit = conduit;
    conduit->gates.push_back(gate);
    EXPECT_EQ(Eval("closeconduitgate()", body), 1.0f);
    EXPECT_TRUE(conduit->gates.empty());
    // Closing moves the gate from one list to the other, so it is kept and can be opened again.
    EXPECT_EQ(conduit->closedGates.size(), 1u);
    // Closing twice still answers 1 and must not add a second entry to the closed list.
    EXPECT_EQ(Eval("closeconduitgate()", body), 1.0f);
    EXPECT_EQ(conduit->closedGates.size(), 1u);
    EXPECT_EQ(Eval("openconduitgate()", body), 1.0f);
    EXPECT_EQ(conduit->gates.size(), 1u);
    EXPECT_TRUE(conduit->closedGates.empty());
}
