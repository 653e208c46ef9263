// The tactical scene built from the demo data: its ships, slots and race AIs, the sub-step
// loop, and its teardown.

#include "BattleFixture.h"

#include "ai/RaceAI.h"
#include "strategy/UDevice.h"
#include "strategy/UTreeQueries.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

#include "engine/DMath.h"

#include <set>
#include <vector>

TEST_F(BattleFixture, AshmereHoldsOneShipPerEntityInDistinctSlotsWithDevices)
{
    UEntity* ashmere = Build();
    ASSERT_NE(ashmere, nullptr);
    EntityList entities;
    CollectShipsAt(ashmere, &entities);
    ASSERT_GT(entities.Count(), 0);
    EXPECT_EQ(scene->shipCount, entities.Count());
    std::set<int> slots;
    int i = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip, ++i) {
        EXPECT_EQ(s->entity, entities[i]) << i; // collection order
        EXPECT_GE(s->sceneSlot, 1);
        EXPECT_LE(s->sceneSlot, 29);
        EXPECT_TRUE(scene->slotUsed[s->sceneSlot]);
        EXPECT_TRUE(slots.insert(s->sceneSlot).second) << "slot " << s->sceneSlot << " given twice";
        int devices = 0;
        for (UDevice* d : s->entity->slots)
            devices += d != nullptr;
        EXPECT_EQ(s->devices.count, devices) << s->entity->Name();
        EXPECT_GT(s->devices.count, 0);
    }
    // Both races of the demo battle have an AI that knows every slotted ship.
    int races = 0;
    for (RaceAI* ai : scene->raceAIs)
        if (ai) {
            ++races;
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                EXPECT_TRUE(ai->HasShip(s));
        }
    EXPECT_EQ(races, 2);
    EXPECT_TRUE(scene->sceneLive);
}

TEST_F(BattleFixture, AshmereRunsSixtySecondsWithItsShipsMovingAndTearsDown)
{
    ASSERT_NE(Build(), nullptr);
    const size_t objects = ScriptObject::RegisteredCount();
    // Every ship heads for a point 3000 units ahead of where it starts.
    std::vector<PVector3> start;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        start.push_back(s->positionMover.position);
        s->MoveTo(VecAdd(s->positionMover.position, PVector3{0.0f, 0.0f, 3000.0f}));
    }
    Run(60.0f);
    int i = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip, ++i) {
        const float moved = VecLength(VecSub(s->positionMover.position, start[size_t(i)]));
        EXPECT_GT(moved, 2000.0f) << s->entity->Name();
        // The entity follows the ship.
        EXPECT_FLOAT_EQ(s->entity->Position[2], s->positionMover.position.z);
    }
    EXPECT_NEAR(scene->time, 1060.0f, 0.1f);
    EXPECT_EQ(ScriptObject::RegisteredCount(), objects);
    scene.reset();
    EXPECT_LT(ScriptObject::RegisteredCount(), objects); // the ships and devices went with it
}
