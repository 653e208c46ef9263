#pragma once
// The base of every object of the strategic layer: the universe itself, star systems,
// celestial bodies, conduits, fleets, ships, colonies, cities, devices, characters,
// projects, area effects and location markers. Entities form one tree under the universe;
// the tree is what the turn walks, the save game writes and every screen searches.
//
// An entity is a script object (scripts name it by id). It owns its children: deleting an
// entity deletes its subtree. Its name is the key by which the database and scripts find it
// (compared case-sensitively by the tree searches); its display name is the name's
// translation through the text list.

#include "script/ScriptObject.h"
#include "strategy/UReadAhead.h"

#include <cstdint>
#include <string>
#include <vector>

class DFile;
class DStream;
class ExprNode;
class UCelestial;
class UEntity;
class URaceUnit;
class UUniverse;
class UWork;

// Kind codes.
enum EntityKind : int {
    KIND_ENTITY = 1,
    KIND_UNIVERSE = 2,
    KIND_RACEUNIT = 3,
    KIND_LOCATION = 4,
    KIND_SYSTEM = 100,
    KIND_RESOURCEPOOL = 101,
    KIND_CELESTIAL = 102,
    KIND_EFFECT = 103,
    KIND_CONDUIT = 104,
    KIND_SHIP = 302,
    KIND_COLONY = 303,
    KIND_COLONYSHIP = 304,
    KIND_DEVICE = 305,
    KIND_FLAGSHIP = 306,
    KIND_NPC = 400,
    KIND_FLEET = 500,
    KIND_FLEETLOGIC = 501,
    KIND_WORK = 600,
    KIND_WORKSHOP = 601,
    KIND_CITY = 900,
};

