#pragma once
// One race's view of one scene ship: every race AI keeps one for each ship that holds a
// scene slot, its own ships and everybody else's. It classifies the ship (own, ally, hostile,
// neutral), keeps what the race knows of the ship's weapons, shields and engines, works out
// how much damage each usable weapon can do to every other ship at the two fighting range
// classes 2 and 3, picks the most dangerous hostile ship, rates the ship against the AI unit
// types, and, for the race's own ships, owns the ship's pilot.
//
// The analysis (UpdateSide, UpdateEnemies, Analyse, CheckEvents) runs on the commander tick,
// the weapon ranking on the tactic tick. Other races' ships are analysed only as far as the
// race has detected and identified them and their devices.

#include "ai/AIEvent.h"

#include "platform/PMath.h"
#include "tactics/TShipAI.h"

#include <cstdint>
#include <memory>

class DStream;
class RaceAI;
class ShipPilot;
class TDevice;
class TScene;
class TShip;
class TWeapon;
class UDeviceType;

// A priority with the factor that scripts and the tactic scale it by. A refresh takes a
// new value from its source (factor x source, 0 when the factor is not positive) and resets
// the factor to 1.
struct AIPriority {
    float value = 0.0f;
    float factor = 1.0f;
    void RefreshFrom(float source)
    {
        value = factor > 0.0f ? factor * source : 0.0f;
        factor = 1.0f;
    }
};

class ShipAI final : public TShipAI {
public:
    static constexpr int kSlots = 30;       // scene slots 1..29
    static constexpr int kMaxWeapons = 8;
    static constexpr int kMaxEngines = 4;
    // Relation codes, also the side of a ship AI.
    enum Side : int32_t { kOwn = 0, kAlly = 1, kHostile = 2, kNeutral = 3 };
    // Damage kinds of the tables: combined (hull + half the device damage), shield, hull,
    // device. The per-target table weighs the combined kind by the target's priority.
    enum DamageKind : int { kCombined = 0, kShield = 1, kHull = 2, kDevice = 3 };
    // Damage table entries.
    enum TableEntry : int { kTabShield = 0, kTabHull = 1, kTabDevice = 2, kTabCombined = 3 };

    ShipAI();
    ~ShipAI();
    ShipAI(const ShipAI&) = delete;
    ShipAI& operator=(const ShipAI&) = delete;

    // Every ship AI of a battle is one of these.
    static ShipAI* Of(TShipAI* ai) { return static_cast<ShipAI*>(ai); }

    // Binds to the race AI and the ship: the event set, the slot, the side (a pilot for an own
    // ship) and the base priority from the ship's universe Priority. False when the pilot
    // cannot be made.
    bool Init(RaceAI* raceAI, TShip* ship);
    // Deletes the pilot and lets go of the ship's own-race pointer and the race AI's slot.
    void Destroy();

    // The commander tick's steps, in this order.
    bool UpdateSide();
    void UpdateEnemies();
    void Analyse();
    // A shielded hostile ship that the race's shield breakers can overwhelm becomes every
    // pilot's focus. It runs for every ship AI before any condition check, so that every
    // pilot's weapon-target update sees the focus of this tick (not only the pilots in the
    // slots after the target's).
    void FocusTargetStep();
    void CheckEvents();
    // The unit properties from the devices the race knows (tactic tick).
    void RankWeapons();

    // The chance of this ship against the other at range class 2 or 3, weighted by the
    // AISYSTEM chance weights (and, with a pilot, by its attitudes).
    float WinChance(const ShipAI* other, int rangeClass) const;
    // The weapon's index among the usable weapons, -1 when it is not listed.
    int FindWeaponIndex(const TDevice* weapon) const;

    // Formations (the pilot's formation record).
    void LeadFormation(int type, int mode) override;
    void FollowInFormation(TShipAI* leader, float followRadius, float followThreshold,
                           bool matchVelocity) override;
    void ClearFormation() override;
    // The pilot as the tactical ship and its formation see it.
    bool HasPilot() const override { return pilot != nullptr; }
    PVector3 PilotSlotOffset(int kind) const override;
    void PilotEnterPlayerMode() override;
    bool PilotHasDirection() const override;
    bool IsFormationLeader() const;
    bool IsFollowing() const;

