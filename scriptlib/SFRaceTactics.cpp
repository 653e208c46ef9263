// Built-ins that connect scripts to other scripts: so far "call", which runs a subroutine
// of "universe\tactics\subroutines.ini" for the caller.

#include "script/AIScripts.h"
#include "script/ScriptBuiltin.h"
#include "script/cRuleSet.h"

SCRIPT_BUILTIN_FILE(SFRaceTactics)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFcall, "call", 2, PARAM_NAME, PARAM_ANY)

// call(name, parameters): raises the event of that name on the subroutine rule set, whose
// pool is the caller meanwhile (plain names in the subroutine are the caller's variables,
// E the parameters); the event's value is the result.
float SFcall::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* subroutines = GetSubroutineRuleSet();
    if (!subroutines)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    cRuleSet* own = RuleSetOf(context);
    // A subroutine calling another keeps the caller where it is.
    const bool attach = context && own != subroutines;
    if (attach)
        context->AttachRuleSet(subroutines);
    float result = subroutines->Event(params.get(), ArgName(call, 0));
    if (attach)
        context->AttachRuleSet(own);  // the subroutine set is left without a pool
    return result;
}
