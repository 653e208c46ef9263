#include "script/ScriptFunction.h"

#include "script/ExprNode.h"
#include "script/NameKey.h"

#include <cstring>
#include <vector>

namespace {
// Built-ins register during static initialisation, in whatever order the program's
// modules are initialised, so the list is created on first use and never destroyed.
std::vector<ScriptFunction*>& Registry()
{
    static auto* registry = new std::vector<ScriptFunction*>;
    return *registry;
}

const ScriptParams kNoParams = {0, nullptr};

int ArgumentKindMask(const ExprNode* arg)
{
    if (!arg)
        return 0;
    switch (arg->kind) {
    case EXPR_CONSTANT:
        return PARAM_NUMBER;
    case EXPR_VARIABLE:
    case EXPR_THIS:
        return PARAM_NAME;
    case EXPR_OPERATOR:
    case EXPR_CALL:
        return PARAM_EXPR;
    default:
        return 0;
    }
}
} // namespace

ScriptFunction::ScriptFunction() { Registry().push_back(this); }

float ScriptFunction::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }
const ScriptParams* ScriptFunction::Params() { return &kNoParams; }
const char* ScriptFunction::Name() { return "skip"; }
bool ScriptFunction::Check(ExprNode*, cRuleSet*) { return true; }
bool ScriptFunction::NeedsPreprocess() { return false; }
bool ScriptFunction::Preprocess(ExprNode*, cRuleSet*) { return true; }

bool ScriptFunction::FitsArguments(ExprNode* call, int* badParam)
{
    if (badParam)
        *badParam = -1;
    const ScriptParams* params = Params();
    int count = call ? call->GetArgCount() : 0;
    switch (params->count) {
    case PARAMS_ANY:
        return true;
    case PARAMS_EVEN:
        return count % 2 == 0;
    case PARAMS_ODD:
        return count % 2 == 1;
    default:
        break;
    }
    if (params->count < 0 || count != params->count)
        return false;
    for (int i = 0; i < count; ++i) {
        if ((ArgumentKindMask(call->GetArg(i)) & params->masks[i]) == 0) {
            if (badParam)
                *badParam = i;
            return false;
        }
    }
    return true;
}

ScriptFunction* FindFunction(const char* name, size_t length)
{
    if (!name)
        return nullptr;
    std::string_view wanted(name, length);
    for (ScriptFunction* fn : Registry())
        if (NameEquals(std::string_view(fn->Name()), wanted))
            return fn;
    return nullptr;
}

ScriptFunction* FindFunctionByName(const char* name)
{
    return name ? FindFunction(name, std::strlen(name)) : nullptr;
}

ScriptFunction* FindNextOverload(ScriptFunction* fn)
{
    const auto& registry = Registry();
    size_t i = 0;
    while (i < registry.size() && registry[i] != fn)
        ++i;
    for (++i; i < registry.size(); ++i)
        if (NameEquals(registry[i]->Name(), fn->Name()))
            return registry[i];
    return nullptr;
}

size_t RegisteredFunctionCount() { return Registry().size(); }
