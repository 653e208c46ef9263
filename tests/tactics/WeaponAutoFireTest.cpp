// A gun's own decisions on a scene tick: it fires on its target only in the range classes its
// type attacks in (the nearest and the farthest class too), and a gun with an automatic
// distance takes its target from the ship's strongest engage order when several compete.

#include "ShipSystemsFixture.h"

#include <string>

namespace {

class GunChoice : public ShipSystems {
protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        attacker = MakeShip(0, {Gun}, {0, 0, 0});
        near = MakeShip(1, {}, {3000, 0, 0});
        far = MakeShip(1, {}, {0, 0, 6000});
        int slot = 1;
        for (TShip* s : {attacker, near, far}) {
            s->sceneSlot = slot;
            scene->slotShips[slot++] = s;
        }
        near->detectedBy[0] = far->detectedBy[0] = 1;
        gun = Device<TWeapon>(attacker, Gun);
        ASSERT_NE(gun, nullptr);
    }

    void SetRangeClass(TShip* target, int rc)
    {
        scene->rangeClasses[attacker->sceneSlot][target->sceneSlot] = rc;
        scene->rangeClasses[target->sceneSlot][attacker->sceneSlot] = rc;
    }

    // The gun loaded, switched on and aimed at the target; one tick of its update. Whether a
    // salvo left it (the charge is spent and a shot flies at the target).
    bool FiresAt(TShip* target)
    {
        gun->SetActive(true);
        gun->designatedTarget = target;
        gun->charge = universe->deviceTypes[Gun].EnergyIn;
        const int incoming = target->incomingShots;
        Tick(attacker);
        const bool fired = target->incomingShots > incoming;
        EXPECT_EQ(fired, gun->charge == 0.0f) << "a salvo spends the charge, and only a salvo";
        scene->DScene::Update(0.1f); // the beams end
        return fired;
    }

    void Engage(TShip* target, float priority)
    {
        TOrder order;
        order.kind = TOrder::kEngage;
        order.priority = priority;
        order.target = target;
        order.rangeClass = 2;
        ASSERT_TRUE(attacker->AddOrder(order));
    }

    TShip* attacker = nullptr;
    TShip* near = nullptr;
    TShip* far = nullptr;
    TWeapon* gun = nullptr;
};

TEST_F(GunChoice, AGunFiresInEveryRangeClassItsTypeAttacksInAndInNoOther)
{
    UDeviceType& type = universe->deviceTypes[Gun];
    for (int attacks = 1; attacks <= 5; ++attacks) {
        for (int k = 1; k <= 5; ++k)
            type.RangeAttack[k] = k == attacks ? 2.0f : 0.0f;
        for (int rc = 1; rc <= 5; ++rc) {
            SetRangeClass(near, rc);
            EXPECT_EQ(FiresAt(near), rc == attacks) << "a gun attacking in class " << attacks << ", target in class " << rc;
        }
    }
    // Out of the five classes (no range known) it never fires.
    for (int k = 1; k <= 5; ++k)
        type.RangeAttack[k] = 2.0f;
    SetRangeClass(near, 0);
    near->Place({1e9f, 0, 0}, {0, 0, 0});
    near->Update(0.0f);
    EXPECT_FALSE(FiresAt(near));
}

TEST_F(GunChoice, AnAutomaticGunTakesTheTargetOfTheStrongestEngageOrder)
{
    universe->deviceTypes[Gun].AutoDistance = 10000.0f;
    SetRangeClass(near, 2);
    SetRangeClass(far, 3);
    struct Case {
        float nearPriority, farPriority;
        bool nearFirst; // the order on the near ship comes first in the list
        bool nearWins;
    };
    const Case cases[] = {
        {0.5f, 2.0f, true, false},
        {0.5f, 2.0f, false, false},
        {2.0f, 0.5f, true, true},
        {2.0f, 0.5f, false, true},
        {1.0f, 1.0f, true, true}, // equals: the first in the list
        {1.0f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.nearPriority) + " near / " + std::to_string(c.farPriority) + " far, " +
                                 (c.nearFirst ? "near first" : "far first");
        attacker->ClearOrders();
        gun->SetActive(false);
        gun->designatedTarget = nullptr;
        if (c.nearFirst) {
            Engage(near, c.nearPriority);
            Engage(far, c.farPriority);
        } else {
            Engage(far, c.farPriority);
            Engage(near, c.nearPriority);
        }
        TShip* expected = c.nearWins ? near : far;
        EXPECT_EQ(attacker->AttackOrderTarget(), expected) << what;
        Tick(attacker);
        EXPECT_TRUE(gun->Active()) << what;
        EXPECT_EQ(gun->designatedTarget, expected) << what;
        EXPECT_EQ(gun->currentTarget, expected) << what;
    }

    // The strongest order's ship beyond the automatic distance: the gun switches off rather
    // than turn to the weaker order's ship within it.
    attacker->ClearOrders();
    Engage(near, 0.5f);
    Engage(far, 2.0f);
    universe->deviceTypes[Gun].AutoDistance = 4000.0f;
    gun->SetActive(true);
    Tick(attacker);
    EXPECT_FALSE(gun->Active());
}

} // namespace
