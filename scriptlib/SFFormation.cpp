// Formation, jump and small-craft built-ins: split a ship into several or unite several into
// one, gather ships into a formation, send a formation through a gate, bring ships or the
// player's fleet in through a gate, place the mission's fleet entry gates and evacuate a
// ship, and run the background traffic of transports between ships. Every call needs a battle. A selection key names one of the caller's selections;
// only its tactical ships count, in the selection's order.

#include "scriptlib/LibraryArgs.h"

#include "engine/Log.h"
#include "strategy/UMission.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"

#include <vector>

SCRIPT_BUILTIN_FILE(SFFormation)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFsplitShip, "splitShip", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFuniteShips, "uniteShips", 2, kAny, kAny)
SCRIPT_BUILTIN(SFstartFormation, "startFormation", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFstartJump, "startJump", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFstartJumpEx, "startJumpEx", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFendFormation, "endFormation", 1, kAny)
SCRIPT_BUILTIN(SFputFormationWings, "putFormationWings", 1, kAny)
SCRIPT_BUILTIN(SFsetFleetEntry, "setFleetEntry", 7, kAny, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFjumpInShips, "jumpInShips", 2, kAny, kAny)
SCRIPT_BUILTIN(SFjumpInPlayerFleet, "jumpInPlayerFleet", 1, kAny)
SCRIPT_BUILTIN(SFsendBomber, "sendBomber", 2, kAny, kAny)
SCRIPT_BUILTIN(SFrecallBomber, "recallBomber", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsendCommando, "sendCommando", 2, kAny, kAny)
SCRIPT_BUILTIN(SFrecallCommando, "recallCommando", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsendTransport, "sendTransport", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFevacuate, "evacuate", 2, kAny, kAny)
SCRIPT_BUILTIN(SFstartTraffic, "startTraffic", 2, kAny, kAny)
SCRIPT_BUILTIN(SFendTraffic, "endTraffic", 1, kAny)

namespace {

constexpr int kShipClasses = 200;
constexpr int kDeviceTypes = 300;
// A scene runs at most this many formations at once.
constexpr int kMaxFormations = TFormation::kMaxIndices;

bool IsShipClass(int shipClass) { return shipClass >= 0 && shipClass < kShipClasses; }

// The caller's selection of argument i (made when the key is new), null without a caller.
SelectionList* FormationSelectionArg(ExprNode* call, int index, ScriptObject* context)
{
    const int key = IntArg(call, index, context);
    return context ? context->GetSelection(key) : nullptr;
}

// A leader or rescuer argument: an id of nothing means none (accepted); an object that is
// not a tactical ship is refused.
bool OptionalShipArg(ExprNode* call, int index, ScriptObject* context, TShip*& ship)
{
    ScriptObject* object = ObjectOf(Arg(call, index, context));
    ship = object ? object->GetTacticalObject() : nullptr;
    return !object || ship;
}

// The scene's gate that an object is, null for anything else (its "gate" variable says it
// is one; the scene's node list confirms it before the object is used as a gate).
SceneGate* GateOf(TScene* scene, ScriptObject* object)
{
    if (!object || object->GetVarValue("gate") == 0.0f)
        return nullptr;
    for (DNode* n = scene->nodes.first; n; n = n->next)
        if (n->typeCode == SceneGate::kTypeCode && static_cast<ScriptObject*>(static_cast<SceneGate*>(n)) == object)
            return static_cast<SceneGate*>(n);
    return nullptr;
}

// The scene's formation that argument i names, null for any other object.
TFormation* FormationArg(TScene* scene, ExprNode* call, int index, ScriptObject* context)
{
    ScriptObject* object = MarkedArg(call, index, context, "formation");
    for (TFormation* f = object ? scene->firstFormation : nullptr; f; f = f->nextFormation)
        if (static_cast<ScriptObject*>(f) == object)
            return f;
    return nullptr;
}

// The scene's traffic that argument i names, null for any other object.
TTraffic* TrafficArg(TScene* scene, ExprNode* call, int index, ScriptObject* context)
{
    ScriptObject* object = MarkedArg(call, index, context, "traffic");
    for (TTraffic* t = object ? scene->firstTraffic : nullptr; t; t = t->nextTraffic)
        if (static_cast<ScriptObject*>(t) == object)
            return t;
    return nullptr;
}

// A fleet entry 1..5 of the active mission, null for none or any other number.
FleetEntry* MissionEntry(int entry)
{
    if (entry < 1 || entry >= UMission::kFleetEntries)
        return nullptr;
    UMission* mission = ActiveMission();
    return mission ? &mission->fleetEntries[entry] : nullptr;
}

// A new formation in the scene with the selection's ships and the preferred leader; null
// when the scene runs all the formations it can. The ships join only once it is in the
// scene, so a refused formation leaves their orders alone.
TFormation* NewFormation(TScene* scene, SelectionList* selection, TShip* leader)
{
    if (scene->formationCount >= kMaxFormations)
        return nullptr;
    auto* formation = new TFormation();
    if (!formation->Init(scene)) {
        delete formation;
        return nullptr;
    }
    for (TShip* ship : SelectionShips(selection))
        formation->AddMember(ship);
    formation->preferredLeader = leader;
    return formation;
}

// startJump / startJumpEx: the formation jumps through a gate, or towards a target.
float StartJump(ExprNode* call, ScriptObject* context, bool withEntry)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    SelectionList* selection = FormationSelectionArg(call, 0, context);
    TShip* leader = nullptr;
    if (!selection || !OptionalShipArg(call, 1, context, leader))
        return 0.0f;
    ScriptObject* destination = ObjectOf(Arg(call, 2, context));
    TFormation* formation = NewFormation(scene, selection, leader);
    if (!formation)
        return 0.0f;
    if (SceneGate* gate = GateOf(scene, destination))
        formation->gateToUse = gate;
    else
        formation->jumpDestination = destination;
    formation->requestedManeuver = TFormation::ManeuverRecord(TFormation::kJumpOutManeuver);
    formation->jumpWhereStanding = Arg(call, 3, context) != 0.0f ? 1 : 0;
    if (withEntry)
        formation->jumpPointIndex = IntArg(call, 4, context);
    formation->Arrange(false);
    return formation->GetIdValue();
}

}  // namespace

