// A race's view of each ship: sides and pilots, what it knows of the devices, the damage
// tables, win chances, the unit properties and the threat.

#include "ai/AIFixture.h"

#include "strategy/UDevice.h"

#include <algorithm>

class ShipAIs : public AIScene {
protected:
    void SetUp() override
    {
        AIScene::SetUp();
        DefineType(Ward, "Ward", DeviceShield);
        universe->deviceTypes[Ward].HPmax = 100.0f;
        universe->deviceTypes[Ward].Defense[1] = 1.0f;
        universe->deviceTypes[Ward].Defense[2] = 3.0f;
        DefineType(Cloak, "Cloak", DeviceShield);
        universe->deviceTypes[Cloak].HPmax = 100.0f;
        universe->deviceTypes[Cloak].Detected = 2.0f;
    }
    enum MoreTypes { Ward = 9, Cloak = 10 };
};

TEST_F(ShipAIs, SidesFollowTheRaceKnowledgeAndOnlyOwnShipsHaveAPilot)
{
    universe->Relation(0, 2) = 60.0f;
    universe->races[2].exists = 1;
    TShip* own = Slotted(0, {Gun});
    TShip* hostile = Slotted(1, {Gun}, {0, 0, 3000});
    TShip* sighted = Slotted(1, {Gun}, {0, 0, 3000}, false);
    sighted->detectedBy[0] = 1;
    TShip* unseen = Slotted(1, {Gun}, {0, 0, 3000}, false);
    TShip* wreck = Slotted(0, {Gun});
    wreck->entity->Behaviour = TShip::kWreck;
    TShip* ally = Slotted(2, {Gun}, {500, 0, 0});
    // A raider's hulk, and a raider burning out: neither fights any more.
    TShip* hulk = Slotted(1, {Gun}, {0, 0, 4000});
    hulk->entity->Behaviour = TShip::kWreck;
    TShip* burning = Slotted(1, {Gun}, {0, 0, 5000});
    burning->damageStage = 2;
    BuildAI();
    CommanderTick();
    struct Case {
        TShip* ship;
        int side;
        bool pilot, detected, identified;
    } cases[] = {
        {own, ShipAI::kOwn, true, true, true},
        {hostile, ShipAI::kHostile, false, true, true},
        {sighted, ShipAI::kNeutral, false, true, false},
        {unseen, ShipAI::kNeutral, false, false, false},
        {wreck, ShipAI::kNeutral, false, true, true},
        {ally, ShipAI::kAlly, false, true, true},
        {hulk, ShipAI::kNeutral, false, true, true},
        {burning, ShipAI::kNeutral, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ship->sceneSlot);
        ShipAI* a = View(0, c.ship);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->side, c.side);
        EXPECT_EQ(a->pilot != nullptr, c.pilot);
        EXPECT_EQ(a->detectedFlag, c.detected);
        EXPECT_EQ(a->identified, c.identified);
        EXPECT_EQ(c.ship->shipAI == a, c.pilot);
    }
    // A ship seen but not identified shows no weapons.
    EXPECT_EQ(View(0, sighted)->weaponCount, 0);
    EXPECT_EQ(View(0, hostile)->weaponCount, 1);
    EXPECT_EQ(Race(0)->pilotCount, 1);

    // Changing sides: the ship the race turns hostile to loses nothing (it had no pilot);
    // the own ship that is taken over loses its pilot.
    own->entity->SetRace(1);
    CommanderTick();
    EXPECT_EQ(View(0, own)->side, ShipAI::kHostile);
    EXPECT_EQ(View(0, own)->pilot, nullptr);
    EXPECT_EQ(Race(0)->pilotCount, 0);
    EXPECT_NE(View(1, own)->pilot, nullptr);
    EXPECT_EQ(own->shipAI, View(1, own));
}

