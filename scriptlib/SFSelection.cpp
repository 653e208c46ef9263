// Selection built-ins: numbered selections of object ids kept by script objects, the script
// language's only collection. They fill selections from the battle's present objects or the
// universe's entity tree, filter, combine, read and empty them.
//
// A selection belongs to the call's context (the three-argument "find" uses the object of a
// named pool); asking for a key that has none creates it empty. Entries stay when their
// object goes: the reads that need the object skip such entries or give 0. A selection
// holds at most 256 entries; more are dropped with a debug line. Removal moves the last
// entry into the gap.
//
// Conditions and actions run once per candidate with the candidate bound as pool S. They
// may change or even delete selections (their own included) and the battle's objects, so the
// candidates are taken before the first one runs and a selection is looked up again after
// each run.

#include "engine/Log.h"
#include "platform/PRandom.h"
#include "script/ScriptBuiltin.h"
#include "script/ScriptPools.h"
#include "scriptlib/LibraryArgs.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <vector>

SCRIPT_BUILTIN_FILE(SFSelection)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

// An entry as the script value it holds, and back.
float EntryValue(uint32_t entry) { return IdToFloat(entry); }
uint32_t EntryOf(float value) { return FloatToId(value); }

// The selection of the owner under the key argument at the index, null without an owner.
SelectionList* SelectionArg(ExprNode* call, int index, ScriptObject* owner, ScriptObject* context)
{
    if (!owner)
        return nullptr;
    return owner->GetSelection(IntArg(call, index, context));
}

// Appends, with the debug line when the selection is full.
void Append(SelectionList* selection, uint32_t entry)
{
    if (!selection->Add(entry))
        DebugPrint("Selection size too small!");
}

// Removes entry i: the last entry takes its place.
void RemoveAt(SelectionList* selection, int i)
{
    selection->ids[i] = selection->ids[selection->count - 1];
    --selection->count;
}

int Count(const SelectionList* selection) { return std::clamp(selection->count, 0, SelectionList::kMaxIds); }

std::vector<uint32_t> Entries(const SelectionList* selection)
{
    return std::vector<uint32_t>(selection->ids, selection->ids + Count(selection));
}

// Evaluates the expression with the object bound as S.
float EvaluateFor(ExprNode* expression, ScriptObject* object, ScriptObject* context)
{
    if (!expression)
        return 0.0f;
    PoolScope candidate(object, 'S');
    return expression->Evaluate(context);
}

// The ids of the objects on the running battle's present-object list, in list order.
std::vector<uint32_t> PresentObjects()
{
    std::vector<uint32_t> ids;
    if (TScene* scene = scriptlib::Scene())
        for (TPresentNode* n = scene->firstPresent; n; n = n->next)
            if (n->object)
                ids.push_back(n->object->GetId());
    return ids;
}

// The root of an entity search: the universe for the strategy scripts (their context is the
// U pool's variable set), else the context itself.
ScriptObject* SearchRoot(ScriptObject* context)
{
    if (g_universe && context && context == GetPool('U'))
        return g_universe;
    return context;
}

// Where an entry equal to the value sits, -1 for none (float comparison).
int IndexOf(const SelectionList* selection, float value)
{
    for (int i = 0; i < Count(selection); ++i)
        if (EntryValue(selection->ids[i]) == value)
            return i;
    return -1;
}

} // namespace

