// The race strategy logics over the years: production from the race's repair sites, the ship
// a unit lacks most, carrying over and losing what was collected, the plans' states, and the
// Broker's device demands; and the combat evaluation of the races at one place.

#include "strategy/TurnFixture.h"

#include "script/VarTree.h"
#include "strategy/UCombatEvaluation.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/URaceLogic.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"

#include <algorithm>

namespace {

class RaceLogics : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    URaceLogic* Logic(int race) { return universe->races[race].logic.get(); }

    static int ShipsOfType(UEntity* fleet, int type)
    {
        EntityList ships;
        fleet->CollectIsKind(KIND_SHIP, &ships);
        return static_cast<int>(std::count_if(ships.begin(), ships.end(), [type](UEntity* e) {
            auto* ship = static_cast<UShip*>(e);
            return ship->shipType && ship->shipType->id == type;
        }));
    }

    // The race's repair sites in a system, counted from the tree: the logic's base (1 for a
    // Broker), then each colony of the race and each ship of a type that can produce.
    int RepairSites(UEntity* system, int race)
    {
        int sites = Logic(race)->IsBroker();
        EntityList ships;
        system->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* e : ships) {
            auto* ship = static_cast<UShip*>(e);
            if (RaceOf(ship) == race && (ship->kind == KIND_COLONY || (ship->shipType && ship->shipType->CanProduce)))
                ++sites;
        }
        return sites;
    }
};

// Each demo race's unit gets the ship it lacks most in the year its production first exceeds
// that ship's cost.
TEST_F(RaceLogics, EachRaceBuildsTheShipItsUnitLacksWhenItsProductionCoversIt)
{
    struct Watched {
        int race;
        USystemPlan* plan = nullptr;
        UStrategyUnit* unit = nullptr;
        int shipType = 0;
        int before = 0;
        int expectedTurn = 0;
        int builtTurn = 0;
    };
    Watched watched[] = {{1}, {2}};
    for (Watched& w : watched) {
        URaceLogic* logic = Logic(w.race);
        ASSERT_NE(logic, nullptr);
        ASSERT_GE(logic->plans.size(), 1u); // the first plan holds the race's fleet
        w.plan = logic->plans[0].get();
        ASSERT_EQ(w.plan->units.size(), 1u);
        w.unit = w.plan->units[0].get();
        ASSERT_NE(w.unit->fleet, nullptr);
        // The entry furthest below its ideal (the first of equals) and its cost.
        const UStrategyEntry* need = nullptr;
        float lowest = 1.0f;
        for (const UStrategyEntry& e : w.unit->entries) {
            float ratio = static_cast<float>(e.current) / static_cast<float>(e.ideal);
            if (ratio < lowest) {
                lowest = ratio;
                need = &e;
            }
        }
        ASSERT_NE(need, nullptr);
        w.shipType = need->shipType;
        w.before = ShipsOfType(w.unit->fleet, w.shipType);
        float cost = universe->FindShipType(w.shipType)->Cost;
        float yearly = static_cast<float>(RepairSites(w.plan->system, w.race)) * logic->YearsProd[0];
        ASSERT_GT(yearly, 0.0f);
        w.expectedTurn = 1;
        while (static_cast<float>(w.expectedTurn) * yearly <= cost)
            ++w.expectedTurn;
    }
    int whole = 0;
    for (int turn = 0; turn < 30; ++turn) {
        if (!Turn())
            continue;
        ++whole;
        for (Watched& w : watched)
            if (!w.builtTurn && ShipsOfType(w.unit->fleet, w.shipType) > w.before)
                w.builtTurn = whole;
        if (whole == 1) {
            for (Watched& w : watched)
                EXPECT_EQ(Logic(w.race)->GetSystemState(w.plan->system), 4); // planned: targeted
        }
    }
    for (const Watched& w : watched) {
        SCOPED_TRACE(w.race);
        EXPECT_EQ(w.builtTurn, w.expectedTurn);
        EXPECT_GE(ShipsOfType(w.unit->fleet, w.shipType), w.before + 1);
    }
    // The new ship is the race's, in orbit at the unit's body, named after its type.
    EntityList ships;
    watched[0].unit->fleet->CollectIsKind(KIND_SHIP, &ships);
    auto* built = static_cast<UShip*>(ships[ships.Count() - 1]);
    EXPECT_EQ(RaceOf(built), 1);
    EXPECT_EQ(built->Parent(), watched[0].unit->fleet);
}

