// What a pilot asks for in a commander tick: the engagement decision against a hostile ship it
// has analysed (and one it has not), the calls for help and for cover against bombers, and the
// guard order; and the target bonus its fire-at order and its formation leader give.

#include "ai/AIFixture.h"

#include "engine/DMath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PilotRequests : public AIScene {
protected:
    // An own ship with a pilot and a hostile ship at range class 2, both analysed.
    void Duel(std::initializer_list<int> ownTypes, std::initializer_list<int> enemyTypes)
    {
        own = Slotted(0, ownTypes);
        enemy = Slotted(1, enemyTypes, {0, 0, 3000});
        BuildAI();
        for (TShip* s : {own, enemy}) {
            ReadyToFight(s);
            s->energy.systems[TShipEnergy::Weapons].generated = 50.0f; // every gun within the budget
        }
        CommanderTick();
        pilot = Pilot(own);
        ASSERT_NE(pilot, nullptr);
        pilot->requestCount = 0;
    }
    // The requests of the pilot of that kind on that ship.
    std::vector<PilotRequest> Of(const ShipPilot* p, int kind, const TShip* object) const
    {
        std::vector<PilotRequest> out;
        for (int i = 0; i < p->requestCount; ++i)
            if (p->requests[i].kind == kind && p->requests[i].object == object)
                out.push_back(p->requests[i]);
        return out;
    }
    TShip* own = nullptr;
    TShip* enemy = nullptr;
    ShipPilot* pilot = nullptr;
};

// Against an analysed hostile ship, for range classes 2 and 3: the side that would win engages
// at that class with its chance as priority, the other avoids the class with the enemy's
// chance; a pilot whose bombers are out avoids instead of engaging. Winning, a race whose force
// has fallen below a half also keeps out of class 3 with (2 - courage) x (1 - force).
TEST_F(PilotRequests, TheStrongerSideEngagesAndTheWeakerAvoids)
{
    struct Case {
        const char* what;
        bool ownStronger; // three guns against one, else one against three
        bool bombersOut;
        float force;
    };
    const Case cases[] = {
        {"three guns against one", true, false, 1.0f},
        {"one gun against three", false, false, 1.0f},
        {"stronger, its bombers out", true, true, 1.0f},
        {"stronger in a weak race", true, false, 0.25f},
    };
    int engaged = 0, avoided = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.ownStronger)
            Duel({Gun, Gun, Gun, Screen, Drive}, {Gun, Drive});
        else
            Duel({Gun, Drive}, {Gun, Gun, Gun, Screen, Drive});
        ShipAI* mineAI = ShipAI::Of(own->shipAI);
        ShipAI* h = View(0, enemy);
        ASSERT_TRUE(h && h->valid);
        pilot->bomberCraftOut = c.bombersOut ? 1 : 0;
        Race(0)->forceValue = c.force;
        pilot->requestCount = 0;
        pilot->EngageStep(h, 2);
        for (int k = 2; k <= 3; ++k) {
            SCOPED_TRACE(k);
            const float mine = mineAI->WinChance(h, k), theirs = h->WinChance(mineAI, k);
            ASSERT_NE(mine, theirs) << "the fixture's sides are even";
            bool engage = false, avoid = false;
            for (const PilotRequest& r : Of(pilot, PilotRequest::kEngage, enemy))
                engage = engage || (r.rangeClass == k && std::abs(r.priority - mine) < 1e-4f && r.source == PilotRequest::kOwn);
            for (const PilotRequest& r : Of(pilot, PilotRequest::kAvoid, enemy))
                avoid = avoid || (r.rangeClass == k && std::abs(r.priority - theirs) < 1e-4f && r.source == PilotRequest::kOwn);
            const bool wins = mine > theirs;
            EXPECT_EQ(engage, wins && !c.bombersOut);
            EXPECT_EQ(avoid, !wins || c.bombersOut);
            engaged += engage;
            avoided += avoid;
        }
        bool keepOut = false;
        for (const PilotRequest& r : Of(pilot, PilotRequest::kKeepOut, enemy))
            keepOut = keepOut || (r.rangeClass == 3 && r.source == PilotRequest::kRace &&
                                  std::abs(r.priority - (2.0f - 1.0f) * (1.0f - c.force)) < 1e-4f);
        const bool wins = mineAI->WinChance(h, 2) > h->WinChance(mineAI, 2) || mineAI->WinChance(h, 3) > h->WinChance(mineAI, 3);
        EXPECT_EQ(keepOut, wins && c.force < 0.5f);
    }
    EXPECT_GT(engaged, 0);
    EXPECT_GT(avoided, 0);
}

