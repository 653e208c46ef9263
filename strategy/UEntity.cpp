/*
 * Keeps the universe's objects in a tree and offers the searches, commands and text form that work
 * on it. Children form a doubly linked list under their parent, which owns them: deleting an
 * entity deletes its whole subtree. Searches by kind, owner or name pass a small predicate to
 * CollectWalk or FindWalk, while condition searches first list the entities and then run a script
 * expression on each one. Commands add new ships, colonies and projects to the tree, and Save
 * writes it by recursion. While g_universe is busy, Remove only marks an entity, so that pointers
 * to it stay valid.
 */
#include "strategy/UEntity.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/ExprNode.h"
#include "script/ScriptPools.h"
#include "strategy/UColony.h"
#include "strategy/UNameIndex.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"
#include "strategy/UWork.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <strings.h>

using namespace ureader;

// ---- EntityList ----

bool EntityList::Remove(UEntity* entity)
{
    // Takes out the first match only and keeps the order of the rest; false means that the entity
    // was not listed.
    auto it = std::find(m_items.begin(), m_items.end(), entity);
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
}

bool EntityList::Contains(const UEntity* entity) const
{
    return std::find(m_items.begin(), m_items.end(), entity) != m_items.end();
}

// ---- construction ----

// What every walk of the tree reads of an entity lies in its second cache line (the first
// holds the vtable pointer, which the walks that call the entities read too): a field that
// grows the block ahead of it, or one put among it, must not push it into a third line.
struct UEntityLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr size_t kFirst = offsetof(UEntity, parent);
    static constexpr size_t kEnd = offsetof(UEntity, m_quietChildren) + sizeof(UEntity::m_quietChildren);
#pragma GCC diagnostic pop
    // The 64-byte alignment is what lets offsets 64 to 127 stand for the second cache line. The
    // check covers the span from parent to m_quietChildren, so a field the walks read has to be
    // declared between these two.
    static_assert(alignof(UEntity) == 64 && kFirst >= 64 && kEnd <= 128,
                  "the fields the walks read lie in the entity's second cache line");
};

UEntity::UEntity() = default;

UEntity::~UEntity()
{
    // The entity may be deleted while it is still marked, and the list must not keep a pointer to
    // freed memory. The find cannot miss, because MarkRemoved sets the flag and adds the entry
    // together.
    if (m_listedRemoved) {
        std::vector<UEntity*>& marked = MarkedRemoved();
        marked.erase(std::find(marked.begin(), marked.end(), this));
    }
    // The name index is told while the entity still hangs in the tree, before the unlinking below.
    UNameIndex::EntityGone(this);
    // A mission placed here loses its place with it rather than pointing at freed memory: also
    // a mission that has ended, whose place no longer carries its mark but still names the
    // place where it may come back.
    if (g_universe)
        for (int i = 0; i < UUniverse::kMissions; ++i)
            if (g_universe->missions[i].storyLocation == this)
                g_universe->missions[i].storyLocation = nullptr;
    UEntity::SetParent(nullptr, 0);
    // Each child's destructor unlinks it from this entity, which moves m_first on to the next
    // child and so ends the loop.
    while (m_first)
        delete m_first;
}

// Outside a busy phase the entity is gone when this returns, so the caller must not touch it
// again. It must also have been created with new.
void UEntity::Remove()
{
    if (g_universe && g_universe->busy)
        MarkRemoved();
    else
        delete this;
}

void UEntity::MarkRemoved()
{
    removed = 1;
    // The flag keeps an entity marked twice from being listed twice; the destructor takes out one
    // entry only.
    if (!m_listedRemoved) {
        m_listedRemoved = true;
        MarkedRemoved().push_back(this);
    }
}

std::vector<UEntity*>& UEntity::MarkedRemoved()
{
    static std::vector<UEntity*> marked;
    return marked;
}

// ---- names ----