SCRIPT_BUILTIN(SFselect, "select", 2, kAny, kAny)
SCRIPT_BUILTIN(SFfind_3, "find", 3, kName, kAny, kAny)
SCRIPT_BUILTIN(SFfind_2, "find", 2, kAny, kAny)
SCRIPT_BUILTIN(SFfindunder, "findunder", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFGetDevices, "GetDevices", 2, kAny, kAny)
SCRIPT_BUILTIN(SFadditem, "additem", 2, kAny, kAny)
SCRIPT_BUILTIN(SFaddlist, "addlist", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcopy, "copy", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcopyif, "copyif", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFmaxlist, "maxlist", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFdim, "dim", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetn, "setn", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFnumof, "numof", 1, kAny)
SCRIPT_BUILTIN(SFAllnumof, "Allnumof", 1, kAny)
SCRIPT_BUILTIN(SFgetn, "getn", 2, kAny, kAny)
SCRIPT_BUILTIN(SFpickn, "pickn", 2, kAny, kAny)
SCRIPT_BUILTIN(SFpickfirst, "pickfirst", 1, kAny)
SCRIPT_BUILTIN(SFpick, "pick", 1, kAny)
SCRIPT_BUILTIN(SFpickmax, "pickmax", 2, kAny, kAny)
SCRIPT_BUILTIN(SFinselection, "inselection", 2, kAny, kAny)
SCRIPT_BUILTIN(SFindexof, "indexof", 2, kAny, kAny)
SCRIPT_BUILTIN(SFgetfreesel, "getfreesel", 0)
SCRIPT_BUILTIN(SFdeselect, "deselect", 2, kAny, kAny)
SCRIPT_BUILTIN(SFremoveitem, "removeitem", 2, kAny, kAny)
SCRIPT_BUILTIN(SFremovefirst, "removefirst", 1, kAny)
SCRIPT_BUILTIN(SFsublist, "sublist", 2, kAny, kAny)
SCRIPT_BUILTIN(SFdeleteselect, "deleteselect", 1, kAny)
SCRIPT_BUILTIN(SFclearselect, "clearselect", 1, kAny)
SCRIPT_BUILTIN(SFempty, "empty", 1, kAny)
SCRIPT_BUILTIN(SFexeclist, "execlist", 2, kAny, kAny)
SCRIPT_BUILTIN(SFselectex, "selectex", 2, kAny, kAny)
SCRIPT_BUILTIN(SFdump, "dump", 1, kAny)

// ---- building selections -------------------------------------------------------------------

// select(sel, condition): the battle's present objects for which the condition holds (any
// non-zero value), in list order.
float SFselect::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    const int key = IntArg(call, 0, context);
    context->GetSelection(key)->count = 0;
    for (uint32_t id : PresentObjects()) {
        ScriptObject* object = ScriptObject::FindById(id);
        if (object && EvaluateFor(call->GetArg(1), object, context) != 0.0f)
            Append(context->GetSelection(key), id);
    }
    return static_cast<float>(context->GetSelection(key)->count);
}

// find(pool, sel, condition): the entity search into a selection of the named pool's object.
float SFfind_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    const char* pool = ArgName(call, 0);
    if (!pool || std::strlen(pool) != 1) {
        ScriptLog("ERROR : Target must be a var. prexig ie U,M,T,E...");
        return 0.0f;
    }
    ScriptObject* owner = PoolIndexOf(pool[0]) ? GetPool(pool[0]) : nullptr;
    if (!owner) {
        ScriptLog("ERROR : Target pool %s empty!", pool);
        return 0.0f;
    }
    const int key = SelectionArg(call, 1, owner, context)->key;
    if (ScriptObject* root = SearchRoot(context))
        root->SelectWhere(owner->GetSelection(key), call->GetArg(2), context);
    return static_cast<float>(owner->GetSelection(key)->count);
}

// find(sel, condition): the visible entities below the search root for which the condition
// is exactly 1, appended to the selection.
float SFfind_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    SearchRoot(context)->SelectWhere(selection, call->GetArg(1), context);
    return static_cast<float>(context->GetSelection(key)->count);
}

// findunder(sel, root, condition): the entity search below the given object.
float SFfindunder::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    ScriptObject* root = scriptlib::ObjectOf(Arg(call, 1, context));
    if (!root) {
        ScriptLog("ERROR : FindUnder: bad FROM");
        return 0.0f;
    }
    root->SelectWhere(context->GetSelection(key), call->GetArg(2), context);
    return static_cast<float>(context->GetSelection(key)->count);
}

