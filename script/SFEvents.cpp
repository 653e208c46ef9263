// Core built-ins that raise events: on the context's own rule set, on the global strategy
// and mission rule sets, through the unit dispatcher, to the race tactic of a ship, and
// "return", which gives the event being handled its value.

#include "engine/Log.h"
#include "script/EventDispatch.h"
#include "script/ScriptBattle.h"
#include "script/ScriptBuiltin.h"
#include "script/ScriptPools.h"
#include "script/cRuleSet.h"

SCRIPT_BUILTIN_FILE(SFEvents)

using namespace scriptbuiltin;

namespace {

float LocalEvent(ExprNode* call, ScriptObject* context, ExprNode* parameters)
{
    cRuleSet* set = RuleSetOf(context);
    if (!set) {
        ScriptLog("ERROR : localEvent %s - no rule set", ArgName(call, 0) ? ArgName(call, 0) : "");
        return 0.0f;
    }
    std::unique_ptr<VarTree> params = EvaluateParams(parameters, context);
    return set->Event(params.get(), ArgName(call, 0));
}
} // namespace

// The two-parameter form comes first: the "when" macro asks for "localevent" by name.
SCRIPT_BUILTIN(SFlocalEvent_2, "localEvent", 2, kName, kAny)
SCRIPT_BUILTIN(SFlocalEvent_1, "localEvent", 1, kName)
SCRIPT_BUILTIN(SFuEvent, "uEvent", 2, kName, kAny)
SCRIPT_BUILTIN(SFmEvent, "mEvent", 2, kName, kAny)
SCRIPT_BUILTIN(SFEventEx, "EventEx", 2, kName, kAny)
SCRIPT_BUILTIN(SFtEvent, "tEvent", 2, kName, kAny)
SCRIPT_BUILTIN(SFreturn, "return", 1, kAny)

float SFlocalEvent_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    return LocalEvent(call, context, call->GetArg(1));
}

float SFlocalEvent_1::Evaluate(ExprNode* call, ScriptObject* context) { return LocalEvent(call, context, nullptr); }

float SFuEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    return g_strategyRuleSet.Event(params.get(), ArgName(call, 0));
}

float SFmEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* mission = g_missionRuleSet;
    if (!mission)
        return 0.0f;
    // The pool stays pushed as E through the dispatch, so the handlers see it as P too.
    std::unique_ptr<VarTree> params = EvaluateParamsKeepPushed(call->GetArg(1), context);
    float result = mission->Event(params.get(), ArgName(call, 0));
    PopPool(params.get(), 'E');
    return result;
}

float SFEventEx::Evaluate(ExprNode* call, ScriptObject* context)
{
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    const char* name = ArgName(call, 0);
    // The unit is the context when it is a battle object (whose tactical object is itself).
    ScriptObject* unit = context && context->GetTacticalObject() ? context : nullptr;
    SendUnitEvent(unit, params.get(), name ? name : "", -1, nullptr);
    return 1.0f;
}

float SFtEvent::Evaluate(ExprNode* call, ScriptObject* context)
{
    // The context when it is a battle object (whose tactical object is itself).
    ScriptBattle* battle = MainViewBattle();
    ScriptObject* ship = context && context->GetTacticalObject() ? context : nullptr;
    if (!battle || !ship)
        return 0.0f;
    const char* name = ArgName(call, 0);
    const float commandId = context->GetVarValue("commandid");
    // The command that reports its end is dropped before its race hears of it, also when no
    // tactic of the race is there to hear (the player's own ships run their commands without
    // one).
    if (name && (NameEquals(name, "Accomplished") || NameEquals(name, "Failed")))
        battle->ClearShipCommand(ship);
    const int race = ship->GetRace();
    if (race < 0 || race >= ScriptBattle::kRaceCount || !battle->RaceTactic(race))
        return 0.0f;

    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    params->SetVar("ship", context->GetIdValue());
    if (commandId != 0.0f)
        params->SetVar("commandid", commandId);

    cRuleSet* tactic = battle->RaceTactic(race);
    if (!tactic)
        return 0.0f;
    ScriptObject* pool = tactic->GetPool();
    if (pool)
        PushPool(pool, 'T');
    float result = tactic->Event(params.get(), name);
    if (pool)
        PopPool(pool, 'T');
    return result;
}

float SFreturn::Evaluate(ExprNode* call, ScriptObject* context)
{
    float value = Arg(call, 0, context);
    SetEventResult(value);
    return value;
}
