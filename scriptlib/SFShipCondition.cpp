// Ship condition, combat record and docking built-ins: remove a ship, raise its script
// alert, promote a boat, set its energy shares, make it undamageable, change its crew's
// health, experience and moral, ask who shot at it, destroy it or blow up a missile, and keep its dock and breach
// points. Every call needs a battle; percent values are stored divided by 100.

#include "scriptlib/LibraryArgs.h"

#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>

SCRIPT_BUILTIN_FILE(SFShipCondition)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFdeleteShip, "deleteShip", 1, kAny)
SCRIPT_BUILTIN(SFalertShip, "alertShip", 2, kAny, kAny)
SCRIPT_BUILTIN(SFmakeMainShip, "makeMainShip", 2, kAny, kName)
SCRIPT_BUILTIN(SFsystemLevel_3, "systemLevel", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsystemLevel_2, "systemLevel", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsystemActLevel, "systemActLevel", 2, kAny, kAny)
SCRIPT_BUILTIN(SFequalSysLevels, "equalSysLevels", 1, kAny)
SCRIPT_BUILTIN(SFsetUndamageable, "setUndamageable", 2, kAny, kAny)
SCRIPT_BUILTIN(SFchangeHealth, "changeHealth", 2, kAny, kAny)
SCRIPT_BUILTIN(SFaddShipXP, "addShipXP", 2, kAny, kAny)
SCRIPT_BUILTIN(SFchangeActionMoral, "changeActionMoral", 2, kAny, kAny)
SCRIPT_BUILTIN(SFisShot, "isShot", 2, kAny, kAny)
SCRIPT_BUILTIN(SFeverShot, "everShot", 2, kAny, kAny)
SCRIPT_BUILTIN(SFnumShooters, "numShooters", 1, kAny)
SCRIPT_BUILTIN(SFterminate, "terminate", 1, kAny)
SCRIPT_BUILTIN(SFexplode, "explode", 1, kAny)
SCRIPT_BUILTIN(SFaddDockPoint, "addDockPoint", 7, kAny, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFaddBreachPoint, "addBreachPoint", 7, kAny, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFnumDockPoints, "numDockPoints", 1, kAny)
SCRIPT_BUILTIN(SFnumBreachPoints, "numBreachPoints", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFdockOut, "dockOut", 2, kAny, kAny)

namespace {

// A hit this recent (seconds of scene clock) counts as being shot at now.
constexpr float kShotMemory = 3.0f;
// The ship's energy record keeps systems 1..4; system 5 is accepted as a number but no ship
// has it.
constexpr int kEnergySystems = 5;

bool IsSystem(int system) { return system >= 1 && system <= 5; }

// The energy system of a ship, null for a system the record does not keep.
const TEnergySystem* System(TShip* ship, int system)
{
    return system >= 1 && system <= kEnergySystems ? &ship->energy.systems[system] : nullptr;
}

// The time of the last hit by the ship in the attacker's scene slot, -1 for an attacker
// without a slot.
float LastHitBy(TShip* ship, TShip* attacker)
{
    const int slot = attacker->sceneSlot;
    if (slot < 1 || slot >= static_cast<int>(std::size(ship->lastShotBySlot)))
        return -1.0f;
    return ship->lastShotBySlot[slot];
}

bool RecentHit(float hitTime, float now) { return hitTime > 0.0f && now - hitTime < kShotMemory; }

// addDockPoint / addBreachPoint: the two points in the ship's own frame.
float AddPoint(ExprNode* call, ScriptObject* context, int kind)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const PVector3 from = {Arg(call, 1, context), Arg(call, 2, context), Arg(call, 3, context)};
    const PVector3 to = {Arg(call, 4, context), Arg(call, 5, context), Arg(call, 6, context)};
    return ship->AddDockPoint(kind, from, to) ? 1.0f : 0.0f;
}

}  // namespace

// deleteShip(ship): the ship and its entity go at the end of the scene's update step.
float SFdeleteShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->dead = 1;
    ship->ownsEntity = 1;
    return 1.0f;
}

// alertShip(ship, level): the script's own alert slot.
float SFalertShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    // The interface draws one colour per level 0..3.
    const int level = std::clamp(IntArg(call, 1, context), 0, 3);
    ship->alerts.Set(18, level, 0);
    return 1.0f;
}

// makeMainShip(ship, name): a boat becomes a full ship; 1 also for a ship that was no boat.
float SFmakeMainShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const char* name = ArgName(call, 1);
    ship->MakeMainShip(name ? name : "");
    return 1.0f;
}