void UEntity::SetName(const char* text)
{
    // Copy overwrites the name in place, so the old one has to be saved first. That extra string
    // is made only when a name index is tracking.
    if (UNameIndex::AnyTracking()) {
        const std::string old = name;
        Copy(name, text ? text : "");
        UNameIndex::NameGiven(this, old.c_str());
    } else {
        Copy(name, text ? text : "");
    }
    // The raw name stays the key for searches and saves; only the shown text goes through the text
    // list.
    SetDisplayName(TextList::Lookup(name));
}

void UEntity::SetDisplayName(const char* text) { Copy(displayName, text ? text : ""); }

const char* UEntity::GetName() { return displayName; }

void UEntity::SetVar(const char*, float) {}

bool UEntity::GetVar(float*, const char*) { return false; }

// ---- kinds ----

bool UEntity::IsKind(int k) { return k == KIND_ENTITY || k == kind; }

bool UEntity::IsKindOf(int k) { return IsKind(k); }

// A derived class calls this first and then sets its own kind, as UEffect::Init does.
bool UEntity::Init()
{
    kind = KIND_ENTITY;
    removed = 0;
    return true;
}

bool UEntity::ResolveLinks() { return true; }
bool UEntity::PostResolve() { return true; }
void UEntity::TurnUpdate(float) { updated = 1; }
void UEntity::PreTurn(float) {}
void UEntity::PostTurn(float) {}
const char* UEntity::GetKeyword() { return "NULL"; }

// ---- tree links ----

bool UEntity::SetParent(UEntity* newParent, int newIndex)
{
    // Noted before Unlink clears parent. Only an entity that had no parent counts as joining, so a
    // move from one parent to another does not report to the name index.
    const bool joins = !parent && newParent;
    if (parent)
        Unlink();
    parent = newParent;
    if (newParent) {
        // The entity goes to the end of the new parent's list, so children keep the order in which
        // they were added.
        prev = newParent->m_last;
        next = nullptr;
        if (newParent->m_last)
            newParent->m_last->next = this;
        else
            newParent->m_first = this;
        newParent->m_last = this;
        ++newParent->m_childCount;
        // The argument tells the parent whether its list was empty before this child.
        newParent->ChildrenChanged(prev == nullptr);
        index = newIndex;
    }
    // Reported last, when the links and the index are in place.
    if (joins)
        UNameIndex::TreeJoined(this);
    return true;
}

// Joins the two neighbours, or moves the parent's first or last pointer when there is no neighbour
// on that side. The index keeps its old value. parent is cleared at the end because the steps
// before still need it.
void UEntity::Unlink()
{
    if (!parent)
        return;
    if (prev)
        prev->next = next;
    else
        parent->m_first = next;
    if (next)
        next->prev = prev;
    else
        parent->m_last = prev;
    --parent->m_childCount;
    // Has to follow the update of m_first, as the argument says whether the last child has gone.
    parent->ChildrenChanged(parent->m_first == nullptr);
    prev = next = nullptr;
    parent = nullptr;
}

// Tells whether an entity has no children and no part in the three turn phases. Ships and
// celestial bodies do not count as quiet, even when they have neither children nor something to
// do.
bool UEntity::QuietLeaf()
{
    return !m_first && kind != KIND_CELESTIAL && !ActsBefore() && !ActsDuring() && !ActsAfter() &&
           !IsKind(KIND_SHIP);
}

// Looking at direct children is enough, because a quiet leaf has none of its own. An entity
// without children gives true.
bool UEntity::AllChildrenQuiet()
{
    for (UEntity* c = m_first; c; c = c->next)
        if (!c->QuietLeaf())
            return false;
    return true;
}

// Unlike the destructor, this leaves the children alive, and from then on the caller has to keep
// or delete them. The loop ends only if SetParent really unlinks the child, which an override has
// to respect.
void UEntity::DetachChildren()
{
    while (m_first)
        m_first->SetParent(nullptr, 0);
}

// The search starts at the parent, so an entity is not inside itself.
bool UEntity::IsInside(const UEntity* ancestor) const
{
    for (const UEntity* e = parent; e; e = e->parent)
        if (e == ancestor)
            return true;
    return false;
}