TEST_F(ShipAIs, ShieldPicksAreAveragedAndTooLittleKnowledgeIsNoValidAnalysis)
{
    TShip* own = Slotted(0, {Screen, Ward, Cloak, Drive, Drive2});
    TShip* enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
    BuildAI();
    own->energy.systems[TShipEnergy::Shields].stored = 10.0f;
    CommanderTick();
    ShipAI* a = View(0, own);
    EXPECT_EQ(a->shieldDefense1, Device(own, Screen));
    EXPECT_EQ(a->shieldDefense2, Device(own, Ward));
    EXPECT_EQ(a->stealthShield, Device(own, Cloak));
    EXPECT_FLOAT_EQ(a->shieldValue[1], (2.0f + 1.0f) / 2.0f * 10.0f);
    EXPECT_FLOAT_EQ(a->shieldValue[2], (1.0f + 3.0f) / 2.0f * 10.0f);
    EXPECT_EQ(a->engineCount, 2);
    EXPECT_EQ(a->fastestEngine, Device(own, Drive)); // equal factors: the first one

    // The enemy's devices: 2 of 3 known is enough (ReconStatus 0.5), 1 of 3 is not.
    ShipAI* e = View(0, enemy);
    EXPECT_TRUE(e->valid);
    Device(enemy, Screen)->entity->knownTo[0] = 0;
    CommanderTick();
    EXPECT_TRUE(e->valid);
    EXPECT_NEAR(e->visibility, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(e->shieldDefense1, nullptr); // unknown devices are not listed
    Device(enemy, Drive)->entity->knownTo[0] = 0;
    CommanderTick();
    EXPECT_FALSE(e->valid);
    // A damaged device is known but not usable.
    Device(enemy, Screen)->entity->knownTo[0] = 1;
    Device(enemy, Gun)->damageState = 1;
    CommanderTick();
    EXPECT_EQ(e->weaponCount, 0);
}

// The gun: EnergyIn 10, Charge 5, substance 1, DamageShield 4 against substance 1,
// PenetrateShield 50, DamageHull 100, RangeAttack 2 at classes 2 and 3.
TEST_F(ShipAIs, TheDamageTablesWeighHitsShieldsAndPenetration)
{
    universe->deviceTypes[Gun].Purpose[2] = 1; // a hull weapon
    TShip* own = Slotted(0, {Gun, Gun});
    TShip* enemy = Slotted(1, {Screen}, {0, 0, 3000});
    enemy->entity->Priority = 2.0f;
    BuildAI();
    enemy->energy.systems[TShipEnergy::Shields].stored = 0.0f;
    own->attackFactor[2] = 1.0f;
    enemy->defenceFactor[2] = 4.0f;             // hit = 2 x 1 / 4 = 0.5, times Charge / EnergyIn
    enemy->energy.shieldStrength[1] = 100.0f;   // penetration 50 / 100 halves the hull damage
    own->energy.systems[TShipEnergy::Weapons].generated = 5.0f;
    own->energy.systems[TShipEnergy::Weapons].stored = 0.0f;
    CommanderTick();
    ShipAI* a = View(0, own);
    const int t = enemy->sceneSlot;
    ASSERT_EQ(a->weaponCount, 2);
    EXPECT_TRUE(a->enemy[t]);
    EXPECT_TRUE(a->reaches[0][2]);
    struct Row {
        int table;
        float shield, hull, combined;
    } rows[] = {
        {0, 0.25f * 4.0f, 0.125f * 100.0f, 12.5f}, // the enemy's actual shields
        {1, 0.0f, 25.0f, 25.0f},                   // the race's estimate: no stored shield energy
        {2, 0.0f, 25.0f, 25.0f},                   // shields ignored
    };
    for (const Row& r : rows) {
        const float* entry = a->damageTable[r.table][0][t][0];
        EXPECT_FLOAT_EQ(entry[ShipAI::kTabShield], r.shield) << r.table;
        EXPECT_FLOAT_EQ(entry[ShipAI::kTabHull], r.hull) << r.table;
        EXPECT_FLOAT_EQ(entry[ShipAI::kTabCombined], r.combined) << r.table;
    }
    // The budget pays for one charge of 5: one gun counts, weighted by the priority 2.
    EXPECT_FLOAT_EQ(a->energyBudget, 5.0f);
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2), 25.0f);
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2, ShipAI::kHull), 12.5f);
    own->energy.systems[TShipEnergy::Weapons].generated = 10.0f;
    CommanderTick();
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2), 50.0f);

    // Below the precision limit a weapon does nothing to that target.
    enemy->defenceFactor[2] = 100.0f; // hit 0.02 < 0.1
    CommanderTick();
    for (int table = 0; table < 3; ++table)
        EXPECT_EQ(a->damageTable[table][0][t][0][ShipAI::kTabCombined], 0.0f);
    EXPECT_EQ(a->DamageAgainst(t, 2), 0.0f);
}

