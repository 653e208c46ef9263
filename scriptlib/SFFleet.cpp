// Fleet, travel and conduit-gate built-ins: joining ships to the player's fleet, travel
// targets and journeys, the odds of an attack, a fleet's damage and repair options, its own
// script, devices for it, its race's device demand, and opening or closing a conduit's gate
// at a celestial body. The travel and odds members ask the context object through the
// operations only fleets implement; every other object gives the neutral answer.

#include "engine/Log.h"
#include "script/ScriptBuiltin.h"
#include "script/ScriptPools.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

SCRIPT_BUILTIN_FILE(SFFleet)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// The context's fleet entity, null (reported) for any other entity.
UFleet* ContextFleet(ScriptObject* context)
{
    UEntity* entity = context ? context->GetEntity() : nullptr;
    if (!entity)
        return nullptr;
    if (entity->kind != KIND_FLEET) {
        ScriptLog("ERROR : SetScript - not a fleet!");
        return nullptr;
    }
    return static_cast<UFleet*>(entity);
}

UEntity* AncestorOfKind(UEntity* entity, int kind)
{
    for (UEntity* e = entity ? entity->parent : nullptr; e; e = e->parent)
        if (e->kind == kind)
            return e;
    return nullptr;
}

// The player's fleet, made around the flagship at its celestial body (or conduit) when the
// player has none; null (reported) when it cannot be made.
UFleet* PlayersFleet()
{
    if (!g_universe)
        return nullptr;
    if (UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace()))
        return fleet;
    UEntity* flagship = g_universe->FindOfKind(KIND_FLAGSHIP);
    if (!flagship) {
        ScriptLog("ERROR : No flagship, no fleet!!! Cannot create fleet!!");
        return nullptr;
    }
    UEntity* place = AncestorOfKind(flagship, KIND_CELESTIAL);
    if (!place)
        place = AncestorOfKind(flagship, KIND_CONDUIT);
    if (!place) {
        ScriptLog("ERROR : Flagship lost somewhere in time-space");
        return nullptr;
    }
    auto* fleet = new UFleet();
    if (!fleet->Init()) {
        delete fleet;
        return nullptr;
    }
    fleet->SetRace(g_universe->PlayersRace());
    fleet->SetParent(place, 0);
    flagship->SetParent(fleet, 0);
    return fleet;
}

// Moves a conduit gate at the context's celestial body between the open and closed lists.
float MoveConduitGate(ScriptObject* context, bool open)
{
    if (!context || !g_universe)
        return 0.0f;
    SelfQuery query;
    context->HandleQuery(&query);
    if (!query.handled || !query.entity || query.entity->kind != KIND_CELESTIAL)
        return 0.0f;
    auto* celestial = static_cast<UCelestial*>(query.entity);
    EntityList conduits;
    g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
    for (UEntity* e : conduits) {
        auto* conduit = static_cast<UConduit*>(e);
        if (open ? conduit->OpenGate(celestial) : conduit->CloseGate(celestial))
            break;
    }
    return 1.0f;
}

} // namespace

SCRIPT_BUILTIN(SFadd2fleet, "add2fleet", 1, kAny)
SCRIPT_BUILTIN(SFHasTravelTarget, "HasTravelTarget", 0)
SCRIPT_BUILTIN(SFTravel, "Travel", 0)
SCRIPT_BUILTIN(SFSetTravelTarget, "SetTravelTarget", 1, kAny)
SCRIPT_BUILTIN(SFChance, "Chance", 1, kAny)
SCRIPT_BUILTIN(SFChanceSystem, "ChanceSystem", 1, kName)
SCRIPT_BUILTIN(SFgetdamage, "getdamage", 0)
SCRIPT_BUILTIN(SFcanberepaired, "canberepaired", 0)
SCRIPT_BUILTIN(SFFleetAttack, "FleetAttack", 0)
SCRIPT_BUILTIN(SFBrokerDemand, "BrokerDemand", 0)
SCRIPT_BUILTIN(SFGetsDevices, "GetsDevices", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetscript, "setscript", 2, kName, kAny)
SCRIPT_BUILTIN(SFclearscript, "clearscript", 0)
SCRIPT_BUILTIN(SFcloseconduitgate, "closeconduitgate", 0)
SCRIPT_BUILTIN(SFopenconduitgate, "openconduitgate", 0)