// Compares the exact kind. FindAncestorIsKind asks IsKind instead, so it also finds an ancestor of
// a derived class that answers to k.
UEntity* UEntity::FindAncestor(int k) const
{
    for (UEntity* e = parent; e; e = e->parent)
        if (e->kind == k)
            return e;
    return nullptr;
}

UEntity* UEntity::FindAncestorIsKind(int k) const
{
    for (UEntity* e = parent; e; e = e->parent)
        if (e->IsKind(k))
            return e;
    return nullptr;
}

// A k of -1 asks for the direct parent whatever its kind; 0 is returned when there is no such
// ancestor.
float UEntity::GetAncestorId(int k)
{
    UEntity* e = k == -1 ? parent : FindAncestorIsKind(k);
    return e ? IdToFloat(e->GetId()) : 0.0f;
}

bool UEntity::HasPlayersFleet()
{
    if (!g_universe)
        return false;
    struct Arg {
        int race;
    } arg{g_universe->PlayersRace()};
    UEntity* fleet = g_universe->FindDescendant(
        [](UEntity* e, void* a) { return e->kind == KIND_FLEET && RaceOf(e) == static_cast<Arg*>(a)->race; }, &arg);
    // The fleet's nearest ancestor of this entity's own kind must be this entity. A fleet inside
    // another entity of the same kind further down therefore does not count for this one.
    return fleet && fleet->FindAncestor(kind) == this;
}

// ---- walks ----

void UEntity::CollectWalk(unsigned skip, CollectPredicate predicate, EntityList* list, void* arg)
{
    // A match is added before stop takes effect, so the entity that ends the walk is still listed.
    // Stop wins over skipping the children. Without a list the predicate is still called on the
    // entities.
    Walk(skip, [&](UEntity* e) {
        bool skipChildren = false;
        bool stop = false;
        if (predicate(e, &skipChildren, &stop, arg) && list)
            list->Append(e);
        return stop ? WALK_STOP : skipChildren ? WALK_PAST : WALK_INTO;
    });
}

UEntity* UEntity::FindWalk(unsigned skip, FindPredicate predicate, void* arg)
{
    return Walk(skip, [&](UEntity* e) { return predicate(e, arg) ? WALK_STOP : WALK_INTO; });
}

// Hidden entities are left out here; CollectAnyDescendants makes the same walk with them.
// FindDescendant and FindAnyDescendant differ in the same way.
void UEntity::CollectDescendants(CollectPredicate predicate, EntityList* list, void* arg)
{
    CollectWalk(SKIP_HIDDEN, predicate, list, arg);
}

UEntity* UEntity::FindDescendant(FindPredicate predicate, void* arg) { return FindWalk(SKIP_HIDDEN, predicate, arg); }

void UEntity::CollectAnyDescendants(CollectPredicate predicate, EntityList* list, void* arg)
{
    CollectWalk(0, predicate, list, arg);
}

UEntity* UEntity::FindAnyDescendant(FindPredicate predicate, void* arg) { return FindWalk(0, predicate, arg); }

// ---- general queries ----