// A missile's hull damage is weighed by its chance to come through the flak on its path to
// each target (the same at both fighting classes); a target the race knows too little of
// counts against both shield substances and is weighed by its class's shield generator.
TEST_F(ShipAIs, MissilesWeighTheFlakOnTheirPathAndUnknownTargetsTheirClassShields)
{
    enum { Launcher = 11, FlakGun = 12 };
    UShipClass& missileClass = universe->shipClasses[2];
    missileClass.HPmax = 40.0f;
    missileClass.Velocity = 400.0f;
    missileClass.RangeTarget[1] = 1.0f;
    UDeviceType& launcher = DefineWeapon(Launcher, "Launcher", 80.0f);
    launcher.Travel = {3, 400.0f, 2, 1.0f}; // a missile of class 2
    launcher.RangeAttack[2] = launcher.RangeAttack[3] = 2.0f;
    DefineWeapon(FlakGun, "FlakGun", 50.0f, true);
    UDeviceType& gun = universe->deviceTypes[Gun];
    gun.DamageShield[2] = 6.0f;
    universe->shipClasses[1].Generator[2] = 200.0f;

    TShip* own = Slotted(0, {Launcher, Gun});
    TShip* nearFoe = Slotted(1, {FlakGun, Screen}, {0, 0, 2500});
    TShip* farFoe = Slotted(1, {FlakGun, FlakGun, Screen}, {0, 0, 6000});
    TShip* unknown = Slotted(1, {Gun, Screen, Drive}, {800, 0, 3000});
    BuildAI();
    for (TShip* s : {own, nearFoe, farFoe, unknown})
        ReadyToFight(s);
    Device<TDevice>(unknown, Screen)->entity->knownTo[0] = 0;
    Device<TDevice>(unknown, Drive)->entity->knownTo[0] = 0;
    CommanderTick();
    ShipAI* a = View(0, own);
    ASSERT_EQ(a->weaponCount, 2);
    const TWeapon* missiles = a->weapons[0];
    ASSERT_EQ(missiles->Type(), &launcher);

    // The gun and the launcher both hit with 2 / 1 capped at 1, times Charge / EnergyIn.
    float survival[2] = {};
    for (int k = 0; k < 2; ++k) {
        const ShipAI* target = View(0, k == 0 ? nearFoe : farFoe);
        survival[k] = MissileSurvivalChance(Race(0), missiles, own->Centre(), target);
        EXPECT_GT(survival[k], 0.0f);
        EXPECT_LT(survival[k], 1.0f) << "the flak bites";
        for (int ci = 0; ci < 2; ++ci)
            for (int table : {0, 2}) // table 1 takes the estimated shields, which stop this launcher
                EXPECT_FLOAT_EQ(a->damageTable[table][0][target->slot][ci][ShipAI::kTabHull],
                                0.5f * 80.0f * survival[k] * universe->aiSystem.MissileDamage)
                    << k << " " << ci << " " << table;
    }
    EXPECT_NE(survival[0], survival[1]);

    const ShipAI* u = View(0, unknown);
    ASSERT_FALSE(u->valid);
    for (int ci = 0; ci < 2; ++ci) {
        const float* entry = a->damageTable[0][1][u->slot][ci];
        EXPECT_FLOAT_EQ(entry[ShipAI::kTabShield], 0.5f * (4.0f + 6.0f)) << ci;
        EXPECT_FLOAT_EQ(entry[ShipAI::kTabHull], 0.5f * 50.0f / 200.0f * 100.0f) << ci;
    }
}

