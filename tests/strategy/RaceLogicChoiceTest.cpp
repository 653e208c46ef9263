// What a race's system plan builds next, on a small universe of ship types: among its units of
// one kind the one whose need is most urgent (its missing share of value times its priority),
// and of that unit's ships the one furthest below its ideal count.

#include "strategy/URaceLogic.h"
#include "strategy/UniverseFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PlanChoice : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        for (int id : {10, 11, 12}) {
            UShipType type;
            type.id = id;
            type.Cost = float(id * 10); // 100, 110, 120
            universe->shipTypes.push_back(type);
        }
        logic.FleetBuilding[0] = 1.0f;
    }

    // A unit that stays where it is (so it always takes part), with (ship type, ideal, current)
    // entries.
    UStrategyUnit* AddUnit(float priority, std::initializer_list<UStrategyEntry> entries)
    {
        auto unit = std::make_unique<UStrategyUnit>();
        unit->logic = &logic;
        unit->plan = &plan;
        unit->Priority = priority;
        unit->Canmove = 0;
        for (const UStrategyEntry& e : entries)
            unit->entries.push_back(e);
        plan.units.push_back(std::move(unit));
        return plan.units.back().get();
    }

    URaceLogicBrute logic;
    USystemPlan plan;
};

TEST_F(PlanChoice, ThePlanBuildsForItsMostUrgentUnit)
{
    struct Case {
        float priorityA, priorityB;
        int currentA, currentB; // of an ideal 4 each
        bool aWins;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 3, 1, false}, // urgency 0.25 against 0.75
        {1.0f, 1.0f, 1, 3, true},
        {4.0f, 1.0f, 3, 1, true},  // 1.0 against 0.75: the priority weighs
        {1.0f, 1.0f, 2, 2, true},  // equals: the first unit
        {1.0f, 3.0f, 0, 3, true},  // 1.0 against 0.75
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.priorityA) + " x " + std::to_string(c.currentA) + "/4 against " +
                                 std::to_string(c.priorityB) + " x " + std::to_string(c.currentB) + "/4";
        plan.units.clear();
        UStrategyUnit* a = AddUnit(c.priorityA, {{10, 4, c.currentA}});
        UStrategyUnit* b = AddUnit(c.priorityB, {{11, 4, c.currentB}});
        logic.Choose(plan);
        EXPECT_EQ(plan.category, 0) << what;
        EXPECT_EQ(plan.unit, c.aWins ? a : b) << what;
        EXPECT_EQ(plan.shipType, c.aWins ? 10 : 11) << what;
        EXPECT_FLOAT_EQ(plan.cost, c.aWins ? 100.0f : 110.0f) << what;
    }
    // A unit that lacks nothing is never chosen, however high its priority.
    plan.units.clear();
    AddUnit(100.0f, {{10, 2, 2}});
    UStrategyUnit* lacking = AddUnit(0.5f, {{11, 4, 3}});
    logic.Choose(plan);
    EXPECT_EQ(plan.unit, lacking);
}

TEST_F(PlanChoice, AUnitAsksForTheShipFurthestBelowItsIdealCount)
{
    struct Case {
        int current10, current11, current12; // of the ideals 4, 3 and 2
        int wanted;                          // 0: nothing lacks
    };
    const Case cases[] = {
        {2, 1, 2, 11}, // 0.5, 0.33, 1.0
        {1, 3, 1, 10}, // 0.25, 1.0, 0.5
        {4, 3, 0, 12},
        {2, 3, 1, 10}, // 0.5 and 0.5: the first
        {4, 3, 2, 0},
        {4, 4, 3, 0}, // beyond the ideal counts no more
    };
    for (const Case& c : cases) {
        UStrategyUnit unit;
        unit.Priority = 2.0f;
        unit.entries = {{10, 4, c.current10}, {11, 3, c.current11}, {12, 2, c.current12}};
        URaceLogic::Need need;
        const bool found = URaceLogic::FindNeed(unit, &need);
        const std::string what = std::to_string(c.current10) + "/4 " + std::to_string(c.current11) + "/3 " +
                                 std::to_string(c.current12) + "/2";
        ASSERT_EQ(found, c.wanted != 0) << what;
        if (!found)
            continue;
        EXPECT_EQ(need.entry->shipType, c.wanted) << what;
        EXPECT_FLOAT_EQ(need.cost, float(c.wanted * 10)) << what;
        // Urgency: the missing share of the whole plan's value, times the priority.
        const float whole = 100.0f * 4 + 110.0f * 3 + 120.0f * 2;
        const float have = 100.0f * float(c.current10) + 110.0f * float(c.current11) + 120.0f * float(c.current12);
        EXPECT_NEAR(need.urgency, (whole - have) / whole * 2.0f, 1e-5f) << what;
    }
}

// What a category was given counts against it: with a fleet unit and a colony unit equally
// urgent, the first ship goes to the first and the next to the other, although the first
// still lacks more; a change of the system's state starts the totals over.
TEST_F(PlanChoice, WhatACategoryWasGivenCountsAgainstItInTheNextChoice)
{
    UShipType colony;
    colony.id = 13;
    colony.Cost = 100.0f;
    colony.Colony = 1;
    universe->shipTypes.push_back(colony);
    UStrategyUnit* fleet = AddUnit(1.0f, {{10, 4, 0}});
    UStrategyUnit* settlers = AddUnit(1.0f, {{13, 1, 0}});
    logic.Choose(plan);
    ASSERT_EQ(plan.unit, fleet);
    plan.production = 150.0f;
    logic.Spend(plan);
    EXPECT_EQ(fleet->entries[0].current, 1);
    EXPECT_FLOAT_EQ(plan.spent[0], 100.0f);
    EXPECT_FLOAT_EQ(plan.collected, 50.0f);
    EXPECT_EQ(plan.category, 1);
    EXPECT_EQ(plan.unit, settlers);
    // A new state clears what was given.
    plan.state = 0;
    logic.FleetBuilding[0] = logic.ColonyBuilding[1] = 1.0f;
    logic.SetPlanState(plan, 1);
    EXPECT_FLOAT_EQ(plan.spent[0], 0.0f);
}

} // namespace
