// The tactical scene built from the demo data: its ships, slots and race AIs, the sub-step
// loop, and its teardown.

#include "BattleFixture.h"

#include "ai/RaceAI.h"
#include "strategy/UDevice.h"
#include "strategy/UTreeQueries.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

#include <set>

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