namespace {
// The predicates are plain function pointers, so what they compare with travels through the void
// pointer. It may live on the caller's stack, as the walk ends before the caller returns.
struct KindArg {
    int kind;
    int race;
};

bool CollectAlways(UEntity*, bool*, bool*, void*) { return true; }
bool CollectKindEquals(UEntity* e, bool*, bool*, void* a) { return e->kind == static_cast<KindArg*>(a)->kind; }
bool CollectIsKindOf(UEntity* e, bool*, bool*, void* a) { return e->IsKind(static_cast<KindArg*>(a)->kind); }
bool FindKindEquals(UEntity* e, void* a) { return e->kind == static_cast<KindArg*>(a)->kind; }
bool FindIsKindOf(UEntity* e, void* a) { return e->IsKind(static_cast<KindArg*>(a)->kind); }

// The range check makes a query for race -1 find nothing, instead of matching entities for which
// RaceOf gives a negative number.
bool OwnedBy(UEntity* e, int race) { return race >= 0 && race < UUniverse::kRaces && RaceOf(e) == race; }
bool CollectOwnedIsKind(UEntity* e, bool*, bool*, void* a)
{
    auto* k = static_cast<KindArg*>(a);
    return e->IsKind(KIND_RACEUNIT) && e->IsKind(k->kind) && OwnedBy(e, k->race);
}
bool CollectOwnedKind(UEntity* e, bool*, bool*, void* a)
{
    auto* k = static_cast<KindArg*>(a);
    return e->kind == k->kind && e->IsKind(KIND_RACEUNIT) && OwnedBy(e, k->race);
}
bool FindOwnedIsKind(UEntity* e, void* a)
{
    auto* k = static_cast<KindArg*>(a);
    return e->IsKind(KIND_RACEUNIT) && e->IsKind(k->kind) && OwnedBy(e, k->race);
}
bool FindOwnedKind(UEntity* e, void* a)
{
    auto* k = static_cast<KindArg*>(a);
    return e->kind == k->kind && OwnedBy(e, k->race);
}
// Compares the raw name with exact case, not the text shown to the player.
bool FindNameEquals(UEntity* e, void* a) { return std::strcmp(e->name, static_cast<const char*>(a)) == 0; }
} // namespace

UEntity* UEntity::FindFirstOfKind(int k)
{
    KindArg arg{k, 0};
    EntityList list;
    // Skip is set for every entity visited, so the search does not go down into children.
    // FindOfKind searches the deeper levels too.
    CollectDescendants(
        [](UEntity* e, bool* skip, bool* stop, void* a) {
            *skip = true;
            bool match = e->kind == static_cast<KindArg*>(a)->kind;
            *stop = match;
            return match;
        },
        &list, &arg);
    return list.First();
}

void UEntity::CollectOfKind(int k, EntityList* list)
{
    KindArg arg{k, 0};
    CollectDescendants(CollectKindEquals, list, &arg);
}

UEntity* UEntity::FindOfKind(int k)
{
    KindArg arg{k, 0};
    return FindDescendant(FindKindEquals, &arg);
}

// Asks IsKind, so an entity of a derived class is found as well; CollectOfKind takes only those
// whose kind field equals k.
void UEntity::CollectIsKind(int k, EntityList* list)
{
    KindArg arg{k, 0};
    CollectDescendants(CollectIsKindOf, list, &arg);
}

UEntity* UEntity::FindIsKind(int k)
{
    KindArg arg{k, 0};
    return FindDescendant(FindIsKindOf, &arg);
}

void UEntity::CollectOwned(int k, int race, EntityList* list)
{
    KindArg arg{k, race};
    CollectDescendants(CollectOwnedIsKind, list, &arg);
}

// Like CollectOwned, but the kind field must equal k, so derived kinds are left out.
void UEntity::CollectOwnedExact(int k, int race, EntityList* list)
{
    KindArg arg{k, race};
    CollectDescendants(CollectOwnedKind, list, &arg);
}

UEntity* UEntity::FindOwned(int k, int race)
{
    KindArg arg{k, race};
    return FindDescendant(FindOwnedIsKind, &arg);
}

UEntity* UEntity::FindOwnedExact(int k, int race)
{
    KindArg arg{k, race};
    return FindDescendant(FindOwnedKind, &arg);
}

// The cast only fits the text to the void pointer of the walk; the predicate reads it and does not
// write. A null text finds nothing.
UEntity* UEntity::FindByName(const char* text)
{
    return text ? FindDescendant(FindNameEquals, const_cast<char*>(text)) : nullptr;
}

// Also finds hidden entities, which LoadField needs to place something in a location that is
// hidden.
UEntity* UEntity::FindAnyByName(const char* text)
{
    return text ? FindAnyDescendant(FindNameEquals, const_cast<char*>(text)) : nullptr;
}

void UEntity::CollectAll(EntityList* list) { CollectDescendants(CollectAlways, list, nullptr); }

