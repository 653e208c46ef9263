#pragma once
// What the files of built-ins share: the class declaration of a plain built-in, the
// readers of name arguments, and the parameter pools of event, timer and machine calls.

#include "script/ExprNode.h"
#include "script/ScriptFunction.h"
#include "script/ScriptObject.h"
#include "script/VarTree.h"

#include <memory>

// The operations of a built-in's class declared by the macros below: Evaluate (defined by
// the file), Params with the signature (a count and, for a fixed count, one mask per
// parameter) and Name.
#define SCRIPT_BUILTIN_OPERATIONS(ScriptName, Count, ...)                                                             \
    float Evaluate(ExprNode* call, ScriptObject* context) override;                                                   \
    const ScriptParams* Params() override                                                                             \
    {                                                                                                                 \
        static const int32_t masks[] = {0 __VA_OPT__(, ) __VA_ARGS__};                                                \
        static const ScriptParams params{Count, masks + 1};                                                           \
        return &params;                                                                                               \
    }                                                                                                                 \
    const char* Name() override { return ScriptName; }

// Declares the class of one built-in, SFname with its script name and signature, and its
// one global object, which registers it. The file then defines Class::Evaluate.
#define SCRIPT_BUILTIN(Class, ScriptName, Count, ...)                                                                 \
    class Class final : public ScriptFunction {                                                                       \
    public:                                                                                                           \
        SCRIPT_BUILTIN_OPERATIONS(ScriptName, Count __VA_OPT__(, ) __VA_ARGS__)                                       \
    };                                                                                                                \
    Class g_##Class;

namespace scriptbuiltin {

// Parameter masks: a bare name, or any expression.
constexpr int32_t kName = PARAM_NAME;
constexpr int32_t kAny = PARAM_ANY;

// The text of a name argument (a bare name: its text is used, never its value); null for
// "this" or anything else that has no name.
inline const char* ArgName(ExprNode* call, int index)
{
    ExprNode* arg = call ? call->GetArg(index) : nullptr;
    return arg ? arg->Name() : nullptr;
}

inline float Arg(ExprNode* call, int index, ScriptObject* context)
{
    ExprNode* arg = call ? call->GetArg(index) : nullptr;
    return arg ? arg->Evaluate(context) : 0.0f;
}

// A script value truncated toward zero to an int; values beyond the int range (and NaN)
// give the nearest end (0 for NaN).
inline int TruncateToInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

inline cRuleSet* RuleSetOf(ScriptObject* context) { return context ? context->GetRuleSet() : nullptr; }

// A fresh parameter pool filled by the parameter expression, which runs with the pool
// pushed as E and the caller's context as context (E.target := x sets a parameter).
std::unique_ptr<VarTree> EvaluateParams(ExprNode* expression, ScriptObject* context);
// The same, but the pool stays pushed as E until the caller pops it (PopPool).
std::unique_ptr<VarTree> EvaluateParamsKeepPushed(ExprNode* expression, ScriptObject* context);
// A fresh pool of letter E filled by the parameter expression run with the pool itself as
// context (plain names set its variables): the parameters of the state-machine calls.
std::unique_ptr<VarTree> EvaluateMachineParams(ExprNode* expression);

}  // namespace scriptbuiltin