// systemLevel(ship, system, percent): the system's share of the ship's energy.
float SFsystemLevel_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const int system = IntArg(call, 1, context);
    if (!IsSystem(system))
        return 0.0f;
    ship->SetSystemLevel(system, 0.0f, Arg(call, 2, context) / 100.0f);
    return 1.0f;
}

// systemLevel(ship, system): the system's share in percent.
float SFsystemLevel_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const int system = IntArg(call, 1, context);
    const TEnergySystem* s = IsSystem(system) ? System(ship, system) : nullptr;
    return s ? s->share * 100.0f : 0.0f;
}

// systemActLevel(ship, system): what the system holds in percent of its generator's tick.
float SFsystemActLevel::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const int system = IntArg(call, 1, context);
    const TEnergySystem* s = IsSystem(system) ? System(ship, system) : nullptr;
    const UShipClass* shipClass = ship->ShipClass();
    if (!s || !s->present || !shipClass || shipClass->Generator[system] <= 0.0f)
        return 0.0f;
    return s->stored / shipClass->Generator[system] * 100.0f;
}

float SFequalSysLevels::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->EqualizeSystemLevels();
    return 1.0f;
}

float SFsetUndamageable::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->undamageable = Arg(call, 1, context) != 0.0f;
    return 1.0f;
}

// changeHealth(ship, delta percent): the crew's health, kept within 0..1.
float SFchangeHealth::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    float& health = ship->energy.crewHealth;
    health = std::clamp(health + Arg(call, 1, context) / 100.0f, 0.0f, 1.0f);
    return 1.0f;
}

// addShipXP(ship, percent): experience only grows.
float SFaddShipXP::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    UShip* entity = ship ? ship->ShipEntity() : nullptr;
    if (!entity)
        return 0.0f;
    const float percent = Arg(call, 1, context);
    if (!(percent >= 0.0f))
        return 0.0f;
    entity->Experience += percent / 100.0f;
    return 1.0f;
}

// changeActionMoral(race, delta percent): every ship of the race, or of all races for a
// negative race.
float SFchangeActionMoral::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    const int race = IntArg(call, 0, context);
    if (race >= 50)
        return 0.0f;
    scene->ChangeMoral(race < 0 ? -1 : race, Arg(call, 1, context) / 100.0f);
    return 1.0f;
}

// isShot(ship, attacker): the attacker hit the ship within the last three seconds.
float SFisShot::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* attacker = ship ? ShipArg(call, 1, context) : nullptr;
    if (!attacker)
        return 0.0f;
    return RecentHit(LastHitBy(ship, attacker), Scene()->time) ? 1.0f : 0.0f;
}

// everShot(ship, attacker): the attacker hit the ship at some time.
float SFeverShot::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* attacker = ship ? ShipArg(call, 1, context) : nullptr;
    if (!attacker)
        return 0.0f;
    return LastHitBy(ship, attacker) > 0.0f ? 1.0f : 0.0f;
}

// numShooters(ship): how many slotted ships hit the ship within the last three seconds.
float SFnumShooters::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const float now = Scene()->time;
    int count = 0;
    for (int slot = 1; slot < static_cast<int>(std::size(ship->lastShotBySlot)); ++slot)
        if (RecentHit(ship->lastShotBySlot[slot], now))
            ++count;
    return static_cast<float>(count);
}

// terminate(ship): the hull takes its class's full damage; the damage stages destroy it.
float SFterminate::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->Terminate();
    return 1.0f;
}

// explode(ship): a flying missile detonates now; 1 when it did, 0 for any other ship.
float SFexplode::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    return ship && ship->boatShot && ship->boatShot->Detonate() ? 1.0f : 0.0f;
}

float SFaddDockPoint::Evaluate(ExprNode* call, ScriptObject* context) { return AddPoint(call, context, 1); }

float SFaddBreachPoint::Evaluate(ExprNode* call, ScriptObject* context) { return AddPoint(call, context, 0); }

float SFnumDockPoints::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    return ship ? static_cast<float>(ship->CountDockPoints(1, false, -1)) : 0.0f;
}

// numBreachPoints(ship, free only, race): race -1 for none.
float SFnumBreachPoints::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const bool freeOnly = Arg(call, 1, context) != 0.0f;
    const int race = IntArg(call, 2, context);
    return static_cast<float>(ship->CountDockPoints(0, freeOnly, race));
}

// dockOut(ship, carrier): the ship sits in a free dock of the carrier at once, ready to
// leave it; 1 also when the carrier has no free dock.
float SFdockOut::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* carrier = ship ? ShipArg(call, 1, context) : nullptr;
    if (!carrier)
        return 0.0f;
    ship->ParkIn(carrier);
    ship->UpdateTree(0.0f);
    return 1.0f;
}