    // Hull left: the class HPmax minus the hit points lost.
    float Hull() const;
    float HullMax() const;
    // The ship class's Generator of an energy system.
    float Generator(int system) const;
    // Whether the slot's ship shot at this ship within the last seconds.
    bool ShotAtWithin(int slot, float seconds) const;
    // Whether the ship's race knows of the ship (the race's own ships always).
    bool DetectedByRace() const;
    bool IdentifiedByRace() const;

    // ---- 1. identity -------------------------------------------------------------------------
    // ---- the saved game (AISave.cpp) --------------------------------------------------------
    // The record image, the event set, the device picks as node ids, the pilot, the threat's
    // slot. Loading fails on a usable weapon or listed engine that does not resolve.
    void Save(DStream* stream);
    bool Load(DStream* stream, RaceAI* owner, TShip* described);
    template <class Io> void ImageMembers(Io& io);

    TScene* scene = nullptr;
    RaceAI* raceAI = nullptr;
    int32_t race = -1;
    TShip* ship = nullptr; // not owned
    int32_t slot = 0;      // the ship's scene slot, 1..29
    bool gone = false;     // destroyed; kept until the running tick ends

    // ---- 2. side ----------------------------------------------------------------------------
    int32_t side = kNeutral;

    // ---- 3. and 4. unit properties and unit type ----------------------------------------------
    int32_t classNumber = 0;
    float velocity = 0.0f;
    float unitAttack[4] = {}; // range classes 2 and 3
    float unitTarget[4] = {};
    float damage = 0.0f;
    float power = 0.0f;
    float flak = 0.0f;
    int32_t missiles = 0;
    int32_t bombers = 0;
    int32_t commandos = 0;
    float detector = 0.0f;
    float detected = 0.0f;
    int32_t unitType = 0;

    // ---- 5. events ---------------------------------------------------------------------------
    ShipAIEvents events;

    // ---- 6. requests from the scripts ------------------------------------------------------
    bool detectionRequested = false;
    float overforceRatio = 0.0f;
    int32_t shipInRangeKind = 0;  // 1 own, 2 hostile, 3 hostile or not identified
    int32_t shipInRangeClass = 0;
    int32_t noShipsInRangeKind = 0;
    int32_t noShipsInRangeClass = 0;
    float criticalDamage = 0.0f;

    // ---- 7. to 9. devices ------------------------------------------------------------------------
    TWeapon* weapons[kMaxWeapons] = {};
    int32_t weaponCount = 0;
    int32_t flakCount = 0;
    TDevice* shieldDefense1 = nullptr;
    TDevice* shieldDefense2 = nullptr;
    TDevice* stealthShield = nullptr;
    float shield1OnTime = 0.0f;
    float shield2OnTime = 0.0f;
    TDevice* engines[kMaxEngines] = {};
    int32_t engineCount = 0;
    TDevice* dodgeEngine = nullptr;
    TDevice* fastestEngine = nullptr;
    TDevice* rangeEngine = nullptr;
    TDevice* stealthEngine = nullptr;

    // ---- 10. the pilot (own ships only) ---------------------------------------------------
    std::unique_ptr<ShipPilot> pilot;

    // ---- 11. knowledge ----------------------------------------------------------------------
    bool detectedFlag = false;
    bool identified = false;
    bool valid = false;
    float visibility = 0.0f; // known devices / all devices

    // ---- 12. priority ----------------------------------------------------------------------
    float basePriority = 1.0f;
    AIPriority tacticPriority;
    AIPriority currentPriority;

    // ---- 13. enemies ------------------------------------------------------------------------
    bool enemy[kSlots] = {};
    bool analysed = false;
    // Per range class 1..5: the ship's defence (target) and attack values as the race
    // estimates them (dodge engines taken into account), and the two shield values.
    float rangeTarget[6] = {};
    float rangeAttack[6] = {};
    float shieldValue[3] = {}; // substances 1 and 2
    // Per usable weapon: whether it reaches range classes 2 and 3.
    bool reaches[kMaxWeapons][4] = {};

