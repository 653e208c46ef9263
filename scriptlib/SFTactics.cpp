// Tactics command built-ins: the hold that ship command scripts and race tactic scripts have
// on the battle AI. Each writes an order, a weighting or a one-shot event request into the
// pilot or the ship AI of the ship the call runs for (a command script runs with its ship as
// context), or reads one of the AI's measures back. A race tactic runs with its T pool as
// context and uses the members that need no ship ("SearchUnit", "tSearchUnit").
//
// What they share: outside a battle, for a context that is not a tactical ship, and for a
// ship without an own-race ship AI (and so without a pilot) the result is 0 and nothing
// changes. Percent arguments are divided by 100; index arguments are truncated toward zero
// and range-checked.

#include "engine/Log.h"
#include "ai/AISettings.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "script/ScriptBuiltin.h"
#include "script/ScriptPools.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UUniverse.h"
#include "tactics/TArea.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <cfloat>

SCRIPT_BUILTIN_FILE(SFTactics)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// The context ship of a battle, null outside one or for a context that is no tactical ship.
TShip* ContextShip(ScriptObject* context)
{
    if (!scriptlib::Scene() || !context)
        return nullptr;
    return context->GetTacticalObject();
}

// The context ship's own-race ship AI, with its pilot; null when there is none.
ShipAI* ContextAI(ScriptObject* context)
{
    TShip* ship = ContextShip(context);
    ShipAI* a = ship ? ShipAI::Of(ship->shipAI) : nullptr;
    return a && a->pilot ? a : nullptr;
}

ShipPilot* ContextPilot(ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    return a ? a->pilot.get() : nullptr;
}

float Percent(ExprNode* call, int index, ScriptObject* context) { return Arg(call, index, context) * 0.01f; }

RaceAI* BattleRaceAI(int race)
{
    TScene* scene = scriptlib::Scene();
    return scene && scriptlib::IsRace(race) ? RaceAI::Of(scene->raceAIs[race]) : nullptr;
}

// The race that decides a unit-type or search call: the "race" of the tactic bound as T while
// a race tactic runs; otherwise the fallback (-1 when there is none).
int DecidingRace(int fallback)
{
    if (ScriptObject* tactic = GetPool('T'))
        return TruncateToInt(tactic->GetVarValue("race"));
    return fallback;
}

// The relative change of an override value with its mark: on top of the override when asked
// and marked, else from the base value; the mark is set either way. The flag is read before
// the delta.
void ChangeOverride(ExprNode* call, ScriptObject* context, uint8_t* mark, float* value, float base)
{
    const bool relative = Arg(call, 2, context) != 0.0f;
    const float delta = Percent(call, 1, context);
    *value = relative && *mark ? *value + delta : base + delta;
    *mark = 1;
}

// The territory mode codes of the scripts, 0..4, as the pilot's territory kinds.
int TerritoryKind(int mode)
{
    static const int kKinds[] = {0, 4, 3, 1, 2};
    return mode >= 0 && mode <= 4 ? kKinds[mode] : 4;
}

void SetTerritory(ShipPilot* p, ScriptObject* centre, float inner, float outer, float fade, float acceptance, int mode)
{
    PilotTerritory& t = p->territory;
    t.centre = centre;
    t.inner = inner;
    t.middle = outer;
    t.outer = fade;
    t.threshold = acceptance;
    t.kind = TerritoryKind(mode);
    t.done = false;
}

// The fixed bits each "tForbid" group sets, in the order of the characters of its flags.
struct ForbidGroup {
    int count;
    int32_t bits[7];
};
constexpr ForbidGroup kForbidGroups[] = {
    {6, {0x4000, 0x200, 0x400, 0x800, 0x1000, 0x2000}},
    {7, {0x40, 0x20, 0x4, 0x2, 0x8, 0x10, 0x100000}},
    {2, {0x80, 0x100}},
    {2, {0x8000, 0x10000}},
    {2, {0x1, 0x80000}},
    {2, {0x20000, 0x40000}},
};

