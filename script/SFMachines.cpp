// Core built-ins of the state machines: state changes by the running (or only) machine or
// by position, state tests, machines added from templates and killed, and state names by
// position. State and machine names are bare names whose text is used.
//
// The parameter expression of a state change runs with a fresh pool of letter E as its
// context (plain names set the pool's variables); the pool is E while the new state's
// "in" runs.

#include "engine/Log.h"
#include "script/AIScripts.h"
#include "script/ScriptBuiltin.h"
#include "script/StateMachine.h"
#include "script/cRuleSet.h"

SCRIPT_BUILTIN_FILE(SFMachines)

using namespace scriptbuiltin;

namespace {

cRuleSet* SetOf(ScriptObject* context, const char* what)
{
    cRuleSet* set = RuleSetOf(context);
    if (!set)
        ScriptLog("ERROR : %s - no rule set", what);
    return set;
}

int Position(ExprNode* call, int index, ScriptObject* context) { return TruncateToInt(Arg(call, index, context)); }

// A literal position (a number written in the script), or -1 when the position is computed.
int LiteralPosition(ExprNode* call, int index)
{
    ExprNode* arg = call->GetArg(index);
    return arg && arg->kind == EXPR_CONSTANT ? TruncateToInt(arg->Value()) : -1;
}

// Compile checks against the rule set being loaded (none outside a rule file).
// The machine a two-argument state call addresses must declare the state.
bool CheckImplied(ExprNode* call, int stateArg, cRuleSet* context)
{
    if (!context)
        return true;
    StateMachine* machine = context->ImpliedMachine();
    return machine && machine->DeclaresState(ArgName(call, stateArg));
}

// A literal position must name a machine (declaring the state, when one is given).
bool CheckPositioned(ExprNode* call, int stateArg, cRuleSet* context)
{
    if (!context)
        return true;
    ExprNode* arg = call->GetArg(0);
    if (!arg || arg->kind != EXPR_CONSTANT)
        return true;
    int position = LiteralPosition(call, 0);
    StateMachine* machine = position >= 0 ? context->MachineAt(static_cast<size_t>(position)) : nullptr;
    if (!machine)
        return false;
    return stateArg < 0 || machine->DeclaresState(ArgName(call, stateArg));
}
} // namespace

// Declares a state-machine built-in whose calls are checked at compile time.
#define MACHINE_BUILTIN(Class, ScriptName, CheckCall, Count, ...)                                                     \
    class Class final : public ScriptFunction {                                                                       \
    public:                                                                                                           \
        SCRIPT_BUILTIN_OPERATIONS(ScriptName, Count __VA_OPT__(, ) __VA_ARGS__)                                       \
        bool Check(ExprNode* call, cRuleSet* context) override { return CheckCall; }                                  \
    };                                                                                                                \
    Class g_##Class;

MACHINE_BUILTIN(SFChangeState_2, "ChangeState", CheckImplied(call, 0, context), 2, kName, kAny)
MACHINE_BUILTIN(SFChangeState_3, "ChangeState", CheckPositioned(call, 1, context), 3, kAny, kName, kAny)
MACHINE_BUILTIN(SFLeaveState_0, "LeaveState", ((void)call, (void)context, true), 0)
MACHINE_BUILTIN(SFLeaveState_1, "LeaveState", CheckPositioned(call, -1, context), 1, kAny)
MACHINE_BUILTIN(SFisinstate_1, "isinstate", CheckImplied(call, 0, context), 1, kName)
MACHINE_BUILTIN(SFisinstate_2, "isinstate", CheckPositioned(call, 1, context), 2, kAny, kName)
SCRIPT_BUILTIN(SFAddMachine, "AddMachine", 3, kName, kName, kAny)
SCRIPT_BUILTIN(SFKillMachine, "KillMachine", 1, kName)
SCRIPT_BUILTIN(SFStateName_3, "StateName", 3, kAny, kAny, kName)
SCRIPT_BUILTIN(SFStateName_2, "StateName", 2, kAny, kName)

float SFChangeState_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (cRuleSet* set = SetOf(context, "ChangeState")) {
        std::unique_ptr<VarTree> params = EvaluateMachineParams(call->GetArg(1));
        set->ChangeState(ArgName(call, 0), params.get());
    }
    return 1.0f;
}

float SFChangeState_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "ChangeState");
    if (!set)
        return 0.0f;
    int position = Position(call, 0, context);
    std::unique_ptr<VarTree> params = EvaluateMachineParams(call->GetArg(2));
    set->ChangeStateOf(position, ArgName(call, 1), params.get());
    return 1.0f;
}

// Leaving a state: the machine runs the state's "out" and is then in no state (StateMachine::Leave).
float SFLeaveState_0::Evaluate(ExprNode*, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "LeaveState");
    if (!set)
        return 0.0f;
    set->ChangeState(nullptr, nullptr);
    return 1.0f;
}

float SFLeaveState_1::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "LeaveState");
    if (!set)
        return 0.0f;
    set->ChangeStateOf(Position(call, 0, context), nullptr, nullptr);
    return 1.0f;
}

float SFisinstate_1::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "isinstate");
    return set && set->IsInState(ArgName(call, 0)) ? 1.0f : 0.0f;
}

float SFisinstate_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "isinstate");
    if (!set)
        return 0.0f;
    return set->IsInStateOf(Position(call, 0, context), ArgName(call, 1)) ? 1.0f : 0.0f;
}

float SFAddMachine::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "AddMachine");
    if (!set)
        return 0.0f;
    // Missions keep machine templates of their own; the global ones come next.
    StateMachine* machineTemplate = FindMachineForRules(ArgName(call, 0));
    if (!machineTemplate)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateMachineParams(call->GetArg(2));
    return static_cast<float>(set->AddMachine(machineTemplate, ArgName(call, 1), params.get()));
}

float SFKillMachine::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "KillMachine");
    return set && set->KillMachine(ArgName(call, 0)) ? 1.0f : 0.0f;
}

namespace {
float StateNameAt(StateMachine* machine, int statePosition, const char* name)
{
    MachineState* state = machine ? machine->StateAt(statePosition) : nullptr;
    if (!state) {
        ScriptLog("ERROR : StateName - bad position %d", statePosition);
        return 0.0f;
    }
    return name && NameEquals(state->name.c_str(), name) ? 1.0f : 0.0f;
}
} // namespace

float SFStateName_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "StateName");
    if (!set)
        return 0.0f;
    int position = Position(call, 0, context);
    StateMachine* machine = position >= 0 ? set->MachineAt(static_cast<size_t>(position)) : nullptr;
    if (!machine) {
        ScriptLog("ERROR : StateName - bad machine %d", position);
        return 0.0f;
    }
    return StateNameAt(machine, Position(call, 1, context), ArgName(call, 2));
}

float SFStateName_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* set = SetOf(context, "StateName");
    if (!set)
        return 0.0f;
    return StateNameAt(set->ImpliedMachine(), Position(call, 0, context), ArgName(call, 1));
}
