#pragma once
// A small battle for the ship systems: a universe of its own with two hostile races, one
// ship class and a handful of device types (a gun, a shield, two engines, a jump engine, a
// scanner), the energy, crew and scanning settings, and a tactical scene to put ships in.
// Ships are assembled the way the scene builds them: node part in the scene, the universe
// entity behind it, devices made from the entity's slots, the energy record initialised.

#include "engine/DNodeFactory.h"
#include "platform/PRandom.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TEngine.h"
#include "tactics/TScene.h"
#include "tactics/TShield.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

class ShipSystems : public ::testing::Test {
protected:
    enum Types { Gun = 1, Screen = 2, Drive = 3, Drive2 = 4, Scanner = 5, JumpDrive = 6, Ionizer = 7, Blaster = 8 };

    void SetUp() override
    {
        PSrand(7);
        universe = std::make_unique<UUniverse>();
        UUniverse& u = *universe;
        u.races[0].exists = 1;
        u.races[1].exists = 1;
        u.playersRace = 0;
        u.Relation(0, 1) = -50.0f;
        for (int k = 1; k <= 5; ++k)
            u.categories.ranges[k].upper = 1000.0f * float(k * k);
        UEnergySettings& e = u.energy;
        e.Period = 0.5f;
        e.AbsorbFactor = 0.5f;
        e.CollapseLimit = 0.2f;
        e.CrisisDecay = 0.05f;
        e.MaxOver = 2.0f;
        for (int i = 1; i <= 4; ++i)
            e.Charge[i] = 0.2f;
        e.Uncharge = 0.05f;
        e.PrecisionLimit = 0.1f;
        e.PointPrecLoss = 0.2f;
        e.ShieldLimit = 0.2f;
        e.ShieldCollapse = 0.1f;
        e.ShieldBuild = 0.4f;
        e.DeviceDamage = 0.5f;
        e.Repair = 0.01f;
        e.MaxHullDamageValue = 120.0f;
        e.LightDamage = 0.3f;
        e.SeriousDamage = 0.7f;
        u.crew.MinimalCrew = 0.15f;
        u.crew.MaximalCrew = 1.5f;
        u.crew.HealthEffect = 1.0f;
        u.scanning.BaseRangeTarget = 1.0f;
        u.scanning.SurpriseBonus = 0.2f;
        u.scanning.SurpriseDamage = 1.5f;

        UShipClass& c = u.shipClasses[1];
        c.id = 1;
        c.HPmax = 1000.0f;
        c.Armor = 1.0f;
        c.FinalTime = 8.0f;
        for (int i = 1; i <= 4; ++i)
            c.Generator[i] = 10.0f;
        for (int k = 1; k <= 5; ++k) {
            c.RangeAttack[k] = 1.0f;
            c.RangeTarget[k] = 1.0f;
        }

        DefineType(Gun, "Gun", DeviceWeapon);
        UDeviceType& gun = u.deviceTypes[Gun];
        gun.EnergyIn = 10.0f;
        gun.Charge = 5.0f;
        gun.HPmax = 100.0f;
        gun.Substance = 1;
        gun.DamageShield[1] = 4.0f;
        gun.PenetrateShield = 50.0f;
        gun.DamageHull = 100.0f;
        gun.CountDec = 0;
        gun.GroupFire = 1;
        gun.Travel = {1, 5000.0f, 0, 1.0f}; // a beam
        gun.End = {1, 0.0f, 0, 1.0f};
        for (int k = 1; k <= 5; ++k)
            gun.RangeAttack[k] = 0.0f;
        gun.RangeAttack[2] = 2.0f;
        gun.RangeAttack[3] = 2.0f;
        for (int k = 1; k <= 5; ++k)
            gun.RangeTarget[k] = 1.0f;

        DefineType(Screen, "Screen", DeviceShield);
        u.deviceTypes[Screen].HPmax = 100.0f;
        u.deviceTypes[Screen].Defense[1] = 2.0f;
        u.deviceTypes[Screen].Defense[2] = 1.0f;
        u.deviceTypes[Screen].Sets[8] = 1;
        DefineType(Drive, "Drive", DeviceEngine);
        u.deviceTypes[Drive].HPmax = 100.0f;
        u.deviceTypes[Drive].EnergyIn = 4.0f;
        u.deviceTypes[Drive].Crisis = 0.5f;
        u.deviceTypes[Drive].Sets[11] = 1;
        DefineType(Drive2, "Drive2", DeviceEngine);
        u.deviceTypes[Drive2].HPmax = 100.0f;
        DefineType(Scanner, "Scanner", DeviceSupport);
        u.deviceTypes[Scanner].HPmax = 50.0f;
        u.deviceTypes[Scanner].EnergyIn = 6.0f;
        u.deviceTypes[Scanner].Sets[18] = 1;
        u.deviceTypes[Scanner].Group = 3;
        DefineType(JumpDrive, "JumpDrive", DeviceEngine);
        u.deviceTypes[JumpDrive].HPmax = 100.0f;
        u.deviceTypes[JumpDrive].Jump = 1;
        u.deviceTypes[JumpDrive].EnergyIn = 5.0f;
        DefineType(Ionizer, "Ionizer", DeviceSupport);
        u.deviceTypes[Ionizer].HPmax = 100.0f;
        u.deviceTypes[Ionizer].Ionizer[2] = 0.01f;
        u.deviceTypes[Ionizer].Ionizer[3] = 0.002f;
        DefineType(Blaster, "Blaster", DeviceWeapon);
        UDeviceType& blaster = u.deviceTypes[Blaster];
        blaster.EnergyIn = 10.0f;
        blaster.Charge = 5.0f;
        blaster.HPmax = 100.0f;
        blaster.Substance = 2;
        blaster.DamageShield[2] = 4.0f;
        blaster.PenetrateShield = 50.0f;
        blaster.DamageHull = 100.0f;
        blaster.DamageDevice = 10.0f;
        blaster.GroupFire = 1;
        blaster.Travel = {2, 1000.0f, 0, 1.0f}; // a projectile
        blaster.End = {3, 500.0f, 0, 1.0f};     // a blast
        for (int k = 1; k <= 5; ++k) {
            blaster.RangeAttack[k] = 2.0f;
            blaster.RangeTarget[k] = 1.0f;
        }

        scene = std::make_unique<TScene>();
    }

