#pragma once
// The energy record of a tactical ship: four systems (1 weapons, 2 shields, 3 engines,
// 4 support) that share the ship's generated energy by their shares. The ship's energy
// code fills and reads it every scene tick; motion reads the engine system's assigned
// energy and the engine power ratio from it.

#include <cstdint>

struct TEnergySubsystem {
    uint8_t present = 0;
    uint8_t absorbs = 0;
    float share = 0.0f;
    float assigned = 0.0f;     // energy units given to the system this tick
    float drain = 0.0f;        // taken out by shield hits this tick
    float generated = 0.0f;    // this tick
    float used = 0.0f;
    float generatedTotal = 0.0f; // since the last AI tick
    float usedTotal = 0.0f;
    float stored = 0.0f;
    float previousStored = 0.0f;
    float storedRate = 0.0f;
};

struct TEnergyRecord {
    static constexpr int kSystems = 5; // 1..4 used

    float level = 0.0f;
    int32_t systemCount = 0;
    int32_t absorbingCount = 0;
    TEnergySubsystem systems[kSystems];
    float supportLoad = 0.0f;
    float radiationLoad = 0.0f;
    float hullDamageLoad = 0.0f;
    float loadRatio = 0.0f;
    float supportDemand = 0.0f;
    float previousSupportDemand = 0.0f;
    float supportDemandRate = 0.0f;
    float enginePowerRatio = 0.0f;
    float engineEnergy = 0.0f;
    uint8_t shieldsCollapsed = 0;
    uint8_t shieldsRaised = 0;
    uint8_t shieldsChanged = 0;
    uint8_t cloaked = 0;
    float shieldStrength[3] = {};
    float crewHealth = 0.0f;
    float crewReadiness = 0.0f;
};
