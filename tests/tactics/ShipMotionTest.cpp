// Ships under way at Ashmere: a move order arrives and stops, a ship stays near a moving ship,
// an engaged ship keeps to its range class, two ships crossing keep apart, a boat docks at its
// carrier and launches again; and the matrix helpers of the gate stretch.

#include "BattleFixture.h"

#include "engine/DCollider.h"
#include "engine/DMath.h"
#include "engine/DShieldHitNode.h"
#include "tactics/TDevice.h"
#include "script/cRuleSet.h"
#include "strategy/UUniverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

float Distance(TShip* a, TShip* b) { return VecLength(VecSub(a->Centre(), b->Centre())); }

} // namespace

TEST_F(BattleFixture, AMoveOrderArrivesWithinTheShipsRadiusAndStops)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ClearTheField(scene.get(), {s});
    s->Place(ZeroVector, ZeroVector);
    const PVector3 goal = {0.0f, 0.0f, 4000.0f};
    s->MoveTo(goal);
    EXPECT_EQ(s->arrived, 0);
    Run(30.0f);
    EXPECT_LT(VecLength(VecSub(s->positionMover.position, goal)), s->Radius());
    EXPECT_EQ(s->alerts.level[19], 2); // the go-to point counts as reached
    EXPECT_LT(VecLength(s->positionMover.GetVelocity()), 1.0f);
    const PVector3 rest = s->positionMover.position;
    Run(10.0f);
    EXPECT_LT(VecLength(VecSub(s->positionMover.position, rest)), 1.0f); // it stays
    // The ship faces where it went.
    EXPECT_NEAR(s->orientationMover.position.y, 0.0f, 0.05f);

    // A point within two radii counts as reached at once.
    s->MoveTo(VecAdd(rest, PVector3{s->Radius(), 0.0f, 0.0f}));
    EXPECT_EQ(s->arrived, 1);
}

TEST_F(BattleFixture, AShipStaysNearAShipThatMoves)
{
    ASSERT_NE(Build(), nullptr);
    TShip* leader = Ship("Dawnward");
    TShip* follower = Ship("Harrier");
    ClearTheField(scene.get(), {leader, follower});
    leader->Place(ZeroVector, ZeroVector);
    follower->Place(PVector3{3000.0f, 0.0f, 0.0f}, ZeroVector);
    leader->MoveTo(PVector3{0.0f, 0.0f, 6000.0f});
    TOrder stay;
    stay.kind = TOrder::kStayNear;
    stay.priority = 1.0f;
    stay.object = leader;
    stay.innerRadius = 500.0f;
    stay.outerRadius = 1500.0f;
    follower->ClearOrders();
    ASSERT_TRUE(follower->AddOrder(stay));
    follower->SelectEngine();
    Run(15.0f);
    float nearest = 1e9f, farthest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Run(0.5f);
        const float d = Distance(leader, follower);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    EXPECT_GT(nearest, 300.0f);
    EXPECT_LT(farthest, 1800.0f);
}

TEST_F(BattleFixture, AnEngagedShipCirclesItsTargetInsideTheRangeClass)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Dawnward"); // circles (its class's behaviour 1 at class 2)
    TShip* target = Ship("Gnash");
    ClearTheField(scene.get(), {s, target});
    target->Place(ZeroVector, ZeroVector);
    s->Place(PVector3{0.0f, 0.0f, -8000.0f}, ZeroVector);
    s->CloseOn(target, 2, TOrder::kEngage);
    Run(40.0f);
    const URangeCategory& r2 = universe->categories.ranges[2];
    float nearest = 1e9f, farthest = 0.0f;
    for (int i = 0; i < 80; ++i) {
        Run(0.5f);
        const float d = Distance(s, target);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    EXPECT_EQ(s->rangeBehaviour.number, 1);
    EXPECT_EQ(s->rangeBehaviour.target, target);
    EXPECT_GT(nearest, s->Radius() + target->Radius());
    EXPECT_LT(farthest, r2.upper + 500.0f);
    // The target leaves the battle: the circling lets go of it with the order at once (a
    // battle saved before the next steering would otherwise name a ship that is gone).
    target->ForgetBy(-1, true);
    EXPECT_EQ(s->rangeBehaviour.target, nullptr);
    EXPECT_EQ(s->rangeBehaviour.number, 0);
}

namespace {

// Whether some point of one hull's ellipsoid (the one its box holds) lies inside the other's.
bool Touching(TShip* from, TShip* into)
{
    const PMatrix toWorld = from->GetBoxWorld();
    const PMatrix toUnit = into->GetInverseBoxWorld();
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 7; ++j) {
            const float yaw = float(i) * 0.5236f, pitch = -1.5f + float(j) * 0.5f;
            const PVector3 unit = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
            PVector3 p, q;
            TransformPoint(&p, unit, toWorld);
            TransformPoint(&q, p, toUnit);
            if (VecDot(q, q) <= 1.0f)
                return true;
        }
    return false;
}

} // namespace