// Weapons of one type have the same rows whatever stands between them; weapons of other
// types have their own.
TEST_F(ShipAIs, WeaponsOfOneTypeHaveTheSameRows)
{
    TShip* own = Slotted(0, {Blaster, Gun, Blaster, Gun, Blaster});
    TShip* enemy = Slotted(1, {Screen, Drive}, {0, 0, 3000});
    BuildAI();
    ReadyToFight(own);
    ReadyToFight(enemy);
    enemy->energy.shieldStrength[1] = 30.0f;
    CommanderTick();
    ShipAI* a = View(0, own);
    ASSERT_EQ(a->weaponCount, 5);
    const int t = enemy->sceneSlot;
    for (int i = 0; i < a->weaponCount; ++i)
        for (int j = 0; j < i; ++j) {
            const bool same = a->weapons[i]->Type() == a->weapons[j]->Type();
            for (int table = 0; table < 3; ++table)
                for (int ci = 0; ci < 2; ++ci) {
                    const float* x = a->damageTable[table][i][t][ci];
                    const float* y = a->damageTable[table][j][t][ci];
                    EXPECT_GT(x[ShipAI::kTabCombined], 0.0f) << i << " " << table << " " << ci;
                    if (same) {
                        for (int e = 0; e < 4; ++e)
                            EXPECT_EQ(x[e], y[e]) << i << " " << j << " " << table << " " << ci << " " << e;
                    } else {
                        EXPECT_NE(x[ShipAI::kTabCombined], y[ShipAI::kTabCombined]) << i << " " << j << " " << table;
                    }
                }
            if (same) {
                EXPECT_TRUE(a->reaches[i][2] == a->reaches[j][2] && a->reaches[i][3] == a->reaches[j][3]);
            }
        }
}

// A target that drops out of the analysis (here it burns out into a wreck) leaves no values
// behind in any weapon's row, the copied rows of a second weapon of a type included, while
// the target still fought keeps its own.
TEST_F(ShipAIs, ATargetThatDropsOutLeavesNoValuesInAnyRow)
{
    TShip* own = Slotted(0, {Gun, Blaster, Gun});
    TShip* first = Slotted(1, {Drive}, {0, 0, 3000});
    TShip* second = Slotted(1, {Drive}, {0, 0, 3500});
    BuildAI();
    for (TShip* s : {own, first, second})
        ReadyToFight(s);
    CommanderTick();
    ShipAI* a = View(0, own);
    ASSERT_EQ(a->weaponCount, 3);
    auto holds = [a](int slot) {
        for (const auto& table : a->damageTable)
            for (const auto& row : table)
                for (const auto& cls : row[slot])
                    for (float v : cls)
                        if (v != 0.0f)
                            return true;
        return false;
    };
    ASSERT_TRUE(holds(first->sceneSlot));
    ASSERT_TRUE(holds(second->sceneSlot));
    first->entity->Behaviour = TShip::kWreck;
    CommanderTick();
    EXPECT_FALSE(holds(first->sceneSlot));
    EXPECT_TRUE(holds(second->sceneSlot));
}

