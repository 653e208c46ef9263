// Core built-ins of the script timers. A timer raises its name, with its own parameter pool,
// on the rule set of the object that holds it when its time runs out; the rule set whose
// pool holds it counts it down (seconds in battle, years on the strategic layer).
//
// The parameter expression runs with a fresh pool pushed as E and the caller's context as
// context, and that pool becomes the timer's; the time is evaluated after it.

#include "engine/Log.h"
#include "script/ScriptBattle.h"
#include "script/ScriptBuiltin.h"
#include "script/TDelayedEvent.h"
#include "script/cRuleSet.h"

SCRIPT_BUILTIN_FILE(SFTimers)

using namespace scriptbuiltin;

namespace {

// Makes the timer of a call and hands it to the owner; a missing owner drops it.
void StartTimerOn(ScriptObject* owner, ExprNode* call, ScriptObject* context)
{
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(2), context);
    float time = Arg(call, 1, context);
    const char* name = ArgName(call, 0);
    if (owner)
        owner->AddTimer(std::make_unique<TDelayedEvent>(time, name ? name : "", std::move(params)));
}
} // namespace

SCRIPT_BUILTIN(SFTimer, "Timer", 3, kName, kAny, kAny)
SCRIPT_BUILTIN(SFclearTimer, "clearTimer", 1, kName)
SCRIPT_BUILTIN(SFStartTimer, "StartTimer", 3, kName, kAny, kAny)
SCRIPT_BUILTIN(SFUniverseTimer, "UniverseTimer", 3, kName, kAny, kAny)

float SFTimer::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    StartTimerOn(context, call, context);
    return 1.0f;
}

float SFclearTimer::Evaluate(ExprNode* call, ScriptObject* context)
{
    const char* name = ArgName(call, 0);
    if (!context || !name)
        return 0.0f;
    bool marked = false;
    for (const auto& timer : context->Timers()) {
        if (NameEquals(timer->name.c_str(), name)) {
            timer->done = true;
            marked = true;
        }
    }
    return marked ? 1.0f : 0.0f;
}

float SFStartTimer::Evaluate(ExprNode* call, ScriptObject* context)
{
    // Battle timers of the mission: only while a battle runs with an active mission.
    if (!MainViewBattle() || !g_missionRuleSet)
        return 0.0f;
    StartTimerOn(g_missionRuleSet->GetPool(), call, context);
    return 1.0f;
}

float SFUniverseTimer::Evaluate(ExprNode* call, ScriptObject* context)
{
    StartTimerOn(g_strategyRuleSet.GetPool(), call, context);
    return 1.0f;
}