TEST_F(BattleFixture, ShipsOrderedThroughEachOtherGoRoundEachOther)
{
    ASSERT_NE(Build(), nullptr);
    TShip* a = Ship("Stillwater");
    TShip* b = Ship("Scour");
    TShip* c = Ship("Rend");
    ClearTheField(scene.get(), {a, b, c});
    struct Case {
        const char* what;
        bool bothMove;
    };
    for (const Case& k : {Case{"through a ship at rest", false}, Case{"head-on, each bound for the other's place", true}}) {
        a->Place(PVector3{0.0f, 0.0f, 0.0f}, ZeroVector);
        b->Place(PVector3{0.0f, 0.0f, 2500.0f}, PVector3{0.0f, 3.14159f, 0.0f});
        c->Place(PVector3{0.0f, 0.0f, 5000.0f}, PVector3{0.0f, 3.14159f, 0.0f});
        a->MoveTo(PVector3{0.0f, 0.0f, 5000.0f});
        if (k.bothMove) {
            b->Place(PVector3{-200000.0f, 0.0f, 0.0f}, ZeroVector);
            c->MoveTo(PVector3{0.0f, 0.0f, 0.0f});
        } else {
            b->ClearOrders();
            c->Place(PVector3{-100000.0f, 0.0f, 0.0f}, ZeroVector);
        }
        TShip* other = k.bothMove ? c : b;
        bool touched = false;
        for (int i = 0; i < 1500; ++i) {
            scene->Update(1.0f / 30.0f);
            touched = touched || Touching(a, other) || Touching(other, a);
        }
        EXPECT_FALSE(touched) << k.what;
        EXPECT_GT(a->Centre().z, 4000.0f) << k.what; // it got past
        if (k.bothMove) {
            EXPECT_LT(other->Centre().z, 1000.0f) << k.what;
        }
    }
}

TEST_F(BattleFixture, ABoatDocksAtItsCarrierAndLaunchesAgain)
{
    ASSERT_NE(Build(), nullptr);
    TShip* carrier = Ship("Dawnward");
    TShip* boat = Ship("Harrier");
    ClearTheField(scene.get(), {carrier, boat});
    carrier->Place(ZeroVector, ZeroVector);
    boat->Place(PVector3{2500.0f, 0.0f, 1500.0f}, ZeroVector);
    // Lower the carrier's shields: a boat finds no berth while the bubble is up.
    for (TDevice* d = carrier->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceShield)
            d->SetActive(false);
    Run(1.0f);
    if (carrier->shield)
        carrier->shield->shown = false;

    boat->ApproachDock(carrier);
    ASSERT_EQ(boat->motionState, TShip::kApproaching);
    ASSERT_NE(boat->dockPoint, nullptr);
    EXPECT_EQ(boat->dockPoint->reservedBy, boat);
    int states = 0; // bit n: state n seen
    for (int i = 0; i < 2400 && boat->motionState != TShip::kDocked; ++i) {
        scene->Update(1.0f / 30.0f);
        states |= 1 << boat->motionState;
    }
    ASSERT_EQ(boat->motionState, TShip::kDocked);
    EXPECT_EQ(states & 0x1C, 0x1C); // entered, stood at the berth's door, docked
    EXPECT_EQ(boat->parent, carrier); // carried inside the carrier
    const PVector3 berth = boat->dockPoint->inner;
    EXPECT_LT(VecLength(VecSub(boat->positionMover.position, berth)), 1.0f);
    // A docked boat goes where its carrier goes.
    carrier->MoveTo(PVector3{0.0f, 0.0f, 3000.0f});
    Run(5.0f);
    PVector3 inWorld;
    TransformPoint(&inWorld, berth, carrier->world);
    EXPECT_LT(VecLength(VecSub(boat->worldPosition, inWorld)), 1.0f);

    TDockPoint* point = boat->dockPoint;
    EXPECT_EQ(boat->ParkIn(nullptr), boat->activeEngine);
    EXPECT_EQ(boat->motionState, TShip::kLaunching);
    for (int i = 0; i < 2400 && boat->motionState != TShip::kFree; ++i)
        scene->Update(1.0f / 30.0f);
    EXPECT_EQ(boat->motionState, TShip::kFree);
    EXPECT_EQ(boat->parent, nullptr);
    EXPECT_EQ(boat->carrier, nullptr);
    EXPECT_EQ(point->reservedBy, nullptr);
    // The boat left through the outer end of its berth.
    PVector3 door;
    TransformPoint(&door, point->outer, carrier->world);
    EXPECT_LT(VecLength(VecSub(boat->worldPosition, door)), 2.0f * boat->Radius());
    EXPECT_FLOAT_EQ(boat->entity->Position[0], boat->positionMover.position.x);
}