TEST_F(RaceLogics, ProductionWaitsForTheShipAndGoesWhenNothingIsLacking)
{
    URaceLogic* logic = Logic(1);
    USystemPlan* plan = logic->plans[0].get();
    UStrategyUnit* unit = plan->units[0].get();
    const float cost = universe->FindShipType(11)->Cost; // the reaver the Brood lacks first
    auto* drossa = static_cast<USystem*>(plan->system);
    int index = universe->races[1].id;

    // Without repair sites nothing is produced: the collection stays.
    plan->collected = 10.0f;
    drossa->repairSites[index] = 0;
    logic->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(plan->collected, 10.0f);
    EXPECT_EQ(ShipsOfType(unit->fleet, 11), 1);

    // Not yet enough: it carries over, on the chosen ship.
    drossa->repairSites[index] = 1;
    plan->collected = 0.0f;
    logic->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(plan->collected, logic->YearsProd[0]);
    EXPECT_EQ(plan->shipType, 11);
    EXPECT_FLOAT_EQ(plan->cost, cost);
    // Enough: the ship, and the rest kept for the next.
    plan->collected = cost - logic->YearsProd[0] + 5.0f;
    logic->TurnUpdate(1.0f);
    EXPECT_EQ(ShipsOfType(unit->fleet, 11), 2);
    EXPECT_FLOAT_EQ(plan->collected, 5.0f);
    EXPECT_EQ(plan->shipType, 10); // now the raiders lack most

    // A unit whose every entry is full is never chosen (when the plan chooses anew), and the
    // year's production is lost.
    for (UStrategyEntry& e : unit->entries)
        e.current = e.ideal;
    plan->category = -1;
    logic->TurnUpdate(1.0f);
    EXPECT_EQ(plan->category, -1);
    EXPECT_FLOAT_EQ(plan->collected, 0.0f);
    EXPECT_EQ(ShipsOfType(unit->fleet, 10), 2);

    // Systems without a plan answer 3.
    EXPECT_EQ(logic->GetSystemState(static_cast<USystem*>(Find("Halvan"))), 3);
}

// The units' fleets answer to their units from the start, as they do in a saved game: a ship
// the Brood Guard loses is missed (and built again), and its race decides for it.
TEST_F(RaceLogics, AUnitsFleetAnswersToItsUnitFromTheStart)
{
    for (const char* name : {"Brood Guard", "Guild Reserve"}) {
        SCOPED_TRACE(name);
        auto* fleet = Find<UFleet>(name);
        ASSERT_NE(fleet->aiUnit, nullptr);
        EXPECT_EQ(fleet->aiUnit->fleet, fleet);
        EXPECT_TRUE(fleet->aiUnit->Canmove);
    }
    auto* guard = Find<UFleet>("Brood Guard");
    UStrategyUnit* unit = guard->aiUnit;
    auto raiders = [&] {
        for (const UStrategyEntry& e : unit->entries)
            if (e.shipType == 10)
                return e.current;
        return -1;
    };
    ASSERT_EQ(raiders(), 2);
    EntityList ships;
    guard->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (static_cast<UShip*>(e)->shipType->id == 10) {
            delete e; // lost in a battle
            break;
        }
    EXPECT_EQ(raiders(), 1);
}

// A ship the race builds for a unit counts once, also one of a type that produces (which
// counts itself when it joins a unit's fleet).
TEST_F(RaceLogics, ABuiltProducingShipCountsOnce)
{
    auto* reserve = Find<UFleet>("Guild Reserve");
    UStrategyUnit* unit = reserve->aiUnit;
    ASSERT_NE(unit, nullptr);
    USystemPlan* plan = unit->plan;
    for (UStrategyEntry& e : unit->entries) {
        if (e.shipType == 13)
            e.ideal = 2; // a second barge wanted
        else
            e.current = e.ideal;
    }
    plan->category = -1;
    plan->collected = 1000.0f;
    plan->system->repairSites[universe->races[2].id] = RepairSites(plan->system, 2);
    Logic(2)->TurnUpdate(1.0f);
    EXPECT_EQ(ShipsOfType(reserve, 13), 2);
    for (const UStrategyEntry& e : unit->entries) {
        if (e.shipType == 13) {
            EXPECT_EQ(e.current, 2);
        }
    }
    EXPECT_EQ(plan->category, -1); // nothing more lacking
}

// The Brood's plan for Drossa is under threat while the Concord's fighting ships stand in the
// system: the hive guard falls on them when its odds are good and falls back to its place when
// they are poor, without a second meeting where it already stands.
class HiveGuard : public RaceLogics {
protected:
    void SetUp() override
    {
        RaceLogics::SetUp();
        guard = Find<UFleet>("Brood Guard");
        flotilla = Find<UFleet>("Vanguard Flotilla");
        plan = guard->aiUnit ? guard->aiUnit->plan : nullptr;
        ASSERT_NE(plan, nullptr);
        ASSERT_EQ(plan->system, Find("Drossa"));
    }