// splitShip(ship, count, class, key): count new ships of the class replace the ship; a key of
// 0 or more lists them in that selection.
float SFsplitShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const int count = IntArg(call, 1, context);
    const int shipClass = IntArg(call, 2, context);
    if (!IsShipClass(shipClass) || count < 1)
        return 0.0f;
    // The scene writes one entry per new ship.
    std::vector<TShip*> made(static_cast<size_t>(std::min(count, 1024)));
    int madeCount = 0;
    if (count > static_cast<int>(made.size()) || !scene->SplitShip(ship, count, shipClass, made.data(), &madeCount))
        return 0.0f;
    const int key = IntArg(call, 3, context);
    if (key >= 0 && context) {
        made.resize(static_cast<size_t>(madeCount));
        FillSelection(context->GetSelection(key), made);
    }
    return 1.0f;
}

// uniteShips(key, class): one ship of the class replaces the selection's ships.
float SFuniteShips::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    const int shipClass = IntArg(call, 1, context);
    if (!IsShipClass(shipClass))
        return 0.0f;
    SelectionList* selection = FormationSelectionArg(call, 0, context);
    const std::vector<TShip*> ships = SelectionShips(selection);
    if (ships.empty())
        return 0.0f;
    return IdOf(scene->UniteShips(ships.data(), static_cast<int>(ships.size()), shipClass));
}

// startFormation(key, leader or 0, device type): the ships fly in shape; the leader's device
// of that type chooses the shape.
float SFstartFormation::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    SelectionList* selection = FormationSelectionArg(call, 0, context);
    TShip* leader = nullptr;
    if (!selection || !OptionalShipArg(call, 1, context, leader))
        return 0.0f;
    const int deviceType = IntArg(call, 2, context);
    if (deviceType < 0 || deviceType >= kDeviceTypes)
        return 0.0f;
    TFormation* formation = NewFormation(scene, selection, leader);
    if (!formation)
        return 0.0f;
    if (leader)
        formation->maneuverDevice = leader->FindDeviceOfType(deviceType, false);
    formation->Arrange(false);
    return formation->GetIdValue();
}

float SFstartJump::Evaluate(ExprNode* call, ScriptObject* context) { return StartJump(call, context, false); }

// startJumpEx(key, leader, gate or target, flag, entry): the formation arrives at the
// mission's fleet entry.
float SFstartJumpEx::Evaluate(ExprNode* call, ScriptObject* context) { return StartJump(call, context, true); }

