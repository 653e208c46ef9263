// A ship's object types, orders, dock points, mounts from the mesh, engine choice, race
// changes and selection, on the demo battle at Ashmere.

#include "tactics/BattleFixture.h"

#include "support/MshBytes.h"

#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DShieldHitNode.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Single precision is enough, since the angles built from it are compared with a tolerance of
// 1e-5.
constexpr float kPi = 3.14159265f;

// The capability flags 1..12 as a string of digits.
std::string Flags(const TShip* s)
{
    // The leftmost digit is flag 1, so a string reads in the order of the enum. The strings are
    // compared whole: a capability added before CapCount makes the result longer, and every
    // expected string in the table has to grow with it.
    std::string out;
    for (int c = CapPickable; c < CapCount; ++c)
        out += s->Can(c) ? '1' : '0';
    return out;
}

} // namespace

// Takes one ship through the object types and checks what follows from each: the capability flags,
// the drifting, the collider, the alert block and, for two of the types, the devices.
TEST_F(BattleFixture, EachObjectTypeSetsItsCapabilitiesAndDrifting)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    struct Case {
        int type;
        const char* flags; // 1 pickable .. 12 needs a slot
        bool drifting;
        bool devicesOn;
    };
    // Read by position: kCaptured has zeros at 8 and 9 and so lacks just those two flags. The
    // strings of kWreck and kAsteroid differ only in the last digit, so a wreck still needs a slot
    // and an asteroid does not.
    const Case cases[] = {
        {TShip::kShip, "111111111111", false, true},     {TShip::kCaptured, "111111100111", false, false},
        {TShip::kWreck, "101110000101", true, false},    {TShip::kStatic, "000001000000", false, false},
        {TShip::kAsteroid, "101110000100", true, false}, {TShip::kNavPoint, "111101010000", false, false},
    };
    for (const Case& c : cases) {
        // Going back to kShip and switching the devices on gives each case the same start. Without
        // it a wreck's lost collider or switched-off devices could carry over into the next type
        // and hide a missing step.
        s->SetObjectType(TShip::kShip);
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            d->SetActive(true);
        s->SetObjectType(c.type);
        // The type is also written to the ship's entity, so the two sides must agree after each
        // change.
        EXPECT_EQ(s->entity->Behaviour, c.type);
        EXPECT_EQ(Flags(s), c.flags) << "type " << c.type;
        EXPECT_EQ(s->simpleMotion != 0, c.drifting) << "type " << c.type;
        // These two types must have switched off the devices that were turned on above. For the
        // other types the state of the devices is not checked.
        if (c.type == TShip::kCaptured || c.type == TShip::kWreck) {
            for (TDevice* d = s->devices.first; d; d = d->nextDevice)
                EXPECT_FALSE(d->Active()) << "type " << c.type;
        }
        // Only a solid ship keeps a collision volume.
        EXPECT_EQ(s->collider != nullptr, s->Can(CapSolid)) << "type " << c.type;
        // Only a warship keeps its alert block.
        EXPECT_EQ(s->alerts.enabled, c.type == TShip::kShip) << "type " << c.type;
    }
}

// Compares the drift of a wreck with its constant velocity multiplied by the time, and checks that
// the steering mover was left alone meanwhile.
TEST_F(BattleFixture, AWreckOrAsteroidDriftsAtItsConstantVelocityWithoutSteering)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Rend");
    ASSERT_NE(s, nullptr);
    s->MoveTo(VecAdd(s->positionMover.position, PVector3{0, 0, 5000}));
    s->SetObjectType(TShip::kWreck);
    EXPECT_EQ(s->orderCount, 0); // drifting cancels the orders
    // The expected positions are built from this reading, so it has to come after the change to a
    // wreck and before the run.
    const PVector3 v = {s->entity->ConstVel[0], s->entity->ConstVel[1], s->entity->ConstVel[2]};
    // The speed limit is 50; the extra 1e-3 only absorbs rounding in the length.
    EXPECT_LE(VecLength(v), 50.0f + 1e-3f);
    const PVector3 before = {s->entity->Position[0], s->entity->Position[1], s->entity->Position[2]};
    const PVector3 steeringBefore = s->steering.position;
    // The 2 seconds here must match the factor 2.0 below. A velocity of 30 along z, for example,
    // has to move the wreck by 60, give or take 0.05.
    Run(2.0f, 0.25f);
    const PVector3 after = {s->entity->Position[0], s->entity->Position[1], s->entity->Position[2]};
    EXPECT_NEAR(after.x, before.x + 2.0f * v.x, 0.05f);
    EXPECT_NEAR(after.z, before.z + 2.0f * v.z, 0.05f);
    // Exact equality is intended, unlike the tolerances above: a value that nobody writes keeps
    // the same bits.
    EXPECT_EQ(s->steering.position.x, steeringBefore.x); // the steering never ran
    EXPECT_EQ(s->steering.position.z, steeringBefore.z);
}

