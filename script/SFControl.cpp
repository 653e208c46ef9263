// Core built-ins for control flow and variables: branches, loops, random choice, variable
// access by name and by object id, switches of rules, and the debugging switches.

#include "engine/Log.h"
#include "platform/PRandom.h"
#include "script/ScriptBuiltin.h"
#include "script/ScriptPools.h"
#include "script/cRuleSet.h"

#include <cstdint>
#include <vector>

// Built-ins that evaluate their own arguments: each takes the call node and the context object and
// asks Arg for a value when it needs it, so a branch or loop body runs only when chosen. Variables
// are written on the context, on a pool the call names, or on an object found by id. Nested loops
// share one depth, one round count and one stop flag. Conditions count as true when they are not
// 0.
SCRIPT_BUILTIN_FILE(SFControl)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFset, "set", 2, kName, kAny)
SCRIPT_BUILTIN(SFgetval, "getval", 2, kAny, kName)
SCRIPT_BUILTIN(SFsetval, "setval", 3, kAny, kName, kAny)
SCRIPT_BUILTIN(SFenable, "enable", 1, kName)
SCRIPT_BUILTIN(SFdisable, "disable", 1, kName)
SCRIPT_BUILTIN(SFif, "if", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFwhile, "while", 2, kAny, kAny)
SCRIPT_BUILTIN(SFnot, "not", 1, kAny)
SCRIPT_BUILTIN(SFmax, "max", 2, kAny, kAny)
SCRIPT_BUILTIN(SFmin, "min", 2, kAny, kAny)
SCRIPT_BUILTIN(SFrnd_0, "rnd", 0)
SCRIPT_BUILTIN(SFrnd_2, "rnd", 2, kAny, kAny)
SCRIPT_BUILTIN(SFchoose, "choose", PARAMS_EVEN)
SCRIPT_BUILTIN(SFchoosefirst, "choosefirst", PARAMS_EVEN)
SCRIPT_BUILTIN(SFdebugon, "debugon", 0)
SCRIPT_BUILTIN(SFdebugoff, "debugoff", 0)
SCRIPT_BUILTIN(SFeventon, "eventon", 0)
SCRIPT_BUILTIN(SFeventoff, "eventoff", 0)

float SFset::Evaluate(ExprNode* call, ScriptObject* context)
{
    // Evaluated before the target is looked at, so its side effects happen and its value is
    // returned even when nothing can be stored.
    float value = Arg(call, 1, context);
    ExprNode* target = call->GetArg(0);
    const char* name = target ? target->Name() : nullptr;
    if (!name)
        return value;
    // Pool index 0 means the name came without a pool, and the variable then belongs to the
    // context; without a context nothing is stored or logged.
    ScriptObject* object = target->pool ? GetPoolByIndex(target->pool) : context;
    if (target->pool && !object) {
        ScriptLog("Pool not present by %s", name);
        return value;
    }
    if (object) {
        object->SetVar(name, value);
        ScriptLog("set %s/%s<=%f", object->GetName(), name, value);
    }
    return value;
}

float SFgetval::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* object = ScriptObject::FindById(Arg(call, 0, context));
    if (!object) {
        ScriptLog("ERROR : No pool!");
        return 0.0f;
    }
    const char* name = ArgName(call, 1);
    return name ? object->GetVarValue(name) : 0.0f;
}

float SFsetval::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* object = ScriptObject::FindById(Arg(call, 0, context));
    // Evaluated even when the id finds no object, since the call returns this value either way.
    float value = Arg(call, 2, context);
    const char* name = ArgName(call, 1);
    if (!object)
        ScriptLog("ERROR : No pool!");
    else if (name)
        object->SetVar(name, value);
    return value;
}

namespace {
// The rule set whose rules enable and disable switch: the context's, else the global one.
cRuleSet* SwitchedSet(ScriptObject* context)
{
    cRuleSet* set = RuleSetOf(context);
    return set ? set : &g_strategyRuleSet;
}
} // namespace

// Yields 1 whatever the rule set makes of the name.
float SFenable::Evaluate(ExprNode* call, ScriptObject* context)
{
    SwitchedSet(context)->EnableRule(ArgName(call, 0));
    return 1.0f;
}

float SFdisable::Evaluate(ExprNode* call, ScriptObject* context)
{
    SwitchedSet(context)->DisableRule(ArgName(call, 0));
    return 1.0f;
}

float SFif::Evaluate(ExprNode* call, ScriptObject* context)
{
    // The condition runs first and gives the index of the one branch that is evaluated, 1 or 2.
    return Arg(call, Arg(call, 0, context) != 0.0f ? 1 : 2, context);
}