// Applies the flags to the word, one character per bit of the group: "1" sets, "0" clears,
// "x" keeps. Stops at the first problem; the bits handled before keep their new values.
void ApplyForbidFlags(int group, const char* flags, int32_t* word)
{
    if (group < 0 || group >= int(std::size(kForbidGroups))) {
        ScriptLog("ERROR : tForbid : unknown group");
        return;
    }
    const ForbidGroup& g = kForbidGroups[group];
    const char* c = flags ? flags : "";
    for (int i = 0; i < g.count; ++i, ++c) {
        if (*c == 0) {
            ScriptLog("ERROR : tForbid : not enough bits");
            return;
        }
        if (*c == '1')
            *word |= g.bits[i];
        else if (*c == '0')
            *word &= ~g.bits[i];
        else if (*c != 'x') {
            ScriptLog("ERROR : tForbid : bits must be 0 or 1");
            return;
        }
    }
    if (*c)
        ScriptLog("ERROR : tForbid : too many bits");
}

// The range-kind codes 1 own, 2 hostile, 3 hostile or not identified; anything else is 0.
int RangeKind(int kind) { return kind >= 1 && kind <= 3 ? kind : 0; }

float MeanAttack(const ShipAI* a) { return (a->unitAttack[2] + a->unitAttack[3]) * 0.5f; }
float MeanTarget(const ShipAI* a) { return (a->unitTarget[2] + a->unitTarget[3]) * 0.5f; }
float Inverse(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

// The ship class's shield generator (at least 1) when the ship carries a shield the race may
// count (its own, or one it knows of) that is switched on; else 1.
float ShieldFactor(const ShipAI* a)
{
    bool shielded = false;
    for (const TDevice* d : {a->shieldDefense1, a->shieldDefense2})
        shielded = shielded || (d && d->Active());
    return shielded ? std::max(1.0f, a->Generator(2)) : 1.0f;
}

// The value of a search criterion 0..8 for a ship AI.
float CriterionValue(const ShipAI* a, int criterion)
{
    switch (criterion) {
    case 0: return a->Hull();
    case 1: return Inverse(a->Hull());
    case 2: return a->velocity;
    case 3: return Inverse(a->velocity);
    case 4: return MeanAttack(a) * a->power * a->damage;
    case 5: return Inverse(MeanTarget(a) * a->Hull() * ShieldFactor(a));
    case 6: return a->flak;
    case 7: return Inverse(MeanTarget(a));
    case 8: return MeanAttack(a);
    default: return 0.0f;
    }
}

// The id of the ship whose live ship AI of the side (0 own, 1 hostile) in the race's view has
// the greatest non-zero criterion value; the lower slot wins a tie. 0 for none.
float SearchUnit(int race, int criterion, int side)
{
    RaceAI* ai = BattleRaceAI(race);
    if (!ai || criterion < 0 || criterion > 8 || (side != 0 && side != 1))
        return 0.0f;
    const ShipAI* best = nullptr;
    float bestValue = 0.0f;
    for (int s = 1; s < RaceAI::kSlotCount; ++s) {
        const ShipAI* a = ai->shipAIs[s];
        if (!a || a->gone || !a->valid || !a->ship)
            continue;
        if (a->side != (side == 0 ? ShipAI::kOwn : ShipAI::kHostile))
            continue;
        const float value = CriterionValue(a, criterion);
        if (value != 0.0f && (!best || value > bestValue)) {
            best = a;
            bestValue = value;
        }
    }
    return best ? scriptlib::IdOf(best->ship) : 0.0f;
}

// The ship AI the deciding race keeps for the context ship's slot, null for none.
ShipAI* DecidingView(ScriptObject* context)
{
    TShip* ship = ContextShip(context);
    if (!ship || ship->sceneSlot <= 0 || ship->sceneSlot >= RaceAI::kSlotCount)
        return nullptr;
    RaceAI* ai = BattleRaceAI(DecidingRace(ship->GetRace()));
    return ai ? ai->shipAIs[ship->sceneSlot] : nullptr;
}

} // namespace