    void TearDown() override
    {
        // The entities are the fixture's (no universe holds them): the ships let go of them
        // before the scene's end, which would take a destroyed ship's entity along.
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            s->LoseEntity();
        // A test may have set the scene in a space of its own, gone with the test's body by
        // now (the scene's end closes the space's three views, as the game's space outlives
        // its battles).
        scene->space = nullptr;
        scene.reset();
        for (UShip* s : entities)
            delete s;
        universe.reset();
    }

    void DefineType(int index, const char* name, int category)
    {
        UDeviceType& t = universe->deviceTypes[index];
        t.id = index;
        std::strcpy(t.Name, name);
        t.Category = category;
    }

    // A ship of the race at the position with devices of the given types in slots 1, 2, ...
    TShip* MakeShip(int race, std::initializer_list<int> types, PVector3 at = {0, 0, 0})
    {
        auto* e = new UShip();
        e->Init();
        e->SetRace(race);
        e->SetClass(1);
        entities.push_back(e);
        int slot = 1;
        for (int t : types) {
            auto* d = new UDevice();
            d->Init();
            EXPECT_TRUE(d->SetType(t));
            EXPECT_TRUE(d->SetParent(e, slot++));
        }
        auto* ship = new TShip();
        ship->Attach(scene.get(), nullptr, NodeShip);
        ship->entity = e;
        ship->tscene = scene.get();
        scene->LinkShip(ship);
        PMatrixTranslation(&ship->local, at.x, at.y, at.z);
        ship->dirty = true;
        for (int cap = 1; cap < CapCount; ++cap)
            ship->capability_[cap] = 1;
        bool shield = false, engine = false;
        for (int i = 1; i < UShip::kSlots; ++i)
            if (UDevice* d = e->slots[i]) {
                TDevice* device = ship->CreateDevice(d);
                EXPECT_NE(device, nullptr);
                shield = shield || (device && device->kind == DeviceShield);
                engine = engine || (device && device->kind == DeviceEngine);
            }
        ship->InitEnergy(shield, engine);
        ship->boxMin = {-50, -50, -50};
        ship->boxMax = {50, 50, 50};
        ship->DBoundedNode::Prepare();
        ship->Update(0.0f);
        return ship;
    }

    template <class T = TDevice>
    static T* Device(TShip* ship, int type)
    {
        return dynamic_cast<T*>(ship->FindDeviceOfType(type, false));
    }

    // One scene tick of the device updates.
    void Tick(TShip* ship)
    {
        scene->tick = true;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            d->Update(0.5f);
        scene->tick = false;
    }

    std::unique_ptr<UUniverse> universe;
    std::unique_ptr<TScene> scene;
    std::vector<UShip*> entities;
};