// GetDevices(ship, sel): the ship's devices in its device-list order.
float SFGetDevices::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 1, context, context);
    if (!selection)
        return 0.0f;
    selection->count = 0;
    TShip* ship = scriptlib::ShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        Append(selection, d->GetId());
    return static_cast<float>(selection->count);
}

// additem(sel, object): 1 when appended; 0 for no object or one already listed.
float SFadditem::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 1, context));
    if (!object) {
        ScriptLog("ERROR : No object for additem");
        return 0.0f;
    }
    for (int i = 0; i < Count(selection); ++i)
        if (ScriptObject::FindById(selection->ids[i]) == object)
            return 0.0f;
    Append(selection, object->GetId());
    return 1.0f;
}

// addlist(dst, src): the live objects of src that dst does not list yet.
float SFaddlist::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* dst = SelectionArg(call, 0, context, context);
    if (!dst)
        return 0.0f;
    const int key = dst->key;
    const std::vector<uint32_t> src = Entries(SelectionArg(call, 1, context, context));
    dst = context->GetSelection(key);
    for (uint32_t entry : src) {
        ScriptObject* object = ScriptObject::FindById(entry);
        if (!object)
            continue;
        bool listed = false;
        for (int i = 0; i < Count(dst) && !listed; ++i)
            listed = ScriptObject::FindById(dst->ids[i]) == object;
        if (!listed)
            Append(dst, entry);
    }
    return static_cast<float>(dst->count);
}

// copy(dst, src): every entry of src, gone objects too. dst is emptied first, so copying a
// selection onto itself empties it.
float SFcopy::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* dst = SelectionArg(call, 0, context, context);
    if (!dst)
        return 0.0f;
    dst->count = 0;
    const int key = dst->key;
    SelectionList* src = SelectionArg(call, 1, context, context);
    dst = context->GetSelection(key);
    dst->CopyFrom(*src);
    return static_cast<float>(dst->count);
}

// copyif(dst, src, condition): the live objects of src for which the condition holds, taken
// from the last entry to the first.
float SFcopyif::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* dst = SelectionArg(call, 0, context, context);
    if (!dst)
        return 0.0f;
    dst->count = 0;
    const int key = dst->key;
    const std::vector<uint32_t> src = Entries(SelectionArg(call, 1, context, context));
    for (auto it = src.rbegin(); it != src.rend(); ++it) {
        ScriptObject* object = ScriptObject::FindById(*it);
        if (object && EvaluateFor(call->GetArg(2), object, context) != 0.0f)
            Append(context->GetSelection(key), *it);
    }
    return static_cast<float>(context->GetSelection(key)->count);
}

// maxlist(sel, n, key): keeps the n live entries with the greatest key, greatest first.
float SFmaxlist::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    const int n = IntArg(call, 1, context);
    selection = context->GetSelection(key);
    if (n >= selection->count)
        return static_cast<float>(selection->count);
    struct Keyed {
        uint32_t entry;
        float key;
        bool live;
    };
    std::vector<Keyed> keyed;
    for (uint32_t entry : Entries(selection)) {
        ScriptObject* object = ScriptObject::FindById(entry);
        keyed.push_back({entry, object ? EvaluateFor(call->GetArg(2), object, context) : -FLT_MAX, object != nullptr});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    selection = context->GetSelection(key);
    selection->count = 0;
    for (const Keyed& k : keyed) {
        if (selection->count >= n)
            break;
        if (k.live && ScriptObject::FindById(k.entry))
            Append(selection, k.entry);
    }
    return static_cast<float>(selection->count);
}

// dim(sel, n): the count becomes n (0..256); new entries are 0.
float SFdim::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int n = std::clamp(IntArg(call, 1, context), 0, SelectionList::kMaxIds);
    for (int i = Count(selection); i < n; ++i)
        selection->ids[i] = 0;
    selection->count = n;
    return 1.0f;
}

