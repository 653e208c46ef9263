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
        ASSERT_EQ(logic->plans.size(), 1u);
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