    // ---- 14. to 16. damage ------------------------------------------------------------------
    // [table][weapon][target slot][class 2, 3][entry]: table 0 with the targets' actual
    // values, 1 with the race's estimate, 2 ignoring the targets' shields.
    float damageTable[3][kMaxWeapons][kSlots][2][4] = {};
    // The weapon rows of the damage tables that may hold values (those below are all 0): the
    // next fill clears only these.
    int32_t damageRows = kMaxWeapons;
    // Per weapon row: bit s set when the target slot s may hold values in any of the three
    // tables (the others are all 0): the next fill clears only these, some half of a row in a
    // battle of two sides, where a row is nearly 3 kB and a battle's slots fill dozens of them
    // in every tick.
    static constexpr uint32_t kAllSlots = (1u << kSlots) - 1;
    uint32_t damageSlots[kMaxWeapons] = {kAllSlots, kAllSlots, kAllSlots, kAllSlots,
                                         kAllSlots, kAllSlots, kAllSlots, kAllSlots};
    float energyBudget = 0.0f;
    // [target slot][class 2, 3][kind]
    float perTarget[kSlots][2][4] = {};

    // ---- 17. hostile craft by range class 0..5 ---------------------------------------------
    int32_t craftMissiles[6] = {};
    int32_t craftBombers[6] = {};
    int32_t craftCommandos[6] = {};
    int32_t craftTransports[6] = {};
    int32_t craftAtShortRange = 0;

    // ---- 18. dock points (own ships) -------------------------------------------------------
    int32_t dockPoints = 0;
    int32_t otherDockPoints = 0;

    // ---- 19. threat --------------------------------------------------------------------------
    float threat = 0.0f;
    ShipAI* threatAI = nullptr;

    // The table index of a fighting range class (2 -> 0, 3 -> 1), -1 for any other.
    static int ClassIndex(int rangeClass) { return rangeClass == 2 ? 0 : rangeClass == 3 ? 1 : -1; }
    // The priority-weighted damage of the per-target table against a slot at class 2 or 3.
    float DamageAgainst(int targetSlot, int rangeClass, int kind = kCombined) const;

    // One entry of a damage table against a target slot, summed over the usable weapons
    // taken best first by another entry, while their charges stay within the energy budget;
    // weapons for which skip(index) holds are left out.
    template <class Skip>
    float SumWithinBudget(int table, int targetSlot, int classIndex, int sortEntry, int sumEntry, Skip skip) const
    {
        int order[kMaxWeapons];
        int n = 0;
        for (int i = 0; i < weaponCount; ++i) {
            if (skip(i))
                continue;
            const float v = damageTable[table][i][targetSlot][classIndex][sortEntry];
            int at = n;
            while (at > 0 && damageTable[table][order[at - 1]][targetSlot][classIndex][sortEntry] < v) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = i;
            ++n;
        }
        float sum = 0.0f, charges = 0.0f;
        for (int j = 0; j < n; ++j) {
            const float charge = WeaponCharge(order[j]);
            if (charges + charge > energyBudget)
                break;
            charges += charge;
            sum += damageTable[table][order[j]][targetSlot][classIndex][sumEntry];
        }
        return sum;
    }
    // The Charge of the usable weapon at the index.
    float WeaponCharge(int index) const;

private:
    void AnalyseDevices();
    void FillDamageTables();
    void FillPerTargetTable();
    void ComputeThreat();
    void CountCraft();
    // The i-th small craft of the scene (null past the last).
    TShip* NextCraft(int i) const;
    void CountPilotCraft();

    // The condition checks of the commander tick.
    void DeviceCheck();
    void RequestedEventCheck();
    void EnergyCheck(int system);
    void HullCheck();
    void RangeCheck();
    void BomberCheck();
    void BombersDestroyedCheck();
    void CallForHelp();
};

// The survival chance of a missile (a weapon whose travel record names the missile's ship
// class) fired from the shooter's position at the target, against the flak of the race AI's
// ships hostile to the target's race: H / (H + flak met on the way).
float MissileSurvivalChance(const RaceAI* raceAI, const TWeapon* weapon, const PVector3& from, const ShipAI* target);
// The flak the craft of a weapon meets on the straight path from a point to the target.
float FlakOnPath(const RaceAI* raceAI, const TWeapon* weapon, const PVector3& from, const ShipAI* target);