// setn(sel, index, value): stores any value in an existing entry; the value, or 0.
float SFsetn::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int index = IntArg(call, 1, context);
    if (index < 0 || index >= Count(selection)) {
        ScriptLog("ERROR : SETN Sel. tulindexeles: sel %d 0..%d index: %d", selection->key, selection->count, index);
        return 0.0f;
    }
    const int key = selection->key;
    const float value = Arg(call, 2, context);
    selection = context->GetSelection(key);
    if (index >= Count(selection))
        return 0.0f;
    selection->ids[index] = EntryOf(value);
    return value;
}

// ---- reading selections ---------------------------------------------------------------------

float SFnumof::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    int live = 0;
    for (int i = 0; i < Count(selection); ++i)
        live += ScriptObject::FindById(selection->ids[i]) != nullptr;
    return static_cast<float>(live);
}

float SFAllnumof::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    return selection ? static_cast<float>(selection->count) : 0.0f;
}

float SFgetn::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int index = IntArg(call, 1, context);
    if (index < 0 || index >= Count(selection)) {
        ScriptLog("ERROR : GETN Sel. tulindexeles: sel %d 0..%d index: %d", selection->key, selection->count, index);
        return 0.0f;
    }
    return EntryValue(selection->ids[index]);
}

// The entry at the index as an object id: 0 out of range or when the object is gone.
static float LiveEntry(const SelectionList* selection, int index)
{
    if (index < 0 || index >= Count(selection))
        return 0.0f;
    return ScriptObject::FindById(selection->ids[index]) ? EntryValue(selection->ids[index]) : 0.0f;
}

float SFpickn::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int index = IntArg(call, 1, context);
    if (index < 0 || index >= Count(selection)) {
        ScriptLog("ERROR : PICKN Sel. tulindexeles: sel %d 0..%d index: %d", selection->key, selection->count, index);
        return 0.0f;
    }
    return LiveEntry(selection, index);
}

float SFpickfirst::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    return selection ? LiveEntry(selection, 0) : 0.0f;
}

// pick(sel): a random entry's object.
float SFpick::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection || Count(selection) == 0)
        return 0.0f;
    const int r = PRand(); // the game's generator: a script's pick goes as the battle goes
    return LiveEntry(selection, Count(selection) * r / 32768);
}

// pickmax(sel, key): the live object with the greatest key; the first of equal ones.
float SFpickmax::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    float best = -FLT_MAX;
    uint32_t bestEntry = 0;
    bool found = false;
    for (uint32_t entry : Entries(selection)) {
        ScriptObject* object = ScriptObject::FindById(entry);
        if (!object)
            continue;
        const float value = EvaluateFor(call->GetArg(1), object, context);
        if (value > best) {
            best = value;
            bestEntry = entry;
            found = true;
        }
    }
    return found && ScriptObject::FindById(bestEntry) ? EntryValue(bestEntry) : 0.0f;
}

float SFinselection::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    const float value = Arg(call, 1, context);
    if (value == 0.0f) {
        ScriptLog("ERROR : No object for in-selection");
        return 0.0f;
    }
    return IndexOf(context->GetSelection(key), value) >= 0 ? 1.0f : 0.0f;
}

float SFindexof::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return -1.0f;
    const int key = selection->key;
    const float value = Arg(call, 1, context);
    return static_cast<float>(IndexOf(context->GetSelection(key), value));
}

// A selection key no selection of the context holds: one above the largest.
float SFgetfreesel::Evaluate(ExprNode*, ScriptObject* context)
{
    return context ? static_cast<float>(context->NextFreeSelectionKey()) : 0.0f;
}

// ---- changing and ending selections ------------------------------------------------------------

