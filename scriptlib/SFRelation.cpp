// Relation, morale, experience and battle-odds built-ins: the global relation between two
// races, characters' experience, colonies' morale, and the chances and arrivals of the
// battle in progress.

#include "engine/Log.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UColony.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"

SCRIPT_BUILTIN_FILE(SFRelation)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// The two race arguments, false when either is outside 0..49.
bool RacePair(ExprNode* call, ScriptObject* context, int* a, int* b)
{
    *a = IntArg(call, 0, context);
    *b = IntArg(call, 1, context);
    return g_universe && scriptlib::IsRace(*a) && scriptlib::IsRace(*b);
}

} // namespace

SCRIPT_BUILTIN(SFaddXP, "addXP", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFRaiseMoral, "RaiseMoral", 2, kAny, kAny)
SCRIPT_BUILTIN(SFgetglobalrelation, "getglobalrelation", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetglobalrelation, "setglobalrelation", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFchgglobalrelation, "chgglobalrelation", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFBattleChance, "BattleChance", 1, kAny)
SCRIPT_BUILTIN(SFisarriving, "isarriving", 1, kAny)

// addXP(engineering, science, military, charisma): a character learns; other objects ignore
// it. The arguments are evaluated from the last to the first.
float SFaddXP::Evaluate(ExprNode* call, ScriptObject* context)
{
    const float charisma = Arg(call, 3, context);
    const float military = Arg(call, 2, context);
    const float science = Arg(call, 1, context);
    const float engineering = Arg(call, 0, context);
    if (context)
        context->AddXP(engineering, science, military, charisma);
    return 1.0f;
}

// RaiseMoral(years, amount): the context colony's morale rises for a while.
float SFRaiseMoral::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* entity = context ? context->GetEntity() : nullptr;
    if (!entity || !entity->IsKind(KIND_COLONY)) {
        ScriptLog("ERROR : Bad object @ raisemoral");
        return 0.0f;
    }
    const float years = Arg(call, 0, context);
    const float amount = Arg(call, 1, context);
    static_cast<UColony*>(entity)->RaiseMoral(years, amount);
    return 1.0f;
}

float SFgetglobalrelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    int a = 0, b = 0;
    return RacePair(call, context, &a, &b) ? g_universe->Relation(a, b) : 0.0f;
}

// setglobalrelation(a, b, value): the value stored, within -100..100.
float SFsetglobalrelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    int a = 0, b = 0;
    if (!RacePair(call, context, &a, &b))
        return 0.0f;
    return g_universe->SetRelation(a, b, Arg(call, 2, context));
}

float SFchgglobalrelation::Evaluate(ExprNode* call, ScriptObject* context)
{
    int a = 0, b = 0;
    if (!RacePair(call, context, &a, &b))
        return 0.0f;
    return g_universe->ChangeRelation(a, b, Arg(call, 2, context));
}

// BattleChance(race): the race's chance in the running battle; 1 outside one.
float SFBattleChance::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 1.0f;
    const int race = IntArg(call, 0, context);
    if (!scriptlib::IsRace(race)) {
        ScriptLog("ERROR : Bad race %d", race);
        return 1.0f;
    }
    return scene->raceChances[race];
}

// isarriving(race): 1 when the race's fleet jumped in as the battle began.
float SFisarriving::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const int race = IntArg(call, 0, context);
    if (!scriptlib::IsRace(race)) {
        ScriptLog("ERROR : BAD RACE %d", race);
        return 0.0f;
    }
    return scene->encounterRaces[race] ? 1.0f : 0.0f;
}