// A ship seen but not analysed: a bold pilot (separation above UnkSeparLimit) closes in at
// class 2 when its courage passes UnkCourLimit, else keeps out of class 3; a cautious one asks
// for nothing.
TEST_F(PilotRequests, AnUnknownShipIsMetByCourageOrKeptAtADistance)
{
    Duel({Gun, Screen, Drive}, {Gun, Screen, Drive});
    ShipAI* h = View(0, enemy);
    ASSERT_NE(h, nullptr);
    h->valid = false;
    h->detectedFlag = true;
    UAISystem& ai = universe->aiSystem;
    struct Case {
        float separ, cour;
        int kind, rangeClass;
        float priority;
    } cases[] = {
        {0.5f, 0.8f, PilotRequest::kEngage, 2, 1.0f * 1.0f - 0.5f},
        {0.5f, 1.5f, PilotRequest::kKeepOut, 3, 1.0f * (2.0f - 1.0f) - 0.5f},
        {1.5f, 0.8f, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.separ) + " " + std::to_string(c.cour));
        ai.UnkSeparLimit = c.separ;
        ai.UnkCourLimit = c.cour;
        pilot->requestCount = 0;
        pilot->EngageStep(h, 2);
        if (!c.kind) {
            EXPECT_EQ(pilot->requestCount, 0);
            continue;
        }
        ASSERT_EQ(pilot->requestCount, 1);
        EXPECT_EQ(pilot->requests[0].kind, c.kind);
        EXPECT_EQ(pilot->requests[0].object, enemy);
        EXPECT_EQ(pilot->requests[0].rangeClass, c.rangeClass);
        EXPECT_NEAR(pilot->requests[0].priority, c.priority, 1e-5f);
    }
}

