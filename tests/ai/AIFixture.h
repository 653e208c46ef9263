#pragma once
// Small battles for the AI: the ship systems' universe (two hostile races, one ship class, a
// gun, a blaster, a shield, engines and support devices) with the AI settings, range classes
// whose classes 2 and 3 are fighting classes, a RACEAI descriptor per race, and the main view
// carrying the scene so that the AI's events reach the race tactics. Ships take scene slots
// as the scene gives them; the race AIs are built over the ships present.

#include "tactics/ShipSystemsFixture.h"

#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "ai/ViewedBattle.h"
#include "script/EventDispatch.h"
#include "strategy/URaceAI.h"

class AIScene : public ShipSystems {
public:
    using ShipSystems::MakeShip;
    using ShipSystems::scene;
    using ShipSystems::universe;

protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        UUniverse& u = *universe;
        for (int k = 1; k <= 5; ++k) {
            URangeCategory& r = u.categories.ranges[k];
            r.lower = k == 1 ? 0.0f : u.categories.ranges[k - 1].upper;
            r.mid = (r.lower + r.upper) * 0.5f;
            r.fight = k == 2 || k == 3;
        }
        UAISystem& ai = u.aiSystem;
        ai.SPPeriod = 4.0f;
        ai.TPPeriod = 2.0f;
        ai.COPeriod = 0.5f;
        ai.UsedEngOver = 1.2f;
        ai.ShieldLow = 0.3f;
        ai.ShieldDrain = 0.2f;
        ai.WeaponsLow = 0.2f;
        ai.WeaponsDrain = 0.2f;
        ai.EngineLow = 0.2f;
        ai.EngineDrain = 0.2f;
        ai.HullLow = 0.4f;
        ai.Penetration = 0.5f;
        ai.ReconStatus = 0.5f;
        ai.UnkSeparLimit = 0.5f;
        ai.UnkCourLimit = 0.8f;
        ai.UnkAggrLimit = 0.8f;
        ai.MaxSimMotions = 12;
        ai.NeedForSpeed = 0.5f;
        ai.NeedForDodge = 0.5f;
        ai.ChanceGainWeight = 1;
        ai.ChanceHullWeight = 2;
        ai.ChanceShotWeight = 2;
        ai.ShieldDangerDamage = 0.5f;
        ai.ThreatModifierAttacking = 1.5f;
        ai.ThreatModifierSpeed = 1.0f;
        ai.ThreatLimit = 0.5f;
        ai.FormationTargetModifier = 1.0f;
        ai.ShotByModifer = 1.5f;
        ai.FireToModifier = 1.0f;
        ai.DockingTime = 5;
        ai.MissileDamage = 0.5f;
        ai.MissileReleaseChance = 0.3f;
        ai.BomberReleaseChance = 0.3f;
        ai.BomberCallChance = 0.3f;
        ai.BomberCallLimit = 0.5f;
        for (int r = 0; r < 2; ++r) {
            u.races[r].ai = std::make_unique<URaceAI>();
            u.races[r].ai->Bind(&u.races[r]);
            for (float& a : u.races[r].ai->Attitude)
                a = 1.0f;
            for (int k = 1; k <= 3; ++k)
                u.races[r].ai->SystemPriority[k] = 1.0f;
        }
        u.shipClasses[1].Velocity = 300.0f;
        // The player's race takes no part: every pilot flies on its own.
        u.playersRace = 2;
        scene->time = 1000.0f;
        shown.tactical = scene.get();
    }

    void TearDown() override
    {
        shown.tactical = nullptr;
        ShipSystems::TearDown();
        entities.clear(); // a table test may start the scene over
        DeleteQueuedRuleSets();
    }

public:
    // A ship in the lowest free scene slot, known to every race unless told otherwise.
    TShip* Slotted(int race, std::initializer_list<int> types, PVector3 at = {0, 0, 0}, bool known = true)
    {
        TShip* ship = MakeShip(race, types, at);
        if (known)
            ship->MakeFullyKnown();
        const int slot = scene->FreeSlot();
        EXPECT_GT(slot, 0);
        ship->sceneSlot = slot;
        scene->slotUsed[slot] = 1;
        scene->slotShips[slot] = ship;
        return ship;
    }

    // Even combat factors at every range class and weapons energy for one charge a tick.
    static void ReadyToFight(TShip* ship)
    {
        for (int k = 1; k <= 5; ++k)
            ship->attackFactor[k] = ship->defenceFactor[k] = 1.0f;
        ship->energy.systems[TShipEnergy::Weapons].generated = 5.0f;
    }

    // A weapon type that hits where its shot ends: 100 hit points, a charge of 5 from an
    // energy input of 10, the hull damage given. A flak gun hits at class 1 and counts as flak.
    UDeviceType& DefineWeapon(int index, const char* name, float damageHull, bool flak = false)
    {
        DefineType(index, name, DeviceWeapon);
        UDeviceType& t = universe->deviceTypes[index];
        t.HPmax = 100.0f;
        t.EnergyIn = 10.0f;
        t.Charge = 5.0f;
        t.DamageHull = damageHull;
        t.End = {1, 0.0f, 0, 1.0f};
        if (flak) {
            t.RangeAttack[1] = 1.0f;
            t.Flak = 1;
        }
        return t;
    }

    // A race AI for each race with a descriptor, over the ships present.
    void BuildAI()
    {
        for (int r = 0; r < 2; ++r) {
            auto* ai = new RaceAI();
            ASSERT_TRUE(ai->Init(scene.get(), universe->races[r].ai.get()));
        }
        scene->sceneLive = true;
    }
    RaceAI* Race(int r) { return RaceAI::Of(scene->raceAIs[r]); }
    // Race r's view of the ship.
    ShipAI* View(int r, TShip* ship) { return Race(r)->shipAIs[ship->sceneSlot]; }
    ShipPilot* Pilot(TShip* ship) { return ship->shipAI ? ShipAI::Of(ship->shipAI)->pilot.get() : nullptr; }

    // One commander tick's worth of scene: the matrices and every race AI's commander tick,
    // without the other two periods.
    void CommanderTick()
    {
        universe->aiSystem.SPPeriod = universe->aiSystem.TPPeriod = 1e9f;
        scene->aiCountdowns[TScene::kStrategyPeriod] = scene->aiCountdowns[TScene::kTacticPeriod] = 1e9f;
        scene->aiCountdowns[TScene::kCommanderPeriod] = 0.0f;
        scene->AITick(0.0f);
    }
    // Runs the three layers once, in their order.
    void AllTicks()
    {
        for (float& c : scene->aiCountdowns)
            c = 0.0f;
        scene->AITick(0.0f);
    }

    ViewedBattle shown; // the main view as the battle, the script and the universe see it
};
