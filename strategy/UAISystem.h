#pragma once
// The tables of the battle AI held by the universe database: the AI system settings (tick
// periods and commander thresholds), the unit types (the roles ships are sorted into),
// formation shapes and the chance tables between unit types.

#include <cstdint>

class DFile;

struct UAISystem {
    uint8_t Inactive = 0;
    float SPPeriod = 0.0f, TPPeriod = 0.0f, COPeriod = 0.0f;
    float UsedWeapOver = 0.0f, UsedEngOver = 0.0f, ShieldLow = 0.0f, ShieldDrain = 0.0f;
    float WeaponsLow = 0.0f, WeaponsDrain = 0.0f, EngineLow = 0.0f, EngineDrain = 0.0f, HullLow = 0.0f;
    float Penetration = 0.0f, ReconStatus = 0.0f, UnkSeparLimit = 0.0f, UnkCourLimit = 0.0f, UnkAggrLimit = 0.0f;
    int32_t MaxSimMotions = 0;
    float NeedForSpeed = 0.0f, NeedForDodge = 0.0f;
    int32_t ChanceGainWeight = 0, ChanceHullWeight = 0, ChanceShotWeight = 0;
    float ShieldDangerDamage = 0.0f, ThreatModifierAttacking = 0.0f, ThreatModifierSpeed = 0.0f, ThreatLimit = 0.0f;
    float FormationTargetModifier = 0.0f, ShotByModifer = 0.0f, FireToModifier = 0.0f;
    int32_t DockingTime = 0;
    float BomberAdmitDamage = 0.0f, BomberReleaseDamage = 0.0f, TransportAdmitDamage = 0.0f, MissileDamage = 0.0f;
    float MissileReleaseChance = 0.0f, MissileTargetModifier = 0.0f, MissileNumberModifier = 0.0f;
    float BomberReleaseChance = 0.0f, BomberCallChance = 0.0f, BomberCallLimit = 0.0f;

    // AISYSTEM: up to "AISYSTEM" again or the end of the file.
    bool ReadSection(DFile* file);
};

struct UValueWeight {
    float value = 0.0f;
    float weight = 0.0f;
};

struct UUnitType {
    static constexpr int kCount = 30;
    static constexpr int kMaxClasses = 5;

    uint8_t exists = 0;
    char Name[51] = "Undefined";
    int32_t classCount = 0;
    int32_t ShipClass[kMaxClasses] = {};
    UValueWeight Velocity;
    UValueWeight RangeTarget[6], RangeAttack[6];
    UValueWeight Power, Damage, Flak;
    UValueWeight Missiles, Bombers, Commandoes; // value read as an int
    UValueWeight Detector, Detected;

    // UNITTYPE: clears the record, then up to "UNITTYPE" again or the end of the file.
    bool ReadSection(DFile* file);
};

struct UFormation {
    static constexpr int kMaxPositions = 10;
    int32_t count = 0;
    float positions[kMaxPositions][3] = {};

    bool ReadSection(DFile* file);
};

struct UTypeChances {
    static constexpr int kTables = 6;
    float table[kTables][UUnitType::kCount][UUnitType::kCount] = {};

    // TYPECHANCES: a table number 0..5, then triples (type, type, percent).
    bool ReadSection(DFile* file);
};
