// The pilot: its parameter records, which requests it takes, its leashes, player mode,
// formations, and how its plan turns requests into orders, weapon targets and energy.

#include "ai/AIFixture.h"

#include "engine/DMath.h"

#include <algorithm>
#include <functional>

// The shared scene of the pilot tests. Duel has to run before Request or any use of the pointers;
// the tests that need other ships leave it out and build their own.
class Pilots : public AIScene {
public:
    // An own ship with a pilot and a hostile ship at range class 2, both analysed.
    void Duel(std::initializer_list<int> ownTypes = {Gun, Screen, Drive})
    {
        // The own ship stands at the origin, with one hostile ship 3000 ahead along z and the
        // other as far behind, so distance alone does not favour either target.
        own = Slotted(0, ownTypes);
        enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
        other = Slotted(1, {Gun, Screen, Drive}, {0, 0, -3000});
        // The AI is built once the ships are there, and the pilot can be fetched only after that.
        BuildAI();
        CommanderTick();
        pilot = Pilot(own);
        ASSERT_NE(pilot, nullptr);
    }
    void Request(int kind, TShip* target, int rangeClass, float priority, int source = PilotRequest::kOwn)
    {
        // Writes straight into the list and so passes by the checks that Engage or KeepOut make. A
        // test of Plan can then use exactly the requests it wants; the caller has to stay within
        // kMaxRequests.
        PilotRequest& r = pilot->requests[pilot->requestCount++];
        // Setting requestCount to 0 does not wipe the entries, so one from an earlier plan may
        // still be marked as used, and Plan would pass over it.
        r = PilotRequest();
        r.kind = kind;
        r.object = target;
        r.rangeClass = rangeClass;
        r.priority = priority;
        r.source = source;
    }
    TShip* own = nullptr;
    TShip* enemy = nullptr;
    TShip* other = nullptr;
    ShipPilot* pilot = nullptr;
};

// A refresh takes the source's value times the factor, with 0 as the lower limit. Attitudes also
// have an upper limit of 2: 1.5 x 1.5 = 2.25 is stored as 2.0 there but stays 2.25 for a system.
TEST(PilotParamsRefresh, FactorsScaleLocksHoldAndAttitudesStopAtTwo)
{
    struct Case {
        float source, factor;
        bool locked;
        float attitude, system;
    } cases[] = {
        {1.0f, 1.5f, false, 1.5f, 1.5f},
        {1.5f, 1.5f, false, 2.0f, 2.25f}, // attitudes cap at 2, priorities do not
        {1.0f, 0.0f, false, 0.0f, 0.0f},
        {1.0f, -1.0f, false, 0.0f, 0.0f},
        {1.0f, 3.0f, true, 0.7f, 0.7f},  // a lock keeps the old value
    };
    for (const Case& c : cases) {
        PilotParams source, dest;
        source.attitude[2] = c.source;
        source.system[3] = c.source;
        // The old value 0.7 is none of the possible products, so it can remain only where the lock
        // holds.
        dest.attitude[2] = dest.system[3] = 0.7f;
        dest.attitudeFactor[2] = dest.systemFactor[3] = c.factor;
        dest.attitudeLocks[2] = dest.systemLocks[3] = c.locked;
        dest.RefreshFrom(source);
        EXPECT_FLOAT_EQ(dest.attitude[2], c.attitude) << c.source << " x " << c.factor;
        EXPECT_FLOAT_EQ(dest.system[3], c.system) << c.source << " x " << c.factor;
        // A factor counts for one refresh and then goes back to 1, even if a lock kept it from
        // being used.
        EXPECT_EQ(dest.attitudeFactor[2], 1.0f);
        EXPECT_EQ(dest.systemFactor[3], 1.0f);
    }
}