// Copies the children, sorts the copy and rebuilds the links from it; the child count stays valid
// because the children are the same. Equal keys keep their order. The key is computed anew in each
// comparison, so it must not change during the sort.
void UEntity::SortChildren(float (*key)(UEntity*), bool recursive)
{
    std::vector<UEntity*> children;
    for (UEntity* c = m_first; c; c = c->next)
        children.push_back(c);
    std::stable_sort(children.begin(), children.end(), [key](UEntity* a, UEntity* b) { return key(a) < key(b); });
    m_first = m_last = nullptr;
    for (UEntity* c : children) {
        c->prev = m_last;
        c->next = nullptr;
        if (m_last)
            m_last->next = c;
        else
            m_first = c;
        m_last = c;
    }
    if (recursive)
        for (UEntity* c : children)
            c->SortChildren(key, true);
}

// Finds the ships at the celestial body above this entity, leaving out the entity's own ship:
// itself, or the ship it is aboard. Without such a body the list stays as it was.
void UEntity::CollectShipsHere(EntityList* list)
{
    UEntity* body = FindAncestor(KIND_CELESTIAL);
    if (!body)
        return;
    body->CollectIsKind(KIND_SHIP, list);
    UEntity* ownShip = IsKind(KIND_SHIP) ? this : FindAncestorIsKind(KIND_SHIP);
    if (ownShip)
        list->Remove(ownShip);
}

// n counts from 0 in the order of the walk, and a number out of range gives null. The list is
// built again on each call.
UEntity* UEntity::GetNpc(int n)
{
    EntityList list;
    CollectOfKind(KIND_NPC, &list);
    return n >= 0 && n < list.Count() ? list[n] : nullptr;
}

UEntity* FindPlayersShipByName(const char* text)
{
    if (!g_universe || !text)
        return nullptr;
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    // Case is ignored here, unlike in FindByName, and the first match wins.
    for (UEntity* ship : ships)
        if (RaceOf(ship) == g_universe->PlayersRace() && strcasecmp(ship->name, text) == 0)
            return ship;
    return nullptr;
}

// ---- condition queries ----

int UEntity::SelectWalk(bool any, SelectionList* selection, ExprNode* condition, ScriptObject* context)
{
    // The list is complete before the first condition is evaluated, so script code does not run in
    // the middle of a walk.
    EntityList list;
    if (any)
        CollectAnyDescendants(CollectAlways, &list, nullptr);
    else
        CollectDescendants(CollectAlways, &list, nullptr);
    return SelectFrom(list, selection, condition, context);
}

int UEntity::SelectFrom(const EntityList& list, SelectionList* selection, ExprNode* condition, ScriptObject* context)
{
    for (UEntity* e : list) {
        // The candidate is put on the 'S' pool so that the condition can refer to it. Each push
        // needs its pop, or the next evaluation would find an old candidate there.
        PushPool(e, 'S');
        float value = condition ? condition->Evaluate(context) : 0.0f;
        PopPool(e, 'S');
        // Only a value of exactly 1 selects; 0.5 or 2 does not. A missing condition counts as 0
        // and selects nothing.
        if (value != 1.0f)
            continue;
        // A full selection is logged and the loop goes on, so the entities that fitted stay
        // selected.
        if (!selection->Add(e->GetId()))
            LogPrint("Selection size too small!");
    }
    return selection->count;
}

int UEntity::SelectWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context)
{
    return selection ? SelectWalk(false, selection, condition, context) : 0;
}

int UEntity::SelectAnyWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context)
{
    return selection ? SelectWalk(true, selection, condition, context) : 0;
}

namespace {
// Applies the same test as SelectFrom but collects pointers instead of ids. The result is the
// length of the whole list, including what it held before the call.
int CollectMatching(EntityList& all, EntityList* list, ExprNode* condition, ScriptObject* context)
{
    for (UEntity* e : all) {
        PushPool(e, 'S');
        float value = condition ? condition->Evaluate(context) : 0.0f;
        PopPool(e, 'S');
        if (value == 1.0f)
            list->Append(e);
    }
    return list->Count();
}
} // namespace

