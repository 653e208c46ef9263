#pragma once
// A ship's energy record: the four systems that divide the ship's power (1 weapons,
// 2 shields, 3 engines, 4 support), the loads on the support system, the shield strengths
// and the crew's health and readiness. The ship's energy operations (TShipEnergy.cpp) work
// on it once per scene tick.

#include <cstdint>

class UShipClass;

// One of the four systems.
struct TEnergySystem {
    uint8_t present = 0;
    uint8_t absorbs = 0;          // the class's AbsorbEnergy: hull hits feed it
    float share = 1.0f;           // at most MaxOver
    float assigned = 0.0f;        // energy units given to the system this tick
    float drain = 0.0f;           // taken out by hits on the shields this tick
    float generated = 0.0f;       // this tick
    float used = 0.0f;
    float generatedTotal = 0.0f;  // since the last AI tick
    float usedTotal = 0.0f;
    float stored = 0.0f;
    float previous = 0.0f;        // stored one tick ago
    float rate = 0.0f;            // (stored - previous) / Generator
};

struct TShipEnergy {
    enum : int { Weapons = 1, Shields = 2, Engines = 3, Support = 4 };

    // The record of a new ship of the class; shields and engines are present only when the
    // ship carries such a device.
    void Init(const UShipClass* shipClass, bool hasShield, bool hasEngine);

    float level = 1.0f;           // 0..1, lowered by crisis shares
    int32_t systemCount = 0;      // 2..4
    int32_t absorbingCount = 0;
    TEnergySystem systems[6];     // 1..5; no device feeds the fifth
    float supportLoad = 0.0f;
    float radiationLoad = 0.0f;
    float hullDamageLoad = 0.0f;
    float loadRatio = 1.0f;       // the demand of system 4 in units of its generator
    float supportDemand = 0.0f;
    float prevSupportDemand = 0.0f;
    float supportRate = 0.0f;
    float enginePowerRatio = 0.0f;
    float engineEnergy = 0.0f;
    bool shieldsCollapsed = false;
    bool shieldsRaised = false;
    bool shieldsChanged = false;
    bool cloaked = false;
    bool shieldShown = false;     // the ship's shield bubble is shown
    float shieldStrength[3] = {}; // by substance 1, 2 (0 stays 0)
    float crewHealth = 1.0f;
    float readiness = 1.0f;
};