// Checks the conditions one by one. A refused request must return false and also leave the list as
// it was.
TEST_F(Pilots, RequestsAreRefusedByPriorityForbidBitsStateLeashAndRadiation)
{
    Duel();
    struct Case {
        const char* what;
        int forbid, state;
        std::function<bool(Pilots&)> call;
        bool taken;
    };
    // The lambdas are built before the loop and get the fixture when called, so the pilot's forbid
    // bits and state are those of the case at hand.
    auto engage = [](float p, int source) {
        return [=](Pilots& t) { return t.pilot->Engage(t.enemy, 2, p, source, false); };
    };
    // The target is a pointer to a member, so one lambda can serve for either hostile ship.
    auto keepOut = [](int source, TShip* Pilots::*target) {
        return [=](Pilots& t) { return t.pilot->KeepOut(t.*target, 3, true, 1.0f, source); };
    };
    // The source decides which forbid bits apply: 0x400 stops the ship's own engage but lets the
    // same one through when it comes from the race. In state 1 an engage is refused even from a
    // script, and a keep-out passes only against a ship that has attacked.
    const Case cases[] = {
        {"a plain engage", 0, 2, engage(1.0f, PilotRequest::kOwn), true},
        {"priority 0", 0, 2, engage(0.0f, PilotRequest::kOwn), false},
        {"own engage forbidden", 0x400, 2, engage(1.0f, PilotRequest::kOwn), false},
        {"the race's engage is not", 0x400, 2, engage(1.0f, PilotRequest::kRace), true},
        {"own requests forbidden", 0x200, 2, keepOut(PilotRequest::kOwn, &Pilots::enemy), false},
        {"own keep-out forbidden", 0x800, 2, keepOut(PilotRequest::kOwn, &Pilots::enemy), false},
        {"cover forbidden", 0x1000, 2, engage(1.0f, PilotRequest::kCover), false},
        {"defensive: no engage", 0, 1, engage(1.0f, PilotRequest::kScript), false},
        {"defensive: no keep-out from a quiet ship", 0, 1, keepOut(PilotRequest::kOwn, &Pilots::other), false},
        {"defensive: keep-out from an attacker", 0, 1, keepOut(PilotRequest::kOwn, &Pilots::enemy), true},
    };
    // Makes one hostile ship an attacker of two seconds ago, while the other never fired. This is
    // the only difference between the last two cases.
    own->lastShotBySlot[enemy->sceneSlot] = scene->time - 2.0f;
    for (const Case& c : cases) {
        pilot->forbid = c.forbid;
        pilot->unitState = c.state;
        pilot->requestCount = 0;
        EXPECT_EQ(c.call(*this), c.taken) << c.what;
        EXPECT_EQ(pilot->requestCount, c.taken ? 1 : 0) << c.what;
    }
    pilot->forbid = 0;
    pilot->unitState = ShipPilot::kNormal;

    // Radiation at the target: checked only at class 2, against what the ship can stand.
    pilot->requestCount = 0;
    // One unit above the tolerance is enough. The next three calls then differ only in the range
    // class and the last argument, which switches the radiation check on.
    enemy->radiationLevel = pilot->RadiationTolerance(1.0f) + 1.0f;
    EXPECT_FALSE(pilot->Engage(enemy, 2, 1.0f, PilotRequest::kOwn, true));
    EXPECT_TRUE(pilot->Engage(enemy, 3, 1.0f, PilotRequest::kOwn, true));
    EXPECT_TRUE(pilot->Engage(enemy, 2, 1.0f, PilotRequest::kOwn, false));

    // A guard leash that does not reach the target.
    pilot->guard = PilotGuard{true, own, 1000.0f, 0.0f};
    // The target is 3000 away and the guard reaches 1000. The same call was accepted a moment ago
    // without the guard.
    EXPECT_FALSE(pilot->Engage(enemy, 2, 1.0f, PilotRequest::kOwn, false));
    // With the guard left in place, the points below could be refused for their distance, and the
    // test of the full list would mean nothing.
    pilot->guard = PilotGuard();

    // A full list takes nothing more.
    pilot->requestCount = 0;
    for (int i = 0; i < ShipPilot::kMaxRequests; ++i)
        ASSERT_TRUE(pilot->GoToPoint({0, 0, float(i)}, 1.0f, PilotRequest::kOwn, false));
    // A higher priority does not push out a weaker request: 5.0 is refused although all the
    // entries have 1.0.
    EXPECT_FALSE(pilot->GoToPoint({0, 0, 1}, 5.0f, PilotRequest::kOwn, false));
    EXPECT_EQ(pilot->requestCount, ShipPilot::kMaxRequests);
}

