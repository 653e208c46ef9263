// Selection built-ins: numbered selections of object ids kept by script objects.

#include "script/ScriptBuiltin.h"

SCRIPT_BUILTIN_FILE(SFSelection)

SCRIPT_BUILTIN(SFgetfreesel, "getfreesel", 0)

// A selection key no selection of the context holds: one above the largest.
float SFgetfreesel::Evaluate(ExprNode*, ScriptObject* context)
{
    return context ? static_cast<float>(context->NextFreeSelectionKey()) : 0.0f;
}