    // Every ship of the fleet with its hull shot away to that share.
    static void Damage(UFleet* fleet, float share)
    {
        EntityList ships;
        fleet->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* e : ships) {
            auto* ship = static_cast<UShip*>(e);
            ship->HPrecent = share * ship->shipClass->HPmax;
        }
    }

    UFleet* guard = nullptr;
    UFleet* flotilla = nullptr;
    USystemPlan* plan = nullptr;
};

TEST_F(HiveGuard, ThePlansStateFollowsTheConcordsShipsInTheSystem)
{
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(plan->state, 0);
    flotilla->SetParent(Find("Vell"), 0);
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(plan->state, 2);
    EXPECT_EQ(Logic(1)->YearsProd[plan->state], 60.0f); // the hive breeds faster under threat
    // Wrecks fight no more.
    Damage(flotilla, 1.0f);
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(plan->state, 0);
    Damage(flotilla, 0.0f);
    // At peace with the Concord the Brood fears nothing.
    universe->SetRelation(0, 1, 10.0f);
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(plan->state, 0);
    universe->SetRelation(0, 1, -70.0f);
    flotilla->SetParent(Find("Ashmere"), 0);
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(plan->state, 0);
    // In Umbrel, the hive's outer ground next door, the Concord puts the hive on its guard:
    // a guard out at Vell draws back to the hive.
    USystemPlan* outer = Logic(1)->plans[1].get();
    ASSERT_EQ(outer->system, Find("Umbrel"));
    flotilla->SetParent(Find("Hollowmere"), 0);
    Logic(1)->TurnUpdate(1.0f);
    EXPECT_EQ(outer->state, 2);
    EXPECT_EQ(plan->state, 1);
    guard->SetParent(Find("Vell"), 0);
    guard->TurnUpdate(1.0f);
    EXPECT_EQ(guard->Parent(), Find("Gorrow"));
    EXPECT_EQ(guard->Task, UFleet::TASK_DECIDE);
}

TEST_F(HiveGuard, AttacksOnGoodOddsAndFallsBackOnPoorOnes)
{
    struct Case {
        const char* what;
        const char* guardAt;
        const char* flotillaAt;
        float guardDamage, flotillaDamage;
        const char* guardEndsAt;
        bool meeting; // a battle asked for
    } cases[] = {
        {"good odds: it falls on the flotilla", "Gorrow", "Vell", 0.0f, 0.7f, "Vell", true},
        {"beaten away from home: it falls back", "Vell", "Vell", 0.7f, 0.0f, "Gorrow", false},
        {"hurt, at home with the hive behind it: it falls on them there", "Gorrow", "Gorrow", 0.7f, 0.0f, "Gorrow",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flotilla->SetParent(Find(c.flotillaAt), 0);
        guard->SetParent(Find(c.guardAt), 0);
        guard->Task = UFleet::TASK_DECIDE;
        Damage(guard, c.guardDamage);
        Damage(flotilla, c.flotillaDamage);
        Logic(1)->TurnUpdate(1.0f);
        ASSERT_EQ(plan->state, 2);
        universe->interrupted = 0;
        Target() = nullptr;
        guard->TurnUpdate(1.0f);
        EXPECT_EQ(guard->Parent(), Find(c.guardEndsAt));
        EXPECT_EQ(universe->interrupted != 0, c.meeting);
        EXPECT_EQ(Target() != nullptr, c.meeting);
    }
    // Falling back to the place where it stands, beside the flotilla, it holds that place:
    // no move, and no second battle asked for.
    flotilla->SetParent(Find("Gorrow"), 0);
    guard->SetParent(Find("Gorrow"), 0);
    universe->interrupted = 0;
    Target() = nullptr;
    guard->Task = UFleet::TASK_RETREAT;
    guard->TurnUpdate(1.0f);
    EXPECT_EQ(guard->Parent(), Find("Gorrow"));
    EXPECT_EQ(guard->Task, UFleet::TASK_DECIDE);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(Target(), nullptr);
}

TEST_F(RaceLogics, TheGuildsAskForTheDevicesTheirShipsLack)
{
    // The demo: the guild factor's script asks every few years.
    for (int turn = 0; turn < 30; ++turn)
        Turn();
    auto* reserve = Find<UFleet>("Guild Reserve");
    ASSERT_NE(reserve, nullptr);
    ASSERT_NE(reserve->Script(), nullptr);
    const UHistoryEvent* demand = nullptr;
    for (const auto& e : universe->history)
        if (e->kind == HEK_DEVICE_DEMAND)
            demand = e.get();
    ASSERT_NE(demand, nullptr) << "no demand in thirty years";
    EXPECT_EQ(demand->receiverId, reserve->GetId());
    EXPECT_EQ(demand->UENAME, "Omsur");
    ASSERT_NE(demand->vars, nullptr);
    float number = demand->vars->GetVarValue("devnum");
    EXPECT_GT(number, 0.0f);
    EXPECT_EQ(static_cast<int>(number) % 5, 0);
    EXPECT_GE(reserve->GetVarValue("Demands"), 1.0f);

    // Ships that lack nothing: no demand, and the script hears so.
    auto* broker = static_cast<URaceLogicBroker*>(Logic(2));
    std::vector<int32_t> asked = broker->demandedDevices;
    broker->demandedDevices.clear();
    EntityList ships;
    reserve->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        for (UDevice* d : static_cast<UShip*>(e)->slots) {
            UDeviceType* best = d && d->deviceType ? d->deviceType->BestRealUpgrade() : nullptr;
            if (best && best != d->deviceType)
                d->SetType(best->id);
        }
    size_t before = universe->history.size();
    float satisfied = reserve->GetVarValue("Satisfied");
    broker->BrokerDemand(reserve);
    EXPECT_EQ(universe->history.size(), before);
    EXPECT_FLOAT_EQ(reserve->GetVarValue("Satisfied"), satisfied + 1.0f);

    // With the demanded types back, the empty slots that take them are counted.
    broker->demandedDevices = asked;
    broker->BrokerDemand(reserve);
    EXPECT_EQ(universe->history.size(), before + 1);

    // The Brood asks for nothing.
    Logic(1)->BrokerDemand(Find<UFleet>("Brood Guard"));
    EXPECT_EQ(universe->history.size(), before + 1);
}

// ---- combat evaluation ----

class CombatEvaluation : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }
    std::vector<UShip*> ShipsAt(const char* place)
    {
        EntityList list;
        Find(place)->CollectIsKind(KIND_SHIP, &list);
        std::vector<UShip*> ships;
        for (UEntity* e : list)
            ships.push_back(static_cast<UShip*>(e));
        return ships;
    }
};