// Guns made for hull damage and blasters made for shields and devices, mixed on one ship:
// each damage kind sums its own weapons best first by their combined damage, within the
// budget; and when weapons drop out of the analysis their old rows do not linger.
TEST_F(ShipAIs, EachDamageKindSumsItsOwnWeaponsBestFirstWithinTheBudget)
{
    universe->deviceTypes[Gun].Purpose[2] = 1;
    UDeviceType& blaster = universe->deviceTypes[Blaster];
    blaster.Purpose[1] = blaster.Purpose[3] = 1;
    blaster.DamageHull = 120.0f; // the blasters rank first by combined damage
    TShip* own = Slotted(0, {Gun, Blaster, Gun, Blaster});
    TShip* enemy = Slotted(1, {Drive}, {0, 0, 3000});
    enemy->entity->Priority = 2.0f;
    BuildAI();
    ReadyToFight(own);
    ReadyToFight(enemy);
    own->energy.systems[TShipEnergy::Weapons].generated = 10.0f; // two charges of 5
    own->energy.systems[TShipEnergy::Weapons].stored = 0.0f;
    CommanderTick();
    ShipAI* a = View(0, own);
    const int t = enemy->sceneSlot;
    ASSERT_EQ(a->weaponCount, 4);
    ASSERT_FLOAT_EQ(a->energyBudget, 10.0f);
    // A gun hits with 1 x Charge / EnergyIn = 0.5 and does 50 to the hull; a blaster's blast
    // always hits and does 120 to the hull and 10 to the devices.
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2), 2.0f * (120.0f + 0.5f * 10.0f) * 2.0f); // both blasters, x priority
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2, ShipAI::kHull), 100.0f);                 // both guns
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 3, ShipAI::kDevice), 20.0f);                // both blasters
    // Every kind and class as the budgeted sum the pilots use works it out.
    for (int ci = 0; ci < 2; ++ci)
        for (int kind = 0; kind < 4; ++kind) {
            const int entry = kind == ShipAI::kShield ? ShipAI::kTabShield
                            : kind == ShipAI::kHull   ? ShipAI::kTabHull
                            : kind == ShipAI::kDevice ? ShipAI::kTabDevice
                                                      : ShipAI::kTabCombined;
            float sum = a->SumWithinBudget(0, t, ci, ShipAI::kTabCombined, entry, [&](int i) {
                return kind > 0 && !a->weapons[i]->Type()->Purpose[kind];
            });
            if (kind == ShipAI::kCombined)
                sum *= 2.0f;
            EXPECT_EQ(a->perTarget[t][ci][kind], sum) << ci << " " << kind;
        }

    // The blasters break down: only the guns' rows hold values, the blasters' are cleared.
    for (TDevice* d = own->devices.first; d; d = d->nextDevice)
        if (d->Type() == &blaster)
            d->damageState = 1;
    CommanderTick();
    ASSERT_EQ(a->weaponCount, 2);
    EXPECT_FLOAT_EQ(a->DamageAgainst(t, 2), 100.0f * 2.0f);
    for (int table = 0; table < 3; ++table)
        for (int i = 2; i < ShipAI::kMaxWeapons; ++i)
            for (int s = 0; s < ShipAI::kSlots; ++s)
                for (int ci = 0; ci < 2; ++ci)
                    for (int e = 0; e < 4; ++e)
                        ASSERT_EQ(a->damageTable[table][i][s][ci][e], 0.0f) << table << " " << i << " " << s;
    // No weapon left: every row is clear.
    for (TDevice* d = own->devices.first; d; d = d->nextDevice)
        d->damageState = 1;
    CommanderTick();
    ASSERT_EQ(a->weaponCount, 0);
    EXPECT_EQ(a->DamageAgainst(t, 2), 0.0f);
    for (int table = 0; table < 3; ++table)
        for (int s = 0; s < ShipAI::kSlots; ++s)
            for (int ci = 0; ci < 2; ++ci)
                ASSERT_EQ(a->damageTable[table][0][s][ci][ShipAI::kTabHull], 0.0f) << table << " " << s;
}

TEST_F(ShipAIs, WinChancesWeighHullGeneratorsAndDamageAndThePilotsCourage)
{
    TShip* own = Slotted(0, {Gun});
    TShip* enemy = Slotted(1, {Gun}, {0, 0, 3000});
    BuildAI();
    for (TShip* s : {own, enemy})
        ReadyToFight(s);
    CommanderTick();
    ShipAI* mine = View(0, own);
    ShipAI* theirs = View(0, enemy);
    EXPECT_GT(mine->DamageAgainst(enemy->sceneSlot, 2), 0.0f);
    EXPECT_FLOAT_EQ(mine->WinChance(theirs, 2), 0.5f);
    EXPECT_FLOAT_EQ(theirs->WinChance(mine, 2), 0.5f);
    // Hull weight 2, generator weight 2, damage weight 1: the enemy has half its hull left.
    enemy->entity->HPrecent = 500.0f;
    EXPECT_NEAR(mine->WinChance(theirs, 2), (2.0f * 2.0f / 3.0f + 2.0f * 0.5f + 0.5f) / 5.0f, 1e-6f);
    // The pilot's courage scales its own chances (not the enemy's view of it).
    mine->pilot->current.attitude[0] = 0.8f;
    EXPECT_NEAR(mine->WinChance(theirs, 2), (2.0f * 2.0f / 3.0f + 2.0f * 0.5f + 0.5f) / 5.0f * 0.8f, 1e-6f);
    EXPECT_NEAR(theirs->WinChance(mine, 2), (2.0f / 3.0f + 1.0f + 0.5f) / 5.0f, 1e-6f);
    EXPECT_EQ(mine->WinChance(nullptr, 2), 0.0f);
}