// add2fleet(ship): the ship entity becomes the last of the player's fleet (made when the
// player has none); a tactical ship also takes the fleet as its own.
float SFadd2fleet::Evaluate(ExprNode* call, ScriptObject* context)
{
    UFleet* fleet = PlayersFleet();
    if (!fleet)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 0, context));
    if (!object) {
        ScriptLog("ERROR : bad Vars ID!");
        return 0.0f;
    }
    UEntity* ship = object->GetEntity();
    if (!ship) {
        ScriptLog("ERROR : Not a ship!");
        return 0.0f;
    }
    bool holdsFleet = false; // a ship that holds the fleet cannot go into it
    for (UEntity* e = fleet; e && !holdsFleet; e = e->parent)
        holdsFleet = e == ship;
    if (!ship->IsKind(KIND_SHIP) || holdsFleet) {
        ScriptLog("ERROR : bad ship %s", ship->Name());
        return 0.0f;
    }
    ship->SetParent(fleet, 0);
    if (scriptlib::Scene())
        if (TShip* tactical = object->GetTacticalObject())
            tactical->fleet = fleet;
    return 1.0f;
}

float SFHasTravelTarget::Evaluate(ExprNode*, ScriptObject* context)
{
    return context && context->HasTravelTarget() ? 1.0f : 0.0f;
}

float SFTravel::Evaluate(ExprNode*, ScriptObject* context) { return context && context->Travel() ? 1.0f : 0.0f; }

// SetTravelTarget(target): a fleet plans its route there; 0 when there is none.
float SFSetTravelTarget::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* target = scriptlib::ObjectOf(Arg(call, 0, context));
    if (!target) {
        ScriptLog("ERROR: SetTravelTarget: bad target");
        return 0.0f;
    }
    UEntity* entity = target->GetEntity();
    return entity && context && context->SetTravelTarget(entity) ? 1.0f : 0.0f;
}

// Chance(location): a fleet's estimate of winning a fight there.
float SFChance::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* location = scriptlib::ObjectOf(Arg(call, 0, context));
    if (!location) {
        ScriptLog("ERROR: Chance: bad location");
        return 0.0f;
    }
    UEntity* entity = location->GetEntity();
    return entity && context ? context->Chance(entity) : 0.0f;
}

// ChanceSystem(variable): the best chance at a body of the fleet's system that holds a
// player's ship; the body's id goes into the variable (of its pool, or of the context).
float SFChanceSystem::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    UEntity* body = nullptr;
    const float chance = context->ChanceSystem(&body);
    if (chance == 0.0f)
        return 0.0f;
    ExprNode* arg = call->GetArg(0);
    const char* name = ArgName(call, 0);
    if (!name)
        return chance;
    const float id = scriptlib::IdOf(body);
    if (arg->pool != 0) {
        if (ScriptObject* pool = GetPoolByIndex(arg->pool))
            pool->SetVar(name, id);
        else
            ScriptLog("ERROR:Pool not present!");
    } else {
        DebugPrint("WARNING: variable %s has been set in OBJECT", name);
        context->SetVar(name, id);
    }
    return chance;
}

float SFgetdamage::Evaluate(ExprNode*, ScriptObject* context) { return context ? context->GetDamage() : 0.0f; }

float SFcanberepaired::Evaluate(ExprNode*, ScriptObject* context)
{
    return context && context->CanBeRepaired() ? 1.0f : 0.0f;
}

float SFFleetAttack::Evaluate(ExprNode*, ScriptObject* context)
{
    if (context)
        context->FleetAttack();
    return 1.0f;
}

// BrokerDemand(): the context fleet's race makes its device demand to the player.
float SFBrokerDemand::Evaluate(ExprNode*, ScriptObject* context)
{
    UFleet* fleet = ContextFleet(context);
    if (!fleet)
        return 0.0f;
    fleet->BrokerDemand();
    return 1.0f;
}

// GetsDevices(type, count): up to count devices of the type for the context fleet's ships.
float SFGetsDevices::Evaluate(ExprNode* call, ScriptObject* context)
{
    UFleet* fleet = ContextFleet(context);
    if (!fleet)
        return 0.0f;
    const int type = IntArg(call, 0, context);
    if (type < 0 || type >= UUniverse::kDeviceTypes)
        return 0.0f;
    fleet->GiveDevices(type, IntArg(call, 1, context));
    return 1.0f;
}

// setscript(name, parameters): the context fleet runs an instance of the named script with
// the parameters (E.x := ... in the second argument); 1 even when no script has the name.
float SFsetscript::Evaluate(ExprNode* call, ScriptObject* context)
{
    UFleet* fleet = ContextFleet(context);
    if (!fleet)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    const char* name = ArgName(call, 0);
    fleet->AttachScript(name ? name : "", params.get(), true);
    return 1.0f;
}

float SFclearscript::Evaluate(ExprNode*, ScriptObject* context)
{
    UFleet* fleet = ContextFleet(context);
    if (!fleet)
        return 0.0f;
    fleet->DetachScript();
    return 1.0f;
}

float SFcloseconduitgate::Evaluate(ExprNode*, ScriptObject* context) { return MoveConduitGate(context, false); }
float SFopenconduitgate::Evaluate(ExprNode*, ScriptObject* context) { return MoveConduitGate(context, true); }
