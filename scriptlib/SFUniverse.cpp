// Universe object and location built-ins: what kind of object a script runs for, where it
// lies in the universe tree, and changes to the tree: location markers, moving entities,
// hiding and showing them, revealing a conduit's systems, blockading a colony. Objects that
// are not universe entities give the neutral answers of the script object interface.

#include "engine/Log.h"
#include "gui/GIInterface.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UColony.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UUniverse.h"

SCRIPT_BUILTIN_FILE(SFUniverse)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

int KindOf(ScriptObject* context) { return context ? context->GetKind() : 0; }

float IsKind(ScriptObject* context, int kind) { return KindOf(context) == kind ? 1.0f : 0.0f; }

// Flags every collected entity hidden or shown, after the walk.
void SetHidden(const EntityList& list, bool hidden)
{
    for (UEntity* e : list)
        e->hidden = hidden ? 1 : 0;
}

} // namespace

SCRIPT_BUILTIN(SFrace, "race", 0)
SCRIPT_BUILTIN(SFutype, "utype", 0)
SCRIPT_BUILTIN(SFnpc, "npc", 0)
SCRIPT_BUILTIN(SFcolony, "colony", 0)
SCRIPT_BUILTIN(SFcelestial, "celestial", 0)
SCRIPT_BUILTIN(SFsystem, "system", 0)
SCRIPT_BUILTIN(SFConduit, "Conduit", 0)
SCRIPT_BUILTIN(SFisat, "isat", 1, kAny)
SCRIPT_BUILTIN(SFgetloc, "getloc", 1, kAny)
SCRIPT_BUILTIN(SFnpckeyword, "npckeyword", 1, kName)
SCRIPT_BUILTIN(SFCreateLocation, "CreateLocation", 2, kName, kAny)
SCRIPT_BUILTIN(SFUniversemoveto, "Universemoveto", 2, kAny, kAny)
SCRIPT_BUILTIN(SFUniverseHide, "UniverseHide", 1, kAny)
SCRIPT_BUILTIN(SFUniverseUnHide, "UniverseUnHide", 1, kAny)
SCRIPT_BUILTIN(SFprobe, "probe", 1, kAny)
SCRIPT_BUILTIN(SFblocade, "blocade", 2, kAny, kAny)

float SFrace::Evaluate(ExprNode*, ScriptObject* context)
{
    return context ? static_cast<float>(context->GetRace()) : -1.0f;
}

float SFutype::Evaluate(ExprNode*, ScriptObject* context) { return static_cast<float>(KindOf(context)); }
float SFnpc::Evaluate(ExprNode*, ScriptObject* context) { return IsKind(context, KIND_NPC); }
float SFcolony::Evaluate(ExprNode*, ScriptObject* context) { return IsKind(context, KIND_COLONY); }
float SFcelestial::Evaluate(ExprNode*, ScriptObject* context) { return IsKind(context, KIND_CELESTIAL); }
float SFsystem::Evaluate(ExprNode*, ScriptObject* context) { return IsKind(context, KIND_SYSTEM); }
float SFConduit::Evaluate(ExprNode*, ScriptObject* context) { return IsKind(context, KIND_CONDUIT); }

// isat(location): 1 when the location's entity is a strict ancestor of the context's.
float SFisat::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* child = context ? context->GetEntity() : nullptr;
    if (!child) {
        ScriptLog("ERROR : Isat Child : not an entity!");
        return 0.0f;
    }
    UEntity* location = scriptlib::EntityOf(Arg(call, 0, context));
    if (!location) {
        ScriptLog("ERROR : Isat Location : not an entity!");
        return 0.0f;
    }
    for (UEntity* e = child->parent; e; e = e->parent)
        if (e == location)
            return 1.0f;
    return 0.0f;
}

// getloc(kind): the nearest ancestor of the kind (-1: the parent).
float SFgetloc::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int kind = IntArg(call, 0, context);
    return context ? context->GetAncestorId(kind) : 0.0f;
}

float SFnpckeyword::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* entity = context ? context->GetEntity() : nullptr;
    const char* keyword = ArgName(call, 0);
    if (!entity || entity->kind != KIND_NPC || !keyword)
        return 0.0f;
    return static_cast<UNpc*>(entity)->HasKeyword(keyword) ? 1.0f : 0.0f;
}

// CreateLocation(name, parent): a new location marker as the parent's last child; 0 when an
// entity of the name exists anywhere in the tree.
float SFCreateLocation::Evaluate(ExprNode* call, ScriptObject* context)
{
    const char* name = ArgName(call, 0);
    if (!g_universe || !name)
        return 0.0f;
    if (UEntity* existing = g_universe->FindAnyByName(name)) {
        ScriptLog("ERROR : %s already exists!", existing->Name());
        return 0.0f;
    }
    UEntity* parent = scriptlib::EntityOf(Arg(call, 1, context));
    if (!parent) {
        ScriptLog("ERROR : No parent for location!");
        return 0.0f;
    }
    auto* location = new ULocation();
    if (!location->Init()) {
        delete location;
        return 0.0f;
    }
    location->SetName(name);
    location->SetParent(parent, 0);
    return location->GetIdValue();
}

// Universemoveto(sel, location): every entity of the context's selection moves under the
// location, in selection order.
float SFUniversemoveto::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    const int key = IntArg(call, 0, context);
    UEntity* location = scriptlib::EntityOf(Arg(call, 1, context));
    if (!location) {
        ScriptLog("ERROR : No location!");
        return 0.0f;
    }
    const SelectionList* selection = context->GetSelection(key);
    const std::vector<uint32_t> entries(selection->ids, selection->ids + std::clamp(selection->count, 0, 256));
    for (uint32_t id : entries) {
        ScriptObject* object = ScriptObject::FindById(id);
        UEntity* entity = object ? object->GetEntity() : nullptr;
        // An entity never goes under itself or its own subtree.
        bool inside = false;
        for (UEntity* e = location; e && !inside; e = e->parent)
            inside = e == entity;
        if (entity && !inside)
            entity->SetParent(location, 0);
    }
    return 1.0f;
}

// UniverseHide(condition): hides the visible entities for which the condition is exactly 1.
float SFUniverseHide::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!g_universe)
        return 0.0f;
    EntityList list;
    g_universe->CollectWhere(&list, call->GetArg(0), context);
    SetHidden(list, true);
    return 1.0f;
}

// UniverseUnHide(condition): shows every entity, hidden ones included, for which it holds.
float SFUniverseUnHide::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!g_universe)
        return 0.0f;
    EntityList list;
    g_universe->CollectAnyWhere(&list, call->GetArg(0), context);
    SetHidden(list, false);
    return 1.0f;
}

// probe(object): a conduit not probed yet shows the systems of its open gates; 1 then.
float SFprobe::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* entity = scriptlib::EntityOf(Arg(call, 0, context));
    if (!entity) {
        ScriptLog("ERROR: probe-> bad object");
        return 0.0f;
    }
    EntityCommand command(CMD_REVEAL_CONDUIT);
    entity->HandleCommand(&command);
    GIInterface::RefreshAll();
    return command.handled ? 1.0f : 0.0f;
}

// blocade(colony, on): the colony's blockade flag; the new flag.
float SFblocade::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* entity = scriptlib::EntityOf(Arg(call, 0, context));
    if (!entity || entity->kind != KIND_COLONY) {
        ScriptLog("ERROR: blocade-> bad object");
        return 0.0f;
    }
    auto* colony = static_cast<UColony*>(entity);
    colony->blocade = Arg(call, 1, context) != 0.0f ? 1 : 0;
    return colony->blocade;
}