// Both lists have a fixed capacity and report a full list through the return value, false for
// orders and null for dock points, with the count left as it was.
TEST_F(BattleFixture, OrderAndDockPointListsRefuseEntriesBeyondTheirCapacity)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Dawnward");
    ASSERT_NE(s, nullptr);
    // Orders the ship already holds would use up room and make the loop below fail early.
    s->ClearOrders();
    TOrder order;
    order.kind = TOrder::kGoTo;
    order.priority = 1.0f;
    // The same order goes in again and again, which also shows that duplicates are accepted and
    // take an entry each.
    for (int i = 0; i < TShip::kMaxOrders; ++i)
        EXPECT_TRUE(s->AddOrder(order)) << i;
    EXPECT_FALSE(s->AddOrder(order));
    // The loop follows kMaxOrders but this number does not, so a changed capacity shows up here.
    // The same holds for the 30 dock points below.
    EXPECT_EQ(s->orderCount, 50);
    s->ClearOrders();
    EXPECT_EQ(s->orderCount, 0);
    // Clearing counts as a change of the orders too, so the flag must be set although the list is
    // now empty.
    EXPECT_TRUE(s->ordersDirty);

    // The ship brings dock points of its own, so only the remaining room is filled.
    const int had = s->dockPointCount;
    for (int i = had; i < TShip::kMaxDockPoints; ++i)
        EXPECT_NE(s->AddDockPoint(1, PVector3{0, 0, float(i)}, PVector3{0, 0, float(i + 10)}), nullptr);
    EXPECT_EQ(s->AddDockPoint(1, ZeroVector, UnitZ), nullptr);
    EXPECT_EQ(s->dockPointCount, 30);
}

// The angles come from the direction inner to outer: x is the pitch, y the heading and z stays 0.
// A line along z has heading 0, one along x has pi/2.
TEST_F(BattleFixture, DockPointAnglesAndTheVerticalAxisShift)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Dawnward");
    s->dockPointCount = 0;
    struct Case {
        PVector3 inner, outer;
        float pitch, heading, storedOuterX;
    };
    // In the vertical cases the angles are those of the points as passed in. For (5, 0, 0) to (5,
    // 20, 0) the stored outer x becomes 6, but the pitch stays pi/2 and the heading 0; the shifted
    // direction (1, 20, 0) would give a pitch of about 1.52 and a heading of pi/2.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}, 0.0f, 0.0f, 0.0f},
        {{0, 0, 0}, {10, 0, 0}, 0.0f, kPi / 2, 10.0f},
        {{5, 0, 0}, {5, 20, 0}, kPi / 2, 0.0f, 6.0f},   // straight up: x shifted by 1
        {{0, 0, 0}, {0, -3, 0}, -kPi / 2, 0.0f, 1.0f},  // straight down
    };
    // The points pile up over the cases, which is fine as long as the table stays within the
    // capacity of the list.
    for (const Case& c : cases) {
        TDockPoint* p = s->AddDockPoint(0, c.inner, c.outer);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->angles.x, c.pitch, 1e-5f);
        EXPECT_NEAR(p->angles.y, c.heading, 1e-5f);
        EXPECT_EQ(p->angles.z, 0.0f);
        EXPECT_FLOAT_EQ(p->outer.x, c.storedOuterX);
    }
}

