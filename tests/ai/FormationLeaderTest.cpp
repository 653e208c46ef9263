// A formation's leader at rest and the formation's weapon: the leader turns to bring the
// weapon to bear on its target.

#include "tactics/BattleFixture.h"

#include "engine/DMath.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"
#include "tactics/TWeapon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;

} // namespace

// A formation's leader at rest turns to bring the formation's weapon to bear on the weapon's
// target once the target stands outside most of the weapon's firing cone; a target inside that
// part of the cone leaves the leader as it is.
TEST_F(BattleFixture, AFormationLeaderAtRestTurnsItsManeuverWeaponToItsTarget)
{
    struct Case {
        float bearing; // degrees off the leader's bow, to its right
        bool turns;
    };
    const Case cases[] = {{90.0f, true}, {-60.0f, true}, {10.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearing);
        ASSERT_NE(Build(), nullptr);
        TShip* leader = Ship("Dawnward");
        TShip* wing = Ship("Harrier");
        TShip* target = Ship("Gnash");
        ASSERT_TRUE(leader && wing && target);
        ClearTheField(scene.get(), {leader, wing, target});
        leader->Place(ZeroVector, ZeroVector);
        wing->Place(PVector3{-3000.0f, 0.0f, -3000.0f}, ZeroVector);
        const float a = c.bearing * kDegree;
        const PVector3 aim = {6000.0f * std::sin(a), 0.0f, 6000.0f * std::cos(a)};
        target->Place(aim, ZeroVector);

        // The weapon flies maneuver 1 and fires within 20 degrees of the bow.
        auto* weapon = static_cast<TWeapon*>(leader->FindDeviceOfKind(DeviceWeapon, true));
        ASSERT_NE(weapon, nullptr);
        auto* type = const_cast<UDeviceType*>(weapon->Type());
        type->Maneuver = 1;
        type->CannonMaxFireAng = 20.0f * kDegree;
        auto* f = new TFormation();
        ASSERT_TRUE(f->Init(scene.get()));
        f->AddMember(leader);
        f->AddMember(wing);
        f->maneuverDevice = weapon;
        f->Arrange(false);
        ASSERT_EQ(f->leader, leader);
        ASSERT_EQ(f->leaderDevice, weapon);
        weapon->designatedTarget = target;
        weapon->currentTarget = target;

        Run(60.0f); // a big ship turns slowly
        ASSERT_EQ(leader->formation, f);
        EXPECT_LT(VecLength(leader->positionMover.position), leader->Radius()) << "it stays where it is";
        const float heading = leader->orientationMover.position.y;
        if (c.turns)
            EXPECT_NEAR(heading, a, 3.0f * kDegree) << "its weapon bears on the target";
        else
            EXPECT_NEAR(heading, 0.0f, 0.01f) << "the target is in the cone already";
        scene.reset();
    }
}

