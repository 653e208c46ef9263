#pragma once
// Ship classes: the hulls of the game (an inventable). Hull, armour, speed, generators,
// the device slots with the device groups each accepts, default equipment and effects.

#include "strategy/UInventable.h"

#include <string>
#include <vector>

class UUniverse;

struct UEffectRef {
    int32_t id = 0;
    float value = 0.0f;
};

class UShipClass : public UInventable {
public:
    static constexpr int kSlots = 30;
    static constexpr int kGroups = 40;
    static constexpr int kDeviceTypes = 300;
    static constexpr int kMaxDefDevices = 10;

    UShipClass();
    const char* GetTypeName() const override { return "shipclass"; }

    // The SHIPCLASS section; ends at "SHIPCLASS", "END" or the end of the file.
    bool ReadSection(DFile* file);
    bool SlotAllows(int slot, int group) const;
    // Groups 1..39 a slot allows (group 0 not counted).
    int SlotGroupCount(int slot) const;
    bool SlotUsable(int slot) const;

    std::string Mesh, Serial, GUIIcon, CannonMesh;
    int32_t Ufo = 0;
    int32_t CollapseTo = 0;
    uint8_t Shadow = 0, Transparent = 0;
    int32_t Civilization = 0;
    int32_t Behaviour = 0;
    float Velocity = 0.0f;
    float RotVelFact = 1.0f;
    uint8_t NoCrew = 0;
    uint8_t AbsorbEnergy[5] = {};
    uint8_t NoCharge[5] = {};
    float Generator[5] = {};
    float RangeTarget[6] = {};
    float RangeAttack[6] = {};
    int32_t RangeBehav[6] = {};
    float DetectBase = 1.0f;
    float Security = 0.0f;
    float HPmax = 0.0f;
    float Armor = 1.0f;
    float HPRepair = 0.0f;
    uint8_t slotGroups[kSlots][kGroups] = {};
    int32_t MaxDevices = 0;
    uint8_t allowedDevices[kDeviceTypes];
    int32_t defDeviceCount = 0;
    int32_t DefDevices[kMaxDefDevices][2] = {}; // type, count
    UEffectRef Efx, ImpactEfx, FinalEfx, ChannelEfx;
    float FinalTime = 8.0f;
    std::vector<std::string> DefNames;
    int32_t shipCounter = 0; // ships named after the class so far
};