int UEntity::CollectWhere(EntityList* list, ExprNode* condition, ScriptObject* context)
{
    if (!list)
        return 0;
    // A list of its own for the candidates keeps earlier entries of the caller's list from being
    // tested again.
    EntityList all;
    CollectDescendants(CollectAlways, &all, nullptr);
    return CollectMatching(all, list, condition, context);
}

int UEntity::CollectAnyWhere(EntityList* list, ExprNode* condition, ScriptObject* context)
{
    if (!list)
        return 0;
    EntityList all;
    CollectAnyDescendants(CollectAlways, &all, nullptr);
    return CollectMatching(all, list, condition, context);
}

// ---- messages ----

void UEntity::HandleQuery(EntityQuery* query)
{
    // A query that has been answered is left alone, so the first answer stands. The casts below
    // rely on the code matching the struct that was passed.
    if (!query || query->handled)
        return;
    switch (query->code) {
    case 5: {
        query->handled = 1;
        auto* q = static_cast<NpcListQuery*>(query);
        if (q->list)
            CollectOfKind(KIND_NPC, q->list);
        break;
    }
    case QUERY_NPC_WITH_SKILLS: {
        auto* q = static_cast<NpcSkillQuery*>(query);
        EntityList npcs;
        CollectOfKind(KIND_NPC, &npcs);
        for (UEntity* e : npcs) {
            auto* npc = static_cast<UNpc*>(e);
            // One person has to meet all three minimums; two who cover them only together do not
            // count. If nobody does, the query stays unhandled, and that is the answer.
            if (npc->Engineering >= q->skills[0] && npc->Science >= q->skills[1] && npc->Military >= q->skills[2]) {
                query->handled = 1;
                break;
            }
        }
        break;
    }
    case QUERY_NAME:
        query->handled = 1;
        static_cast<NameQuery*>(query)->name = name;
        break;
    case QUERY_SELF:
        query->handled = 1;
        static_cast<SelfQuery*>(query)->entity = this;
        break;
    default:
        break;
    }
}

// Sends building commands and project starts to their helpers. These set handled only on success,
// so a command that is still unhandled afterwards was refused or is not known here.
void UEntity::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled)
        return;
    switch (command->code) {
    case CMD_BUILD_SHIP:
    case CMD_BUILD_COLONYSHIP:
    case CMD_FOUND_COLONY_HERE:
        BuildFromCommand(static_cast<BuildCommand*>(command));
        break;
    case CMD_START_PROJECT:
        StartProject(static_cast<BuildCommand*>(command));
        break;
    default:
        break;
    }
}

