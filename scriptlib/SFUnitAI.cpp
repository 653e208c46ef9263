// Unit AI built-ins: the battle AI's standing values that mission and tactic scripts set
// from outside: the AI switch, the relations of the race AIs, their help and retreat limits,
// and per ship whether its pilot works, its state, territory, attitudes, system priorities,
// release and call chances, and the priority a race gives to a ship. They write the base
// values; a running tactic lays its own over them. Percent arguments are divided by 100.

#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "script/ScriptBuiltin.h"
#include "strategy/UUniverse.h"
#include "tactics/TArea.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

SCRIPT_BUILTIN_FILE(SFUnitAI)

using namespace scriptbuiltin;

namespace {

// The race AI of a race argument in the running battle, null when there is none.
RaceAI* AIRace(TScene* scene, float value)
{
    const int race = TruncateToInt(value);
    if (!scene || race < 0 || race >= TScene::kRaceCount)
        return nullptr;
    return RaceAI::Of(scene->raceAIs[race]);
}

// The tactical ship a ship argument names, null for anything else.
TShip* ShipOfValue(float value)
{
    ScriptObject* object = ScriptObject::FindById(value);
    return object ? object->GetTacticalObject() : nullptr;
}

// The pilot of a ship argument's own-race ship AI in the running battle.
ShipPilot* PilotArg(float value)
{
    if (!CurrentTacticalScene())
        return nullptr;
    TShip* ship = ShipOfValue(value);
    return ship && ship->shipAI ? ShipAI::Of(ship->shipAI)->pilot.get() : nullptr;
}

bool IsSceneRace(int race) { return race >= 0 && race < TScene::kRaceCount; }

// The built-ins that set one percentage of a ship's pilot or of a race's AI: the first argument
// names the ship or race, the second is the percent. 0 when there is no such pilot or AI.
float SetPilotPercent(ExprNode* call, ScriptObject* context, float ShipPilot::*field)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    p->*field = Arg(call, 1, context) * 0.01f;
    return 1.0f;
}

float SetRacePercent(ExprNode* call, ScriptObject* context, float RaceAI::*field)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    ai->*field = Arg(call, 1, context) * 0.01f;
    return 1.0f;
}

} // namespace

SCRIPT_BUILTIN(SFenableAI, "enableAI", 1, kAny)
SCRIPT_BUILTIN(SFsetRelation, "setRelation", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFgetRelation, "getRelation", 2, kAny, kAny)
SCRIPT_BUILTIN(SFgetUnitRelation, "getUnitRelation", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetRelationAll, "setRelationAll", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetHelpLimit, "setHelpLimit", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetRetreatLimit, "setRetreatLimit", 2, kAny, kAny)
SCRIPT_BUILTIN(SFenableUnit, "enableUnit", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetUnitState, "setUnitState", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetTerritory, "setTerritory", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetTerrArea, "setTerrArea", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetAttitude, "setAttitude", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetSystemPriority, "setSystemPriority", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetMissileReleaseChance, "setMissileReleaseChance", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetBomberReleaseChance, "setBomberReleaseChance", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetBomberCallChance, "setBomberCallChance", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetBomberCallLimit, "setBomberCallLimit", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetPriority, "setPriority", 3, kAny, kAny, kAny)

// enableAI(on): switches the periodic AI of every battle on or off.
float SFenableAI::Evaluate(ExprNode* call, ScriptObject* context)
{
    const float on = Arg(call, 0, context);
    if (!g_universe)
        return 0.0f;
    g_universe->aiSystem.Inactive = on != 0.0f ? 0 : 1;
    return 1.0f;
}

// setRelation(AI race, race, code): the AI race's relation code toward the race (one way,
// without an event).
float SFsetRelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    const int race = TruncateToInt(Arg(call, 1, context));
    if (!IsSceneRace(race) || race == ai->race)
        return 0.0f;
    ai->relations[race] = static_cast<uint8_t>(TruncateToInt(Arg(call, 2, context)));
    return 1.0f;
}

// getRelation(AI race, race): the code; 0 without a race AI (scripts tell that from the own
// race with getRelation(r, r)).
float SFgetRelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    const int race = TruncateToInt(Arg(call, 1, context));
    return IsSceneRace(race) ? static_cast<float>(ai->relations[race]) : 0.0f;
}

// getUnitRelation(AI race, ship): the side the AI race sees the ship on.
float SFgetUnitRelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    TShip* ship = ShipOfValue(Arg(call, 1, context));
    const int slot = ship ? ship->sceneSlot : 0;
    if (slot <= 0 || slot >= RaceAI::kSlotCount || !ai->shipAIs[slot])
        return 0.0f;
    return static_cast<float>(ai->shipAIs[slot]->side);
}

