// Device, weapon and gate built-ins: the devices of the battle's ships (looking for types and
// sets, switching them, loading and aiming weapons, focus and scan marks), what a weapon type
// gets through a ship's shields, and the battle's jump gates. Objects are recognised by
// their script variables: a device has "device" set, a weapon "weapon", a gate "gate".
// Outside a battle, for an object of the wrong kind or an index out of range the result is 0
// and nothing changes.

#include "engine/Log.h"
#include "ai/AISettings.h"
#include "ai/ShipAI.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>

SCRIPT_BUILTIN_FILE(SFDevice)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// A device argument of a running battle.
TDevice* DeviceArg(ExprNode* call, int index, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return nullptr;
    return dynamic_cast<TDevice*>(scriptlib::MarkedArg(call, index, context, "device"));
}

TWeapon* WeaponArg(ExprNode* call, int index, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return nullptr;
    return dynamic_cast<TWeapon*>(scriptlib::MarkedArg(call, index, context, "weapon"));
}

SceneGate* GateArg(ExprNode* call, int index, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return nullptr;
    return dynamic_cast<SceneGate*>(scriptlib::MarkedArg(call, index, context, "gate"));
}

bool IsDeviceTypeIndex(int type) { return type >= 1 && type < UUniverse::kDeviceTypes; }

// Switches every device of the ship for which the test holds.
template <class Test> void SwitchDevices(TShip* ship, bool on, Test test)
{
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        if (test(d))
            d->SetActive(on);
}

// The share of a weapon type's shot that gets through the ship's shields, 0..1: the working
// shields (only the switched-on ones when asked) with their Defense values averaged, against
// the ship's shield energy. A type of neither substance meets no defence.
float Penetration(const UDeviceType* weapon, TShip* ship, bool activeOnly)
{
    int n = 0;
    float defence[3] = {};
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        const UDeviceType* type = d->Type();
        if (d->kind != DeviceShield || d->damageState > 0 || !type)
            continue;
        if (activeOnly && !(d->entity && d->entity->Active))
            continue;
        ++n;
        defence[1] += type->Defense[1];
        defence[2] += type->Defense[2];
    }
    if (n >= 2) {
        defence[1] /= float(n);
        defence[2] /= float(n);
    }
    if (weapon->Substance != 1 && weapon->Substance != 2)
        return 1.0f;
    const float d = ship->GetVarValue("shieldenergy") * defence[weapon->Substance];
    if (d == 0.0f)
        return 1.0f;
    const float p = weapon->PenetrateShield / d;
    return p < aisettings::Energy().ShieldLimit ? 0.0f : std::min(p, 1.0f);
}

float PenetrationCall(ExprNode* call, ScriptObject* context, bool activeOnly, const char* name)
{
    const int index = IntArg(call, 0, context);
    const UDeviceType* type = g_universe && IsDeviceTypeIndex(index) ? &g_universe->deviceTypes[index] : nullptr;
    if (!type || !type->IsDefined() || type->Category != DeviceWeapon) {
        ScriptLog("ERROR : %s param 1 -> not weapontype!", name);
        return 0.0f;
    }
    TShip* ship = scriptlib::ShipArg(call, 1, context);
    if (!ship) {
        ScriptLog("ERROR : canpenetrate param 2 -> not a ship");
        return 0.0f;
    }
    return Penetration(type, ship, activeOnly);
}

} // namespace

SCRIPT_BUILTIN(SFhasDevType, "hasDevType", 2, kAny, kAny)
SCRIPT_BUILTIN(SFinSet, "inSet", 2, kAny, kAny)
SCRIPT_BUILTIN(SFactivateDevice, "activateDevice", 2, kAny, kAny)
SCRIPT_BUILTIN(SFactivateDevType, "activateDevType", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFactivateDevCat, "activateDevCat", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFdeactivateEngine, "deactivateEngine", 1, kAny)
SCRIPT_BUILTIN(SFpurpose, "purpose", 2, kAny, kAny)
SCRIPT_BUILTIN(SFweaponDamage, "weaponDamage", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFloadWeapon, "loadWeapon", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtargetWeapon, "targetWeapon", 2, kAny, kAny)
SCRIPT_BUILTIN(SFfocusDevice, "focusDevice", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFDevicefocused, "Devicefocused", 2, kAny, kAny)
SCRIPT_BUILTIN(SFweaponMode, "weaponMode", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetPrecision, "setPrecision", 2, kAny, kAny)
SCRIPT_BUILTIN(SFrequestFiredEvent, "requestFiredEvent", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetDevScanned, "setDevScanned", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFgetDevScanned, "getDevScanned", 2, kAny, kAny)
SCRIPT_BUILTIN(SFselectGate, "selectGate", 1, kAny)
SCRIPT_BUILTIN(SFopenGate, "openGate", 1, kAny)
SCRIPT_BUILTIN(SFcloseGate, "closeGate", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcanpenetrate, "canpenetrate", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcouldpenetrate, "couldpenetrate", 2, kAny, kAny)