void UEntity::BuildFromCommand(BuildCommand* command)
{
    if (!g_universe)
        return;
    // What a colony or a colony ship of another race builds is that race's; the player's
    // otherwise.
    int race = g_universe->PlayersRace();
    for (UEntity* owner = this; owner; owner = owner->Parent())
        if (owner->IsKind(KIND_RACEUNIT)) {
            // The nearest race unit ends the search even if it has no race, and then the player's
            // race stays.
            if (RaceOf(owner) >= 0)
                race = RaceOf(owner);
            break;
        }
    if (command->code == CMD_FOUND_COLONY_HERE) {
        int type = command->value;
        if (type < 0 || type > 1) {
            LogPrint("Bad colony type %d (0..%d)", type, 1);
            return;
        }
        UEntity* body = FindAncestor(KIND_CELESTIAL);
        if (!body)
            return;
        // The checks are all done by now, so no half-built colony has to be freed. SetParent hands
        // it to the body, whose tree owns it from then on.
        auto* colony = new UColony(true);
        colony->SetName(command->name);
        colony->Init();
        colony->SetRace(race);
        colony->SetColonyType(type);
        colony->AssignName();
        colony->EquipDefaultDevices(false);
        colony->SetParent(body, 0);
        colony->PlaceInOrbit();
        colony->ResolveLinks();
        colony->AppearInScene(); // a battle at its place takes it in
        command->result = colony;
        ShowMailScreen();
        command->handled = 1;
        return;
    }
    int shipClass = command->value;
    UShipClass* cls = g_universe->GetShipClass(shipClass);
    if (!cls || !cls->IsDefined())
        return;
    // The command may be given to the celestial body itself or to something inside it; without a
    // body nothing is built.
    UEntity* body = kind == KIND_CELESTIAL ? this : FindAncestor(KIND_CELESTIAL);
    if (!body)
        return;
    UShip* ship = command->code == CMD_BUILD_SHIP ? new UShip() : new UColonyShip();
    ship->Init();
    ship->SetRace(race);
    ship->SetName(command->name);
    ship->SetClass(shipClass);
    ship->AssignName();
    ship->EquipDefaultDevices(false);
    ship->SetParent(body, 0);
    command->handled = 1;
    ship->PlaceInOrbit();
    ship->ResolveLinks();
    ship->AppearInScene();
    // Only the colony ship is handed back to the sender; for a plain ship handled is the only
    // answer.
    if (command->code == CMD_BUILD_COLONYSHIP)
        command->result = ship;
    ShowMailScreen();
}

namespace {
// A project stopped in this turn stays in the tree until the turn's end, marked: it is no
// longer the place's project.
bool IsWork(UEntity* e, void*) { return e->kind == KIND_WORK && !e->removed; }
} // namespace

// Searches the whole subtree, so a project deeper down also counts as running here.
UWork* UEntity::FindWork() { return static_cast<UWork*>(FindDescendant(IsWork, nullptr)); }

// Starts a project after these checks, in this order: the inventable exists, it can start, this
// place can make it, and no other project runs here. The command is marked handled only when the
// project has been created.
void UEntity::StartProject(BuildCommand* command)
{
    if (!g_universe)
        return;
    UInventable* inventable = g_universe->GetInventable(command->value, command->index);
    if (!inventable)
        return;
    if (!inventable->CanStart()) {
        LogPrint("Project %s not available", inventable->Name);
        return;
    }
    // The place is asked through its own query handling, and no answer counts as a no.
    CanMakeQuery query(command->value, command->index);
    HandleQuery(&query);
    if (!query.handled) {
        LogPrint("You cannot do it here!!!!");
        return;
    }
    if (FindWork()) {
        LogPrint("Project %s already running here", inventable->Name);
        return;
    }
    // A construction may run in several places at once, while any other project must not be
    // running elsewhere.
    if (inventable->type == INV_CONSTRUCTION || !inventable->running) {
        auto* work = new UWork();
        work->Init();
        work->SetParent(this, 0);
        work->SetBase(inventable);
        work->SetName(inventable->Name);
        command->handled = 1;
        float date = 0.0f;
        // Without the 'U' pool the date stays 0, which affects only the log line.
        if (ScriptObject* pool = GetPool('U'))
            pool->GetVar(&date, "Date");
        LogPrint("Project %s started @ %s/%.2f from %.2f%%", inventable->Name, name, date, inventable->Progress);
        return;
    }
    LogPrint("Project %s already running @ %s", inventable->Name,
             inventable->runningPlace ? inventable->runningPlace->name : "");
}

// ---- text form ----

bool UEntity::LoadField(DFile* file, const char* word)
{
    char text[kWordSize];
    if (IsWord(word, "Vars"))
        return LoadVars(file);
    if (IsWord(word, "Name")) {
        if (!Quoted(file, text, sizeof text))
            return false;
        SetName(text);
        return true;
    }
    if (IsWord(word, "Location")) {
        int at = 0;
        if (!Word(file, text, sizeof text) || !Int(file, &at))
            return false;
        // The place must already be in the tree when this line is read; an unknown name makes the
        // load fail.
        UEntity* place = g_universe ? g_universe->FindAnyByName(text) : nullptr;
        return place && SetParent(place, at);
    }
    if (IsWord(word, "Index"))
        return Int(file, &index);
    // The word alone sets the flag, and the assignment doubles as the true result; Hidden works
    // the same way.
    if (IsWord(word, "FromMission"))
        return (fromMission = 1) != 0;
    if (IsWord(word, "HasStoryMission"))
        return Int(file, &hasStoryMission);
    if (IsWord(word, "Hidden"))
        return (hidden = 1) != 0;
    return false;
}

