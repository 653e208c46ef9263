#pragma once
// What the library's built-ins share when they reach the game: the running battle, the
// objects their arguments name, the caller's ship and selections. Every helper gives null
// (or false) when the thing asked for does not exist, so that a built-in only has to test
// its results and return 0.

#include "script/ScriptBuiltin.h"

#include <vector>

class TScene;
class TShip;
class UEntity;
class UMission;

namespace scriptlib {

// The running battle's scene, null outside a battle.
TScene* Scene();

// The object an argument value names (its id's bit pattern), null for none.
inline ScriptObject* ObjectOf(float value) { return ScriptObject::FindById(value); }
// The tactical ship behind the object an argument value names; null for anything else.
TShip* ShipOf(float value);
// The universe entity behind the object an argument value names, null for none.
UEntity* EntityOf(float value);
// The id of an object as a script value, 0 for none.
float IdOf(ScriptObject* object);

// Argument i evaluated and truncated toward zero.
inline int IntArg(ExprNode* call, int index, ScriptObject* context)
{
    return scriptbuiltin::TruncateToInt(scriptbuiltin::Arg(call, index, context));
}
// Argument i evaluated and taken as a ship: null when it names no tactical ship.
inline TShip* ShipArg(ExprNode* call, int index, ScriptObject* context)
{
    return ShipOf(scriptbuiltin::Arg(call, index, context));
}

// A ship argument of a running battle: without a battle the argument is not evaluated and
// the result is null.
TShip* BattleShipArg(ExprNode* call, int index, ScriptObject* context);
// The object argument i names when its script variable of that name is non-zero ("gate",
// "formation", "traffic", "npc", "device", ...), else null.
ScriptObject* MarkedArg(ExprNode* call, int index, ScriptObject* context, const char* mark);

inline bool IsRace(int race) { return race >= 0 && race < 50; }

// The active mission's record, null while no mission runs.
UMission* ActiveMission();

// The tactical ships among a selection's entries, in the selection's order.
std::vector<TShip*> SelectionShips(const SelectionList* selection);
// Empties a selection and fills it with the objects' ids, at most 256 of them.
void FillSelection(SelectionList* selection, const std::vector<TShip*>& ships);

}  // namespace scriptlib
