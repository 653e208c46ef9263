#pragma once
// The tactical scene: the running battle or mission at one universe location. The main
// view creates it when a battle begins and deletes it when the battle ends; it owns the
// battle's ships and one race AI per race present.
//
// It derives from the engine's scene: the battle's nodes live in its node list.
//
// So far the scene holds what the script engine's dispatcher and rule-set ticks use: the
// race AI table and the rules-active switch.

#include "engine/DScene.h"
#include "tactics/TShot.h"

#include <cstdint>

class RaceAI;
class TShip;
class UEntity;

class TScene : public DScene {
public:
    static constexpr int kRaceCount = 50;

    TScene();
    ~TScene() override;
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    // The per-frame update; dt in seconds of real time.
    void Update(float dt) override;
    // The rule-set ticks of one sub-step, while the rules are active: the current
    // mission's rule set, then the tactic rule set of every race AI in race order.
    void TickRuleSets(float step);
    // A random encounter begins at the scene's location (player arriving: the player's
    // ships have just come). So far it marks the battle as an encounter.
    void StartEncounter(bool playerArriving);

    // Race AI table: one entry per race index, null where the race has no AI here.
    RaceAI* raceAIs[kRaceCount] = {};
    // Set by the main view when the battle proper begins; enables the rule-set ticks.
    bool rulesActive = false;
    // 1 from the end of Init until the destructor starts.
    bool sceneLive = false;
    // The universe entity the battle takes place at.
    UEntity* location = nullptr;
    // Set while the battle is a random encounter (its end repairs the ships).
    bool randomEncounter = false;

    // ---- What ship devices, energy, damage, weapons and shots read of the scene ----------
    static constexpr int kSlots = 30; // 1..29 used
    // The range class 1..5 between the ships in two scene slots (0 when either is empty).
    int RangeClass(int slotA, int slotB) const;
    // Every ship of the race (any race for -1): its entity's moral += delta, not below 0.
    void ChangeMoral(int race, float delta);
    // The universe relation between the two races is hostile (below 0) either way; false
    // when either is not a race.
    bool AreHostile(int raceA, int raceB) const;
    // The detection pass over the ships: sensor values, every observer against every
    // detectable target of another race, then the detection events.
    void DetectionTick();

    bool tick = false;            // this sub-step is a scene tick
    bool movieMode = false;
    bool atConduit = false;       // the location is a conduit
    bool devicesChanged = false;
    bool eventsEnabled = true;
    float time = 0.0f;            // scene time in seconds
    float crewFactor[kRaceCount]; // per race, 1 unless a script changes it
    float healthEffect = 1.0f;    // how hard radiation and overload hit the crews
    TShip* slotShips[kSlots] = {};
    uint8_t rangeClasses[kSlots][kSlots] = {};
    int32_t raceShipCount[kRaceCount] = {};
    ShotPool shotPool;            // finished shots kept for reuse
};