// Points without a hatch of their own are opened by the door update whenever they come: from
// the start, added after the update found every point open, or appended as a save reads them.
TEST_F(BattleFixture, TheDoorUpdateOpensPointsWithoutHatchesWheneverTheyCome)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Dawnward");
    ASSERT_NE(s, nullptr);
    // The list is an array with a count, so a count of 0 drops the points the ship was built with.
    s->dockPointCount = 0;
    TDockPoint* first = s->AddDockPoint(0, ZeroVector, PVector3{0, 0, 10});
    TDockPoint* unnamed = s->AddDockPoint(1, ZeroVector, PVector3{10, 0, 0});
    ASSERT_TRUE(first && unnamed);
    // Closed by hand, so that the check below proves the work of the update and not the state in
    // which AddDockPoint leaves a point.
    first->open = 0;
    unnamed->open = 0;
    s->UpdateDockDoors();
    EXPECT_EQ(first->open, 1);
    EXPECT_EQ(unnamed->open, 1);
    // This call sets up the case that matters next: an update that has seen every point open must
    // still notice a closed point that comes later.
    s->UpdateDockDoors(); // every point open: nothing left to do

    TDockPoint* added = s->AddDockPoint(0, ZeroVector, PVector3{0, 10, 0.5f});
    ASSERT_NE(added, nullptr);
    added->open = 0;
    s->UpdateDockDoors();
    EXPECT_EQ(added->open, 1) << "a point added after the doors were all open";

    // Raises the count directly, so nothing tells the ship that a point was added. The entry is
    // overwritten with a fresh TDockPoint first, as it may still hold data from before the count
    // was set to 0.
    TDockPoint& appended = s->dockPoints[s->dockPointCount++];
    appended = TDockPoint();
    appended.open = 0;
    s->UpdateDockDoors();
    EXPECT_EQ(appended.open, 1) << "a point appended without AddDockPoint";
    for (int i = 0; i < s->dockPointCount; ++i)
        EXPECT_EQ(s->dockPoints[i].open, 1) << i;
}

// A reservation at one breach point (kind 0) closes the remaining ones to other races but not to
// the race that holds it. Docks (kind 1) are counted apart from them.
TEST_F(BattleFixture, ABreachPointTakenByOneRaceIsOfferedToNoOther)
{
    ASSERT_NE(Build(), nullptr);
    TShip* carrier = Ship("Dawnward");
    TShip* ownBoat = Ship("Harrier");
    TShip* enemyBoat = Ship("Gnash");
    carrier->dockPointCount = 0;
    carrier->AddDockPoint(0, ZeroVector, PVector3{50, 0, 0});
    carrier->AddDockPoint(0, ZeroVector, PVector3{-50, 0, 0});
    carrier->AddDockPoint(1, ZeroVector, PVector3{0, -50, 0.5f});
    // The arguments are the kind, whether only free points count, and the asking race. The third
    // point is of kind 1 and is left out, which gives 2.
    EXPECT_EQ(carrier->CountDockPoints(0, true, enemyBoat->RaceIndex()), 2);
    // While the carrier's shield bubble is up nobody gets in.
    ASSERT_NE(carrier->shield, nullptr);
    // The shield is raised only for this one attempt; it has to be down again before the
    // reservation that is meant to succeed.
    carrier->shield->shown = true;
    EXPECT_EQ(carrier->ReserveDockPoint(enemyBoat, 0), nullptr);
    carrier->shield->shown = false;
    TDockPoint* taken = carrier->ReserveDockPoint(enemyBoat, 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->kind, 0);
    // The race that holds the reservation loses only the point it took: 2 - 1 = 1.
    EXPECT_EQ(carrier->CountDockPoints(0, true, enemyBoat->RaceIndex()), 1);
    // One breach point is still unreserved, yet the other race gets 0, since the first race's hold
    // closes the whole kind to it.
    EXPECT_EQ(carrier->CountDockPoints(0, true, ownBoat->RaceIndex()), 0);
    EXPECT_EQ(carrier->ReserveDockPoint(ownBoat, 0), nullptr);
    EXPECT_EQ(carrier->CountDockPoints(0, false, ownBoat->RaceIndex()), 2); // not asked for free ones
    EXPECT_EQ(carrier->CountDockPoints(1, true, ownBoat->RaceIndex()), 1);
    // Clearing reservedBy is all that a release takes. The count is worked out from the points, so
    // both are on offer again.
    taken->reservedBy = nullptr;
    EXPECT_EQ(carrier->CountDockPoints(0, true, ownBoat->RaceIndex()), 2);
}