// A transport docks however long the frames are. The door lets it in once its steering point
// comes within 50 units, and that is looked at on the scene's ticks only; in frames of a
// quarter or half a second the point overshoots the door by more than that in every step,
// and a tick that always came on the step away from it kept the boat circling for good.
TEST_F(BattleFixture, ATransportFindsItsBerthAlsoInLongFrames)
{
    struct Case {
        float frame;
        int framesBefore; // the tick's phase against the steps
    } cases[] = {{1.0f / 30.0f, 0}, {0.25f, 0}, {0.25f, 1}, {0.5f, 0}, {0.5f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("frames of " + std::to_string(c.frame) + " s, " + std::to_string(c.framesBefore) + " before");
        ASSERT_NE(Build(), nullptr);
        TShip* from = Ship("Stillwater");
        TShip* to = Ship("Dawnward");
        ClearTheField(scene.get(), {from, to});
        from->Place(ZeroVector, ZeroVector);
        // A carrier turned off the axes, with a door of its own cut in its flank.
        to->Place(PVector3{2500.0f, 250.0f, 4500.0f}, PVector3{-0.14f, -0.61f, 0.0f});
        to->UpdateTree(0.0f);
        ASSERT_NE(to->AddDockPoint(1, PVector3{0.0f, 30.0f, 120.0f}, PVector3{0.0f, 140.0f, 120.0f}), nullptr);
        // No transport passes a raised shield.
        for (TShip* s : {from, to})
            for (TDevice* d = s->devices.first; d; d = d->nextDevice)
                if (d->kind == DeviceShield)
                    d->SetActive(false);
        Run(1.0f);
        for (int i = 0; i < c.framesBefore; ++i)
            scene->Update(c.frame);
        TShot* shot = from->LaunchTransport(to, 0);
        ASSERT_TRUE(shot && shot->craft);
        TShip* transport = shot->craft;
        float seconds = 0.0f;
        while (seconds < 90.0f && transport->motionState != TShip::kDocked) {
            scene->Update(c.frame);
            seconds += c.frame;
        }
        EXPECT_EQ(transport->motionState, TShip::kDocked);
        EXPECT_EQ(transport->carrier, to);
        scene.reset();
    }
}

TEST_F(BattleFixture, DeletingTheCarrierUndocksItsBoats)
{
    ASSERT_NE(Build(), nullptr);
    TShip* carrier = Ship("Dawnward");
    TShip* boat = Ship("Harrier");
    if (carrier->shield)
        carrier->shield->shown = false;
    boat->ParkIn(carrier); // parked at a berth, ready to launch
    ASSERT_EQ(boat->motionState, TShip::kLaunching);
    ASSERT_EQ(boat->carrier, carrier);
    ASSERT_EQ(boat->parent, carrier);
    carrier->dead = 1;
    Run(0.1f);
    EXPECT_EQ(Ship("Dawnward"), nullptr);
    EXPECT_EQ(boat->carrier, nullptr);
    EXPECT_EQ(boat->parent, nullptr);
    EXPECT_EQ(boat->motionState, TShip::kFree);
}

TEST(ShipMotionMatrices, TheGateStretchSqueezesThenShrinks)
{
    // A unit point off the gate axis at one unit sideways.
    const PVector3 gate = {0.0f, 0.0f, 100.0f};
    const PVector3 side = {1.0f, 0.0f, 100.0f};
    struct Case {
        float squeeze, shrink;
        float expectedX;
    };
    const Case cases[] = {
        {0.9f, 0.0f, 0.1f},   // progress 0.5: a tenth of the width across the axis
        {0.0f, 0.5f, 0.5f},   // halfway into the gate point
        {2.0f, 0.0f, 0.01f},  // capped at 0.99
    };
    for (const Case& c : cases) {
        PMatrix m;
        PMatrixIdentity(&m);
        MatrixSqueezeToAxis(&m, UnitZ, gate, c.squeeze);
        MatrixShrinkToPoint(&m, gate, c.shrink);
        PVector3 out;
        TransformPoint(&out, side, m);
        EXPECT_NEAR(out.x, c.expectedX, 1e-4f);
        EXPECT_NEAR(out.z, 100.0f, 1e-3f);
    }
    // A vertical gate direction still has a frame.
    PMatrix m;
    PMatrixIdentity(&m);
    MatrixSqueezeToAxis(&m, UnitY, ZeroVector, 0.5f);
    PVector3 out;
    TransformPoint(&out, PVector3{2.0f, 7.0f, 0.0f}, m);
    EXPECT_NEAR(out.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out.y, 7.0f, 1e-4f);
    EXPECT_TRUE(IsNearZeroVector(PVector3{0.00009f, -0.00009f, 0.0f}));
    EXPECT_FALSE(IsNearZeroVector(PVector3{0.0f, 0.0002f, 0.0f}));
}