namespace {
// A loop that never ends would hold the whole game: all the rounds of the outermost loop,
// its nested loops and whatever they call counted together, stop at this many. The game's
// own scripts loop a few hundred times at the most.
constexpr uint32_t kMaxLoopRounds = 4000000;
int g_loopDepth = 0;
uint32_t g_loopRounds = 0;
bool g_loopStopped = false;
} // namespace

float SFwhile::Evaluate(ExprNode* call, ScriptObject* context)
{
    // Only the outermost loop starts a new count; a loop inside it, or in something it calls,
    // finds the depth above 0 and adds to the same total.
    if (g_loopDepth++ == 0) {
        g_loopRounds = 0;
        g_loopStopped = false;
    }
    // The flag is tested before the condition, so after a stop the enclosing loops end too,
    // without evaluating their conditions again.
    while (!g_loopStopped && Arg(call, 0, context) != 0.0f) {
        // The body runs at most 4000000 times in total; the next round sets the flag instead.
        if (++g_loopRounds > kMaxLoopRounds) {
            g_loopStopped = true;
            ScriptLog("ERROR : while - no end after %u rounds, stopped", kMaxLoopRounds);
            break;
        }
        Arg(call, 1, context);
    }
    --g_loopDepth;
    return 1.0f;
}

float SFnot::Evaluate(ExprNode* call, ScriptObject* context) { return Arg(call, 0, context) == 0.0f ? 1.0f : 0.0f; }

float SFmax::Evaluate(ExprNode* call, ScriptObject* context)
{
    float a = Arg(call, 0, context);
    float b = Arg(call, 1, context);
    return a > b ? a : b;
}

float SFmin::Evaluate(ExprNode* call, ScriptObject* context)
{
    float a = Arg(call, 0, context);
    float b = Arg(call, 1, context);
    return a < b ? a : b;
}

float SFrnd_0::Evaluate(ExprNode*, ScriptObject*) { return static_cast<float>(PRand()) / 32767.0f; }

float SFrnd_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    float hi = Arg(call, 1, context);
    float lo = Arg(call, 0, context);
    // Drawn after both limits, so a limit that itself draws random numbers takes them first. With
    // limits 10 and 20, a draw of 16384 gives 10 + 16384 * 10 / 32768 = 15.
    float draw = static_cast<float>(PRand());
    // The low end is evaluated once more for the sum.
    return Arg(call, 0, context) + draw * (hi - lo) / 32768.0f;
}

float SFchoose::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int pairs = call->GetArgCount() / 2;
    std::vector<float> weights(static_cast<size_t>(pairs));
    float sum = 0.0f;
    for (int i = 0; i < pairs; ++i) {
        // Each weight is evaluated once and kept, as a second evaluation could differ from the one
        // in the sum.
        weights[static_cast<size_t>(i)] = Arg(call, 2 * i, context);
        sum += weights[static_cast<size_t>(i)];
    }
    if (sum == 0.0f || pairs == 0) {
        ScriptLog("ERROR : Choose - no possible branches!");
        return 0.0f;
    }
    float r = static_cast<float>(PRand()) * sum / 32767.0f;
    ScriptLog("\tchoose - %.3f", r);
    // A draw that rounding (or a negative weight) carries past the last pair stops there.
    int chosen = 0;
    // With weights 1 and 3, a draw of 16384 makes r about 2: the first weight is below it and is
    // taken off, leaving about 1, which 3 covers, so the second branch is chosen.
    while (chosen + 1 < pairs && weights[static_cast<size_t>(chosen)] < r) {
        r -= weights[static_cast<size_t>(chosen)];
        ++chosen;
    }
    ScriptLog("\tbranch %d", chosen);
    return Arg(call, 2 * chosen + 1, context);
}

float SFchoosefirst::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int count = call->GetArgCount();
    // Conditions after the first true one are not evaluated, so the order of the pairs is their
    // priority.
    for (int i = 0; i + 1 < count; i += 2)
        if (Arg(call, i, context) != 0.0f)
            return Arg(call, i + 1, context);
    ScriptLog("Choosefisrt - all branches failed!");
    return 0.0f;
}

float SFdebugon::Evaluate(ExprNode*, ScriptObject*) { return 1.0f; }
float SFdebugoff::Evaluate(ExprNode*, ScriptObject*) { return 1.0f; }
float SFeventon::Evaluate(ExprNode*, ScriptObject*) { return 1.0f; }
float SFeventoff::Evaluate(ExprNode*, ScriptObject*) { return 1.0f; }