// hasDevType(ship, type 1..299): 1 when the ship has a working device of the type.
float SFhasDevType::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = scriptlib::BattleShipArg(call, 0, context);
    const int type = ship ? IntArg(call, 1, context) : 0;
    if (!IsDeviceTypeIndex(type))
        return 0.0f;
    return ship->FindDeviceOfType(type, true) ? 1.0f : 0.0f;
}

// inSet(device, set 1..19): 1 when the device's type belongs to the set.
float SFinSet::Evaluate(ExprNode* call, ScriptObject* context)
{
    TDevice* device = DeviceArg(call, 0, context);
    const int set = device ? IntArg(call, 1, context) : 0;
    if (set < 1 || set > 19)
        return 0.0f;
    return device->HasSet(set) ? 1.0f : 0.0f;
}

float SFactivateDevice::Evaluate(ExprNode* call, ScriptObject* context)
{
    TDevice* device = DeviceArg(call, 0, context);
    if (!device)
        return 0.0f;
    device->SetActive(Arg(call, 1, context) != 0.0f);
    return 1.0f;
}

// activateDevType(ship, type 1..299, on): every device of the type.
float SFactivateDevType::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = scriptlib::BattleShipArg(call, 0, context);
    const int type = ship ? IntArg(call, 1, context) : 0;
    if (!IsDeviceTypeIndex(type))
        return 0.0f;
    const bool on = Arg(call, 2, context) != 0.0f;
    SwitchDevices(ship, on, [&](TDevice* d) { return d->entity && d->entity->TypeIndex() == type; });
    return 1.0f;
}

// activateDevCat(ship, category 1..4, on): every device of the category.
float SFactivateDevCat::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = scriptlib::BattleShipArg(call, 0, context);
    const int category = ship ? IntArg(call, 1, context) : 0;
    if (category < 1 || category > 4)
        return 0.0f;
    const bool on = Arg(call, 2, context) != 0.0f;
    SwitchDevices(ship, on, [&](TDevice* d) { return d->kind == category; });
    return 1.0f;
}

float SFdeactivateEngine::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = scriptlib::BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    if (ship->activeEngine)
        ship->activeEngine->SetActive(false);
    return 1.0f;
}

// purpose(weapon, purpose 1..4): 1 when the weapon's type serves the purpose.
float SFpurpose::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    const int purpose = weapon ? IntArg(call, 1, context) : 0;
    const UDeviceType* type = weapon ? weapon->Type() : nullptr;
    if (!type || purpose < 1 || purpose > 4)
        return 0.0f;
    return type->Purpose[purpose] ? 1.0f : 0.0f;
}

// weaponDamage(weapon, target, range class 2 or 3, component 1..3): what the weapon does to
// the target per second, as its ship's analysis rates it.
float SFweaponDamage::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    ShipAI* a = weapon && weapon->ship ? ShipAI::Of(weapon->ship->shipAI) : nullptr;
    const int index = a ? a->FindWeaponIndex(weapon) : -1;
    if (index < 0 || index >= ShipAI::kMaxWeapons)
        return 0.0f;
    TShip* target = scriptlib::ShipArg(call, 1, context);
    if (!target || target->sceneSlot <= 0 || target->sceneSlot >= ShipAI::kSlots)
        return 0.0f;
    const int classIndex = ShipAI::ClassIndex(IntArg(call, 2, context));
    const int component = IntArg(call, 3, context);
    if (classIndex < 0 || component < 1 || component > 3)
        return 0.0f;
    return a->damageTable[0][index][target->sceneSlot][classIndex][component - 1] / aisettings::Period();
}

// loadWeapon(weapon, delta): ammunition changes by delta, within 0 and the weapon's capacity
// (0: no limit).
float SFloadWeapon::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    if (!weapon || !weapon->entity)
        return 0.0f;
    const double loaded = std::trunc(double(weapon->entity->Count) + double(Arg(call, 1, context)));
    double count = std::max(loaded, 0.0);
    if (weapon->bayCapacity != 0 && count > weapon->bayCapacity)
        count = weapon->bayCapacity;
    weapon->entity->Count = static_cast<int32_t>(std::min(count, 2147483647.0));
    return 1.0f;
}