// The result list of the tree walks: entities in walk order. The caller owns it.
class EntityList {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    void Append(UEntity* entity) { m_items.push_back(entity); }
    // Takes the first occurrence of the entity out of the list.
    bool Remove(UEntity* entity);
    bool Contains(const UEntity* entity) const;
    UEntity* First() const { return m_items.empty() ? nullptr : m_items.front(); }
    UEntity* operator[](int i) const { return m_items[static_cast<size_t>(i)]; }
    // Frees every node and leaves the list empty.
    void DeleteAll() { m_items.clear(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<UEntity*> m_items;
};

// Predicates of the walks. The collect form may ask the walk to skip the entity's children
// or to stop; the find form answers only whether the entity matches.
using CollectPredicate = bool (*)(UEntity* entity, bool* skipChildren, bool* stop, void* arg);
using FindPredicate = bool (*)(UEntity* entity, void* arg);

// Query 5: the characters among the visible descendants.
struct NpcListQuery : EntityQuery {
    EntityList* list = nullptr;
    NpcListQuery() : EntityQuery(5) {}
};
// Query 28: the entity's name.
struct NameQuery : EntityQuery {
    const char* name = nullptr;
    NameQuery() : EntityQuery(QUERY_NAME) {}
};
// Query 31: the entity itself.
struct SelfQuery : EntityQuery {
    UEntity* entity = nullptr;
    SelfQuery() : EntityQuery(QUERY_SELF) {}
};

// Query 19: can the inventable (type, index) be made here.
struct CanMakeQuery : EntityQuery {
    int32_t type = 0;
    int32_t index = 0;
    CanMakeQuery(int32_t t, int32_t i) : EntityQuery(QUERY_CAN_MAKE_HERE), type(t), index(i) {}
};

// Commands 9 to 12: build a ship or colony ship, found a colony, start a project.
enum EntityBuildCode : int32_t {
    CMD_BUILD_SHIP = 9,
    CMD_BUILD_COLONYSHIP = 10,
    CMD_FOUND_COLONY_HERE = 11,
    CMD_START_PROJECT = 12,
};
struct BuildCommand : EntityCommand {
    int32_t value = 0;   // ship class, colony type or inventable type
    char name[64] = {};  // name of what is made
    int32_t index = 0;   // inventable index (command 12)
    UEntity* result = nullptr;
    explicit BuildCommand(int32_t code) : EntityCommand(code) {}
};

// Entities start on a cache line of their own: the turn's walks read an entity's vtable
// pointer and its tree links, which then lie in two lines instead of up to three.
class alignas(64) UEntity : public ScriptObject {
public:
    static constexpr size_t kNameSize = 64;
    // Entity blocks nest at most this deep in a file.
    static constexpr int kMaxBlockDepth = 64;

    UEntity();
    ~UEntity() override;

    // ---- the script-object operations ----
    const char* GetName() override;
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void HandleCommand(EntityCommand* command) override;
    void HandleQuery(EntityQuery* query) override;
    int SelectWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context) override;
    int GetKind() override { return kind; }
    UEntity* GetEntity() override { return this; }
    float GetAncestorId(int kind) override;

    // ---- the entity's own operations ----
    virtual bool IsKind(int kind);
    // The entity as a unit of a race (a ship, a colony, a fleet...), or null: the quick form
    // of a dynamic_cast, which the turn's walks ask of every entity.
    virtual URaceUnit* AsRaceUnit() { return nullptr; }
    // The entity as a celestial body, or null (the quick form of a dynamic_cast, which the
    // turn's first walk asks of every body).
    virtual UCelestial* AsCelestial() { return nullptr; }
    // Whether the entity may answer the resource pool's questions (what it offers, what it
    // wants): the pool asks only those that may. The game's classes that never answer them
    // say no; a class that says nothing is asked, and one that answers must not take over a
    // no from the class it extends.
    virtual bool MayTrade() { return true; }
    // Whether the entity does anything after its turn: the turn calls PostTurn only of those
    // that do. A class whose PostTurn is the empty one says no and makes PostTurn final, so
    // that no class below it can have a PostTurn that the turn would pass over.
    virtual bool ActsAfterTurn() { return true; }
    bool ActsAfter()
    {
        if (m_actsAfter < 0)
            m_actsAfter = ActsAfterTurn() ? 1 : 0;
        return m_actsAfter != 0;
    }
    // The same for TurnUpdate: the turn only marks updated the entities that do nothing in
    // their turn but that (a class whose TurnUpdate is the base's says no and makes it final).
    virtual bool ActsInTurn() { return true; }
    bool ActsDuring()
    {
        if (m_actsDuring < 0)
            m_actsDuring = ActsInTurn() ? 1 : 0;
        return m_actsDuring != 0;
    }
    // The same for PreTurn: the turn calls it only of the entities that act before their turn.
    virtual bool ActsBeforeTurn() { return true; }
    bool ActsBefore()
    {
        if (m_actsBefore < 0)
            m_actsBefore = ActsBeforeTurn() ? 1 : 0;
        return m_actsBefore != 0;
    }
    // Whether the entity is a unit of a race (AsRaceUnit not null), worked out once.
    bool IsRaceUnit()
    {
        if (m_raceUnit < 0)
            m_raceUnit = AsRaceUnit() ? 1 : 0;
        return m_raceUnit != 0;
    }
    // Whether the turn's passes go below the entity: not when every child is a leaf that
    // does nothing in a turn (the devices of a ship), which the passes then need not read.
    // Worked out when first asked after the children changed.
    bool TurnPassesInto()
    {
        if (!m_first)
            return false;
        if (m_quietChildren < 0)
            m_quietChildren = AllChildrenQuiet() ? 1 : 0;
        return m_quietChildren == 0;
    }
    // MayTrade, worked out once per entity (its class does not change).
    bool Trades()
    {
        if (m_trades < 0)
            m_trades = MayTrade() ? 1 : 0;
        return m_trades != 0;
    }
    virtual bool Init();
    virtual bool ResolveLinks();
    virtual bool PostResolve();
    virtual void TurnUpdate(float dt);
    virtual void PreTurn(float dt);
    virtual void PostTurn(float dt);
    virtual int CollectWhere(EntityList* list, ExprNode* condition, ScriptObject* context);
    virtual int CollectAnyWhere(EntityList* list, ExprNode* condition, ScriptObject* context);
    virtual int SelectAnyWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context);
    virtual bool IsKindOf(int kind);
    virtual bool SetParent(UEntity* parent, int index);
    virtual void CollectDescendants(CollectPredicate predicate, EntityList* list, void* arg);
    virtual UEntity* FindDescendant(FindPredicate predicate, void* arg);
    virtual void CollectAnyDescendants(CollectPredicate predicate, EntityList* list, void* arg);
    virtual UEntity* FindAnyDescendant(FindPredicate predicate, void* arg);
    virtual const char* GetKeyword();
    virtual bool LoadField(DFile* file, const char* keyword);
    virtual bool Save(DStream* stream, std::string& indent, bool block, bool siblings);
    virtual bool SaveFields(DStream* stream, std::string& indent);