// deselect(sel, condition): removes the live objects for which the condition holds, from the
// last entry to the first.
float SFdeselect::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    for (int i = Count(selection) - 1; i >= 0; --i) {
        selection = context->GetSelection(key);
        if (i >= Count(selection))
            continue;
        const uint32_t entry = selection->ids[i];
        ScriptObject* object = ScriptObject::FindById(entry);
        if (!object || EvaluateFor(call->GetArg(1), object, context) == 0.0f)
            continue;
        selection = context->GetSelection(key);
        if (i < Count(selection) && selection->ids[i] == entry)
            RemoveAt(selection, i);
    }
    return static_cast<float>(context->GetSelection(key)->count);
}

// removeitem(sel, value): every entry equal to the value goes.
float SFremoveitem::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    const int key = selection->key;
    const float value = Arg(call, 1, context);
    selection = context->GetSelection(key);
    for (int i = IndexOf(selection, value); i >= 0; i = IndexOf(selection, value))
        RemoveAt(selection, i);
    return 1.0f;
}

float SFremovefirst::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection || Count(selection) == 0)
        return 0.0f;
    RemoveAt(selection, 0);
    return 1.0f;
}

// sublist(dst, src): for each live object of src the first dst entry naming it goes.
float SFsublist::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* dst = SelectionArg(call, 0, context, context);
    if (!dst)
        return 0.0f;
    const int key = dst->key;
    const std::vector<uint32_t> src = Entries(SelectionArg(call, 1, context, context));
    dst = context->GetSelection(key);
    for (uint32_t entry : src) {
        ScriptObject* object = ScriptObject::FindById(entry);
        if (!object)
            continue;
        for (int i = 0; i < Count(dst); ++i)
            if (ScriptObject::FindById(dst->ids[i]) == object) {
                RemoveAt(dst, i);
                break;
            }
    }
    return static_cast<float>(dst->count);
}

// deleteselect(sel), clearselect(sel), empty(sel): the selection is removed.
static float DeleteSelectionArg(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    context->DeleteSelection(IntArg(call, 0, context));
    return 1.0f;
}

float SFdeleteselect::Evaluate(ExprNode* call, ScriptObject* context) { return DeleteSelectionArg(call, context); }
float SFclearselect::Evaluate(ExprNode* call, ScriptObject* context) { return DeleteSelectionArg(call, context); }
float SFempty::Evaluate(ExprNode* call, ScriptObject* context) { return DeleteSelectionArg(call, context); }

// execlist(sel, action): the action once for each live object, in order.
float SFexeclist::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    for (uint32_t entry : Entries(selection))
        if (ScriptObject* object = ScriptObject::FindById(entry))
            EvaluateFor(call->GetArg(1), object, context);
    return 1.0f;
}

// selectex(condition, action): the action for each present object of the battle for which the
// condition holds; the number of actions run.
float SFselectex::Evaluate(ExprNode* call, ScriptObject* context)
{
    int runs = 0;
    for (uint32_t id : PresentObjects()) {
        ScriptObject* object = ScriptObject::FindById(id);
        if (!object || EvaluateFor(call->GetArg(0), object, context) == 0.0f)
            continue;
        if (!ScriptObject::FindById(id))
            continue;
        EvaluateFor(call->GetArg(1), object, context);
        ++runs;
    }
    return static_cast<float>(runs);
}

// dump(sel): the selection's entries to the script log.
float SFdump::Evaluate(ExprNode* call, ScriptObject* context)
{
    SelectionList* selection = SelectionArg(call, 0, context, context);
    if (!selection)
        return 0.0f;
    if (Count(selection) == 0) {
        ScriptLog("List %d empty", selection->key);
        return 1.0f;
    }
    ScriptLog("=============== Dumping list %d =============", selection->key);
    for (int i = 0; i < Count(selection); ++i) {
        const uint32_t entry = selection->ids[i];
        if (ScriptObject* object = ScriptObject::FindById(entry)) {
            const char* name = object->GetName();
            ScriptLog("%3u.  %8x = %s", unsigned(i), entry, name ? name : "");
        } else {
            ScriptLog("%3u.  %f", unsigned(i), double(EntryValue(entry)));
        }
    }
    return 1.0f;
}