// A ship under threat (ThreatLimit reached) closes in on the friend best able to beat the
// threat, at class 2, with the threat as priority; short of the limit it asks for nothing.
// Against bombers a ship asks to stay by the nearest friend with flak, and every friend with
// flak is asked to come to it.
TEST_F(PilotRequests, AThreatenedShipCallsForHelpAndForCoverAgainstBombers)
{
    enum { FlakGun = 12 };
    DefineWeapon(FlakGun, "FlakGun", 50.0f, true);
    own = Slotted(0, {Gun, Drive});
    TShip* weakFriend = Slotted(0, {Gun, Drive}, {2000, 0, 0});
    TShip* strongFriend = Slotted(0, {Gun, Gun, Gun, Screen, Drive, FlakGun}, {-4000, 0, 0});
    TShip* nearFlak = Slotted(0, {Drive, FlakGun}, {0, 1500, 0});
    enemy = Slotted(1, {Gun, Gun, Screen, Drive}, {0, 0, 3000});
    BuildAI();
    for (TShip* s : {own, weakFriend, strongFriend, nearFlak, enemy}) {
        ReadyToFight(s);
        s->energy.systems[TShipEnergy::Weapons].generated = 50.0f; // every gun within the budget
    }
    CommanderTick();
    pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    ShipAI* mine = ShipAI::Of(own->shipAI);
    ShipAI* threat = View(0, enemy);
    ASSERT_GT(ShipAI::Of(strongFriend->shipAI)->flakCount, 0);
    ASSERT_GT(ShipAI::Of(nearFlak->shipAI)->flakCount, 0);

    // The friend with the best chance against the threat, at either class.
    TShip* best = nullptr;
    float bestChance = -1.0f;
    for (TShip* f : {weakFriend, strongFriend, nearFlak}) {
        const ShipAI* a = View(0, f);
        const float chance = std::max(a->WinChance(threat, 2), a->WinChance(threat, 3));
        if (chance > bestChance) {
            best = f;
            bestChance = chance;
        }
    }
    ASSERT_EQ(best, strongFriend) << "the fixture's friends";
    // The call comes in the commander tick's checks; the threat is the tick's own measure.
    for (const float limit : {1e9f, 0.0f}) {
        universe->aiSystem.ThreatLimit = limit;
        CommanderTick();
        ASSERT_EQ(mine->threatAI, threat);
        const auto asked = Of(pilot, PilotRequest::kEngage, strongFriend);
        if (limit > 0.0f) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rangeClass, 2);
        EXPECT_FLOAT_EQ(asked[0].priority, mine->threat);
        EXPECT_TRUE(Of(pilot, PilotRequest::kEngage, weakFriend).empty());
    }

    // Cover: by the nearest friend with flak (the one 1500 away, not the strong one 4000 away).
    for (ShipPilot* p = Race(0)->firstPilot; p; p = p->next)
        p->requestCount = 0;
    pilot->CallForCover(0.7f);
    const auto stay = Of(pilot, PilotRequest::kEngage, nearFlak);
    ASSERT_EQ(stay.size(), 1u);
    EXPECT_EQ(stay[0].rangeClass, 2);
    EXPECT_FLOAT_EQ(stay[0].priority, 0.7f);
    EXPECT_TRUE(Of(pilot, PilotRequest::kEngage, strongFriend).empty());
    for (TShip* f : {strongFriend, nearFlak}) {
        const auto come = Of(Pilot(f), PilotRequest::kEngage, own);
        ASSERT_EQ(come.size(), 1u) << f->entity->name;
        EXPECT_EQ(come[0].source, PilotRequest::kCover);
        EXPECT_FLOAT_EQ(come[0].priority, 0.7f);
    }
    EXPECT_TRUE(Of(Pilot(weakFriend), PilotRequest::kEngage, own).empty()) << "no flak, no call";
}

// A guard order asks to stay at class 2 of the guarded ship with (2 - courage) x threshold,
// and for an own ship also x (its threat + 1).
TEST_F(PilotRequests, AGuardStaysByItsChargeTheMoreTheMoreItIsThreatened)
{
    own = Slotted(0, {Gun, Screen, Drive});
    TShip* charge = Slotted(0, {Gun, Drive}, {1000, 0, 0});
    enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
    BuildAI();
    for (TShip* s : {own, charge, enemy})
        ReadyToFight(s);
    CommanderTick();
    pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    pilot->forbid |= ShipPilot::kNoAutoTarget;
    struct Case {
        TShip* guarded;
        float threat;
        float priority;
    } cases[] = {{charge, 0.0f, 0.6f}, {charge, 0.5f, 0.6f * 1.5f}, {enemy, 0.5f, 0.6f}};
    for (const Case& c : cases) {
        pilot->requestCount = 0;
        pilot->guard = PilotGuard();
        pilot->guard.active = true;
        pilot->guard.ship = c.guarded;
        pilot->guard.threshold = 0.6f;
        pilot->guard.radius = 5000.0f;
        View(0, c.guarded)->threat = c.threat;
        pilot->MovementStep();
        const auto asked = Of(pilot, PilotRequest::kEngage, c.guarded);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rangeClass, 2);
        EXPECT_EQ(asked[0].source, PilotRequest::kScript);
        EXPECT_NEAR(asked[0].priority, c.priority, 1e-5f);
    }
}

