// The two macros of the script language. Each rewrites its own call while its rule file is
// compiled, adding a generated rule to the rule set being loaded:
//   delay(name, time, action, parameters) becomes Timer(__delayedname, time, parameters),
//     and the rule of event __delayedname runs the action;
//   when(name, period, condition, action) becomes localEvent(__whenname, 0), and the rule
//     of event __whenname runs if(condition, action, Timer(__whenname, period, 0)).

#include "engine/Log.h"
#include "script/ExprParser.h"
#include "script/ScriptBuiltin.h"
#include "script/cRuleSet.h"

#include <string>

SCRIPT_BUILTIN_FILE(SFMacros)

namespace {
const int32_t kMacroMasks[] = {PARAM_NAME, PARAM_ANY, PARAM_ANY, PARAM_ANY};
const ScriptParams kMacroParams{4, kMacroMasks};

ExprNode* CallOf(const char* function, ExprNode* const* args, int count, int32_t priority)
{
    ExprNode* call = ExprNode::MakeCall(function, priority);
    if (!call) {
        for (int i = 0; i < count; ++i)
            delete args[i];
        return nullptr;
    }
    call->SetArgs(args, count);
    return call;
}

// The generated event of a macro call: the prefix and the call's name; false when the
// rule set already has a rule for it (one name per rule file) or the call is outside one.
bool GeneratedEvent(ExprNode* call, cRuleSet* context, const char* prefix, const char* macro, std::string& event)
{
    const char* name = scriptbuiltin::ArgName(call, 0);
    if (!context || !name)
        return false;
    event = std::string(prefix) + name;
    if (context->HasRuleForEvent(event.c_str())) {
        ScriptLog("ERROR : %s %s multiply defined!", macro, name);
        return false;
    }
    return true;
}

// Adds the generated rule (taking the action over) and checks the action as a rule action
// of the set: its own calls, macros included, are checked and expanded like any other.
bool AddGeneratedRule(cRuleSet* set, const std::string& event, ExprNode* action)
{
    auto* rule = new Rule;
    rule->event = event;
    rule->hasEvent = true;
    rule->action.reset(action);
    set->AddRule(rule);
    return ExprParser::CheckExpression(action, set);
}
} // namespace

class SFdelay final : public ScriptFunction {
public:
    const ScriptParams* Params() override { return &kMacroParams; }
    const char* Name() override { return "delay"; }
    // Usable in rule files only.
    bool Check(ExprNode*, cRuleSet* context) override { return context != nullptr; }
    bool NeedsPreprocess() override { return true; }
    bool Preprocess(ExprNode* call, cRuleSet* context) override
    {
        std::string event;
        if (!GeneratedEvent(call, context, "__delayed", "Delay", event))
            return false;
        const int32_t priority = call->priority;
        ExprNode* action = call->DetachArg(2);
        ExprNode* args[3] = {ExprNode::MakeVariable(event.c_str(), 0, priority), call->DetachArg(1),
                             call->DetachArg(3)};
        call->SetArgs(args, 3);  // the name's node goes with the old chain
        call->payload.function = FindFunctionByName("timer");
        return call->payload.function && AddGeneratedRule(context, event, action);
    }
} g_SFdelay;

class SFwhen final : public ScriptFunction {
public:
    const ScriptParams* Params() override { return &kMacroParams; }
    const char* Name() override { return "when"; }
    bool Check(ExprNode*, cRuleSet* context) override { return context != nullptr; }
    bool NeedsPreprocess() override { return true; }
    bool Preprocess(ExprNode* call, cRuleSet* context) override
    {
        std::string event;
        if (!GeneratedEvent(call, context, "__when", "When", event))
            return false;
        const int32_t priority = call->priority;
        ExprNode* timerArgs[3] = {ExprNode::MakeVariable(event.c_str(), 0, priority), call->DetachArg(1),
                                  ExprNode::MakeConstant(0.0f, priority)};
        ExprNode* timer = CallOf("timer", timerArgs, 3, priority);
        ExprNode* ifArgs[3] = {call->DetachArg(2), call->DetachArg(3), timer};
        ExprNode* branch = timer ? CallOf("if", ifArgs, 3, priority) : nullptr;
        if (!timer) {
            delete ifArgs[0];
            delete ifArgs[1];
        }

        ExprNode* args[2] = {ExprNode::MakeVariable(event.c_str(), 0, priority), ExprNode::MakeConstant(0.0f, priority)};
        call->SetArgs(args, 2);
        call->payload.function = FindFunctionByName("localevent");
        return branch && call->payload.function && AddGeneratedRule(context, event, branch);
    }
} g_SFwhen;
