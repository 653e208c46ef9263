// Research, ship class and civilization built-ins: the progress of theories, ship classes,
// device types and constructions, freezing running projects, swapping the class of every
// ship of a class, and the civilizations' mysteries. Table indices are truncated toward zero
// and checked against the table and whether the record is defined; a failure gives 0 and
// changes nothing.

#include "engine/Log.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"

SCRIPT_BUILTIN_FILE(SFResearch)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// The defined record of a table at the index, null (with the report) otherwise.
template <class T>
T* Defined(UTable<T>& table, int count, int index, const char* report)
{
    if (!g_universe || index < 0 || index >= count || !table[index].IsDefined()) {
        ScriptLog(report, index);
        return nullptr;
    }
    return &table[index];
}

UTheory* Theory(int i) { return g_universe ? Defined(g_universe->theories, UUniverse::kTheories, i, "ERROR : Wrong theory ID %d in theorypercent") : nullptr; }
UShipClass* ShipClass(int i) { return g_universe ? Defined(g_universe->shipClasses, UUniverse::kShipClasses, i, "ERROR : Wrong shipclass ID %d in shipclasspercent") : nullptr; }
UDeviceType* DeviceType(int i) { return g_universe ? Defined(g_universe->deviceTypes, UUniverse::kDeviceTypes, i, "ERROR : Wrong device ID %d in devicepercent") : nullptr; }

// Sets the progress (the record's advance event runs) and reads back what it holds.
float SetPercent(UInventable* record, ExprNode* call, ScriptObject* context)
{
    if (!record)
        return 0.0f;
    record->SetProgress(Arg(call, 1, context));
    return record->Progress;
}

float ProgressOf(const UInventable* record) { return record ? record->Progress : 0.0f; }

// A freeze: the index range only is checked; the result is the on argument as evaluated.
template <class T>
float Freeze(UTable<T>& table, int count, ExprNode* call, ScriptObject* context, bool withWho, const char* report)
{
    const int index = IntArg(call, 0, context);
    if (!g_universe || index < 0 || index >= count) {
        ScriptLog(report, index);
        return 0.0f;
    }
    const float on = Arg(call, 1, context);
    table[index].Freeze(on, withWho ? ArgName(call, 2) : nullptr);
    return on;
}

// The civilization at the index, null (reported) when out of range or not defined.
UCivilization* Civilization(int index)
{
    if (!g_universe || index < 0 || index >= UUniverse::kCivilizations || g_universe->civilizations[index].word == 0) {
        ScriptLog("ERROR: bad civilization index %d", index);
        return nullptr;
    }
    return &g_universe->civilizations[index];
}

struct ClassSwap {
    const UShipClass* from;
};

// The ships of the class among the visible descendants; the walk does not go below them.
bool CollectShipOfClass(UEntity* e, bool* skipChildren, bool*, void* arg)
{
    if (!e->IsKind(KIND_SHIP) || e->kind == KIND_COLONY)
        return false;
    if (static_cast<UShip*>(e)->shipClass != static_cast<ClassSwap*>(arg)->from)
        return false;
    *skipChildren = true;
    return true;
}

} // namespace

SCRIPT_BUILTIN(SFsettheory, "settheory", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetshipclass, "setshipclass", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetdevice, "setdevice", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtheorypercent, "theorypercent", 1, kAny)
SCRIPT_BUILTIN(SFshipclasspercent, "shipclasspercent", 1, kAny)
SCRIPT_BUILTIN(SFdevicepercent, "devicepercent", 1, kAny)
SCRIPT_BUILTIN(SFconstructioneverpercent, "constructioneverpercent", 1, kAny)
SCRIPT_BUILTIN(SFchangeshipclass, "changeshipclass", 2, kAny, kAny)
SCRIPT_BUILTIN(SFshipclassFreeze_2, "shipclassFreeze", 2, kAny, kAny)
SCRIPT_BUILTIN(SFshipclassFreeze_3, "shipclassFreeze", 3, kAny, kAny, kName)
SCRIPT_BUILTIN(SFdevclassFreeze_2, "devclassFreeze", 2, kAny, kAny)
SCRIPT_BUILTIN(SFdevclassFreeze_3, "devclassFreeze", 3, kAny, kAny, kName)
SCRIPT_BUILTIN(SFtheoryFreeze_2, "theoryFreeze", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtheoryFreeze_3, "theoryFreeze", 3, kAny, kAny, kName)
SCRIPT_BUILTIN(SFsetmystery, "setmystery", 2, kAny, kAny)
SCRIPT_BUILTIN(SFmystery, "mystery", 1, kAny)
SCRIPT_BUILTIN(SFRace2Civilization, "Race2Civilization", 1, kAny)

