// Debug built-ins: traces of values for script authors, written to the script log (which
// prints only when logging is switched on). "break" is a marker that does nothing.
//
// The texts are logged as text, never as a printf format of their own: a script name or
// value containing "%" must not make the log read arguments that were never passed.

#include "engine/Log.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"

#include <cstdio>
#include <string>

SCRIPT_BUILTIN_FILE(SFDebug)

using namespace scriptbuiltin;

// The variadic form comes first: every "DEBUG" call compiles to it.
SCRIPT_BUILTIN(SFDEBUG_any, "DEBUG", PARAMS_ANY)
SCRIPT_BUILTIN(SFDEBUG_1, "DEBUG", 1, kAny)
SCRIPT_BUILTIN(SFWRITE, "WRITE", 1, kName)
SCRIPT_BUILTIN(SFbreak, "break", 0)

// DEBUG(a, b, ...): each argument evaluated in order; a bare variable name gives its name,
// anything else its value in "%f" form; the pieces joined without separators.
float SFDEBUG_any::Evaluate(ExprNode* call, ScriptObject* context)
{
    std::string text;
    const int count = call ? call->GetArgCount() : 0;
    for (int i = 0; i < count; ++i) {
        ExprNode* arg = call->GetArg(i);
        if (!arg)
            continue;
        const float value = arg->Evaluate(context);
        if (const char* name = arg->Name()) {
            text += name;
        } else {
            char number[64];
            std::snprintf(number, sizeof number, "%f", double(value));
            text += number;
        }
    }
    if (!text.empty())
        ScriptLog("%s", text.c_str());
    return 1.0f;
}

// DEBUG(value) of one argument: only in a battle.
float SFDEBUG_1::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return 0.0f;
    ScriptLog("%f", double(Arg(call, 0, context)));
    return 1.0f;
}

// WRITE(text): the text of a bare name, only in a battle.
float SFWRITE::Evaluate(ExprNode* call, ScriptObject*)
{
    if (!scriptlib::Scene())
        return 0.0f;
    const char* text = ArgName(call, 0);
    ScriptLog("%s", text ? text : "");
    return 1.0f;
}

float SFbreak::Evaluate(ExprNode*, ScriptObject*) { return 1.0f; }
