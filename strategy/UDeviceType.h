#pragma once
// Device types: the equipment of ships (an inventable). Category, group, energy, ranges,
// damage values, cannon angles, engine factors, effects, and the upgrade and replacement
// chains that decide which researched type a ship gets. Weapons, shields and engines keep
// their own values side by side; a device type uses those of its category.

#include "strategy/UInventable.h"
#include "strategy/UShipClass.h"
#include "strategy/UTable.h"

#include <string>

class UDeviceType : public UInventable {
public:
    static constexpr int kCount = 300;

    UDeviceType();
    const char* GetTypeName() const override { return "technology"; }
    // The inventable advance; completing the research (exactly 100) installs the type on
    // every ship of the player.
    void Advance(UEntity* location, float oldPercent, float newPercent) override;

    // The DEVICETYPE section; ends at "DEVICETYPE" or the end of the file. table: the
    // universe's 300 device types (the Upgrade keyword links the chains: the type it names
    // is written, and so marked in the table, alone).
    bool ReadSection(DFile* file, UTable<UDeviceType>* table);

    // The type itself when researched (Progress 100), else the first researched type along
    // its Replacement chain; null when none (or the type is not defined).
    UDeviceType* FirstResearchedReplacement();
    // The last type of the unbroken researched run along the Upgrade chain.
    UDeviceType* BestUpgrade();
    UDeviceType* FindResearched(bool exact);
    // Along the Upgrade chain while researched: the last one that is really inventable.
    UDeviceType* BestRealUpgrade();
    // Seconds to charge: Charge / (EnergyIn x the energy system's period).
    float GetChargeTime() const;
    // "Weapon", "Shield", "Engine", "Support"; empty for any other category.
    const char* GetCategoryName() const;

    std::string Mesh;
    char ShortName[64] = {};
    int32_t Shortcut = 0;
    uint8_t Alien = 0;
    int32_t Category = 0; // 1 weapon, 2 shield, 3 engine, 4 support
    int32_t Group = 0;
    uint8_t Sets[20] = {};
    int32_t Maneuver = 0;
    float EnergyIn = 0.0f;
    float Crisis = 0.0f, Detector = 0.0f, Detected = 0.0f, Scanner = 0.0f, Scanned = 0.0f;
    float Ionizer[6] = {};
    float RangeTarget[6] = {};
    float RangeAttack[6] = {};
    float HPmax = 0.0f;
    uint8_t NoTarget = 0;
    float Charge = 0.0f;
    int32_t Substance = 0;
    float DamageShield[3] = {};
    float PenetrateShield = 0.0f, DamageHull = 0.0f, DamageDevice = 0.0f, Blinder = 0.0f, AutoDistance = 0.0f;
    float MaxHullDam = 0.0f, IonizeDevice = 0.0f, CrisisOut = 0.0f;
    float DamageSet[20] = {};
    int32_t Range = 0;
    uint8_t Flak = 0;
    float CannonMinPitch = 0.0f, CannonMaxPitch = 0.0f, CannonMaxFireAng = 0.0f, CannonRotVel = 0.0f;
    float ShipMaxFireAng = 0.0f;
    // weapon group
    uint8_t Purpose[5] = {};
    int32_t CountDec = 0;
    int32_t GroupFire = 0;
    struct Phase {
        int32_t a = 0;
        float b = 0.0f;
        int32_t c = 0;
        float d = 0.0f;
    } Start, Travel, End;
    // shield group
    float Defense[3] = {};
    UEffectRef OnEfx, OffEfx;
    // engine group
    uint8_t Gravity = 0, Jump = 0;
    float VelocityFactor = 1.0f, SideVelFact = 1.0f, RotVelFact = 1.0f, Dodge = 1.0f, DodgeRot = 0.0f;
    UEffectRef Efx, SoundEfx;
    int32_t Upgrade = 0;
    int32_t Replacement = 0;
};

// The index 1..299 of the first defined device type of that name (ignoring case), 0 when none.
int FindDeviceTypeByName(const char* name);