float SFsettheory::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPercent(Theory(IntArg(call, 0, context)), call, context);
}

float SFsetshipclass::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPercent(ShipClass(IntArg(call, 0, context)), call, context);
}

float SFsetdevice::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPercent(DeviceType(IntArg(call, 0, context)), call, context);
}

float SFtheorypercent::Evaluate(ExprNode* call, ScriptObject* context) { return ProgressOf(Theory(IntArg(call, 0, context))); }
float SFshipclasspercent::Evaluate(ExprNode* call, ScriptObject* context) { return ProgressOf(ShipClass(IntArg(call, 0, context))); }
float SFdevicepercent::Evaluate(ExprNode* call, ScriptObject* context) { return ProgressOf(DeviceType(IntArg(call, 0, context))); }

// constructioneverpercent(construction): the highest progress the construction reached.
float SFconstructioneverpercent::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int index = IntArg(call, 0, context);
    if (!g_universe)
        return 0.0f;
    return ProgressOf(Defined(g_universe->constructions, UUniverse::kConstructions, index,
                           "ERROR : Wrong construction ID %d in constructionpercent"));
}

// changeshipclass(from, to): every visible ship of the first class gets the second; the
// number of ships.
float SFchangeshipclass::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!g_universe)
        return 0.0f;
    const int from = IntArg(call, 0, context);
    if (from < 0 || from >= UUniverse::kShipClasses || !g_universe->shipClasses[from].IsDefined()) {
        ScriptLog("ERROR: upgradeshipclass - bad shipclass from %d", from);
        return 0.0f;
    }
    const int to = IntArg(call, 1, context);
    if (to < 0 || to >= UUniverse::kShipClasses || !g_universe->shipClasses[to].IsDefined()) {
        ScriptLog("ERROR: upgradeshipclass - bad shipclass to %d", to);
        return 0.0f;
    }
    ClassSwap swap{&g_universe->shipClasses[from]};
    EntityList ships;
    g_universe->CollectDescendants(CollectShipOfClass, &ships, &swap);
    for (UEntity* e : ships)
        static_cast<UShip*>(e)->SetClass(to);
    return static_cast<float>(ships.Count());
}

float SFshipclassFreeze_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->shipClasses, UUniverse::kShipClasses, call, context, false, "ERROR : Bad shipclass %d") : 0.0f;
}

float SFshipclassFreeze_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->shipClasses, UUniverse::kShipClasses, call, context, true, "ERROR : BAd shipclass %d") : 0.0f;
}

float SFdevclassFreeze_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->deviceTypes, UUniverse::kDeviceTypes, call, context, false, "ERROR : Bad shipclass %d") : 0.0f;
}

float SFdevclassFreeze_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->deviceTypes, UUniverse::kDeviceTypes, call, context, true, "ERROR : BAd shipclass %d") : 0.0f;
}

float SFtheoryFreeze_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->theories, UUniverse::kTheories, call, context, false, "ERROR : BAd shipclass %d") : 0.0f;
}

float SFtheoryFreeze_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    return g_universe ? Freeze(g_universe->theories, UUniverse::kTheories, call, context, true, "ERROR : BAd shipclass %d") : 0.0f;
}

// setmystery(civilization, fraction): the mystery's progress afterwards, 0..1.
float SFsetmystery::Evaluate(ExprNode* call, ScriptObject* context)
{
    UCivilization* civ = Civilization(IntArg(call, 0, context));
    return civ ? civ->SetMystery(Arg(call, 1, context)) : 0.0f;
}

float SFmystery::Evaluate(ExprNode* call, ScriptObject* context)
{
    UCivilization* civ = Civilization(IntArg(call, 0, context));
    return civ ? civ->GetMystery() : 0.0f;
}

// Race2Civilization(race): the index of the race's civilization, 0 for none.
float SFRace2Civilization::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int race = IntArg(call, 0, context);
    if (!g_universe || race < 0 || race >= UUniverse::kRaces || !g_universe->races[race].IsDefined()) {
        ScriptLog("ERROR: bad civilization index %d", race);
        return 0.0f;
    }
    const int civ = g_universe->races[race].civilizationIndex;
    return civ > 0 ? static_cast<float>(civ) : 0.0f;
}