// Whether a boat holds a dock point, asked before and after reservations come and go: an
// answer given while every point was free does not outlive the next reservation.
TEST_F(BattleFixture, ADockPointReservedAfterTheShipWasFoundFreeCountsAsHeld)
{
    ASSERT_NE(Build(), nullptr);
    TShip* carrier = Ship("Dawnward");
    TShip* boat = Ship("Gnash");
    // The shield is asserted with the ships because the next line goes through the pointer.
    ASSERT_TRUE(carrier && boat && carrier->shield);
    // With the shield shown ReserveDockPoint would return null and the rest of the test could not
    // run.
    carrier->shield->shown = false;
    carrier->dockPointCount = 0;
    carrier->AddDockPoint(0, ZeroVector, PVector3{50, 0, 0});
    carrier->AddDockPoint(1, ZeroVector, PVector3{0, -50, 0.5f});
    // Without an argument any kind counts; with one, just the points of that kind. These first
    // answers also matter for what follows, since they are the ones that must not be remembered
    // once a point is taken.
    EXPECT_FALSE(carrier->DockPointHeld());
    EXPECT_FALSE(carrier->DockPointHeld(0));

    TDockPoint* dock = carrier->ReserveDockPoint(boat, 1);
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(carrier->DockPointHeld());
    EXPECT_TRUE(carrier->DockPointHeld(1));
    EXPECT_FALSE(carrier->DockPointHeld(0)) << "only a dock is held, no breach point";

    // The release goes straight to the field, with no call that could tell the ship of it, and the
    // next question must still get the new answer.
    dock->reservedBy = nullptr;
    EXPECT_FALSE(carrier->DockPointHeld());
    TDockPoint* breach = carrier->ReserveDockPoint(boat, 0);
    ASSERT_NE(breach, nullptr);
    EXPECT_TRUE(carrier->DockPointHeld(0));

    breach->reservedBy = nullptr;
    EXPECT_FALSE(carrier->DockPointHeld());
    // A fresh TDockPoint is of kind 0, which is why the question below asks for held breach
    // points.
    TDockPoint& appended = carrier->dockPoints[carrier->dockPointCount++];
    appended = TDockPoint();
    appended.reservedBy = boat;
    EXPECT_TRUE(carrier->DockPointHeld(0)) << "a held point appended without AddDockPoint";
}

