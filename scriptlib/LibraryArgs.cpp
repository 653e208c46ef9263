/*
 * Turns the float values that scripts pass around into ships, entities and selections, and back.
 * An id goes through ScriptObject::FindById to the object's battle or strategy side; a miss at
 * either step gives null, so callers must test the result. SelectionShips and FillSelection
 * convert between a selection's ids and ship pointers.
 */
#include "scriptlib/LibraryArgs.h"

#include "engine/Log.h"
#include <algorithm>
#include "strategy/UEntity.h"
#include "strategy/UMission.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

namespace scriptlib {

TScene* Scene() { return CurrentTacticalScene(); }

TShip* ShipOf(float value)
{
    ScriptObject* object = ScriptObject::FindById(value);
    return object ? object->GetTacticalObject() : nullptr;
}

UEntity* EntityOf(float value)
{
    ScriptObject* object = ScriptObject::FindById(value);
    return object ? object->GetEntity() : nullptr;
}

float IdOf(ScriptObject* object) { return object ? object->GetIdValue() : 0.0f; }

TShip* BattleShipArg(ExprNode* call, int index, ScriptObject* context)
{
    // With no current scene, ShipArg is not called at all.
    return Scene() ? ShipArg(call, index, context) : nullptr;
}

ScriptObject* MarkedArg(ExprNode* call, int index, ScriptObject* context, const char* mark)
{
    ScriptObject* object = ObjectOf(scriptbuiltin::Arg(call, index, context));
    return object && object->GetVarValue(mark) != 0.0f ? object : nullptr;
}

UMission* ActiveMission()
{
    if (!g_universe)
        return nullptr;
    const int id = g_universe->nActMission;
    // Index 0 counts as no mission. The range test must come first because IsDefined is reached by
    // indexing the array.
    if (id < 1 || id >= UUniverse::kMissions || !g_universe->missions[id].IsDefined())
        return nullptr;
    return &g_universe->missions[id];
}

std::vector<TShip*> SelectionShips(const SelectionList* selection)
{
    std::vector<TShip*> ships;
    if (!selection)
        return ships;
    // A count of -3 becomes 0, so the loop never indexes outside 0 to kMaxIds - 1.
    const int count = std::clamp(selection->count, 0, SelectionList::kMaxIds);
    for (int i = 0; i < count; ++i) {
        ScriptObject* object = ScriptObject::FindById(selection->ids[i]);
        // Ids without a battle ship are skipped, so the result can be shorter than count.
        if (TShip* ship = object ? object->GetTacticalObject() : nullptr)
            ships.push_back(ship);
    }
    return ships;
}

void FillSelection(SelectionList* selection, const std::vector<TShip*>& ships)
{
    if (!selection)
        return;
    selection->count = 0;
    // Pointers must not be null. A refused ship is logged and the loop goes on.
    for (TShip* ship : ships)
        if (!selection->Add(ship->GetId()))
            DebugPrint("Selection size too small!");
}

}  // namespace scriptlib