TEST_F(ShipAIs, RankingSumsTheBestWeaponsWithinTheGenerator)
{
    universe->deviceTypes[Screen].Detector = 1.5f;
    universe->deviceTypes[Scanner].Detector = 2.0f;
    universe->deviceTypes[Drive].Detected = 0.8f;
    universe->deviceTypes[Drive].RangeTarget[2] = 1.5f;
    TShip* own = Slotted(0, {Gun, Gun, Blaster, Screen, Drive, Scanner});
    BuildAI();
    ShipAI* a = View(0, own);
    a->RankWeapons();
    EXPECT_EQ(a->classNumber, 1);
    EXPECT_FLOAT_EQ(a->velocity, 300.0f);
    // Each gun: 4 / 3 + 100 per hit, 5 / (0.5 x 10) hits a second; their charges (10) exceed
    // what the generator pays per tick (10 x 0.2), so the sum shrinks by 10 / 2.
    EXPECT_NEAR(a->damage, 2.0f * (4.0f * 0.33333334f + 100.0f) / 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a->power, 50.0f);
    EXPECT_FLOAT_EQ(a->unitAttack[2], 2.0f);
    EXPECT_FLOAT_EQ(a->unitTarget[2], 1.5f);
    EXPECT_FLOAT_EQ(a->unitTarget[3], 1.0f); // no engine value for class 3: 1
    EXPECT_EQ(a->missiles, 1);
    EXPECT_FLOAT_EQ(a->detector, 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(a->detected, 0.8f);
}

TEST_F(ShipAIs, TheThreatIsTheHostileLeastLikelyToLoseAndAttackersWeighMore)
{
    TShip* own = Slotted(0, {Gun});
    TShip* quiet = Slotted(1, {Gun}, {0, 0, 3000});
    TShip* attacker = Slotted(1, {Gun}, {0, 0, -3000});
    BuildAI();
    for (TShip* s : {own, quiet, attacker})
        ReadyToFight(s);
    // The threat reads the other ships' tables of the tick before: two ticks.
    CommanderTick();
    CommanderTick();
    ShipAI* a = View(0, own);
    ShipAI* q = View(0, quiet);
    const float even = 1.0f - std::max(a->WinChance(q, 2), a->WinChance(q, 3));
    EXPECT_GT(even, 0.0f);
    EXPECT_EQ(a->threatAI, q); // equal: the first
    EXPECT_FLOAT_EQ(a->threat, even);
    own->lastShotBySlot[attacker->sceneSlot] = scene->time - 1.0f;
    CommanderTick();
    EXPECT_EQ(a->threatAI, View(0, attacker));
    EXPECT_FLOAT_EQ(a->threat, even * 1.5f);
    // Its friends are asked for help at the threat's level (ThreatLimit 0.5).
    TShip* friendShip = Slotted(0, {Gun}, {300, 0, 0});
    ASSERT_TRUE(Race(0)->AddShip(friendShip));
    CommanderTick();
    bool asked = false;
    const ShipPilot* p = Pilot(own);
    for (int i = 0; i < p->requestCount; ++i)
        asked = asked || (p->requests[i].object == friendShip && p->requests[i].kind == PilotRequest::kEngage);
    EXPECT_TRUE(asked);
}

TEST_F(ShipAIs, AShieldedEnemyThatTheShieldBreakersCanOverwhelmBecomesEveryPilotsFocus)
{
    enum { Breaker = 11 };
    DefineType(Breaker, "Breaker", DeviceWeapon);
    UDeviceType& b = universe->deviceTypes[Breaker];
    b.HPmax = 100.0f;
    b.EnergyIn = 10.0f;
    b.Charge = 5.0f;
    b.Substance = 1;
    b.DamageShield[1] = 40.0f;
    b.DamageHull = 2.0f;
    b.End = {1, 0.0f, 0, 1.0f};
    b.RangeAttack[2] = b.RangeAttack[3] = 1.0f;
    TShip* own = Slotted(0, {Breaker});
    TShip* wing = Slotted(0, {Gun}, {300, 0, 0});
    TShip* enemy = Slotted(1, {Gun, Screen}, {0, 0, 3000});
    BuildAI();
    for (TShip* s : {own, wing, enemy})
        ReadyToFight(s);
    enemy->energy.shieldShown = true;
    enemy->energy.shieldStrength[1] = 100.0f;
    enemy->energy.systems[TShipEnergy::Shields].generated = 4.0f;
    CommanderTick();
    // The breaker: hit 0.5 (Charge / EnergyIn), 20 a tick against the shields, 4 times what
    // they make: 20 / 4 - 1 = 4 is past Penetration (0.5). The gun alone would not be.
    ShipAI* target = View(0, enemy);
    for (TShip* s : {own, wing}) {
        EXPECT_EQ(Pilot(s)->focus, target);
        EXPECT_FLOAT_EQ(Pilot(s)->focusValue, 4.0f);
    }
    // The breaker turns on the focus, weighted by its shield damage.
    EXPECT_TRUE(Pilot(own)->weaponTargets[0].used);
    EXPECT_EQ(Pilot(own)->weaponTargets[0].target, enemy);
    // A pilot that may not take a focus keeps none.
    Pilot(wing)->forbid = ShipPilot::kNoFocus;
    CommanderTick();
    EXPECT_EQ(Pilot(wing)->focus, nullptr);
    enemy->energy.systems[TShipEnergy::Shields].generated = 20.0f; // 20 / 20 - 1 = 0
    CommanderTick();
    EXPECT_EQ(Pilot(own)->focus, nullptr);
}

// Shields against a hostile ship that has shot at this one within 10 s: of the Defense-1 pick
// (the screen, strong against the gun's substance), the Defense-2 pick (the ward, strong
// against the blaster's) and both at their mean strength, the choice that lets the least of
// those attacks through goes on. Shots longer ago count as no attack: with the damage far
// below the danger line no shield goes on.
TEST_F(ShipAIs, UnderRecentAttackTheShieldsLettingLeastThroughGoOn)
{
    struct Case {
        const char* what;
        bool gun, blaster; // which weapons shot
        float ago;         // seconds
        bool screenOn, wardOn;
    };
    const Case cases[] = {
        {"the gun", true, false, 5.0f, true, false},
        {"the blaster", false, true, 5.0f, false, true},
        {"both", true, true, 5.0f, true, true},
        {"both, 20 s ago", true, true, 20.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        universe->aiSystem.ShieldDangerDamage = 1000.0f;
        TShip* own = Slotted(0, {Gun, Screen, Ward, Drive});
        TShip* enemy = Slotted(1, {Gun, Blaster, Drive}, {0, 0, 3000});
        BuildAI();
        for (TShip* s : {own, enemy})
            ReadyToFight(s);
        own->energy.systems[TShipEnergy::Shields].stored = 100.0f;
        CommanderTick();
        ShipAI* a = ShipAI::Of(own->shipAI);
        ASSERT_EQ(a->shieldDefense1, Device(own, Screen));
        ASSERT_EQ(a->shieldDefense2, Device(own, Ward));
        for (TDevice* d : {Device(own, Screen), Device(own, Ward)}) {
            d->SetActive(false);
        }
        a->shield1OnTime = a->shield2OnTime = scene->time - 100.0f;
        if (c.gun)
            own->lastShotBySlotType.Record(enemy->sceneSlot, Gun, scene->time - c.ago);
        if (c.blaster)
            own->lastShotBySlotType.Record(enemy->sceneSlot, Blaster, scene->time - c.ago);
        ShipPilot* pilot = a->pilot.get();
        ASSERT_NE(pilot, nullptr);
        pilot->forbid = ShipPilot::kNoWeapons | ShipPilot::kNoEngineChoice;
        pilot->Plan();
        EXPECT_EQ(Device(own, Screen)->Active(), c.screenOn);
        EXPECT_EQ(Device(own, Ward)->Active(), c.wardOn);
    }
}