TEST_F(CombatEvaluation, RacesAtPeaceMakeNoSidesAndEnemiesFightWithTheirFriends)
{
    // Ashmere: the Concord's flotilla and the Brood's raiders.
    std::vector<UShip*> ships = ShipsAt("Ashmere");
    UCombatEvaluation eval;

    universe->SetRelation(0, 1, 10.0f); // at peace
    EXPECT_FALSE(eval.Evaluate(ships));
    EXPECT_TRUE(eval.sides.empty());
    EXPECT_EQ(eval.pairs.size(), 3u); // two races: n(n+1)/2 pairs

    universe->SetRelation(0, 1, -100.0f); // always at war
    ASSERT_TRUE(eval.Evaluate(ships));
    ASSERT_NE(eval.SideOf(0), nullptr);
    ASSERT_NE(eval.SideOf(1), nullptr);
    EXPECT_EQ(eval.SideOf(0)->enemies, std::vector<int>{1});
    size_t concord = eval.SideOf(0)->ships.size(), brood = eval.SideOf(1)->ships.size();
    EXPECT_EQ(eval.duels.size(), concord * brood);
    EXPECT_EQ(eval.values.size(), ships.size());
    for (const UCombatEvaluation::Duel& d : eval.duels) {
        EXPECT_GE(d.rangeClass, 2);
        EXPECT_LE(d.rangeClass, 4);
    }
    // The flagship's value counts its captain's military skill.
    auto flagship = std::find_if(eval.values.begin(), eval.values.end(),
                                 [](const auto& v) { return v.ship->kind == KIND_FLAGSHIP; });
    ASSERT_NE(flagship, eval.values.end());
    EXPECT_GT(flagship->base, flagship->ship->GetCombatValue());

    // A guild ship joins the Concord, its close friend, unless the Brood is a friend of it.
    auto* trader = new UShip();
    trader->Init();
    trader->SetRace(2);
    trader->SetClass(12);
    trader->SetParent(Find("Ashmere"), 0);
    ships.push_back(trader);
    universe->SetRelation(0, 2, 60.0f);
    universe->SetRelation(1, 2, 10.0f);
    ASSERT_TRUE(eval.Evaluate(ships));
    EXPECT_TRUE(eval.SideOf(0)->allies.empty()); // the Brood is friendly to the guilds
    universe->SetRelation(1, 2, -10.0f);
    // Guilds and Brood may now fight each other too; either way the guilds are no neutral.
    ASSERT_TRUE(eval.Evaluate(ships));
    const UCombatEvaluation::Side* guilds = eval.SideOfAlly(2);
    ASSERT_NE(guilds, nullptr);
    EXPECT_NE(guilds->race, 1);
}

} // namespace