SCRIPT_BUILTIN(SFtSetAttitude, "tSetAttitude", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtChangeAttitude, "tChangeAttitude", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearAttitudes, "tClearAttitudes", 0)
SCRIPT_BUILTIN(SFtSetSystemPriority, "tSetSystemPriority", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtChangeSystemPriority, "tChangeSystemPriority", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearSystemPriorities, "tClearSystemPriorities", 0)
SCRIPT_BUILTIN(SFtSetTerritory_6, "tSetTerritory", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtSetTerritory_3, "tSetTerritory", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearTerritory, "tClearTerritory", 0)
SCRIPT_BUILTIN(SFtMoveTo_5, "tMoveTo", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtMoveTo_4, "tMoveTo", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearMove, "tClearMove", 0)
SCRIPT_BUILTIN(SFtFireTo, "tFireTo", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtClearFire, "tClearFire", 0)
SCRIPT_BUILTIN(SFtGuard, "tGuard", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearGuard, "tClearGuard", 0)
SCRIPT_BUILTIN(SFtSetFormation, "tSetFormation", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtClearFormation, "tClearFormation", 0)
SCRIPT_BUILTIN(SFtFollow, "tFollow", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtClearFollow, "tClearFollow", 0)
SCRIPT_BUILTIN(SFtClearCommand, "tClearCommand", 0)
SCRIPT_BUILTIN(SFtFireMode, "tFireMode", 1, kAny)
SCRIPT_BUILTIN(SFtShieldMode, "tShieldMode", 1, kAny)
SCRIPT_BUILTIN(SFtEngineMode, "tEngineMode", 1, kAny)
SCRIPT_BUILTIN(SFtForbid, "tForbid", 2, kAny, kName)
SCRIPT_BUILTIN(SFtRequestDetectionEvent, "tRequestDetectionEvent", 0)
SCRIPT_BUILTIN(SFtRequestOverforceEvent, "tRequestOverforceEvent", 1, kAny)
SCRIPT_BUILTIN(SFtRequestShipInRangeEvent, "tRequestShipInRangeEvent", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtRequestNoShipsInRangeEvent, "tRequestNoShipsInRangeEvent", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtRequestCriticalDamageEvent, "tRequestCriticalDamageEvent", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtUnitType, "tUnitType", 0)
SCRIPT_BUILTIN(SFtUnitTypeValue, "tUnitTypeValue", 1, kAny)
SCRIPT_BUILTIN(SFSearchUnit, "SearchUnit", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtSearchUnit, "tSearchUnit", 2, kAny, kAny)
SCRIPT_BUILTIN(SFtGetVelocity, "tGetVelocity", 0)
SCRIPT_BUILTIN(SFtGetMaxVelocity, "tGetMaxVelocity", 0)
SCRIPT_BUILTIN(SFtDamage, "tDamage", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtDamageRecalc, "tDamageRecalc", 0)

// ---- attitudes and system priorities: the tactic record's values, held by its locks --------

// tSetAttitude(index 0..3, percent): the attitude is held at percent / 100.
float SFtSetAttitude::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    const int index = p ? IntArg(call, 0, context) : -1;
    if (index < 0 || index > 3)
        return 0.0f;
    p->tactic.attitude[index] = Percent(call, 1, context);
    p->tactic.attitudeLocks[index] = 1;
    return 1.0f;
}

// tChangeAttitude(index, delta percent, relative): see ChangeOverride.
float SFtChangeAttitude::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    const int index = p ? IntArg(call, 0, context) : -1;
    if (index < 0 || index > 3)
        return 0.0f;
    ChangeOverride(call, context, &p->tactic.attitudeLocks[index], &p->tactic.attitude[index],
                   p->base.attitude[index]);
    return 1.0f;
}

float SFtClearAttitudes::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    for (uint8_t& lock : p->tactic.attitudeLocks)
        lock = 0;
    return 1.0f;
}