bool UEntity::SaveFields(DStream* stream, std::string& indent)
{
    const char* I = indent.c_str();
    uint8_t mode = g_universe ? g_universe->saveMode : 0;
    // Bit 2 leaves out the variables, so modes 2 and 3 write none. Mode 3 is also the one in which
    // Save limits the entities it writes.
    if (!(mode & 2)) {
        stream->Printf("%sVARS\n", I);
        SaveVars(stream, indent);
        stream->Printf("%sEND\n\n", indent.c_str());
    }
    // Fetched again because SaveVars gets the string itself and may change it, which could leave
    // the old pointer invalid.
    I = indent.c_str();
    // Values that are empty or zero are not written. The parent is not written either, as the
    // nesting of the blocks shows it.
    if (name[0])
        stream->Printf("%sName \"%s\"\n", I, name);
    if (index != 0)
        stream->Printf("%sIndex %u\n", I, static_cast<unsigned>(index));
    if (hasStoryMission != 0)
        stream->Printf("%sHasStoryMission %d\n", I, hasStoryMission);
    if (fromMission)
        stream->Printf("%sFromMission\n", I);
    if (hidden)
        stream->Printf("%sHidden\n", I);
    return true;
}

namespace {
// The star-system export writes only the map and the ships standing in it.
bool WrittenInExport(UEntity* e)
{
    if (e->kind == KIND_LOCATION || e->kind == KIND_SYSTEM || e->kind == KIND_CELESTIAL)
        return true;
    // The cast also accepts classes derived from UShip, while the map kinds above are compared
    // exactly.
    auto* ship = dynamic_cast<UShip*>(e);
    return ship && ship->Behaviour == 4;
}
} // namespace

// Writes this entity and, with siblings, those after it in the list. Without block the first
// entity's fields stand bare, with no keyword or END, which suits the top of a file; its children
// are always blocks.
bool UEntity::Save(DStream* stream, std::string& indent, bool block, bool siblings)
{
    for (UEntity* e = this; e; e = siblings ? e->next : nullptr) {
        // Skipping an entity also skips everything below it, so a ship is exported only if its
        // parents are written too.
        if (g_universe && g_universe->saveMode == 3 && !WrittenInExport(e))
            continue;
        // A project stopped in a turn that a battle broke off waits for the turn's end to go:
        // it is over, and a save that wrote it would start it again when loaded.
        if (e->removed && e->kind == KIND_WORK)
            continue;
        if (block) {
            stream->Printf("\n%s%s\n", indent.c_str(), e->GetKeyword());
            // The recursion shares this one string, so the tab added here has to be taken off
            // again before END is written.
            indent += '\t';
        }
        if (!e->SaveFields(stream, indent))
            return false;
        // One call on the first child writes the whole list of children, because siblings is true.
        if (e->m_first && !e->m_first->Save(stream, indent, true, true))
            return false;
        if (block) {
            indent.pop_back();
            stream->Printf("%sEND\n", indent.c_str());
        }
        // Later siblings are written as blocks.
        block = true;
    }
    return true;
}

// False means a missing argument, a file that could not be opened or a failed Save. The stream is
// closed in the last case too, so a file with part of the tree can remain.
bool SaveEntityFile(UEntity* entity, const char* path, bool scrambled, bool siblings)
{
    if (!entity || !path)
        return false;
    DStream stream;
    if (!stream.OpenWrite(path, "Entity save", scrambled, false))
        return false;
    std::string indent;
    bool ok = entity->Save(&stream, indent, false, siblings);
    stream.Close();
    return ok;
}