// endFormation(formation): the formation lets its ships and gates go at once.
float SFendFormation::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    TFormation* formation = scene ? FormationArg(scene, call, 0, context) : nullptr;
    if (!formation)
        return 0.0f;
    delete formation;
    return 1.0f;
}

// putFormationWings(formation): every follower sits at its slot at once.
float SFputFormationWings::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    TFormation* formation = scene ? FormationArg(scene, call, 0, context) : nullptr;
    if (!formation)
        return 0.0f;
    formation->PlaceWings(false);
    return 1.0f;
}

// setFleetEntry(entry 1..5, x, y, z, dx, dy, dz): a gate of the mission's fleet entry.
float SFsetFleetEntry::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!Scene())
        return 0.0f;
    FleetEntry* entry = MissionEntry(IntArg(call, 0, context));
    if (!entry)
        return 0.0f;
    for (int i = 0; i < 3; ++i)
        entry->vectors[0][i] = Arg(call, 1 + i, context);
    for (int i = 0; i < 3; ++i)
        entry->vectors[1][i] = Arg(call, 4 + i, context);
    entry->used = 1;
    entry->gate = 1;
    return 1.0f;
}

// jumpInShips(key, entry 0..5): the selection's ships arrive through the entry's gate, or
// through a far gate of their own for entry 0.
float SFjumpInShips::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    SelectionList* selection = FormationSelectionArg(call, 0, context);
    const int number = IntArg(call, 1, context);
    const FleetEntry* entry = nullptr;
    if (number != 0) {
        entry = MissionEntry(number);
        if (!entry || !entry->used)
            return 0.0f;
    }
    const std::vector<TShip*> ships = SelectionShips(selection);
    if (ships.empty())
        return 0.0f;
    bool taken = false;
    scene->JumpInShips(ships.data(), static_cast<int>(ships.size()), entry, 0.0f, &taken);
    return taken ? 1.0f : 0.0f;
}

// jumpInPlayerFleet(entry 0..5): the player's fleet arrives.
float SFjumpInPlayerFleet::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    const int number = IntArg(call, 0, context);
    const FleetEntry* entry = nullptr;
    if (number != 0) {
        entry = MissionEntry(number);
        if (!entry)
            return 0.0f;
    }
    return scene->JumpInPlayerFleet(entry) ? 1.0f : 0.0f;
}

// The bomber and commando calls of older scripts: the pilots send and recall their craft by
// themselves, so these only keep such scripts compiling.
float SFsendBomber::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }
float SFrecallBomber::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }
float SFsendCommando::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }
float SFrecallCommando::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }

// evacuate(ship, rescuer or 0): the crew leaves the ship in escape transports.
float SFevacuate::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* rescuer = nullptr;
    if (!ship || !OptionalShipArg(call, 1, context, rescuer))
        return 0.0f;
    ship->Evacuate(rescuer);
    return 1.0f;
}

// sendTransport(ship, target, class 0..199): a transport flies from the ship to the target
// (class 0: the ship picks one of its race's transport classes); the transport's id or 0.
float SFsendTransport::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* target = ship ? ShipArg(call, 1, context) : nullptr;
    if (!target)
        return 0.0f;
    const int shipClass = IntArg(call, 2, context);
    if (!IsShipClass(shipClass))
        return 0.0f;
    TShot* shot = ship->LaunchTransport(target, shipClass);
    return shot ? IdOf(shot->craft) : 0.0f;
}

// startTraffic(key, wanted): transports keep flying between the selection's ships (those
// that are no small craft themselves) while fewer than wanted are under way; the traffic's id.
float SFstartTraffic::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    SelectionList* selection = FormationSelectionArg(call, 0, context);
    auto* traffic = new TTraffic();
    if (!traffic->Init(scene)) {
        delete traffic;
        return 0.0f;
    }
    for (TShip* ship : SelectionShips(selection))
        if (!ship->boatShot)
            traffic->AddShip(ship);
    traffic->wanted = IntArg(call, 1, context);
    return traffic->GetIdValue();
}

// endTraffic(traffic): the traffic stops at once; its transports fly on.
float SFendTraffic::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    TTraffic* traffic = scene ? TrafficArg(scene, call, 0, context) : nullptr;
    if (!traffic)
        return 0.0f;
    delete traffic;
    return 1.0f;
}