// Feeds hand-made point sets to ReadMeshDummies. The name of a set decides what it becomes: slotN
// gives fire frames, angleN aiming entries, and breach and dock sets give dock points.
TEST_F(BattleFixture, MountsAndDockPointsComeFromTheMeshPointSets)
{
    ASSERT_NE(Build(), nullptr);
    using mshbytes::PointSet;
    // Makes n points of which three in a row never lie on one line: the first three are (0, 0, 0),
    // (0, 1, 1) and (1, 0, 2). A fire frame needs that to get its axes.
    auto points = [](int n) {
        std::vector<std::array<float, 3>> out;
        for (int i = 0; i < n; ++i)
            out.push_back({float(i % 3 == 2), float(i % 3 == 1), float(i)});
        return out;
    };
    struct Case {
        const char* what;
        std::vector<PointSet> sets;
        bool ok;
        int frames, aims, docks;
    };
    std::vector<PointSet> thirtyOneDocks;
    // The sets dock1 to dock31 give one point each, one more than the list of 30 can hold.
    for (int i = 0; i < 31; ++i)
        thirtyOneDocks.push_back({"dock" + std::to_string(i + 1), {}, points(2)});
    // A fire frame takes three points, so 12 give 4 and 15 would give a fifth. An aiming entry
    // takes two, so 40 give 20 and 42 are too many. A dock point takes two as well: four breach
    // points and the pair of dock7 add up to 3. Slot numbers 0 and 30 are refused. Without a
    // complete dock point a default one is added.
    const std::vector<Case> cases = {
        {"no dock set: one default dock point", {}, true, 0, 0, 1},
        {"no dock point from an empty dock set: the default one", {{"dock", {}, points(0)}}, true, 0, 0, 1},
        {"no dock point from a dock set of one point: the default one", {{"dock2", {}, points(1)}}, true, 0, 0, 1},
        {"four fire frames", {{"slot3", {}, points(12)}}, true, 4, 0, 1},
        {"a fifth fire frame", {{"slot3", {}, points(15)}}, false, 0, 0, 0},
        {"slot 0", {{"slot0", {}, points(3)}}, false, 0, 0, 0},
        {"slot 30", {{"slot30", {}, points(3)}}, false, 0, 0, 0},
        {"twenty aiming entries", {{"angle3", {}, points(40)}}, true, 0, 20, 1},
        {"a twenty-first aiming entry", {{"angle3", {}, points(42)}}, false, 0, 0, 0},
        {"two breach points and a named dock", {{"breach", {}, points(4)}, {"dock7", {}, points(2)}}, true, 0, 0, 3},
        {"thirty-one dock points", thirtyOneDocks, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mshbytes::Mesh m = mshbytes::Triangle();
        m.groups[0].sets = c.sets;
        const std::vector<uint8_t> bytes = m.Bytes();
        DMesh* mesh = DMesh::CreateFromMemory(ns.space.get(), "mounts", bytes.data(), bytes.size(), false);
        ASSERT_NE(mesh, nullptr) << c.what;
        auto* ship = new TShip();
        // The qualified call runs the base class's Init alone, so the ship has its mesh but none
        // of the setup of TShip. ReadMeshDummies can then be called by itself and its result
        // checked.
        ASSERT_TRUE(ship->DMeshNode::Init(scene.get(), mesh, nullptr, TShip::kTypeCode)) << c.what;
        EXPECT_EQ(ship->ReadMeshDummies(), c.ok) << c.what;
        // After a refusal the counts are not looked at, so the zeros in those rows are only
        // fillers.
        if (c.ok) {
            EXPECT_EQ(ship->mounts[3].frameCount, c.frames) << c.what;
            EXPECT_EQ(ship->mounts[3].aimCount, c.aims) << c.what;
            EXPECT_EQ(ship->dockPointCount, c.docks) << c.what;
        }
        // Selects the cases by the start of their description. Rewording one of them so that it no
        // longer begins with "no dock" would silently drop these checks.
        if (std::string(c.what).rfind("no dock", 0) == 0) {
            EXPECT_EQ(ship->dockPoints[0].kind, 1);
            EXPECT_EQ(ship->dockPoints[0].inner.x, 0.0f);
            EXPECT_EQ(ship->dockPoints[0].outer.x, 100.0f);
        }
        // Only the case with the breach set and dock7 expects three points. The breach points come
        // first and have no name, while the dock keeps the name of its set.
        if (c.docks == 3) {
            EXPECT_EQ(ship->dockPoints[0].kind, 0);
            EXPECT_STREQ(ship->dockPoints[0].name, "");
            EXPECT_EQ(ship->dockPoints[2].kind, 1);
            EXPECT_STREQ(ship->dockPoints[2].name, "dock7");
        }
        delete ship;
    }
}

// Pins which of the three points gives the origin and which the direction, as swapping them would
// turn the weapon's mount around.
TEST_F(BattleFixture, AFireFrameLooksFromItsFirstPointTowardItsThird)
{
    ASSERT_NE(Build(), nullptr);
    mshbytes::Mesh m = mshbytes::Triangle();
    m.groups[0].sets = {{"slot2", {}, {{10, 0, 0}, {10, 1, 0}, {10, 0, 5}}}};
    const std::vector<uint8_t> bytes = m.Bytes();
    DMesh* mesh = DMesh::CreateFromMemory(ns.space.get(), "frame", bytes.data(), bytes.size(), false);
    auto* ship = new TShip();
    ASSERT_TRUE(ship->DMeshNode::Init(scene.get(), mesh, nullptr, TShip::kTypeCode));
    ASSERT_TRUE(ship->ReadMeshDummies());
    ASSERT_EQ(ship->mounts[2].frameCount, 1);
    // This refers into the ship's own mount, so the ship is deleted only after the last check.
    const PMatrix& f = ship->mounts[2].frames[0];
    // The frame's origin is the first point and its forward (z) axis points at the third.
    EXPECT_NEAR(f.m[3][0], 10.0f, 1e-4f);
    EXPECT_NEAR(f.m[3][1], 0.0f, 1e-4f);
    // From (10, 0, 0) to (10, 0, 5) the direction is (0, 0, 5), of unit length (0, 0, 1). Row 2 of
    // the matrix is that axis and row 3 the position.
    EXPECT_NEAR(f.m[2][2], 1.0f, 1e-4f);
    delete ship;
}

// The choice ranks steady engines before dodging ones, then affordable before too hungry, then by
// speed. A broken engine is never taken.
TEST_F(BattleFixture, SelectEngineTakesTheFastestAffordableSteadyEngine)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Dawnward");
    ASSERT_NE(s, nullptr);
    // Three engines of made-up types: a fast dodging drive, a fast hungry drive, a slow one.
    struct Engine {
        float velocity, dodge, energyIn;
    };
    // Engine 0 is the fastest and needs no energy, so only its dodge value can keep it from
    // winning.
    const Engine kinds[] = {{3.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 50.0f}, {1.0f, 0.0f, 0.0f}};
    std::vector<TDevice*> engines;
    for (int i = 0; i < 3; ++i) {
        // The type is filled in before AddDevice and CreateDevice, so that the device is made from
        // finished data.
        UDeviceType& t = universe->deviceTypes[size_t(290 + i)];
        t.id = 290 + i;
        std::snprintf(t.Name, sizeof t.Name, "Drive %d", i);
        t.Category = DeviceEngine;
        t.HPmax = 10.0f;
        t.VelocityFactor = kinds[i].velocity;
        t.Dodge = kinds[i].dodge;
        t.EnergyIn = kinds[i].energyIn;
        UDevice* d = s->entity->AddDevice(290 + i, 20 + i);
        ASSERT_NE(d, nullptr);
        engines.push_back(s->CreateDevice(d));
        ASSERT_NE(engines.back(), nullptr);
    }
    for (TDevice* d = s->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceEngine && std::find(engines.begin(), engines.end(), d) == engines.end())
            d->damageState = 3; // the ship's own engines are out of the choice
    // Engine 0 dodges (fast), engine 1 is steady and hungry (50), engine 2 steady and slow.
    struct Case {
        const char* what;
        float generated;
        bool broken[3];
        int before; // the active engine before, -1 none
        int winner;
    };
    // Engine 1 needs 50, so it wins with 100 generated and loses to the slow one with 10. With 0
    // generated the slow engine, which needs 0, does not win either: 0 out of 0 does not count as
    // affordable, and speed decides between the steady ones.
    const Case cases[] = {
        {"affordable and steady: the faster one", 100.0f, {false, false, false}, -1, 1},
        {"only the slow one is affordable", 10.0f, {false, false, false}, -1, 2},
        {"none affordable: the fastest steady one", 0.0f, {false, false, false}, -1, 1},
        {"only the dodging one works", 100.0f, {false, true, true}, -1, 0},
        {"no working engine: unchanged", 100.0f, {true, true, true}, 2, 2},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i)
            engines[size_t(i)]->damageState = c.broken[i] ? 1 : 0;
        // The energy generated for system 3 is what the engines' needs are compared with.
        s->energy.systems[3].generated = c.generated;
        // Set directly, so that the last case has an active engine to keep: with all three broken,
        // SelectEngine must leave engine 2 in place.
        s->activeEngine = c.before >= 0 ? engines[size_t(c.before)] : nullptr;
        s->previousEngine = nullptr;
        s->SelectEngine();
        EXPECT_EQ(s->activeEngine, engines[size_t(c.winner)]) << c.what;
    }
}

