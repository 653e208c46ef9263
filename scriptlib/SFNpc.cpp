// NPC built-ins: whether a place has a capable character, and a random new character for a
// place. Both ask the place through an entity query or command; places that do not answer
// give 0 (isNPC) or are left alone (addRandomNPC).

#include "script/ScriptBuiltin.h"

SCRIPT_BUILTIN_FILE(SFNpc)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFisNPC, "isNPC", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFaddRandomNPC, "addRandomNPC", 5, kAny, kAny, kAny, kAny, kAny)

// isNPC(place, engineering, science, military): 1 when the place has a character with at
// least these skills.
float SFisNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    float place = Arg(call, 0, context);
    float engineering = Arg(call, 1, context);
    float science = Arg(call, 2, context);
    float military = Arg(call, 3, context);
    return ScriptObject::QueryNpcWithSkills(place, engineering, science, military);
}

// addRandomNPC(place, engineering, science, military, charisma): 1 once the place has been
// asked, whether or not a character came; 0 for a place that names no object.
float SFaddRandomNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    float place = Arg(call, 0, context);
    if (!ScriptObject::FindById(place))
        return ScriptObject::CommandAddNpc(place, 0.0f, 0.0f, 0.0f, 0.0f);  // logs, gives 0
    float engineering = Arg(call, 1, context);
    float science = Arg(call, 2, context);
    float military = Arg(call, 3, context);
    float charisma = Arg(call, 4, context);
    return ScriptObject::CommandAddNpc(place, engineering, science, military, charisma);
}