    // ---- removal ----
    // Inside a turn only marks the entity; otherwise deletes it at once.
    void Remove();
    // Marks the entity to go at the end of the turn's pass, with everything below it. The
    // marked entities are listed, so that the turn finds them without walking the tree.
    void MarkRemoved();
    // The entities marked so far that are still alive (each once), in the order marked.
    static std::vector<UEntity*>& MarkedRemoved();

    // ---- tree links ----
    void Unlink();
    void DetachChildren();
    UEntity* FirstChild() const { return m_first; }
    UEntity* LastChild() const { return m_last; }
    int ChildCount() const { return m_childCount; }
    UEntity* Parent() const { return parent; }
    UEntity* Next() const { return next; }
    UEntity* Prev() const { return prev; }
    bool IsInside(const UEntity* ancestor) const;
    UEntity* FindAncestor(int kind) const;
    UEntity* FindAncestorIsKind(int kind) const;
    bool HasPlayersFleet();
    // Hidden entities and location markers: the walks of the visible tree pass over them
    // with their subtrees.
    bool Unseen() const { return hidden || kind == KIND_LOCATION; }

    // ---- general queries over the descendants ----
    UEntity* FindFirstOfKind(int kind);
    void CollectOfKind(int kind, EntityList* list);
    UEntity* FindOfKind(int kind);
    void CollectIsKind(int kind, EntityList* list);
    UEntity* FindIsKind(int kind);
    void CollectOwned(int kind, int race, EntityList* list);
    void CollectOwnedExact(int kind, int race, EntityList* list);
    UEntity* FindOwned(int kind, int race);
    UEntity* FindOwnedExact(int kind, int race);
    UEntity* FindByName(const char* name);
    // The full walk (hidden entities and location markers included).
    UEntity* FindAnyByName(const char* name);
    void CollectAll(EntityList* list);
    void SortChildren(float (*key)(UEntity*), bool recursive);
    void CollectShipsHere(EntityList* list);
    // The n-th character among the visible descendants.
    UEntity* GetNpc(int n);
    // The first project among the visible descendants, null for none.
    UWork* FindWork();

    // ---- names ----
    const char* Name() const { return name; }
    const char* DisplayName() const { return displayName; }
    // Sets the name (cut to 63 characters) and its translation as the display name.
    void SetName(const char* text);
    void SetDisplayName(const char* text);

