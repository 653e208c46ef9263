// NPC built-ins: whether a place has a capable character, and a random new character for a
// place. Both ask the place through an entity query or command; places that do not answer
// give 0 (isNPC) or are left alone (addRandomNPC). In a battle characters join a ship's crew
// and change ships or travel to another ship in a transport; and a character's portrait animation can be loaded ahead of a dialog.

#include "screens/ScreenHost.h"
#include "screens/NpcPictureCache.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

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

// ---- characters aboard the ships of a battle ---------------------------------------------------

namespace {

// The tactical ship whose entity is the character's nearest ancestor of kind exactly SHIP.
TShip* ShipAboard(UEntity* npc)
{
    TScene* scene = scriptlib::Scene();
    for (UEntity* e = npc ? npc->parent : nullptr; e; e = e->parent)
        if (e->IsKind(KIND_SHIP))
            return scene && e->kind == KIND_SHIP ? scene->FindShip(static_cast<UShip*>(e)) : nullptr;
    return nullptr;
}

// The character an argument names: an entity whose "npc" variable is set.
UEntity* NpcArg(ExprNode* call, int index, ScriptObject* context)
{
    ScriptObject* object = scriptlib::MarkedArg(call, index, context, "npc");
    return object ? object->GetEntity() : nullptr;
}

} // namespace

SCRIPT_BUILTIN(SFaddNPC, "addNPC", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFmoveNPC, "moveNPC", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsendNPC, "sendNPC", 2, kAny, kAny)
SCRIPT_BUILTIN(SFprecacheNPC, "precacheNPC", 1, kAny)

// addNPC(ship, definition 0..69, engineering, science, military, charisma): a new character
// of a definition not in use joins the ship's crew; its id, or 0.
float SFaddNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene() || !g_universe)
        return 0.0f;
    TShip* ship = scriptlib::ShipArg(call, 0, context);
    if (!ship || !ship->entity)
        return 0.0f;
    const int index = scriptlib::IntArg(call, 1, context);
    if (index < 0 || index >= UUniverse::kNpcDefs)
        return 0.0f;
    UNpcDef& def = g_universe->npcDefs[index];
    if (def.state == NPC_LIVING)
        return 0.0f;
    const float engineering = Arg(call, 2, context);
    const float science = Arg(call, 3, context);
    const float military = Arg(call, 4, context);
    const float charisma = Arg(call, 5, context);
    auto* npc = new UNpc(&def, engineering, science, military, charisma);
    npc->SetParent(ship->entity, 0);
    ship->UpdateCrewFactors();
    return npc->GetIdValue();
}

// moveNPC(npc, ship): the character changes ships; both crews are counted again.
float SFmoveNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return 0.0f;
    UEntity* npc = NpcArg(call, 0, context);
    TShip* ship = npc ? scriptlib::ShipArg(call, 1, context) : nullptr;
    if (!ship || !ship->entity)
        return 0.0f;
    TShip* old = ShipAboard(npc);
    npc->SetParent(ship->entity, 0);
    if (old)
        old->UpdateCrewFactors();
    ship->UpdateCrewFactors();
    return 1.0f;
}

// sendNPC(npc, target): a transport carries the character from the ship it is aboard to the
// target; the transport's id, or 0 (not aboard a ship of the battle, or no transport).
float SFsendNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!scriptlib::Scene())
        return 0.0f;
    UEntity* npc = NpcArg(call, 0, context);
    TShip* target = npc ? scriptlib::ShipArg(call, 1, context) : nullptr;
    TShip* from = target ? ShipAboard(npc) : nullptr;
    return from ? scriptlib::IdOf(from->SendNPC(target, npc)) : 0.0f;
}

// precacheNPC(index 0..69): the character's portrait animation is loaded now.
float SFprecacheNPC::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int index = scriptlib::IntArg(call, 0, context);
    if (index < 0 || index >= UUniverse::kNpcDefs || !ScreenHost::Current() || !ScreenHost::Current()->PictureCache())
        return 0.0f;
    ScreenHost::Current()->PictureCache()->GetAnimated(index);
    return 1.0f;
}
