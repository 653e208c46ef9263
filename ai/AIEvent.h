#pragma once
// The battle AI speaks to the scripts only through named events. Each event is an object
// that remembers when it last went out, so that a condition that holds tick after tick is
// reported once, on the first tick of the run: an edge event keeps one last tick, a system
// event one per energy system, the device event one per device slot. An event that goes
// out is handed to SendUnitEvent with its parameter pool; the class name is the event name
// the scripts see.
//
// Every ship AI owns a set of 23 commander events (ShipAIEvents); every race AI owns the
// three race events TP_HelpLimit, TP_RetreatLimit and CO_ClearSky.

#include <cstdint>
#include <memory>

class DStream;
class RaceAI;
class ShipAI;
class TDevice;
class TShip;
class VarTree;

class AIEvent {
public:
    explicit AIEvent(bool firesOnTickZero);
    virtual ~AIEvent();
    AIEvent(const AIEvent&) = delete;
    AIEvent& operator=(const AIEvent&) = delete;

    // Whether the event goes out on this tick; the base always lets it through.
    virtual bool ShouldFire(int32_t tick);
    virtual const char* GetName() const = 0;
    // The race whose tactic and ships receive the event; -1 for every race.
    virtual int32_t TargetRace() const { return race; }

    // Binds the event to a race and the ship AI it is about (null for race events); the
    // parameter "race" is set.
    void Bind(int32_t race, ShipAI* owner);
    // Asks ShouldFire (which updates the edge state), refuses tick 0 unless the event fires
    // on tick 0, then sends the event with its parameters.
    void Raise(int32_t tick);

    VarTree* Params() const { return m_params.get(); }

    // The saved record (AISave.cpp): the tick-0 flag, the race, the owner's scene slot, the
    // parameter pool's id, then the class's own part. Loading takes the pool the VARTREE
    // section brought back under that id (none: false) and the owner from the race AI's
    // slot table.
    virtual void Save(DStream* stream) const;
    virtual bool Load(DStream* stream, RaceAI* raceAI);

    const bool firesOnTickZero;
    int32_t race = -1;
    ShipAI* owner = nullptr;

protected:
    // The edge rule: the event goes out unless it also went out on the tick before.
    static bool Edge(int32_t& last, int32_t tick);

private:
    std::unique_ptr<VarTree> m_params;
};

// An event that goes out on the first tick of a run of ticks in which its condition holds.
class AIEdgeEvent : public AIEvent {
public:
    using AIEvent::AIEvent;
    bool ShouldFire(int32_t tick) override { return Edge(lastTick, tick); }
    void Save(DStream* stream) const override;
    bool Load(DStream* stream, RaceAI* raceAI) override;
    int32_t lastTick = -2;
};

// The edge rule kept apart for each energy system 0..4.
class AISystemEvent : public AIEvent {
public:
    using AIEvent::AIEvent;
    bool ShouldFire(int32_t tick) override;
    void Save(DStream* stream) const override;
    bool Load(DStream* stream, RaceAI* raceAI) override;
    int32_t lastTicks[5] = {-2, -2, -2, -2, -2};
    int32_t currentSystem = 0;
};