// LeashFactor gives 1 for a place the ship may go to freely and less the further it lies from
// there. The priority decides only whether the result is cut to 0; it is not multiplied into it.
TEST_F(Pilots, LeashesFadeOutsideTheTerritoryBandAndTheGuardRadius)
{
    Duel();
    // At 3000 with a fade from 2000 to 4000 the factor is 1 - 1000 / 2000 = 0.5. Weighted with
    // priority 1 that is 0.5, above the threshold of 0.4, so 0.5 is returned; with priority 0.5 it
    // is 0.25, below it, and the result is 0. If middle and outer are equal there is no fade, and
    // a place outside gets 0.
    struct Case {
        const char* what;
        float inner, middle, outer, threshold;
        float distance, priority, factor;
    } cases[] = {
        {"inside the band", 1000, 2000, 4000, 0.0f, 1500, 1.0f, 1.0f},
        {"above, half way out", 1000, 2000, 4000, 0.0f, 3000, 1.0f, 0.5f},
        {"above, weighted above the threshold", 1000, 2000, 4000, 0.4f, 3000, 1.0f, 0.5f},
        {"above, weighted below the threshold", 1000, 2000, 4000, 0.4f, 3000, 0.5f, 0.0f},
        {"below the band", 1000, 2000, 4000, 0.0f, 500, 1.0f, 0.75f},
        {"beyond the outer radius", 1000, 2000, 4000, 0.0f, 4000, 1.0f, 0.0f},
        {"no fade band", 1000, 2000, 2000, 0.0f, 2500, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        pilot->territory = PilotTerritory();
        pilot->territory.kind = 4;
        // The own ship stands at the origin, so the z of the tested point is its distance from the
        // centre.
        pilot->territory.centre = own;
        pilot->territory.inner = c.inner;
        pilot->territory.middle = c.middle;
        pilot->territory.outer = c.outer;
        pilot->territory.threshold = c.threshold;
        EXPECT_FLOAT_EQ(pilot->LeashFactor({0, 0, c.distance}, c.priority), c.factor) << c.what;
    }
    pilot->forbid = ShipPilot::kNoTerritory; // ignored
    // The distance is far beyond the outer radius, so a factor of 1 can come only from the bit
    // that turns the territory off.
    EXPECT_FLOAT_EQ(pilot->LeashFactor({0, 0, 100000}, 1.0f), 1.0f);
    pilot->forbid = 0;
    // Both leashes count at once, so the territory is cleared to measure the guard alone.
    pilot->territory = PilotTerritory();
    pilot->guard = PilotGuard{true, own, 2000.0f, 0.3f};
    // A guard has no free band: the factor falls evenly from the guarded ship to the radius, here
    // 1 - 500 / 2000 = 0.75.
    EXPECT_FLOAT_EQ(pilot->LeashFactor({0, 0, 500}, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(pilot->LeashFactor({0, 0, 1500}, 1.0f), 0.0f); // 0.25 < 0.3
    // At 1500 the factor is 0.25. Priority 1 leaves it under the threshold of 0.3, while priority
    // 2 weighs it up to 0.5, and the plain 0.25 is returned.
    EXPECT_FLOAT_EQ(pilot->LeashFactor({0, 0, 1500}, 2.0f), 0.25f);
}

// A ship of the player's race starts with the player mode bits, which keep the pilot's hands off
// it. Following a leader lifts them, and leaving the formation brings them back.
TEST_F(Pilots, PlayerShipsFlyThemselvesUntilTheyFollowALeader)
{
    // Has to be set before BuildAI, where the pilots learn that they belong to the player.
    universe->playersRace = 0;
    TShip* lead = Slotted(0, {Gun, Screen, Drive});
    TShip* wing = Slotted(0, {Gun, Screen, Drive}, {200, 0, 0});
    // The running gun and the order are there to be cleared: entering player mode must leave a
    // ship with neither.
    Device(wing, Gun)->SetActive(true);
    wing->AddOrder(TOrder{TOrder::kGoTo});
    BuildAI();
    ShipPilot* p = Pilot(wing);
    EXPECT_EQ(p->forbid, ShipPilot::kPlayerModeBits);
    EXPECT_EQ(wing->orderCount, 0);
    EXPECT_FALSE(Device(wing, Gun)->Active());
    View(0, lead)->LeadFormation(2, 1);
    View(0, wing)->FollowInFormation(View(0, lead), 3000.0f, 0.5f, true);
    EXPECT_EQ(p->forbid, 0);
    EXPECT_TRUE(View(0, wing)->IsFollowing());
    View(0, wing)->ClearFormation();
    EXPECT_EQ(p->forbid, ShipPilot::kPlayerModeBits);
    EXPECT_FALSE(View(0, wing)->IsFollowing());
}

// Followers are sorted by size as they join, so the largest gets the first slot. The list holds
// ten, and each follower's slotIndex has to match its place in it.
TEST_F(Pilots, FollowersTakeSlotsBySizeAndAFullFormationTakesNoMore)
{
    // Only the x and z of the first position are set, since the offsets checked further down are
    // those of slot 0.
    universe->formations[3].count = 2;
    universe->formations[3].positions[0][0] = 1.0f;
    universe->formations[3].positions[0][2] = 2.0f;
    TShip* lead = Slotted(0, {Drive});
    std::vector<TShip*> wings;
    for (int i = 0; i < 11; ++i)
        wings.push_back(Slotted(0, {Drive}, {float(i + 1) * 300.0f, 0, 0}));
    BuildAI();
    // The radii are set before anyone joins, because the order of the slots is worked out from
    // them.
    for (TShip* w : wings)
        w->radius = 50.0f;
    lead->radius = 80.0f;
    wings[3]->radius = 120.0f; // joins fourth, takes the first slot
    ShipAI* leader = View(0, lead);
    leader->LeadFormation(3, 0);
    for (int i = 0; i < 11; ++i)
        View(0, wings[i])->FollowInFormation(leader, 3000.0f, 0.5f, false);
    // A reference into the leader's pilot, so the later checks see the list as it changes.
    const PilotFormation& f = leader->pilot->formation;
    EXPECT_EQ(f.followerCount, 10);
    EXPECT_FALSE(View(0, wings[10])->IsFollowing()); // the eleventh
    EXPECT_EQ(f.followers[0], View(0, wings[3]));
    EXPECT_EQ(f.followers[1], View(0, wings[0])); // equal sizes keep their joining order
    // The large ship moved up from fourth place to the front and pushed the three before it back
    // by one, giving the wings 3, 0, 1, 2.
    EXPECT_EQ(f.followers[3], View(0, wings[2]));
    for (int i = 0; i < f.followerCount; ++i)
        EXPECT_EQ(f.followers[i]->pilot->formation.slotIndex, i);
    EXPECT_EQ(lead->dodgeEnabled, 0);

    // Slot 0 of type 3 at (1, 0, 2) ship sizes of 2.4 x the larger of the leader and the first
    // follower; kind 3 pulls it in to 0.7 and mirrors z.
    const PilotFormation& first = View(0, wings[3])->pilot->formation;
    // The first follower's 120 is larger than the leader's 80, so the unit is 2.4 x 120 = 288.
    // Slot 0 lies at x 288 and z 576, and with kind 3 at x 201.6 and z -403.2.
    const float unit = 2.4f * 120.0f;
    PVector3 slot = first.SlotOffset(0);
    EXPECT_NEAR(slot.x, unit, 1e-3f);
    EXPECT_NEAR(slot.z, 2.0f * unit, 1e-3f);
    slot = first.SlotOffset(3);
    EXPECT_NEAR(slot.x, 0.7f * unit, 1e-3f);
    EXPECT_NEAR(slot.z, -1.4f * unit, 1e-3f);

    // When the first follower leaves, the others move up and their indices go down with them.
    View(0, wings[3])->ClearFormation();
    EXPECT_EQ(f.followerCount, 9);
    EXPECT_EQ(f.followers[0], View(0, wings[0]));
    EXPECT_EQ(View(0, wings[0])->pilot->formation.slotIndex, 0);
    // Clearing the leader's formation frees all its followers as well and lets the leader dodge
    // again.
    leader->ClearFormation();
    EXPECT_EQ(f.followerCount, 0);
    EXPECT_FALSE(leader->IsFormationLeader());
    EXPECT_FALSE(View(0, wings[0])->IsFollowing());
    EXPECT_EQ(lead->dodgeEnabled, 1);
}

// Plan goes through the requests from the highest priority down. A request that becomes an order
// also uses up others about the same ship that it already covers, so that the ship gets no orders
// that repeat or contradict each other.
TEST_F(Pilots, TheStrongestRequestsBecomeOrdersByTheConsumptionRules)
{
    Duel();
    using R = PilotRequest;
    // The flag picks the target: true is the ship ahead, false the one behind. This allows a table
    // to be written before the ships are known.
    struct Req {
        int kind;
        bool enemyShip;
        int rangeClass;
        float priority;
    };
    struct Ord {
        int kind;
        bool enemyShip;
        int rangeClass;
    };
    // In the second case the engage at class 2 covers the avoid of class 2 and the keep-out of
    // class 4, but not the keep-out of class 1, which is closer in. In the fourth the two avoids
    // merge into a keep-out at 3 and drop the engage of the same ship at 2, while the engage of
    // the other ship stays.
    struct Case {
        const char* what;
        std::vector<Req> requests;
        std::vector<Ord> orders;
    } cases[] = {
        {"only the first engage becomes an order",
         {{R::kEngage, false, 2, 0.5f}, {R::kEngage, true, 3, 0.8f}},
         {{TOrder::kEngage, true, 3}}},
        {"an engage takes the avoid of its class and the keep-outs from it on",
         {{R::kEngage, true, 2, 0.8f}, {R::kAvoid, true, 2, 0.5f}, {R::kKeepOut, true, 4, 0.6f}, {R::kKeepOut, true, 1, 0.3f}},
         {{TOrder::kEngage, true, 2}, {TOrder::kKeepOut, true, 1}}},
        {"avoiding class 2 stays an avoid",
         {{R::kAvoid, true, 2, 0.9f}, {R::kAvoid, true, 3, 0.7f}, {R::kKeepOut, true, 1, 0.5f}},
         {{TOrder::kAvoid, true, 2}}},
        {"avoiding every class up to 3 is a keep-out that takes the closer engages",
         {{R::kAvoid, true, 3, 0.9f}, {R::kAvoid, true, 2, 0.5f}, {R::kEngage, true, 2, 0.4f}, {R::kEngage, false, 2, 0.3f}},
         {{TOrder::kKeepOut, true, 3}, {TOrder::kEngage, false, 2}}},
        {"equal priorities: the first wins",
         {{R::kEngage, false, 2, 0.5f}, {R::kEngage, true, 2, 0.5f}},
         {{TOrder::kEngage, false, 2}}},
    };
    // Weapons, shields and engine choice are switched off, so that the plan does nothing but make
    // orders.
    pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoShields | ShipPilot::kNoEngineChoice;
    for (const Case& c : cases) {
        pilot->requestCount = 0;
        for (const Req& r : c.requests)
            Request(r.kind, r.enemyShip ? enemy : other, r.rangeClass, r.priority);
        pilot->Plan();
        ASSERT_EQ(own->orderCount, int(c.orders.size())) << c.what;
        for (size_t i = 0; i < c.orders.size(); ++i) {
            EXPECT_EQ(own->orders[i].kind, c.orders[i].kind) << c.what << " " << i;
            EXPECT_EQ(own->orders[i].target, c.orders[i].enemyShip ? enemy : other) << c.what << " " << i;
            EXPECT_EQ(own->orders[i].rangeClass, c.orders[i].rangeClass) << c.what << " " << i;
        }
    }

    // A territory answers in between: requests above its threshold come first.
    pilot->requestCount = 0;
    // With the threshold at 0.6 the order is fixed: the engage at 0.9, then the territory's own
    // order at 0.6, then the keep-out at 0.5.
    Request(R::kEngage, enemy, 2, 0.9f);
    Request(R::kKeepOut, other, 3, 0.5f);
    pilot->territory = PilotTerritory();
    pilot->territory.kind = 4;
    pilot->territory.centre = own;
    pilot->territory.inner = 500.0f;
    pilot->territory.middle = 1000.0f;
    pilot->territory.outer = 100000.0f;
    pilot->territory.threshold = 0.6f;
    pilot->Plan();
    ASSERT_EQ(own->orderCount, 3);
    EXPECT_EQ(own->orders[0].kind, TOrder::kEngage);
    EXPECT_EQ(own->orders[1].kind, TOrder::kStayNear); // inside the inner radius
    EXPECT_EQ(own->orders[1].source, PilotRequest::kTerritory);
    EXPECT_FLOAT_EQ(own->orders[1].priority, 0.6f);
    EXPECT_EQ(own->orders[2].kind, TOrder::kKeepOut);
    EXPECT_TRUE(pilot->territory.done);

    // The orders stop at MaxSimMotions.
    universe->aiSystem.MaxSimMotions = 1;
    // The empty list is not the work of the limit. Orders are made anew by each plan, and here
    // nothing is left to make them from.
    pilot->Plan();
    EXPECT_EQ(own->orderCount, 0); // the territory was done, the requests used
    pilot->territory = PilotTerritory();
    // Freed by hand, the two requests are on offer again, so a single order now proves that the
    // limit of 1 holds.
    for (PilotRequest& r : pilot->requests)
        r.used = false;
    pilot->Plan();
    EXPECT_EQ(own->orderCount, 1);
}

TEST_F(Pilots, ABandAroundAShipTakesThePilotIntoItAndHoldsItThere)
{
    // The band a script lays around a ship (a player's tactic around its target): from outside
    // the pilot makes for the band's nearest point a little inside it; within it, it stays.
    Duel();
    const PVector3 centre = enemy->Centre(); // 3000 from the own ship
    // The point lies 100 inside the edge nearest to the ship: 2500 - 100 = 2400 from outside and
    // 4000 + 100 = 4100 from within. A band narrower than 200 is entered only to its middle, so
    // 2000 to 2100 gives 2050.
    struct Case {
        const char* what;
        float inner, middle;
        int kind;
        float fromCentre; // of the point to go to, toward the own ship
    } cases[] = {
        {"beyond the band", 0.0f, 2500.0f, TOrder::kGoTo, 2400.0f},
        {"inside the inner radius", 4000.0f, 6000.0f, TOrder::kGoTo, 4100.0f},
        {"a thin band", 2000.0f, 2100.0f, TOrder::kGoTo, 2050.0f},
        {"within the band", 1000.0f, 5000.0f, TOrder::kStayNear, 0.0f},
    };
    pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoShields | ShipPilot::kNoEngineChoice;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pilot->requestCount = 0;
        pilot->territory = PilotTerritory();
        pilot->territory.centre = enemy;
        pilot->territory.inner = c.inner;
        pilot->territory.middle = c.middle;
        pilot->territory.outer = 2.0f * c.middle;
        // The threshold serves as the priority of the order that the territory makes, which is why
        // 1.0 is expected there again.
        pilot->territory.threshold = 1.0f;
        pilot->Plan();
        ASSERT_EQ(own->orderCount, 1);
        const TOrder& o = own->orders[0];
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.source, PilotRequest::kTerritory);
        EXPECT_FLOAT_EQ(o.priority, 1.0f);
        if (c.kind == TOrder::kGoTo) {
            // The nearest point of the band lies on the line from its centre to the own ship, so
            // the wanted point is measured along that direction.
            const PVector3 toward = VecUnit(VecSub(own->Centre(), centre));
            const PVector3 want = VecAdd(centre, VecScale(toward, c.fromCentre));
            EXPECT_NEAR(VecLength(VecSub(o.point, want)), 0.0f, 0.5f);
        } else {
            // To hold its place the order carries the ship and both radii, not a fixed point, so
            // it stays valid when that ship moves.
            EXPECT_EQ(o.object, enemy);
            EXPECT_EQ(o.innerRadius, c.inner);
            EXPECT_EQ(o.outerRadius, c.middle);
        }
    }
    // A request above the threshold still comes first; the band's order follows it.
    pilot->requestCount = 0;
    // At 1.5 the request lies above the threshold of 1.0 and takes the first place. The ship is
    // 3000 from the centre and the band ends at 2500, so a go-to follows.
    Request(PilotRequest::kEngage, enemy, 2, 1.5f, PilotRequest::kScript);
    pilot->territory = PilotTerritory();
    pilot->territory.centre = enemy;
    pilot->territory.middle = 2500.0f;
    pilot->territory.outer = 5000.0f;
    pilot->territory.threshold = 1.0f;
    pilot->Plan();
    ASSERT_EQ(own->orderCount, 2);
    EXPECT_EQ(own->orders[0].kind, TOrder::kEngage);
    EXPECT_EQ(own->orders[0].rangeClass, 2);
    EXPECT_EQ(own->orders[1].kind, TOrder::kGoTo);
}

// An area territory (kind 1) makes the pilot passive once its ship is within the centre's
// radius + 200 + its own radius, not before. A patrol (kind 3) picks points within the band,
// whose edges are raised to at least the centre's radius + 200.
TEST_F(Pilots, AnAreaStopsThePilotOnArrivalAndPatrolPointsStayInTheBand)
{
    Duel();
    const float reach = enemy->Radius() + 200.0f + own->Radius();
    // Keeps the first arrival, at 3000, clearly outside the reach even with the margin of 20 used
    // by the second.
    ASSERT_LT(reach, 2900.0f);
    struct Arrival {
        float distance;
        int32_t state;
    } arrivals[] = {{3000.0f, ShipPilot::kNormal}, {reach + 20.0f, ShipPilot::kNormal}, {reach - 20.0f, ShipPilot::kPassive}};
    for (const Arrival& a : arrivals) {
        enemy->Place({0.0f, 0.0f, a.distance}, ZeroVector);
        // An update of no length makes the new place count for Centre(), which the next line
        // checks before the pilot is asked.
        enemy->Update(0.0f);
        ASSERT_NEAR(VecLength(VecSub(enemy->Centre(), own->Centre())), a.distance, 1.0f);
        pilot->territory = PilotTerritory();
        pilot->territory.kind = 1;
        pilot->territory.centre = enemy;
        pilot->unitState = ShipPilot::kNormal;
        pilot->TerritoryStep();
        EXPECT_EQ(pilot->unitState, a.state) << a.distance;
    }
    // The last arrival left the pilot passive, and the patrol steps need it back in its normal
    // state.
    pilot->unitState = ShipPilot::kNormal;

    const float least = enemy->Radius() + 200.0f;
    struct Band {
        float inner, middle;
        float low, high; // where the points fall
    } bands[] = {{1000.0f, 1500.0f, 1000.0f, 1500.0f}, {0.0f, 2000.0f, least, 2000.0f}, {0.0f, 50.0f, least, least}};
    // A centre with no ship in the battle (an entity of the map) counts as radius 0: the band's
    // edges are raised to at least 200.
    UShip place;
    place.Init();
    for (const Band& b : {Band{0.0f, 50.0f, 200.0f, 200.0f}, Band{0.0f, 900.0f, 200.0f, 900.0f}}) {
        for (int i = 0; i < 50; ++i) {
            // A territory keeps the point it has chosen, so each round starts with a new one to
            // get a new choice.
            pilot->territory = PilotTerritory();
            pilot->territory.kind = 3;
            pilot->territory.centre = &place;
            pilot->territory.inner = b.inner;
            pilot->territory.middle = b.middle;
            pilot->TerritoryStep();
            const float d = VecLength(VecSub(pilot->territory.patrolPoint, place.GetPosition()));
            EXPECT_GE(d, b.low - 0.5f);
            EXPECT_LE(d, b.high + 0.5f);
        }
    }
    for (const Band& b : bands) {
        float nearest = 1e9f, farthest = 0.0f;
        for (int i = 0; i < 200; ++i) {
            pilot->territory = PilotTerritory();
            pilot->territory.kind = 3;
            pilot->territory.centre = enemy;
            pilot->territory.inner = b.inner;
            pilot->territory.middle = b.middle;
            pilot->TerritoryStep();
            ASSERT_TRUE(pilot->territory.patrolChosen);
            const float d = VecLength(VecSub(pilot->territory.patrolPoint, enemy->Centre()));
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
        EXPECT_GE(nearest, b.low - 0.5f) << b.inner << ".." << b.middle;
        EXPECT_LE(farthest, b.high + 0.5f) << b.inner << ".." << b.middle;
        // A band from 1000 to 1500 needs points at least 300 apart in distance, which rules out a
        // choice that stays at one edge. For a band with no width the demand is 0.
        EXPECT_GE(farthest - nearest, 0.6f * (b.high - b.low)) << "the points spread over the band";
    }
}

// Each plan moves the shares by one step of 0.05 at most. The two strongest requests are compared,
// and the difference between them, called h in the cases, is how far the stronger system's share
// may lead.
TEST_F(Pilots, EnergyGoesToTheStrongestRequestUnlessItsShareLeadsTooFar)
{
    Duel();
    pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoShields | ShipPilot::kNoEngineChoice;
    // For requests of 0.8 and 0.3, h is 0.5. Equal shares let the first gain; 1.25 against 0.75 is
    // a lead of exactly 0.5 and nothing moves; 1.35 against 0.65 leads by 0.7, so the second
    // gains. Without requests the system furthest below a share of 1 gains, here the one at 0.8.
    struct Case {
        const char* what;
        float r1, r2, r3;
        float s1, s2, s3;
        int raised; // 0: no step
    } cases[] = {
        {"one request", 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1},
        {"the larger leads by less than h", 0.8f, 0.3f, 0.0f, 1.0f, 1.0f, 1.0f, 1},
        {"exactly h: nothing", 0.8f, 0.3f, 0.0f, 1.25f, 0.75f, 1.0f, 0},
        {"beyond h the smaller gains", 0.8f, 0.3f, 0.0f, 1.35f, 0.65f, 1.0f, 2},
        {"the two largest of three", 0.1f, 0.3f, 0.9f, 1.0f, 1.0f, 1.0f, 3},
        {"no request: the greatest desire", 0.0f, 0.0f, 0.0f, 0.8f, 1.1f, 1.1f, 1},
        {"no request, nothing wanted", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        TShipEnergy& e = own->energy;
        e.systems[1].share = c.s1;
        e.systems[2].share = c.s2;
        e.systems[3].share = c.s3;
        pilot->requestCount = 0;
        // Set again for every case, because a plan can change these values itself.
        pilot->systemRequests[1] = c.r1;
        pilot->systemRequests[2] = c.r2;
        pilot->systemRequests[3] = c.r3;
        // The first entry is padding, so that the index is the number of the system, which starts
        // at 1.
        const float before[4] = {0.0f, c.s1, c.s2, c.s3};
        pilot->Plan();
        for (int k = 1; k <= 3; ++k) {
            if (k == c.raised) {
                EXPECT_NEAR(e.systems[k].share, before[k] + 0.05f, 1e-5f) << c.what;
            } else if (c.raised == 0) {
                EXPECT_FLOAT_EQ(e.systems[k].share, before[k]) << c.what;
            }
        }
    }
}

// The weapons are served by the priority of their targets, not by their place in the list, until
// the energy budget is used up.
TEST_F(Pilots, WeaponsTakeTheirBestTargetsWhileTheBudgetLasts)
{
    Duel({Gun, Gun, Gun, Screen, Drive});
    pilot->forbid = ShipPilot::kNoShields | ShipPilot::kNoEngineChoice;
    ShipAI* a = ShipAI::Of(own->shipAI);
    ASSERT_EQ(a->weaponCount, 3);
    const float priorities[3] = {1.0f, 3.0f, 2.0f};
    // Priorities 1, 3 and 2 put the second gun first and the third one next. With a charge of 5
    // each they use up the budget of 10, and nothing is left for the first gun.
    for (int i = 0; i < 3; ++i)
        pilot->weaponTargets[i] = PilotWeaponTarget{true, i == 2 ? other : enemy, priorities[i]};
    // Switched on beforehand, so the check shows that the plan turns a gun off when it gets no
    // energy, and not merely that it leaves it off.
    Device(own, Gun)->SetActive(true); // the first gun is on before the plan
    a->energyBudget = 10.0f;           // two charges of 5
    own->energy.systems[1].generated = 4.0f;
    own->energy.systems[1].share = 1.0f;
    // Starting from 0, what is found here after the plan is the plan's own request.
    pilot->systemRequests[1] = 0.0f;
    pilot->Plan();
    EXPECT_FALSE(a->weapons[0]->Active()); // the weakest request: past the budget
    EXPECT_TRUE(a->weapons[1]->Active());
    EXPECT_EQ(a->weapons[1]->designatedTarget, enemy);
    EXPECT_TRUE(a->weapons[2]->Active());
    EXPECT_EQ(a->weapons[2]->designatedTarget, other);
    // The charges wanted (15) exceed what the weapons system made this tick: it asks for
    // (1 x 0.5 + 1) x MaxOver x 0.5 - share = 0.5 more, times its priority 1.
    EXPECT_FLOAT_EQ(pilot->systemRequests[1], 0.5f);
}

// The delay keeps a shield from flickering when the danger comes and goes: it may be switched off
// only after ten seconds.
TEST_F(Pilots, AShieldJustSwitchedOnStaysOnForTenSeconds)
{
    Duel();
    pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoEngineChoice;
    ShipAI* a = ShipAI::Of(own->shipAI);
    TDevice* screen = Device(own, Screen);
    // The on-time set below belongs to this shield place, so the screen has to be the device in
    // it.
    ASSERT_EQ(a->shieldDefense1, screen);
    screen->SetActive(true);
    // Five seconds is within the delay and 10.5 is just past it. Moving the on-time back tests
    // both without letting the scene run.
    a->shield1OnTime = scene->time - 5.0f;
    pilot->Plan(); // no danger: the plan wants it off, but not yet
    EXPECT_TRUE(screen->Active());
    a->shield1OnTime = scene->time - 10.5f;
    pilot->Plan();
    EXPECT_FALSE(screen->Active());
}

// In the passive state Plan must return without touching devices, orders or energy shares, even
// with requests waiting.
TEST_F(Pilots, APassivePilotLeavesEverythingAsItIs)
{
    Duel();
    Device(own, Gun)->SetActive(true);
    own->ClearOrders();
    // An order the pilot did not make itself. A normal plan builds the list anew, so its survival
    // shows that no planning took place.
    own->AddOrder(TOrder{TOrder::kGoTo, 0.7f});
    const float shares[3] = {own->energy.systems[1].share, own->energy.systems[2].share, own->energy.systems[3].share};
    pilot->unitState = ShipPilot::kPassive;
    pilot->requestCount = 0;
    pilot->Engage(enemy, 2, 1.0f, PilotRequest::kRace, false);
    // In the normal state a request like this would raise the share of system 2 by a step.
    pilot->systemRequests[2] = 1.0f;
    pilot->Plan();
    EXPECT_TRUE(Device(own, Gun)->Active());
    EXPECT_EQ(own->orderCount, 1);
    EXPECT_EQ(own->orders[0].kind, TOrder::kGoTo);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(own->energy.systems[k].share, shares[k - 1]);
}

// A ship with nothing to do leaves its engine off until somebody has attacked it; then the pilot
// picks one even without an order.
TEST_F(Pilots, WithoutOrdersAnEngineIsChosenOnlyOnceTheShipWasAttacked)
{
    Duel();
    pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoShields;
    // An engine left running from the setup would hide whether the plan chose one.
    if (own->activeEngine)
        own->activeEngine->SetActive(false);
    pilot->requestCount = 0;
    pilot->Plan();
    EXPECT_EQ(own->orderCount, 0);
    EXPECT_EQ(own->activeEngine, nullptr);
    // The only change between the two plans, so it alone accounts for the engine.
    own->firstAttacker = enemy;
    pilot->Plan();
    EXPECT_EQ(own->activeEngine, Device(own, Drive));
    own->firstAttacker = nullptr;
}