// targetWeapon(weapon, ship or 0): a ship switches the weapon on against it; no object
// switches it off and keeps its target.
float SFtargetWeapon::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    if (!weapon)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 1, context));
    if (!object) {
        // Off, but the target stays for when the weapon is switched on again.
        TShip* designated = weapon->designatedTarget;
        weapon->SetActive(false);
        weapon->designatedTarget = designated;
        return 1.0f;
    }
    TShip* target = object->GetTacticalObject();
    if (!target)
        return 0.0f;
    weapon->SetActive(true);
    weapon->designatedTarget = target;
    return 1.0f;
}

// focusDevice(device, race, on): whether the race's device-aiming shots pick this device.
float SFfocusDevice::Evaluate(ExprNode* call, ScriptObject* context)
{
    TDevice* device = DeviceArg(call, 0, context);
    const int race = device ? IntArg(call, 1, context) : -1;
    if (!scriptlib::IsRace(race))
        return 0.0f;
    device->focus[race] = Arg(call, 2, context) != 0.0f ? 1 : 0;
    return 1.0f;
}

float SFDevicefocused::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return 0.0f;
    TDevice* device = DeviceArg(call, 0, context);
    if (!device) {
        ScriptLog("ERROR : DeviceFocused - Not a device!");
        return 0.0f;
    }
    const int race = IntArg(call, 1, context);
    if (!scriptlib::IsRace(race)) {
        ScriptLog("ERROR : DeviceFocused - bad race %d!", race);
        return 0.0f;
    }
    return device->focus[race] ? 1.0f : 0.0f;
}

// weaponMode(weapon, mode, ship or 0): the mode with a target (or none).
float SFweaponMode::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    if (!weapon)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 2, context));
    TShip* target = object ? object->GetTacticalObject() : nullptr;
    if (object && !target)
        return 0.0f;
    weapon->designatedTarget = target;
    weapon->mode = IntArg(call, 1, context);
    return 1.0f;
}

// setPrecision(weapon, percent): a fixed precision; a negative value gives the weapon's own
// back.
float SFsetPrecision::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    if (!weapon)
        return 0.0f;
    const float percent = Arg(call, 1, context);
    weapon->fixedPrecisionSet = percent >= 0.0f;
    if (weapon->fixedPrecisionSet)
        weapon->fixedPrecision = percent * 0.01f;
    return 1.0f;
}

float SFrequestFiredEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    TWeapon* weapon = WeaponArg(call, 0, context);
    if (!weapon)
        return 0.0f;
    weapon->firedEventRequest = Arg(call, 1, context) != 0.0f;
    return 1.0f;
}

// setDevScanned(device, race, state): 0 not scanned, 1 scanned, -1 a scan under way.
float SFsetDevScanned::Evaluate(ExprNode* call, ScriptObject* context)
{
    TDevice* device = DeviceArg(call, 0, context);
    const int race = device && device->entity ? IntArg(call, 1, context) : -1;
    if (!scriptlib::IsRace(race))
        return 0.0f;
    device->entity->knownTo[race] = static_cast<uint8_t>(static_cast<int8_t>(IntArg(call, 2, context)));
    return 1.0f;
}

float SFgetDevScanned::Evaluate(ExprNode* call, ScriptObject* context)
{
    TDevice* device = DeviceArg(call, 0, context);
    const int race = device && device->entity ? IntArg(call, 1, context) : -1;
    if (!scriptlib::IsRace(race))
        return 0.0f;
    return static_cast<float>(static_cast<int8_t>(device->entity->knownTo[race]));
}

float SFselectGate::Evaluate(ExprNode* call, ScriptObject* context)
{
    SceneGate* gate = GateArg(call, 0, context);
    if (!gate)
        return 0.0f;
    scriptlib::Scene()->selectedGate = gate;
    return 1.0f;
}

float SFopenGate::Evaluate(ExprNode* call, ScriptObject* context)
{
    SceneGate* gate = GateArg(call, 0, context);
    if (!gate)
        return 0.0f;
    gate->Open(false);
    return 1.0f;
}

float SFcloseGate::Evaluate(ExprNode* call, ScriptObject* context)
{
    SceneGate* gate = GateArg(call, 0, context);
    if (!gate)
        return 0.0f;
    gate->Close(Arg(call, 1, context));
    return 1.0f;
}

// canpenetrate(weapon type, ship): against the shields that are up.
float SFcanpenetrate::Evaluate(ExprNode* call, ScriptObject* context)
{
    return PenetrationCall(call, context, true, "canpenetrate");
}

// couldpenetrate(weapon type, ship): against every working shield, as if all were up.
float SFcouldpenetrate::Evaluate(ExprNode* call, ScriptObject* context)
{
    return PenetrationCall(call, context, false, "couldpenetrate");
}
