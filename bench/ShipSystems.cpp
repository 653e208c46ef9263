// One tactical scene tick of armed ships on the null device: the detection pass, then the
// node walk in which every ship runs its tick work (damage, energy, combat factors, shields,
// crew, device check), its devices update, the guns fire at their hostile partner and the
// shots resolve. 50 and 200 ships, half of
// each race, all guns charged and firing; the targets never break, so the fight goes on.

#include "engine/DNodeFactory.h"
#include "platform/PRandom.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A self-contained fight built without data files: the constructor fills the rules, one ship class
// and four device types by hand, then creates the ships and pairs them off. Each ship is two
// objects, a UShip holding class, race and devices, and a TShip in the scene that points to it.
// Tick then advances the scene, and the same fight carries on from call to call.
struct Battle {
    std::unique_ptr<UUniverse> universe = std::make_unique<UUniverse>();
    std::unique_ptr<TScene> scene = std::make_unique<TScene>();
    std::vector<UShip*> entities;
    std::vector<TShip*> ships;

    explicit Battle(int count)
    {
        // A fixed seed gives each Battle the same random sequence, so runs stay comparable.
        PSrand(1);
        UUniverse& u = *universe;
        u.races[0].exists = u.races[1].exists = 1;
        u.Relation(0, 1) = -50.0f;
        for (int r = 0; r < 2; ++r)
            u.races[r].tactics.Target = u.races[r].tactics.Attack = 1.0f;
        // The upper bounds grow with the square: 1000, 4000, 9000, 16000 and 25000. Partners start
        // 2000 apart, between the first bound and the second.
        for (int k = 1; k <= 5; ++k)
            u.categories.ranges[k].upper = 1000.0f * float(k * k);
        UEnergySettings& e = u.energy;
        e.MaxOver = 2.0f;
        e.CrisisDecay = 0.05f;
        for (int i = 1; i <= 4; ++i)
            e.Charge[i] = 0.5f;
        e.LightDamage = 0.3f;
        e.SeriousDamage = 0.7f;
        e.ShieldCollapse = 0.1f;
        e.ShieldBuild = 0.4f;
        e.ShieldLimit = 0.2f;
        e.MaxHullDamageValue = 120.0f;
        u.scanning.BaseRangeTarget = 2.0f;
        u.scanning.Period = 1.0f;
        u.scanning.DetectRange = 20000.0f;
        u.scanning.DetectRoll = 1;
        u.scanning.DetectBase = 2.0f;
        u.scanning.DetectLimit = 0.2f;
        u.scanning.UndetectLimit = 3.0f;
        u.scanning.UndetectDelta = 1.0f;
        u.scanning.IdentBase = u.scanning.IdentMystery = 1.0f;
        u.scanning.IdentTime = 5.0f;
        u.scanning.ScanBase = 0.5f;
        u.scanning.ScanMaxDist = 15000.0f;
        UShipClass& c = u.shipClasses[1];
        c.id = 1;
        c.HPmax = 1000.0f;
        for (int i = 1; i <= 4; ++i)
            c.Generator[i] = 20.0f;
        for (int k = 1; k <= 5; ++k)
            c.RangeAttack[k] = c.RangeTarget[k] = 1.0f;
        // Fills in the values the device types share and returns the entry itself, so a caller's
        // later assignments override these defaults. The name is copied unchecked and must fit
        // Name.
        auto define = [&](int id, const char* name, int category) -> UDeviceType& {
            UDeviceType& t = u.deviceTypes[id];
            t.id = id;
            std::strcpy(t.Name, name);
            t.Category = category;
            t.HPmax = 100.0f;
            t.Detector = t.Detected = t.Scanner = t.Scanned = 1.0f;
            for (int k = 1; k <= 5; ++k)
                t.RangeAttack[k] = t.RangeTarget[k] = 1.0f;
            return t;
        };
        UDeviceType& gun = define(1, "Gun", 1);
        gun.EnergyIn = 4.0f;
        gun.Charge = 4.0f;
        gun.Substance = 1;
        gun.DamageShield[1] = 2.0f;
        gun.PenetrateShield = 5.0f;
        gun.DamageHull = 10.0f;
        gun.GroupFire = 2;
        gun.Travel = {1, 20000.0f, 0, 1.0f};
        gun.End = {1, 0.0f, 0, 1.0f};
        for (int k = 1; k <= 5; ++k)
            gun.RangeAttack[k] = 3.0f;
        // Has to follow the loop, which would set this entry back to 3.
        gun.RangeAttack[1] = 0.0f;
        define(2, "Screen", 2).Defense[1] = 1.0f;
        define(3, "Drive", 3).EnergyIn = 2.0f;
        define(4, "Scanner", 4).EnergyIn = 3.0f;

        for (int i = 0; i < count; ++i) {
            auto* entity = new UShip();
            entity->Init();
            entity->SetRace(i % 2);
            entity->SetClass(1);
            entities.push_back(entity);
            // The slot number doubles as the device type id, so types 1 to 4 must be defined by
            // now, and the gun sits in slot 1 of every ship.
            for (int slot = 1; slot <= 4; ++slot) {
                auto* d = new UDevice();
                d->Init();
                d->SetType(slot);
                d->SetParent(entity, slot);
                d->Active = 1;
            }
            auto* ship = new TShip();
            ship->Attach(scene.get(), nullptr, NodeShip);
            ship->entity = entity;
            ship->tscene = scene.get();
            scene->LinkShip(ship);
            // Even and odd ships form two rows 2000 apart, with 300 between neighbours. Ships 6
            // and 7 both stand at x = 900, at y = 0 and y = 2000. With 200 ships a row is 29700
            // long, more than DetectRange; with 50 it is 7200.
            PMatrixTranslation(&ship->local, float(i / 2) * 300.0f, float(i % 2) * 2000.0f, 0.0f);
            ship->dirty = true;
            for (int cap = 1; cap < CapCount; ++cap)
                ship->capability_[cap] = 1;
            // Reads the entity's slots, so the devices must have their parent before this.
            for (int slot = 1; slot <= 4; ++slot)
                ship->CreateDevice(entity->slots[slot]);
            ship->InitEnergy(true, true);
            ship->boxMin = {-50, -50, -50};
            ship->boxMax = {50, 50, 50};
            // The qualified call runs the base class's version without virtual dispatch, on the
            // box set by hand just above.
            ship->DBoundedNode::Prepare();
            ship->undamageable = true;
            ship->positionMover.Reset({float(i / 2) * 300.0f, float(i % 2) * 2000.0f, 0.0f}, {0, 0, 10}, {0, 0, 0});
            // Every byte becomes nonzero, so the ships start out marked as detected.
            std::memset(ship->detectedBy, 1, sizeof ship->detectedBy);
            ships.push_back(ship);
        }
        // Runs once all ships exist, since partners point at each other: 0 with 1, 2 with 3. An
        // odd last ship would get no target.
        for (size_t i = 0; i + 1 < ships.size(); i += 2) {
            Gun(ships[i])->designatedTarget = ships[i + 1];
            Gun(ships[i + 1])->designatedTarget = ships[i];
        }
    }