// A change of race has to move the ship's AI to the new race's AI, end its selection and keep what
// the old race knew of the ship.
TEST_F(BattleFixture, AChangeOfRaceMovesTheShipBetweenTheRaceAIs)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    const int from = s->RaceIndex();
    const int to = Ship("Gnash")->RaceIndex();
    // If both ships were of one race, the calls below would take the path where nothing changes
    // and the test would prove nothing.
    ASSERT_NE(from, to);
    ASSERT_NE(s->shipAI, nullptr);
    EXPECT_EQ(ShipAI::Of(s->shipAI)->raceAI, scene->raceAIs[from]);
    EXPECT_TRUE(s->ChangeRace(from)); // the same race: nothing changes
    EXPECT_EQ(ShipAI::Of(s->shipAI)->raceAI, scene->raceAIs[from]);

    // Selected on purpose, so that the check after the change can show that it drops the
    // selection.
    s->Select(true);
    ASSERT_TRUE(s->ChangeRace(to));
    EXPECT_EQ(s->RaceIndex(), to);
    ASSERT_NE(s->shipAI, nullptr);
    EXPECT_EQ(ShipAI::Of(s->shipAI)->raceAI, scene->raceAIs[to]);
    EXPECT_FALSE(s->selected);
    // The old race keeps what it knew of its ship.
    EXPECT_EQ(s->detectedBy[from], 1);
    EXPECT_EQ(s->identifiedBy[from], 1);
    // Every race AI knows the ship in its slot again.
    for (TRaceAI* ai : scene->raceAIs) {
        if (ai) {
            EXPECT_TRUE(ai->HasShip(s));
        }
    }

    TShip* wreck = Ship("Rend");
    // The object type must outlive the change: a ship set up anew for its new race must not come
    // back as a working one.
    wreck->SetObjectType(TShip::kWreck);
    ASSERT_TRUE(wreck->ChangeRace(from));
    EXPECT_EQ(wreck->entity->Behaviour, TShip::kWreck);
    // An index outside the table of races is refused on both sides of the range.
    EXPECT_FALSE(wreck->ChangeRace(50));
    EXPECT_FALSE(wreck->ChangeRace(-1));
    // Slot 0 means no slot. The real number is put back afterwards because the scene's slot table
    // still holds the ship there.
    const int slot = wreck->sceneSlot;
    wreck->sceneSlot = 0;
    EXPECT_FALSE(wreck->ChangeRace(to)); // a ship without a slot keeps its race
    wreck->sceneSlot = slot;
}