// The commander events. Edge events name whether they fire on tick 0 and whether they go
// to every race (true) or only to the owning race (false).
#define KESTRUNE_AI_EDGE_EVENT(Name, tickZero, allRaces)                                          \
    class Name : public AIEdgeEvent {                                                             \
    public:                                                                                       \
        Name() : AIEdgeEvent(tickZero) {}                                                         \
        const char* GetName() const override { return #Name; }                                    \
        int32_t TargetRace() const override { return (allRaces) ? -1 : race; }                   \
    };

class CO_EnergyLow : public AISystemEvent {
public:
    CO_EnergyLow() : AISystemEvent(true) {}
    const char* GetName() const override { return "CO_EnergyLow"; }
};
class CO_EnergyDrain : public AISystemEvent {
public:
    CO_EnergyDrain() : AISystemEvent(true) {}
    const char* GetName() const override { return "CO_EnergyDrain"; }
};
// Fires once per arming: armed while the system's level is below half its share, fires when
// the level reaches the share.
class CO_EnergyOnMax : public AISystemEvent {
public:
    CO_EnergyOnMax() : AISystemEvent(false) {}
    const char* GetName() const override { return "CO_EnergyOnMax"; }
    // Keeps its armed flags; its last ticks start afresh.
    void Save(DStream* stream) const override;
    bool Load(DStream* stream, RaceAI* raceAI) override;
    bool armed[5] = {};
};
KESTRUNE_AI_EDGE_EVENT(CO_HullLow, true, true)
KESTRUNE_AI_EDGE_EVENT(CO_ShieldDown, true, true)
KESTRUNE_AI_EDGE_EVENT(CO_ShieldUp, true, true)
KESTRUNE_AI_EDGE_EVENT(CO_MissileAlert, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_BomberAlert, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_WeaponsDisabled, false, true)
KESTRUNE_AI_EDGE_EVENT(CO_PurposeDisabled, false, true)
KESTRUNE_AI_EDGE_EVENT(CO_ShieldsDisabled, false, true)
KESTRUNE_AI_EDGE_EVENT(CO_EnginesDisabled, false, true)
// The edge rule per device slot 0..29: each newly damaged device is reported once.
class CO_DeviceDisabled : public AIEvent {
public:
    CO_DeviceDisabled();
    const char* GetName() const override { return "CO_DeviceDisabled"; }
    int32_t TargetRace() const override { return -1; }
    bool ShouldFire(int32_t tick) override;
    void Save(DStream* stream) const override;
    bool Load(DStream* stream, RaceAI* raceAI) override;
    int32_t lastTicks[30];
    int32_t currentSlot = 0;
};
KESTRUNE_AI_EDGE_EVENT(CO_FlakActivated, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_ChargingWeapons, true, true)
KESTRUNE_AI_EDGE_EVENT(CO_TargetReached, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_Detected, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_Overforce, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_WeaponRunOut, false, true)
KESTRUNE_AI_EDGE_EVENT(CO_BombersDestroyed, false, false)
KESTRUNE_AI_EDGE_EVENT(CO_ShipInRange, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_NoShipsInRange, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_CriticalDamage, true, false)

// The race events.
KESTRUNE_AI_EDGE_EVENT(TP_HelpLimit, true, false)
KESTRUNE_AI_EDGE_EVENT(TP_RetreatLimit, true, false)
KESTRUNE_AI_EDGE_EVENT(CO_ClearSky, false, false)

#undef KESTRUNE_AI_EDGE_EVENT

// The commander events of one ship AI. Each wrapper raises its event with the set's tick
// count (the number of CO ticks the set has seen).
class ShipAIEvents {
public:
    static constexpr int kEventCount = 23;

    void Bind(int32_t race, ShipAI* owner);
    // One CO tick has ended.
    void Tick() { ++tickCount; }

    // System numbers outside 1..4 are ignored.
    void EnergyLow(int system);
    void EnergyDrain(int system);
    void ArmEnergyOnMax(int system);
    // Fires only when armed for the system, and disarms it.
    void EnergyOnMax(int system);
    void HullLow() { hullLow.Raise(tickCount); }
    void ShieldDown() { shieldDown.Raise(tickCount); }
    void ShieldUp() { shieldUp.Raise(tickCount); }
    void MissileAlert() { missileAlert.Raise(tickCount); }
    void BomberAlert() { bomberAlert.Raise(tickCount); }
    void WeaponsDisabled() { weaponsDisabled.Raise(tickCount); }
    void PurposeDisabled() { purposeDisabled.Raise(tickCount); }
    void ShieldsDisabled() { shieldsDisabled.Raise(tickCount); }
    void EnginesDisabled() { enginesDisabled.Raise(tickCount); }
    // Sets "device" (the device's id) and "devtype" (its type number).
    void DeviceDisabled(TDevice* device);
    void FlakActivated() { flakActivated.Raise(tickCount); }
    void ChargingWeapons() { chargingWeapons.Raise(tickCount); }
    void TargetReached() { targetReached.Raise(tickCount); }
    void Detected() { detected.Raise(tickCount); }
    void Overforce() { overforce.Raise(tickCount); }
    void WeaponRunOut() { weaponRunOut.Raise(tickCount); }
    void BombersDestroyed() { bombersDestroyed.Raise(tickCount); }
    // Sets "shipinrange" to the ship's id (0 for none).
    void ShipInRange(TShip* ship);
    void NoShipsInRange() { noShipsInRange.Raise(tickCount); }
    void CriticalDamage() { criticalDamage.Raise(tickCount); }

    // The events in their fixed order (0..22).
    AIEvent* Event(int index);
    // The tick count and the 23 records (AISave.cpp); the parameter pools as VARTREE blocks.
    void Save(DStream* stream);
    bool Load(DStream* stream, RaceAI* raceAI);
    void SaveVarTrees(DStream* stream);

    int32_t tickCount = 0;
    CO_EnergyLow energyLow;
    CO_EnergyDrain energyDrain;
    CO_EnergyOnMax energyOnMax;
    CO_HullLow hullLow;
    CO_ShieldDown shieldDown;
    CO_ShieldUp shieldUp;
    CO_MissileAlert missileAlert;
    CO_BomberAlert bomberAlert;
    CO_WeaponsDisabled weaponsDisabled;
    CO_PurposeDisabled purposeDisabled;
    CO_ShieldsDisabled shieldsDisabled;
    CO_EnginesDisabled enginesDisabled;
    CO_DeviceDisabled deviceDisabled;
    CO_FlakActivated flakActivated;
    CO_ChargingWeapons chargingWeapons;
    CO_TargetReached targetReached;
    CO_Detected detected;
    CO_Overforce overforce;
    CO_WeaponRunOut weaponRunOut;
    CO_BombersDestroyed bombersDestroyed;
    CO_ShipInRange shipInRange;
    CO_NoShipsInRange noShipsInRange;
    CO_CriticalDamage criticalDamage;
};