// tSetSystemPriority(system 1..3, percent).
float SFtSetSystemPriority::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    const int system = p ? IntArg(call, 0, context) : 0;
    if (system < 1 || system > 3)
        return 0.0f;
    p->tactic.system[system] = Percent(call, 1, context);
    p->tactic.systemLocks[system] = 1;
    return 1.0f;
}

float SFtChangeSystemPriority::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    const int system = p ? IntArg(call, 0, context) : 0;
    if (system < 1 || system > 3)
        return 0.0f;
    ChangeOverride(call, context, &p->tactic.systemLocks[system], &p->tactic.system[system], p->base.system[system]);
    return 1.0f;
}

float SFtClearSystemPriorities::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    for (int k = 1; k <= 3; ++k)
        p->tactic.systemLocks[k] = 0;
    return 1.0f;
}

// ---- territory ---------------------------------------------------------------------------------

// tSetTerritory(centre, inner, outer, fade, percent, mode): the centre is the object the
// first argument names, else the script area of that index.
float SFtSetTerritory_6::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    const float first = Arg(call, 0, context);
    ScriptObject* centre = scriptlib::ObjectOf(first);
    if (!centre)
        centre = scriptlib::Scene()->Area(TruncateToInt(first));
    if (!centre)
        return 0.0f;
    const float inner = Arg(call, 1, context);
    const float outer = Arg(call, 2, context);
    const float fade = Arg(call, 3, context);
    const float acceptance = Percent(call, 4, context);
    SetTerritory(p, centre, inner, outer, fade, acceptance, IntArg(call, 5, context));
    return 1.0f;
}

// tSetTerritory(area 0..19, percent, mode): the band is the whole area.
float SFtSetTerritory_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    TArea* area = p ? scriptlib::Scene()->Area(IntArg(call, 0, context)) : nullptr;
    if (!area)
        return 0.0f;
    const float acceptance = Percent(call, 1, context);
    SetTerritory(p, area, 0.0f, area->radius, area->radius, acceptance, IntArg(call, 2, context));
    return 1.0f;
}

float SFtClearTerritory::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    p->territory.centre = nullptr;
    return 1.0f;
}

// ---- moves, fire and guard orders ------------------------------------------------------------

// tMoveTo(x, y, z, keep, percent): a move to a point.
float SFtMoveTo_5::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    PilotMoveOrder& m = p->move;
    m.active = true;
    m.target = nullptr;
    m.point = {Arg(call, 0, context), Arg(call, 1, context), Arg(call, 2, context)};
    m.waypoint = Arg(call, 3, context) != 0.0f;
    m.priority = Percent(call, 4, context);
    m.reached = false;
    return 1.0f;
}

// tMoveTo(ship, range class 2..5, keep, percent): a move until the ship is at that range.
float SFtMoveTo_4::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    TShip* target = p ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!target)
        return 0.0f;
    const int range = IntArg(call, 1, context);
    if (range < 2 || range > 5) {
        ScriptLog("ERROR : Bad range %d in tMoveToShip", range);
        return 0.0f;
    }
    PilotMoveOrder& m = p->move;
    m.active = true;
    m.target = target;
    m.rangeClass = range;
    m.waypoint = Arg(call, 2, context) != 0.0f;
    m.priority = Percent(call, 3, context);
    m.started = false;
    m.reached = false;
    return 1.0f;
}

float SFtClearMove::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    p->move.active = false;
    p->move.target = nullptr;
    return 1.0f;
}

// tFireTo(ship, percent): the weapons' preferred target.
float SFtFireTo::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    TShip* target = p ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!target)
        return 0.0f;
    p->fireAt.active = true;
    p->fireAt.ship = target;
    p->fireAt.priority = Percent(call, 1, context);
    return 1.0f;
}

float SFtClearFire::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    p->fireAt.active = false;
    p->fireAt.ship = nullptr;
    return 1.0f;
}

// tGuard(ship, radius, percent): stay within the radius of the ship and defend it.
float SFtGuard::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    TShip* guarded = p ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!guarded)
        return 0.0f;
    p->guard.active = true;
    p->guard.ship = guarded;
    p->guard.radius = Arg(call, 1, context);
    p->guard.threshold = Percent(call, 2, context);
    return 1.0f;
}