    // ---- fields ----
    // What the tree walks read of every entity (the links down and along, the kind, the
    // marks and the worked-out answers of its class) lies together in the line after the
    // script object's, so that a walk reads two lines of an entity: its vtable pointer's and
    // this one (UEntity.cpp checks it). What only a change of the tree reads follows.
    UEntity* parent = nullptr;
    UEntity* next = nullptr;

private:
    UEntity* m_first = nullptr;

public:
    UEntity* prev = nullptr;
    int32_t kind = 0;
    uint8_t removed = 0;
    uint8_t updated = 0;
    uint8_t hidden = 0;
    uint8_t fromMission = 0;

private:
    // Trades(): -1 until first asked.
    int8_t m_trades = -1;
    // ActsAfter(): -1 until first asked.
    int8_t m_actsAfter = -1;
    int8_t m_actsBefore = -1;
    int8_t m_raceUnit = -1;
    // ActsDuring(): -1 until first asked.
    int8_t m_actsDuring = -1;
    // On the list of the marked entities.
    bool m_listedRemoved = false;
    // TurnPassesInto(): 1 when every child is a quiet leaf, 0 when not, -1 until worked out
    // (a child linked or unlinked, or a child gaining its first or losing its last child).
    int8_t m_quietChildren = -1;
    UEntity* m_last = nullptr;
    int32_t m_childCount = 0;

public:
    int32_t index = 0;
    friend struct UEntityLayout;

public:
    char name[kNameSize] = {};
    char displayName[kNameSize] = {};
    int32_t hasStoryMission = 0;

protected:
    // The walks, with the subtrees that a kind leaves out.
    enum WalkSkip : unsigned {
        SKIP_HIDDEN = 1,    // hidden entities and location markers, with their subtrees
        SKIP_CELESTIAL = 2, // nested celestial bodies, with their subtrees
    };
    // What a walk's visitor says of the entity it met: the walk goes on into its children,
    // goes on past them, or ends there.
    enum WalkOn : uint8_t { WALK_INTO, WALK_PAST, WALK_STOP };
    static bool PassesOver(const UEntity* e, unsigned skip)
    {
        return ((skip & SKIP_HIDDEN) && e->Unseen()) || ((skip & SKIP_CELESTIAL) && e->kind == KIND_CELESTIAL);
    }
    // The walk of the descendants, parents before children, passing over what `skip` leaves
    // out: visit(entity) says for each of the others where the walk goes on (WalkOn).
    // Returns the entity at which the visitor ended the walk, null when it went through.
    // Given a read-ahead order, a walk that records it meets each entity visited in it (the
    // caller starts and finishes the order); one that follows an order while another walk
    // goes through it fetches from it at steps of its own and changes nothing in it.
    template <class Visit>
    UEntity* Walk(unsigned skip, Visit&& visit, UReadAhead* ahead = nullptr, unsigned lines = UReadAhead::CALLS,
                  UReadAhead::Role role = UReadAhead::RECORDS)
    {
        size_t step = 0;
        UEntity* e = m_first;
        while (e) {
            WalkOn on = WALK_PAST;
            if (!PassesOver(e, skip)) {
                if (ahead) {
                    if (role == UReadAhead::FOLLOWS)
                        ahead->FetchFor(step++, lines);
                    else
                        ahead->Meet(e, lines);
                }
                on = visit(e);
                if (on == WALK_STOP)
                    return e;
            }
            if (on == WALK_INTO && e->m_first) {
                e = e->m_first;
                continue;
            }
            while (e != this && !e->next)
                e = e->parent;
            if (e == this)
                return nullptr;
            e = e->next;
        }
        return nullptr;
    }
    void CollectWalk(unsigned skip, CollectPredicate predicate, EntityList* list, void* arg);
    UEntity* FindWalk(unsigned skip, FindPredicate predicate, void* arg);
    int SelectWalk(bool any, SelectionList* selection, ExprNode* condition, ScriptObject* context);
    // Binds each entity of the list as pool S and appends the ids for which the condition
    // is exactly 1 (at most 256); returns the selection's count.
    static int SelectFrom(const EntityList& list, SelectionList* selection, ExprNode* condition, ScriptObject* context);

private:
    // A leaf the turn's passes have nothing to do with: no pass calls it (it acts neither
    // before, during nor after its turn), and the first pass neither lists it (a body) nor
    // counts it among the player's fighters (a ship).
    bool QuietLeaf();
    bool AllChildrenQuiet();
    // The children of the entity changed: what the passes do below it, and (when it gained
    // its first or lost its last child) below its parent, is worked out anew.
    void ChildrenChanged(bool leafChanged)
    {
        m_quietChildren = -1;
        if (leafChanged && parent)
            parent->m_quietChildren = -1;
    }
    void BuildFromCommand(BuildCommand* command);
    void StartProject(BuildCommand* command);

};

// The player's ship (IsKind 302) of that name, ignoring case, in the visible tree.
UEntity* FindPlayersShipByName(const char* name);
// Writes an entity (and with siblings its later siblings) to a file in the ".system" shape.
bool SaveEntityFile(UEntity* entity, const char* path, bool scrambled, bool siblings);
