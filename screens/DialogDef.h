#pragma once
// Starting a dialog definition (strategy/DialogDef.h, read with the universe database) on
// the main view's dialog screen.

#include "strategy/DialogDef.h"

class ScriptObject;
class VarTree;

// Starts the first definition of that name (case-insensitive); a name no definition has
// starts nothing and params is deleted.
void StartDialog(const char* name, ScriptObject* location, VarTree* params, ScriptObject* target);