float SFtClearGuard::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    p->guard.active = false;
    p->guard.ship = nullptr;
    return 1.0f;
}

// ---- formations ------------------------------------------------------------------------------

// tSetFormation(type 1..9, mode): the ship leads a formation of that type; mode 1 or 2 says
// how the followers share its targets, anything else is 0.
float SFtSetFormation::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    const int type = a ? IntArg(call, 0, context) : 0;
    if (type < 1 || type > 9)
        return 0.0f;
    const int mode = IntArg(call, 1, context);
    a->LeadFormation(type, mode == 1 || mode == 2 ? mode : 0);
    return 1.0f;
}

float SFtClearFormation::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    if (!a)
        return 0.0f;
    a->ClearFormation();
    return 1.0f;
}

// tFollow(leader ship, follow radius, percent): joins the formation the leader leads.
float SFtFollow::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    TShip* leader = a ? scriptlib::ShipArg(call, 0, context) : nullptr;
    ShipAI* leaderAI = leader ? ShipAI::Of(leader->shipAI) : nullptr;
    if (!leaderAI || leaderAI == a || !leaderAI->IsFormationLeader())
        return 0.0f;
    const float radius = Arg(call, 1, context);
    a->FollowInFormation(leaderAI, radius, Percent(call, 2, context), true);
    return a->IsFollowing() ? 1.0f : 0.0f;
}

float SFtClearFollow::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    if (!a)
        return 0.0f;
    a->ClearFormation();
    return 1.0f;
}

// tClearCommand(): the ship drops its command script (no ship AI needed).
float SFtClearCommand::Evaluate(ExprNode*, ScriptObject* context)
{
    TShip* ship = ContextShip(context);
    if (!ship)
        return 0.0f;
    ship->ClearCommand();
    return 1.0f;
}

// ---- modes and forbidden actions ------------------------------------------------------------

// tFireMode(mode): every weapon goes off, and the pilot keeps the mode.
float SFtFireMode::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    const int mode = IntArg(call, 0, context);
    if (p->ship)
        p->ship->DeactivateWeapons();
    p->fireMode = mode;
    return 1.0f;
}

float SFtShieldMode::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    const int mode = IntArg(call, 0, context);
    p->shieldMode = mode == 1 || mode == 2 ? mode : 0;
    return 1.0f;
}

float SFtEngineMode::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = ContextPilot(context);
    if (!p)
        return 0.0f;
    const int mode = IntArg(call, 0, context);
    p->engineMode = mode >= 0 && mode <= 3 ? mode : 0;
    return 1.0f;
}

// tForbid(group 0..5, flags): one character of the flags per bit of the group ("1" forbids,
// "0" allows, "x" keeps). A computer race's ship that may no longer control its weapons
// switches them all off and lets go of their targets.
float SFtForbid::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    if (!a)
        return 0.0f;
    ShipPilot* p = a->pilot.get();
    ApplyForbidFlags(IntArg(call, 0, context), ArgName(call, 1), &p->forbid);
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    if ((p->forbid & ShipPilot::kNoWeapons) && a->race != player) {
        for (int i = 0; i < a->weaponCount && i < ShipAI::kMaxWeapons; ++i) {
            TWeapon* w = a->weapons[i];
            if (!w)
                continue;
            w->SetActive(false);
            w->designatedTarget = nullptr;
            w->currentTarget = nullptr;
        }
    }
    return 1.0f;
}

// ---- one-shot event requests ------------------------------------------------------------------

float SFtRequestDetectionEvent::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    if (!a)
        return 0.0f;
    a->detectionRequested = true;
    return 1.0f;
}

float SFtRequestOverforceEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    if (!a)
        return 0.0f;
    a->overforceRatio = Percent(call, 0, context);
    return 1.0f;
}