// The scene keeps the selected ships as a list with a count and both ends, and a ship that stops
// being selectable must leave it by itself.
TEST_F(BattleFixture, SelectionFollowsTheSelectableFlag)
{
    ASSERT_NE(Build(), nullptr);
    scene->DeselectAll();
    EXPECT_EQ(scene->selectedCount, 0);
    TShip* a = Ship("Harrier");
    TShip* b = Ship("Stillwater");
    a->Select(true);
    b->Select(true);
    a->Select(true); // already selected: no second entry
    EXPECT_EQ(scene->selectedCount, 2);
    EXPECT_EQ(scene->firstSelected, a);
    b->SetObjectType(TShip::kWreck); // no longer selectable: leaves the selection
    EXPECT_EQ(scene->selectedCount, 1);
    // Select does nothing for a ship that cannot be selected, so the count and both ends still
    // describe the list with one ship.
    b->Select(true);
    EXPECT_FALSE(b->selected);
    // The second ship was the end of the list, so its removal has to move the end back to the
    // first.
    EXPECT_EQ(scene->lastSelected, a);
}

// Builds by hand the state of a boat that a launcher sent out, then checks that MakeMainShip
// undoes each part of it.
TEST_F(BattleFixture, ABoatBecomesAShipWithASlotAndItsRacesAI)
{
    ASSERT_NE(Build(), nullptr);
    TShip* boat = scene->CreateShip(14, 1, nullptr, true);
    ASSERT_NE(boat, nullptr);
    // Make it a boat of a launcher: no slot, out of the AI, under a shot record.
    boat->LeaveAI();
    const int slot = boat->sceneSlot;
    // The slot's mark, its ship pointer and the ship's own number describe the same thing and have
    // to be cleared together.
    scene->slotUsed[slot] = 0;
    scene->slotShips[slot] = nullptr;
    boat->sceneSlot = 0;
    // Kind 5 is counted as a bomber below.
    boat->boatKind = 5;
    TShot* record = scene->shotPool.Acquire(scene.get());
    ASSERT_NE(record, nullptr);
    boat->boatShot = record;
    record->target = Ship("Dawnward");
    record->approachStep = 1;
    int missiles = 0, bombers = 0, commandos = 0;
    // A null race counts the boats of all races.
    Ship("Dawnward")->CountIncomingBoats(nullptr, &missiles, &bombers, &commandos);
    EXPECT_EQ(bombers, 1);
    EXPECT_EQ(missiles + commandos, 0);
    // Given a race, only its boats count, and this boat belongs to another. The count falls from 1
    // to 0, so the call sets the counters anew and does not add to them.
    Ship("Dawnward")->CountIncomingBoats(Ship("Dawnward")->entity->race, &missiles, &bombers, &commandos);
    EXPECT_EQ(bombers, 0); // none of the target's own race

    ASSERT_TRUE(boat->MakeMainShip("Lucky Skiff"));
    EXPECT_EQ(boat->boatShot, nullptr);
    EXPECT_EQ(boat->boatKind, 0);
    EXPECT_NE(boat->sceneSlot, 0);
    EXPECT_EQ(scene->slotShips[boat->sceneSlot], boat);
    EXPECT_STREQ(boat->entity->Name(), "Lucky Skiff");
    EXPECT_TRUE(scene->raceAIs[1]->HasShip(boat));
    EXPECT_TRUE(boat->MakeMainShip(nullptr)); // a ship with a slot stays as it is
    // MakeMainShip has cut the tie between boat and record, so the test gives the record it took
    // back to the pool.
    record->Release();
}
