// Hits on a ship: the shields' share of a shot, a formation shield's share of a shot that hits
// the formation, the hull and device split, the hull cap of a weapon, undamageable ships and
// formation cover, the absorbing hull, the damage stages at
// 0.5, 0.9 and 1.0 with their one-time effects, and the hull-damage load.

#include "EventCounter.h"
#include "ShipSystemsFixture.h"

#include "engine/DShieldHitNode.h"
#include "tactics/TFormation.h"
#include "tactics/TShot.h"

#include <vector>

namespace {

using Damage = ShipSystems;

// A shot as the gun fires it, aimed at a target device or none.
void Prime(TShot& shot, float penetrate, int substance, float shield1, float shield2)
{
    shot.penetrateShield = penetrate;
    shot.substance = substance;
    shot.damageShield[1] = shield1;
    shot.damageShield[2] = shield2;
    shot.damageHull = 100.0f;
    shot.power = 1.0f;
    shot.multiplier = 1.0f;
}

TEST_F(Damage, ShieldsWeakenOrStopAShotAndAreDrainedByIt)
{
    TShip* ship = MakeShip(1, {Screen});
    ship->energy.shieldShown = true;
    struct Case {
        float strength1, strength2;
        float penetrate;
        int substance;
        float power;
        float drain;
    };
    // ShieldLimit 0.2; t = PenetrateShield / strength x power.
    const Case cases[] = {
        {10.0f, 0.0f, 0.0f, 1, 0.0f, 4.0f},    // no penetration: stopped, shields drained by 4
        {10.0f, 0.0f, 5.0f, 1, 0.5f, 4.0f},    // t 0.5
        {10.0f, 0.0f, 1.0f, 1, 0.0f, 4.0f},    // t 0.1 < ShieldLimit: stopped
        {10.0f, 0.0f, 2.0f, 1, 0.2f, 4.0f},    // t exactly ShieldLimit passes weakened
        {10.0f, 0.0f, 20.0f, 1, 1.0f, 4.0f},   // t >= 1 passes unchanged
        {10.0f, 0.0f, 5.0f, 2, 1.0f, 4.0f},    // its own substance has no shield: full power
        {10.0f, 8.0f, 5.0f, 2, 0.625f, 7.0f},  // both shields up: both drain
        {0.0f, 0.0f, 0.0f, 1, 1.0f, 0.0f},     // no shield strength at all: no drain
    };
    for (const Case& c : cases) {
        ship->energy.shieldStrength[1] = c.strength1;
        ship->energy.shieldStrength[2] = c.strength2;
        ship->energy.systems[2].drain = 0.0f;
        TShot shot;
        Prime(shot, c.penetrate, c.substance, 4.0f, 3.0f);
        ship->AbsorbShot(&shot, nullptr);
        if (c.penetrate == 0.0f && c.drain == 0.0f)
            EXPECT_FLOAT_EQ(shot.power, 0.0f); // PenetrateShield 0 is stopped by any shown shield
        else
            EXPECT_FLOAT_EQ(shot.power, c.power) << c.penetrate << " " << c.substance;
        EXPECT_FLOAT_EQ(ship->energy.systems[2].drain, c.drain) << c.penetrate << " " << c.substance;
    }
    // A ship whose shield is not shown lets everything through.
    ship->energy.shieldShown = false;
    TShot shot;
        Prime(shot, 0.0f, 1, 4.0f, 0.0f);
    ship->AbsorbShot(&shot, nullptr);
    EXPECT_FLOAT_EQ(shot.power, 1.0f);
}

// A shot that hits a formation's shield bubble: the shield damage of the kinds the leader's
// maneuver device defends against is multiplied by the shot's strength, drains every member
// that has a shield by that much per point of its shield strength and comes off the bubble's
// energy; then the bubble's defence against the shot's substance weakens or stops the shot.
TEST_F(Damage, AFormationShieldTakesAShotForItsMembers)
{
    TShip* lead = MakeShip(1, {Screen});
    TShip* wing = MakeShip(1, {Screen});
    TShip* bare = MakeShip(1, {Scanner});
    auto* f = new TFormation();
    ASSERT_TRUE(f->Init(scene.get()));
    f->AddMember(lead);
    f->AddMember(wing);
    f->AddMember(bare);
    f->leaderDevice = Device(lead, Screen); // Defense 1 = 2, Defense 2 = 1
    DShieldHitNode bubble;
    f->shield = &bubble;
    lead->energy.shieldStrength[1] = 3.0f;
    lead->energy.shieldStrength[2] = 1.0f;
    wing->energy.shieldStrength[1] = 2.0f;
    struct Case {
        float power;      // the shot's remaining strength
        float penetrate;  // its PenetrateShield
        int substance;
        float energy;     // the bubble's energy before the hit
        float energyAfter, powerAfter, leadDrain, wingDrain;
    };
    // Shield damage 4 + 3 = 7 (both kinds defended); ShieldLimit 0.2.
    const Case cases[] = {
        {1.0f, 3.0f, 1, 10.0f, 3.0f, 0.5f, 28.0f, 14.0f},     // d = 2 x 3 = 6, ratio 0.5
        {1.0f, 0.6f, 1, 10.0f, 3.0f, 0.0f, 28.0f, 14.0f},     // ratio 0.1 below the limit: stopped
        {1.0f, 3.0f, 2, 10.0f, 3.0f, 1.0f, 28.0f, 14.0f},     // d = 1 x 3 = 3, ratio 1: unchanged
        {0.5f, 13.0f, 1, 10.0f, 6.5f, 0.25f, 14.0f, 7.0f},    // a weakened shot drains half; d 13, ratio 0.5
        {1.0f, 0.0f, 1, 5.0f, 0.0f, 1.0f, 28.0f, 14.0f},      // the bubble is spent: nothing stops it
    };
    for (const Case& c : cases) {
        bubble.shown = true;
        f->shieldEnergy = c.energy;
        for (TShip* s : {lead, wing, bare})
            s->energy.systems[2].drain = 0.0f;
        TShot shot;
        Prime(shot, c.penetrate, c.substance, 4.0f, 3.0f);
        shot.power = c.power;
        f->AbsorbShot(&shot, nullptr);
        EXPECT_FLOAT_EQ(f->shieldEnergy, c.energyAfter) << c.penetrate << " " << c.substance;
        EXPECT_NEAR(shot.power, c.powerAfter, 1e-5f) << c.penetrate << " " << c.substance;
        EXPECT_FLOAT_EQ(lead->energy.systems[2].drain, c.leadDrain);
        EXPECT_FLOAT_EQ(wing->energy.systems[2].drain, c.wingDrain);
        EXPECT_FLOAT_EQ(bare->energy.systems[2].drain, 0.0f) << "a member without a shield drains nothing";
    }
    // A kind the device does not defend against passes the bubble by.
    auto* type = const_cast<UDeviceType*>(f->leaderDevice->Type());
    type->Defense[2] = 0.0f;
    f->shieldEnergy = 10.0f;
    lead->energy.systems[2].drain = 0.0f;
    TShot shot;
    Prime(shot, 3.0f, 1, 4.0f, 3.0f);
    f->AbsorbShot(&shot, nullptr);
    EXPECT_FLOAT_EQ(f->shieldEnergy, 6.0f);
    EXPECT_FLOAT_EQ(lead->energy.systems[2].drain, 16.0f);
    type->Defense[2] = 1.0f;
    // A bubble that does not show lets the shot through untouched.
    bubble.shown = false;
    f->shieldEnergy = 10.0f;
    TShot through;
    Prime(through, 0.0f, 1, 4.0f, 3.0f);
    f->AbsorbShot(&through, nullptr);
    EXPECT_FLOAT_EQ(through.power, 1.0f);
    EXPECT_FLOAT_EQ(f->shieldEnergy, 10.0f);
    f->shield = nullptr;
}

TEST_F(Damage, AHitSplitsBetweenHullAndTheTargetDevice)
{
    TShip* ship = MakeShip(1, {Gun, Scanner});
    auto* gun = Device<TWeapon>(ship, Gun);
    gun->SetActive(true);
    gun->charge = 6.0f;
    universe->shipClasses[1].Armor = 0.5f;
    TShot shot;
        Prime(shot, 0.0f, 1, 0.0f, 0.0f);
    shot.damageDevice = 20.0f;
    shot.targetDevice = gun;
    shot.power = 0.5f;
    shot.crisisOut = 0.4f;
    shot.ionizeDevice = 0.9f;
    ship->TakeShotDamage(&shot, nullptr);
    // Hull: power 0.5 x 100. Device: 0.5 x Armor 0.5 x 20 = 5, plus the gun's charge 6 x
    // DeviceDamage 0.5; then ionization raises it to at least 0.9 x 100 x 0.5.
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 50.0f);
    EXPECT_FLOAT_EQ(gun->entity->HPrecent, 45.0f);
    EXPECT_FLOAT_EQ(gun->charge, 0.0f);
    EXPECT_FLOAT_EQ(ship->energy.level, 0.8f); // crisis share 0.5 x 0.4
    EXPECT_FLOAT_EQ(ship->combustion, 0.5f);   // 50 x 10 / 1000
    // A shot without power does nothing.
    shot.power = 0.0f;
    ship->TakeShotDamage(&shot, nullptr);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 50.0f);
}