// tRequestShipInRangeEvent(range class limit 1..5, kind).
float SFtRequestShipInRangeEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    const int limit = a ? IntArg(call, 0, context) : 0;
    if (limit < 1 || limit > 5)
        return 0.0f;
    a->shipInRangeClass = limit;
    a->shipInRangeKind = RangeKind(IntArg(call, 1, context));
    return 1.0f;
}

float SFtRequestNoShipsInRangeEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    const int limit = a ? IntArg(call, 0, context) : 0;
    if (limit < 1 || limit > 5)
        return 0.0f;
    a->noShipsInRangeClass = limit;
    a->noShipsInRangeKind = RangeKind(IntArg(call, 1, context));
    return 1.0f;
}

// tRequestCriticalDamageEvent(race, percent): in that race's view of the context ship.
float SFtRequestCriticalDamageEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = ContextShip(context);
    if (!ship || ship->sceneSlot <= 0 || ship->sceneSlot >= RaceAI::kSlotCount)
        return 0.0f;
    RaceAI* ai = BattleRaceAI(IntArg(call, 0, context));
    ShipAI* view = ai ? ai->shipAIs[ship->sceneSlot] : nullptr;
    if (!view)
        return 0.0f;
    view->criticalDamage = Percent(call, 1, context);
    return 1.0f;
}

// ---- unit types and searches ------------------------------------------------------------------

float SFtUnitType::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* view = DecidingView(context);
    return view ? static_cast<float>(view->unitType) : 0.0f;
}

// tUnitTypeValue(unit type 0..29): 0..100, how well the context ship fits the type.
float SFtUnitTypeValue::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* view = DecidingView(context);
    const int type = view ? IntArg(call, 0, context) : -1;
    if (type < 0 || type >= UUnitType::kCount)
        return 0.0f;
    return 100.0f * view->raceAI->UnitTypeFitness(view->slot, type);
}

// SearchUnit(race, criterion 0..8, side 0 own or 1 hostile): a ship id or 0.
float SFSearchUnit::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return 0.0f;
    const int race = IntArg(call, 0, context);
    const int criterion = IntArg(call, 1, context);
    return SearchUnit(race, criterion, IntArg(call, 2, context));
}

// tSearchUnit(criterion, side): SearchUnit for the race whose tactic is running; 0 outside
// a tactic.
float SFtSearchUnit::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int race = DecidingRace(-1);
    if (!scriptlib::Scene() || race < 0)
        return 0.0f;
    const int criterion = IntArg(call, 0, context);
    return SearchUnit(race, criterion, IntArg(call, 1, context));
}

// ---- measures -----------------------------------------------------------------------------------

float SFtGetVelocity::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    return a ? a->ship->CurrentSpeed() : 0.0f;
}

float SFtGetMaxVelocity::Evaluate(ExprNode*, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    return a ? a->velocity * aisettings::Energy().MaxOver : 0.0f;
}

// tDamage(ship, range class 2 or 3, component 1..3): what the context ship's weapons do to
// the ship per second (the analysis keeps it per energy tick).
float SFtDamage::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipAI* a = ContextAI(context);
    TShip* target = a ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!target || target->sceneSlot <= 0 || target->sceneSlot >= ShipAI::kSlots)
        return 0.0f;
    const int classIndex = ShipAI::ClassIndex(IntArg(call, 1, context));
    const int component = IntArg(call, 2, context);
    if (classIndex < 0 || component < 1 || component > 3)
        return 0.0f;
    return a->perTarget[target->sceneSlot][classIndex][component] / aisettings::Period();
}

// tDamageRecalc(): the context ship's analysis at once, as the commander tick runs it.
float SFtDamageRecalc::Evaluate(ExprNode*, ScriptObject* context)
{
    TShip* ship = context ? context->GetTacticalObject() : nullptr;
    ShipAI* a = ship ? ShipAI::Of(ship->shipAI) : nullptr;
    if (!a || !a->pilot)
        return 0.0f;
    a->UpdateSide();
    a->UpdateEnemies();
    a->Analyse();
    return 1.0f;
}
