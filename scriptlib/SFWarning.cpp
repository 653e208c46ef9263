// Warning built-ins: the battle's spoken warnings by their voice file, and the indicators
// beside the context ship's box by their names.

#include "scriptlib/LibraryArgs.h"

#include "engine/Log.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWarningSet.h"

SCRIPT_BUILTIN_FILE(SFWarning)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFWarningsound, "Warningsound", 1, kName)
SCRIPT_BUILTIN(SFsetwarning, "setwarning", 1, kName)
SCRIPT_BUILTIN(SFclearwarning, "clearwarning", 1, kName)
SCRIPT_BUILTIN(SFclearlocalwarnings, "clearlocalwarnings", 0)
SCRIPT_BUILTIN(SFdisablewarning, "disablewarning", 1, kAny)

namespace {
TShip* WarnedShip(ScriptObject* context) { return context ? context->GetTacticalObject() : nullptr; }
}  // namespace

// Warningsound(name): the spoken warning whose voice is "speech/<name>.wav".
float SFWarningsound::Evaluate(ExprNode* call, ScriptObject*)
{
    TScene* scene = Scene();
    const char* name = ArgName(call, 0);
    if (scene && scene->warnings && scene->warnings->TriggerByFile(name))
        return 1.0f;
    ScriptLog("ERROR : No warning sound %s", name ? name : "");
    return 0.0f;
}

float SFsetwarning::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = WarnedShip(context);
    if (!ship) {
        ScriptLog("ERROR : setwarning - execute on a ship");
        return 0.0f;
    }
    ship->SetIndicator(ArgName(call, 0));
    return 1.0f;
}

float SFclearwarning::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = WarnedShip(context);
    if (!ship) {
        ScriptLog("ERROR : clearwarning - execute on a ship");
        return 0.0f;
    }
    ship->ClearIndicator(ArgName(call, 0));
    return 1.0f;
}

float SFclearlocalwarnings::Evaluate(ExprNode*, ScriptObject* context)
{
    TShip* ship = WarnedShip(context);
    if (!ship) {
        ScriptLog("ERROR : clearlocalwarnings - execute on a ship");
        return 0.0f;
    }
    ship->ClearAllIndicators();
    return 1.0f;
}

// disablewarning(name): the argument is read as a name; anything else names nothing.
float SFdisablewarning::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = WarnedShip(context);
    if (!ship)
        return 0.0f;
    ship->DisableIndicator(ArgName(call, 0));
    return 1.0f;
}