// The target bonus: the fire-at target gains (2 - courage) x FireToModifier x the fire-at
// priority x p; a follower's leader adds its share for its own fire-at ship and for a ship
// that shot at it within 10 s, times (2 - courage) x FormationTargetModifier x p.
TEST_F(PilotRequests, TheFireAtOrderAndTheLeaderRaiseATargetsPriority)
{
    own = Slotted(0, {Gun, Screen, Drive});
    TShip* leader = Slotted(0, {Gun, Screen, Drive}, {1000, 0, 0});
    enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
    TShip* second = Slotted(1, {Gun, Screen, Drive}, {0, 0, -3000});
    BuildAI();
    for (TShip* s : {own, leader, enemy, second})
        ReadyToFight(s);
    CommanderTick();
    pilot = Pilot(own);
    ShipPilot* lead = Pilot(leader);
    ASSERT_TRUE(pilot && lead);
    UAISystem& ai = universe->aiSystem;
    ai.FireToModifier = 0.5f;
    ai.FormationTargetModifier = 2.0f;
    const float p = 3.0f;
    EXPECT_FLOAT_EQ(pilot->TargetBonus(enemy, p), p);
    pilot->fireAt.active = true;
    pilot->fireAt.ship = enemy;
    pilot->fireAt.priority = 0.8f;
    EXPECT_FLOAT_EQ(pilot->TargetBonus(enemy, p), p + (2.0f - 1.0f) * 0.5f * 0.8f * p);
    EXPECT_FLOAT_EQ(pilot->TargetBonus(second, p), p);
    pilot->fireAt = PilotFireAt();

    // In formation behind the leader (mode 1), threshold 0.4.
    ShipAI::Of(leader->shipAI)->LeadFormation(1, 1);
    ShipAI::Of(own->shipAI)->FollowInFormation(ShipAI::Of(leader->shipAI), 500.0f, 0.4f, false);
    ASSERT_TRUE(pilot->IsFollower());
    // The leader's guns aim at nothing (they would share their target too).
    const ShipAI* leaderAI = ShipAI::Of(leader->shipAI);
    for (int j = 0; j < leaderAI->weaponCount; ++j)
        leaderAI->weapons[j]->designatedTarget = nullptr;
    lead->fireAt.active = true;
    lead->fireAt.ship = second;
    lead->fireAt.priority = 0.5f;
    const float share = 0.4f * 0.5f; // the follow threshold x the leader's fire-at priority
    EXPECT_NEAR(pilot->TargetBonus(second, p), p + p * (2.0f - 1.0f) * share * 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(pilot->TargetBonus(enemy, p), p);
    // A ship that shot at the leader within 10 s: the follow threshold as the share.
    leader->lastShotBySlot[enemy->sceneSlot] = scene->time - 5.0f;
    EXPECT_NEAR(pilot->TargetBonus(enemy, p), p + p * (2.0f - 1.0f) * 0.4f * 2.0f, 1e-4f);
    leader->lastShotBySlot[enemy->sceneSlot] = scene->time - 20.0f;
    EXPECT_FLOAT_EQ(pilot->TargetBonus(enemy, p), p);
}

// A move order on a ship the race does not see: nothing before it has started; once it has,
// the pilot flies to the order's point; and once the race sees the ship again, it engages it
// at the order's class (which starts the order).
TEST_F(PilotRequests, AMoveOnAnUnseenShipWaitsUntilStartedThenFliesToItsPoint)
{
    Duel({Gun, Screen, Drive}, {Gun, Screen, Drive});
    pilot->forbid |= ShipPilot::kNoAutoTarget;
    const PVector3 point = {500.0f, 0.0f, 1500.0f};
    const auto step = [&](bool seen, bool started) {
        enemy->detectedBy[0] = seen ? 1 : 0;
        pilot->move = PilotMoveOrder();
        pilot->move.active = true;
        pilot->move.target = enemy;
        pilot->move.rangeClass = 3;
        pilot->move.point = point;
        pilot->move.priority = 0.5f;
        pilot->move.started = started;
        pilot->requestCount = 0;
        pilot->MovementStep();
    };
    step(false, false);
    EXPECT_EQ(pilot->requestCount, 0);
    EXPECT_FALSE(pilot->move.started);

    step(false, true);
    ASSERT_EQ(pilot->requestCount, 1);
    EXPECT_EQ(pilot->requests[0].kind, PilotRequest::kGoTo);
    EXPECT_LT(VecLength(VecSub(pilot->requests[0].point, point)), 1e-3f);
    EXPECT_EQ(pilot->requests[0].source, PilotRequest::kScript);
    EXPECT_FLOAT_EQ(pilot->requests[0].priority, (2.0f - 1.0f) * 0.5f);

    step(true, false);
    const auto engage = Of(pilot, PilotRequest::kEngage, enemy);
    ASSERT_EQ(engage.size(), 1u);
    EXPECT_EQ(engage[0].rangeClass, 3);
    EXPECT_TRUE(pilot->move.started);
}

// The cover point: behind the nearest wreck (or other object that casts shadow areas) that is
// not too radiant, 1.08 of its radius from its middle, on the far side from the hostile ships
// it hides this ship from the most; with no hostile ship, behind it as seen from this ship.
TEST_F(PilotRequests, TheCoverPointHidesTheShipFromTheMostEnemies)
{
    own = Slotted(0, {Gun, Screen, Drive});
    TShip* wreck = Slotted(0, {Screen}, {0, 0, 2000});
    wreck->SetObjectType(2);
    wreck->shadowAreaCount = 1;
    ASSERT_NE(wreck->collider, nullptr);
    TShip* far = Slotted(0, {Screen}, {0, 0, -9000}); // a farther wreck, never chosen
    far->SetObjectType(2);
    far->shadowAreaCount = 1;
    BuildAI();
    CommanderTick();
    pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    const PVector3 centre = wreck->Centre();
    const float offset = wreck->Radius() * 1.08f;
    PVector3 point;
    // No hostile ship: behind the wreck as this ship sees it.
    ASSERT_TRUE(pilot->FindCoverPoint(1.0f, false, false, &point));
    EXPECT_LT(VecLength(VecSub(point, VecAdd(centre, {0, 0, offset}))), 0.5f);
    // Too radiant for the tolerance: no cover at all.
    wreck->radiationLevel = far->radiationLevel = 0.5f;
    EXPECT_FALSE(pilot->FindCoverPoint(0.3f, false, false, &point));
    wreck->radiationLevel = far->radiationLevel = 0.0f;
}

TEST_F(PilotRequests, TheCoverPointFacesAwayFromTheLargerGroupOfEnemies)
{
    own = Slotted(0, {Gun, Screen, Drive});
    TShip* wreck = Slotted(0, {Screen}, {0, 0, 2000});
    wreck->SetObjectType(2);
    wreck->shadowAreaCount = 1;
    wreck->dirty = true;
    wreck->Update(0.0f); // its collision volume where it stands
    // One enemy behind this ship, two beyond the wreck.
    Slotted(1, {Gun, Drive}, {0, 0, -6000});
    Slotted(1, {Gun, Drive}, {0, 0, 7000});
    Slotted(1, {Gun, Drive}, {150, 0, 7500});
    BuildAI();
    CommanderTick();
    pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    PVector3 point;
    ASSERT_TRUE(pilot->FindCoverPoint(1.0f, false, false, &point));
    const PVector3 centre = wreck->Centre();
    EXPECT_NEAR(VecLength(VecSub(point, centre)), wreck->Radius() * 1.08f, 0.5f);
    EXPECT_LT(point.z, centre.z - wreck->Radius()) << "on this ship's side, away from the two";
}

// A bomber launcher: with its craft's strength R (craft aboard x their hull), it sends them at
// the first hostile ship at class 2 to 4, in slot order, whose flak x on the way leaves
// 1 - x / R at least BomberReleaseChance (the launchers' ranks are all alike); a target that
// goes drops it back to covering its ship, and so does a strength below BomberCallLimit of
// a full bay.
TEST_F(PilotRequests, BombersGoForTheFirstShipTheirStrengthGetsThrough)
{
    enum { Bay = 13, FlakGun = 12 };
    UShipClass& craft = universe->shipClasses[2];
    craft.HPmax = 40.0f;
    craft.Velocity = 400.0f;
    DefineType(Bay, "Bay", DeviceWeapon);
    UDeviceType& bay = universe->deviceTypes[Bay];
    bay.HPmax = 100.0f;
    bay.End = {5, 0.0f, 0, 1.0f};
    bay.Travel = {1, 1000.0f, 2, 1.0f}; // craft of class 2
    bay.CountDec = 1;
    UDeviceType& flak = DefineWeapon(FlakGun, "FlakGun", 50.0f, true);
    flak.RangeAttack[2] = flak.RangeAttack[3] = 2.0f;
    own = Slotted(0, {Bay, Screen, Drive});
    TShip* guarded = Slotted(1, {FlakGun, FlakGun, FlakGun, FlakGun, Drive}, {0, 0, 3000}); // first in slot order
    TShip* open = Slotted(1, {Gun, Drive}, {0, 0, -5000});
    TShip* beyond = Slotted(1, {Gun, Drive}, {0, 0, 30000}); // class 5
    BuildAI();
    for (TShip* s : {own, guarded, open, beyond})
        ReadyToFight(s);
    TWeapon* launcher = Device<TWeapon>(own, Bay);
    launcher->entity->Count = 4;
    launcher->bayCapacity = 4;
    CommanderTick();
    pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    ShipAI* a = ShipAI::Of(own->shipAI);
    ASSERT_EQ(a->weaponCount, 1);
    ASSERT_EQ(a->weapons[0], launcher);
    const float strength = 4.0f * craft.HPmax;
    const float through[2] = {1.0f - FlakOnPath(Race(0), launcher, own->Centre(), View(0, guarded)) / strength,
                              1.0f - FlakOnPath(Race(0), launcher, own->Centre(), View(0, open)) / strength};
    ASSERT_LT(through[0], through[1]) << "the flak ship is the harder one to reach";
    struct Case {
        float release;
        TShip* target;
    } cases[] = {{0.5f * (through[0] + through[1]), open}, {through[0] - 0.01f, guarded}, {through[1] + 0.01f, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        pilot->bomberReleaseChance = c.release; // (the pilot copies the AI settings' when made)
        pilot->bomberCallLimit = 0.5f;
        pilot->launcherMode[0] = 0;
        pilot->launcherTarget[0] = nullptr;
        pilot->UpdateWeaponTargets();
        EXPECT_EQ(pilot->launcherTarget[0], c.target);
        EXPECT_EQ(pilot->launcherMode[0], c.target ? 1 : 0);
    }
    // A target that is gone: back to covering the ship, no new search that update.
    pilot->launcherMode[0] = 1;
    pilot->launcherTarget[0] = nullptr;
    pilot->UpdateWeaponTargets();
    EXPECT_EQ(pilot->launcherMode[0], 0);
    EXPECT_EQ(pilot->launcherTarget[0], nullptr);
    // Half the bay left against a call limit above that: recalled.
    pilot->bomberReleaseChance = 0.0f;
    pilot->bomberCallLimit = 0.6f;
    launcher->bayCapacity = 8;
    pilot->launcherMode[0] = 1;
    pilot->launcherTarget[0] = open;
    pilot->UpdateWeaponTargets();
    EXPECT_EQ(pilot->launcherMode[0], 0);
    EXPECT_EQ(pilot->launcherTarget[0], nullptr);
}

} // namespace