// setRelationAll(AI race, code): the code toward every other race.
float SFsetRelationAll::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    const auto code = static_cast<uint8_t>(TruncateToInt(Arg(call, 1, context)));
    for (int r = 0; r < TScene::kRaceCount; ++r)
        if (r != ai->race)
            ai->relations[r] = code;
    return 1.0f;
}

// setHelpLimit(AI race, percent), setRetreatLimit(AI race, percent): the share of the race's
// first hull below which TP_HelpLimit and TP_RetreatLimit go out.
float SFsetHelpLimit::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetRacePercent(call, context, &RaceAI::helpLimit);
}

float SFsetRetreatLimit::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetRacePercent(call, context, &RaceAI::retreatLimit);
}

// enableUnit(ship, on): whether the ship's pilot works at all.
float SFenableUnit::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    p->active = Arg(call, 1, context) != 0.0f;
    return 1.0f;
}

// setUnitState(ship, state): 0 passive, 1 defensive, 2 normal.
float SFsetUnitState::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    p->unitState = TruncateToInt(Arg(call, 1, context));
    return 1.0f;
}

// setTerritory(ship, centre, inner, outer, percent): the band around the centre object the
// pilot keeps to; a centre that names no object clears the territory.
float SFsetTerritory::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    ScriptObject* centre = ScriptObject::FindById(Arg(call, 1, context));
    if (!centre) {
        p->territory.centre = nullptr;
        return 1.0f;
    }
    PilotTerritory& t = p->territory;
    t.centre = centre;
    t.inner = Arg(call, 2, context);
    t.middle = Arg(call, 3, context);
    t.outer = 2.0f * t.middle;
    t.threshold = Arg(call, 4, context) * 0.01f;
    t.kind = 0;
    t.done = false;
    return 1.0f;
}

// setTerrArea(ship, area 0..19, percent): the band is the scene's script area, fading out
// over one more radius.
float SFsetTerrArea::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    TArea* area = CurrentTacticalScene()->Area(TruncateToInt(Arg(call, 1, context)));
    if (!area)
        return 0.0f;
    PilotTerritory& t = p->territory;
    t.centre = area;
    t.inner = 0.0f;
    t.middle = area->radius;
    t.outer = 2.0f * area->radius;
    t.threshold = Arg(call, 2, context) * 0.01f;
    t.kind = 0;
    t.done = false;
    return 1.0f;
}

// setAttitude(ship, index 0..3, percent): the base value of an attitude (0 courage,
// 1 aggression, 2 publicity, 3 separateness).
float SFsetAttitude::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    const int index = TruncateToInt(Arg(call, 1, context));
    if (index < 0 || index > 3)
        return 0.0f;
    p->base.attitude[index] = Arg(call, 2, context) * 0.01f;
    return 1.0f;
}

// setSystemPriority(ship, system 1..3, percent): the base priority of an energy system.
float SFsetSystemPriority::Evaluate(ExprNode* call, ScriptObject* context)
{
    ShipPilot* p = PilotArg(Arg(call, 0, context));
    if (!p)
        return 0.0f;
    const int system = TruncateToInt(Arg(call, 1, context));
    if (system < 1 || system > 3)
        return 0.0f;
    p->base.system[system] = Arg(call, 2, context) * 0.01f;
    return 1.0f;
}

float SFsetMissileReleaseChance::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPilotPercent(call, context, &ShipPilot::missileReleaseChance);
}

float SFsetBomberReleaseChance::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPilotPercent(call, context, &ShipPilot::bomberReleaseChance);
}

float SFsetBomberCallChance::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPilotPercent(call, context, &ShipPilot::bomberCallChance);
}

float SFsetBomberCallLimit::Evaluate(ExprNode* call, ScriptObject* context)
{
    return SetPilotPercent(call, context, &ShipPilot::bomberCallLimit);
}

// setPriority(AI race, ship, percent): the weight the race gives to the ship as a target.
float SFsetPriority::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = AIRace(CurrentTacticalScene(), Arg(call, 0, context));
    if (!ai)
        return 0.0f;
    TShip* ship = ShipOfValue(Arg(call, 1, context));
    const int slot = ship ? ship->sceneSlot : 0;
    if (slot <= 0 || slot >= RaceAI::kSlotCount || !ai->shipAIs[slot])
        return 0.0f;
    ShipAI* a = ai->shipAIs[slot];
    a->basePriority = a->currentPriority.value = Arg(call, 2, context) * 0.01f;
    return 1.0f;
}