TEST_F(Damage, AWeaponsHullCapNeverDrivesTheHullPastItsShare)
{
    TShip* ship = MakeShip(1, {Scanner});
    TDevice* scanner = Device(ship, Scanner);
    TShot shot;
        Prime(shot, 0.0f, 1, 0.0f, 0.0f);
    shot.maxHullDam = 0.5f;
    shot.damageHull = 300.0f;
    shot.damageDevice = 4.0f;
    shot.targetDevice = scanner;
    const float expected[] = {300.0f, 500.0f, 500.0f};
    for (float hull : expected) {
        ship->TakeShotDamage(&shot, nullptr);
        EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, hull);
    }
    ship->ShipEntity()->HPrecent = 700.0f; // already past the cap: no hull damage, device still hit
    ship->TakeShotDamage(&shot, nullptr);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 700.0f);
    EXPECT_FLOAT_EQ(scanner->entity->HPrecent, 16.0f);
}

TEST_F(Damage, UndamageableShipsAndCoveredShipsKeepTheirValues)
{
    TShip* ship = MakeShip(1, {Scanner});
    TDevice* scanner = Device(ship, Scanner);
    ship->undamageable = true;
    ship->ApplyHit(100.0f, scanner, 10.0f, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(scanner->entity->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(ship->combustion, 1.0f); // it still burns for the eye
    ship->undamageable = false;
    ship->combustion = 0.0f;
    ship->formationCover = true;
    ship->ApplyHit(100.0f, scanner, 10.0f, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(ship->combustion, 0.0f);
    // Hull and device damage stop at their HPmax.
    ship->formationCover = false;
    ship->ApplyHit(5000.0f, scanner, 500.0f, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 1000.0f);
    EXPECT_FLOAT_EQ(scanner->entity->HPrecent, 50.0f);
}

// The battle's quiet spell (after which a battle nobody wins may be left) ends only when a
// ship of another race is harmed: a hit that takes hull or a device's health. A shot whose
// power a shield took, one that strikes a ship nothing can harm, one between ships of one race
// or one that finds nothing left to take keeps the spell going, however many fly.
TEST_F(Damage, OnlyHarmDoneToAnotherRaceEndsTheBattlesQuietSpell)
{
    TShip* raider = MakeShip(2, {Gun});
    TShip* target = MakeShip(1, {Scanner});
    TShip* wingman = MakeShip(1, {Gun});
    TDevice* scanner = Device(target, Scanner);
    struct Case {
        const char* what;
        TShip* shooter;
        float power;
        bool undamageable;
        float hullBefore;   // the target's hull damage before the hit
        bool aimAtScanner;
        bool harm;
    };
    const float full = target->HullMax();
    const Case cases[] = {
        {"a hit on the hull by another race", raider, 1.0f, false, 0.0f, false, true},
        {"a hit on a device alone (the hull already gone)", raider, 1.0f, false, full, true, true},
        {"a shot a shield stopped", raider, 0.0f, false, 0.0f, true, false},
        {"a hit on a ship nothing harms", raider, 1.0f, true, 0.0f, true, false},
        {"a hit with nothing left to take", raider, 1.0f, false, full, false, false},
        {"a hit by a ship of the target's own race", wingman, 1.0f, false, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        scene->time = 1500.0f;
        scene->lastAttackTime = 1000.0f;
        target->undamageable = c.undamageable;
        target->ShipEntity()->HPrecent = c.hullBefore;
        scanner->entity->HPrecent = 0.0f;
        TShot shot;
        Prime(shot, 0.0f, 1, 0.0f, 0.0f);
        shot.power = c.power;
        shot.damageDevice = 0.1f;
        shot.shooter = c.shooter;
        shot.targetDevice = c.aimAtScanner ? scanner : nullptr;
        target->TakeShotDamage(&shot, nullptr);
        EXPECT_FLOAT_EQ(scene->lastAttackTime, c.harm ? 1500.0f : 1000.0f) << c.what;
        shot.shooter = nullptr;
    }
    target->undamageable = false;
}

TEST_F(Damage, AnAbsorbingHullTurnsHitsIntoEnergy)
{
    universe->shipClasses[1].AbsorbEnergy[1] = 1;
    universe->shipClasses[1].AbsorbEnergy[4] = 1;
    TShip* ship = MakeShip(1, {Scanner});
    const float weapons = ship->energy.systems[1].stored;
    const float support = ship->energy.systems[4].stored;
    ship->ApplyHit(40.0f, Device(ship, Scanner), 10.0f, nullptr, 1.0f);
    // 40 x AbsorbFactor 0.5 / 2 channels each.
    EXPECT_FLOAT_EQ(ship->energy.systems[1].stored, weapons + 10.0f);
    EXPECT_FLOAT_EQ(ship->energy.systems[4].stored, support + 10.0f);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(Device(ship, Scanner)->entity->HPrecent, 0.0f);
}

TEST_F(Damage, StagesRiseOnceAtHalfNineTenthsAndFull)
{
    TShip* ship = MakeShip(1, {Scanner});
    ship->sceneSlot = 1;
    scene->raceShipCount[1] = 3;
    UShip* e = ship->ShipEntity();
    struct Step {
        float hull;
        int stage;
        bool wreck;
    };
    const Step steps[] = {{499.0f, 0, false}, {500.0f, 1, false}, {899.0f, 1, false},
                          {900.0f, 2, true},  {999.0f, 2, true},  {1000.0f, 3, true}};
    for (const Step& st : steps) {
        e->HPrecent = st.hull;
        ship->UpdateDamage();
        EXPECT_EQ(ship->damageStage, st.stage) << st.hull;
        EXPECT_EQ(ship->ObjectTypeOf() == TShip::kWreck, st.wreck) << st.hull;
    }
    EXPECT_GE(ship->explosionTimer, 0.7f * 8.0f);
    EXPECT_LE(ship->explosionTimer, 1.3f * 8.0f);
    const float timer = ship->explosionTimer;
    // Each transition happens once: the count of the race drops once, the timer stays.
    ship->UpdateDamage();
    EXPECT_EQ(scene->raceShipCount[1], 2);
    EXPECT_FLOAT_EQ(ship->explosionTimer, timer);
    EXPECT_FALSE(ship->Can(CapPickable));
    // Stages never fall.
    e->HPrecent = 0.0f;
    ship->UpdateDamage();
    EXPECT_EQ(ship->damageStage, 3);

    // A ship that is not solid goes from stage 1 straight to 3.
    TShip* ghost = MakeShip(1, {});
    ghost->capability_[CapSolid] = 0;
    ghost->ShipEntity()->HPrecent = 950.0f;
    ghost->UpdateDamage();
    EXPECT_EQ(ghost->damageStage, 1);
    ghost->ShipEntity()->HPrecent = 1000.0f;
    ghost->UpdateDamage();
    EXPECT_EQ(ghost->damageStage, 3);
}

TEST_F(Damage, TheHullDamageLoadReachesItsMaximumAtTheWreckThreshold)
{
    TShip* ship = MakeShip(1, {});
    const float cases[][2] = {{0.0f, 10.0f}, {450.0f, 10.0f + 0.0625f * 110.0f}, {900.0f, 120.0f}};
    for (const auto& c : cases) {
        ship->ShipEntity()->HPrecent = c[0];
        ship->UpdateDamage();
        EXPECT_NEAR(ship->energy.hullDamageLoad, c[1], 1e-3f) << c[0];
    }
}

TEST_F(Damage, InternalDamageOfNothingDoesNothing)
{
    TShip* ship = MakeShip(1, {});
    ship->InternalDamage(0.0f);
    ship->InternalDamage(-1.0f);
    EXPECT_FLOAT_EQ(ship->ShipEntity()->HPrecent, 0.0f);
    // Without devices it always strikes the hull: 0.7 .. 1.3 x amount x HPmax.
    ship->InternalDamage(0.1f);
    EXPECT_GE(ship->ShipEntity()->HPrecent, 70.0f);
    EXPECT_LE(ship->ShipEntity()->HPrecent, 130.0f);
}

} // namespace

namespace {

TEST_F(Damage, TheWreckAndTheExplosionRaiseTheirEventsOnceEach)
{
    EventCounter events{"FatalDamaged", "Exploding"};
    TShip* ship = MakeShip(1, {Scanner});
    TShip* ally = MakeShip(1, {});
    TShip* enemy = MakeShip(0, {});
    ship->ShipEntity()->ActionMoral = ally->ShipEntity()->ActionMoral = enemy->ShipEntity()->ActionMoral = 1.0f;
    universe->crew.OwnDestroyed = -0.1f;
    universe->crew.EnemyDestroyed = 0.1f;
    for (float hull : {900.0f, 950.0f, 1000.0f, 1000.0f}) {
        ship->ShipEntity()->HPrecent = hull;
        ship->UpdateDamage();
    }
    EXPECT_EQ(events.Count("FatalDamaged"), 1);
    EXPECT_EQ(events.Count("Exploding"), 1);
    // The wreck's own race lost heart once, its enemies gained it once.
    EXPECT_FLOAT_EQ(ally->ShipEntity()->ActionMoral, 0.9f);
    EXPECT_FLOAT_EQ(enemy->ShipEntity()->ActionMoral, 1.1f);
    EXPECT_EQ(ship->ObjectTypeOf(), TShip::kWreck);
    EXPECT_FALSE(ship->Can(CapPowered));
    // A class that collapses into a wreck class raises no "Exploding".
    universe->shipClasses[1].CollapseTo = 1;
    TShip* collapsing = MakeShip(1, {});
    collapsing->ShipEntity()->HPrecent = 1000.0f;
    collapsing->UpdateDamage();
    EXPECT_EQ(collapsing->damageStage, 3);
    EXPECT_EQ(events.Count("Exploding"), 1);
}

TEST_F(Damage, AlertsReportTheFirstAttackerAndTheCraftOnTheirWay)
{
    TShip* ship = MakeShip(1, {});
    TShip* attacker = MakeShip(0, {});
    ship->UpdateAlerts();
    EXPECT_EQ(ship->alerts.level[14], 0);
    ship->firstAttacker = attacker;
    ship->UpdateAlerts();
    EXPECT_EQ(ship->alerts.level[14], 2);
    EXPECT_EQ(ship->alerts.muted[14], 1);
    EXPECT_EQ(ship->alerts.summary, 0); // muted: the summary stays quiet

    TShot shot;
    shot.target = ship;
    struct Case {
        int kind;
        int alert;
    };
    const Case cases[] = {{3, 15}, {4, 17}, {8, 17}, {9, 17}};
    for (const Case& c : cases) {
        TShip* boat = MakeShip(0, {});
        boat->boatKind = c.kind;
        boat->boatShot = &shot;
        ship->UpdateAlerts();
        EXPECT_EQ(ship->alerts.level[c.alert], 2) << c.kind;
        boat->boatShot = nullptr;
        boat->boatKind = 0;
        ship->UpdateAlerts();
        EXPECT_EQ(ship->alerts.level[c.alert], 0) << c.kind;
    }
    shot.target = nullptr;
}

} // namespace

// A destroyed ship lowers its race's count, but the numbers the player picks ships by stay
// apart: a ship that comes later takes the number after the highest in the battle.
TEST_F(Damage, AShipComingAfterALossTakesANumberNoShipHas)
{
    std::vector<TShip*> ships;
    for (int i = 0; i < 4; ++i) {
        ships.push_back(MakeShip(1, {Scanner}));
        ships.back()->CountInRace();
    }
    EXPECT_EQ(ships[3]->serial, 4);
    ships[1]->ShipEntity()->HPrecent = 1000.0f;
    ships[1]->UpdateDamage();
    ASSERT_EQ(ships[1]->damageStage, 3);
    EXPECT_EQ(scene->raceShipCount[1], 3);
    TShip* late = MakeShip(1, {Scanner});
    late->CountInRace();
    EXPECT_EQ(late->serial, 5);
    // Another race counts on its own.
    TShip* other = MakeShip(0, {Scanner});
    other->CountInRace();
    EXPECT_EQ(other->serial, 1);
}
