#pragma once
// The global settings of the tactical and strategic rules that the universe database
// carries besides its definition records: distance, device and effect categories, the
// energy system of ships, scanning and detection, crews, keyboard shortcuts, formation
// maneuvers, race tactics, ship types, colony descriptions, the city and its buildings.
// Each is one database section; its reader fills one record.
//
// Settings sections end at their own keyword repeated (consumed) or at the end of the
// file; "shiptype" and "COLONYDESC" end at "end". A keyword a section does not know fails it.

#include <cstdint>
#include <memory>
#include <vector>

class DFile;

struct URangeCategory {
    char name[52] = {};
    float lower = 0.0f;
    float mid = 0.0f;
    float upper = 0.0f;
    uint8_t fight = 0; // the "F" flag
    int32_t key = 0;
};

struct UDeviceCategory {
    char name[52] = {};
    int32_t key = 0;
};

struct UEffectCategory {
    int32_t id = 0;
    char name[52] = {};
};

struct UCategories {
    URangeCategory ranges[6];        // 1..5 used
    UDeviceCategory devices[5];      // 1..4 used
    UEffectCategory effects[3];      // 1..2 used
};

struct UEnergySettings {
    float Period = 0.0f;
    float AbsorbFactor = 0.0f;
    float CollapseLimit = 0.0f, CrisisDecay = 0.0f, MaxOver = 0.0f;
    float Charge[5] = {}; // 1..4 used
    float Uncharge = 0.0f, PrecisionLimit = 0.0f, PointPrecLoss = 0.0f, ShieldLimit = 0.0f;
    float ShieldCollapse = 0.0f, ShieldBuild = 0.0f, DeviceDamage = 0.0f, Repair = 0.0f;
    float RadiationMultiplier = 0.0f; // stored x 100
    float MaxHullDamageValue = 0.0f;
    float LightDamage = 0.0f, SeriousDamage = 0.0f;
};

struct UScanSettings {
    uint8_t FullControl = 0, NoScan = 0, ScanOff = 0;
    float Period = 0.0f, DetectRange = 0.0f, IdentMystery = 0.0f, IdentTime = 0.0f, ScanRange = 0.0f;
    float ScanMaxDist = 0.0f, DetectBlind = 0.0f, IdentBlind = 0.0f, ScanBlind = 0.0f, BlindDecay = 0.0f;
    float EntrenchMinRad = 0.0f, SurpriseTime = 0.0f;
    int32_t DetectRoll = 0;
    float DetectBase = 0.0f, DetectLimit = 0.0f, UndetectLimit = 0.0f, UndetectDelta = 0.0f;
    float IdentBase = 0.0f, ScanBase = 0.0f, ScanIdentified = 0.0f, ScanActive = 0.0f;
    float BaseRangeTarget = 0.0f, EntrenchRange = 0.0f, SurpriseBonus = 0.0f, SurpriseDamage = 0.0f;
};

struct UCrewSettings {
    float MinimalCrew = 0.0f, MaximalCrew = 0.0f, ShipXP = 0.0f, OwnDestroyed = 0.0f;
    float EnemyDestroyed = 0.0f, HealthEffect = 0.0f;
    float CommandoPeriod = 0.0f;
};

struct UShortcutSettings {
    static constexpr int kCount = 9;
    // EnterPlanet, RaceSwitch, TactIntfSwitch, RepairMode, ControlMode, CommandMode,
    // TargetView, MissileFire, TripleMode.
    int32_t keys[kCount] = {};
};

struct UManeuver {
    int32_t id = 0;
    char Name[52] = {};
    uint8_t Fleet = 0;
    float EngineEnergy = 0.0f;
    float RangeTarget[6] = {}; // 1..5
    float RangeAttack[6] = {};
    int32_t FormShape = 0;
    int32_t FormType = 0;
    float FormDecayRad = 0.0f;
    float FormIntensity = 0.0f;
};

struct URaceTactics {
    static constexpr int kMaxTransportClasses = 10;
    float Target = 0.0f, Attack = 0.0f, Security = 0.0f;
    int32_t transportCount = 0;
    int32_t TransportClasses[kMaxTransportClasses] = {};
};

// A named equipment set with a production cost (the "shiptype" records).
struct UShipTypeDevice {
    int32_t type = 0;
    int32_t count = 1;
};
struct UShipType {
    int32_t id = 0;
    float Cost = 0.0f;
    char name[64] = {};
    int32_t ShipClass = 0;
    uint8_t Colony = 0;
    uint8_t CanProduce = 0;
    std::vector<UShipTypeDevice> Devices;
};

struct UColonyDesc {
    int32_t id = 0;
    uint8_t read = 0;
    int32_t ShipClass = 0;
    float ProductionRatio = 0.0f;
    float NonprofileProjectSpeed = 0.0f;
    int32_t Profile = 0;
    float StorageSpace = 0.0f;
    int32_t BuildingWorks = 0;
};

struct UCitySettings {
    static constexpr int kMaxTransportClasses = 10;
    int32_t FakeClass = 0;
    int32_t transportCount = 0;
    int32_t TransportClasses[kMaxTransportClasses] = {};
};

struct UBuilding {
    int32_t id = 0;
    char Name[64] = {};
    char Mesh[64] = {};
};

// The two colony descriptions (COLONYDESC 0 and 1) and the skill bonus of workshops.
extern UColonyDesc g_colonyDescs[2];
extern float g_globalSkillBonus;

namespace usettings {
// Each reads one section after its keyword (and index); false fails the section.
bool ReadCategories(DFile* file, UCategories& out);
bool ReadEnergySystem(DFile* file, UEnergySettings& out);
bool ReadScanning(DFile* file, UScanSettings& out);
bool ReadCrew(DFile* file, UCrewSettings& out);
bool ReadShortcuts(DFile* file, UShortcutSettings& out);
bool ReadRaceTactics(DFile* file, URaceTactics& out);
bool ReadManeuver(DFile* file, UManeuver& out);
// devicesDefined(type): whether device type 1..299 is defined.
bool ReadShipType(DFile* file, UShipType& out, bool (*deviceDefined)(int type));
bool ReadColonyDesc(DFile* file, int index);
bool ReadCity(DFile* file, UCitySettings& out);
bool ReadBuilding(DFile* file, UBuilding& out);
} // namespace usettings

// Splits "type/count" (each an int or a "#name" constant; count 1 without "/").
void ParseTypeCount(const char* text, int* type, int* count);