    ~Battle()
    {
        // The scene goes first, while the entities its ships point to are still alive; the
        // universe, a member, is destroyed after this body.
        scene.reset();
        for (UShip* e : entities)
            delete e;
    }

    // Null when the ship has no such device or it is not a TWeapon. The constructor uses the
    // result unchecked, relying on the gun in slot 1.
    static TWeapon* Gun(TShip* s) { return dynamic_cast<TWeapon*>(s->FindDeviceOfKind(DeviceWeapon, false)); }

    // One scene tick: the detection pass, then the node walk (each ship's tick work, its
    // devices, the shots).
    void Tick()
    {
        scene->tick = true;
        scene->time += 0.5f;
        scene->DetectionTick();
        // Calls DScene's version directly, bypassing any override in TScene; the flag, the clock
        // and the detection pass are therefore handled here, with the same half-second step.
        scene->DScene::Update(0.5f);
        scene->tick = false;
    }
};

void BM_ArmedShipsTick(benchmark::State& state)
{
    Battle battle(int(state.range(0)));
    // Two seconds of scene time pass before timing starts.
    for (int i = 0; i < 4; ++i)
        battle.Tick(); // charged and firing
    for (auto _ : state)
        battle.Tick();
    state.counters["ships"] = double(state.range(0));
    // A total that includes the untimed ticks, not a figure per iteration.
    state.counters["pooled"] = double(battle.scene->shotPool.made);
}
BENCHMARK(BM_ArmedShipsTick)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
