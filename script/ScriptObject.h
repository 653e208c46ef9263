#pragma once
// The base of every object a script can name: universe entities, tactical ships and their
// devices, formations, gates, areas, dialogs and the variable pools themselves. Each object
// gets a process-wide id under which scripts hold it (as the float with the id's bit
// pattern), may carry a pool letter, serves at most one rule set as its pool, and keeps
// its script timers and numbered selections. Its virtual operations are the one interface
// through which scripts and built-ins reach an object.

#include "platform/PMath.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class cRuleSet;
class DFile;
class DStream;
class ExprNode;
class TDelayedEvent;
class TShip;
class TWeapon;
class UEntity;

// One numbered selection: up to 256 object ids under a key.
struct SelectionList {
    static constexpr int kMaxIds = 256;
    int32_t key = 0;
    int32_t count = 0;
    uint32_t ids[kMaxIds] = {};

    // Appends an id while there is room; false when the selection is full.
    bool Add(uint32_t id)
    {
        if (count < 0 || count >= kMaxIds)
            return false;
        ids[count++] = id;
        return true;
    }
    void CopyFrom(const SelectionList& other)
    {
        count = other.count;
        std::memcpy(ids, other.ids, sizeof(ids));
    }
};

// The messages of HandleCommand and HandleQuery. The code says which record follows the
// header; a receiver that acted or answered sets handled. Receivers define their own
// records by deriving from these and cast after checking the code.
struct EntityCommand {
    int32_t code = 0;
    uint8_t handled = 0;
    explicit EntityCommand(int32_t c) : code(c) {}
};

struct EntityQuery {
    int32_t code = 0;
    uint8_t handled = 0;
    explicit EntityQuery(int32_t c) : code(c) {}
};

// Command and query codes used across the strategic layer.
enum EntityCommandCode : int32_t {
    CMD_GRANT_PROJECT = 4,
    CMD_COLONY_MORALE = 6,
    CMD_REPORT_MINED = 7,
    CMD_FOUND_COLONY = 8,
    CMD_CANCEL_PROJECT = 13,
    CMD_FLEET_ADD_SHIP = 14,
    CMD_FLEET_REMOVE_SHIP = 15,
    CMD_ENTER_CONDUIT = 16,
    CMD_TRAVEL_TO_GATE = 17,
    CMD_REVEAL_CONDUIT = 25,
    CMD_ADD_NPC = 27,
    CMD_COLONY_MOVE_OUT = 34,
    CMD_RELEASE_LOCATION = 35,
};

enum EntityQueryCode : int32_t {
    QUERY_CONSUMER_DEMAND = 1,
    QUERY_PROJECT_GRANTS = 2,
    QUERY_PRODUCER_OFFER = 3,
    QUERY_RESOURCE_POOL = 13,
    QUERY_MAY_JOIN_FLEET = 18,
    QUERY_CAN_MAKE_HERE = 19,
    QUERY_STARMAP_FIRST = 20,
    QUERY_STARMAP_LAST = 23,
    QUERY_MAY_TAKE_NPC = 24,
    QUERY_NPC_WITH_SKILLS = 26,
    QUERY_NAME = 28,
    QUERY_MAKEABLE_LISTS = 29,
    QUERY_SELF = 31,
};

// Query 26: is there a character with these skills among the visible descendants.
struct NpcSkillQuery : EntityQuery {
    float skills[3] = {};
    NpcSkillQuery() : EntityQuery(QUERY_NPC_WITH_SKILLS) {}
};

// Command 27: a new random character joins the location.
struct AddNpcCommand : EntityCommand {
    float params[4] = {};
    AddNpcCommand() : EntityCommand(CMD_ADD_NPC) {}
};

// Ids and the floats that carry them through expressions.
inline float IdToFloat(uint32_t id)
{
    float f;
    std::memcpy(&f, &id, sizeof f);
    return f;
}
inline uint32_t FloatToId(float f)
{
    uint32_t id;
    std::memcpy(&id, &f, sizeof id);
    return id;
}

class ScriptObject {
public:
    static constexpr uint32_t kIdMark = 0xFF000000u;

    ScriptObject();
    explicit ScriptObject(char letter);
    virtual ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // --- the 26 operations scripts see, with neutral defaults ---
    virtual const char* GetName();
    virtual PVector3 GetPosition();
    virtual void SetVar(const char* name, float value);
    virtual bool GetVar(float* out, const char* name);
    virtual void HandleCommand(EntityCommand* command);
    virtual void HandleQuery(EntityQuery* query);
    virtual void ClearVars();
    // Writes the id, the timers and the selections as VARTREE body lines; indent is the
    // caller's indent and comes back unchanged.
    virtual void SaveVars(DStream* stream, std::string& indent);
    // Reads what SaveVars wrote (up to "end" or the end of the file).
    virtual bool LoadVars(DFile* file);
    virtual int SelectWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context);
    virtual int GetKind();
    virtual int GetRace();
    virtual UEntity* GetEntity();
    virtual float GetAncestorId(int kind);
    virtual void AddXP(float a, float b, float c, float d);
    virtual TShip* GetTacticalObject();
    virtual TWeapon* GetWeapon();
    virtual bool HasTravelTarget();
    virtual bool SetTravelTarget(UEntity* target);
    virtual bool Travel();
    virtual float Chance(UEntity* target);
    virtual float ChanceSystem(UEntity** target);
    virtual float GetDamage();
    virtual bool CanBeRepaired();
    virtual int GetStrategyState(int race);
    virtual void FleetAttack();

    // --- attributes the evaluator resolves once ---
    // A class whose GetVar answers some names from a fixed list of its own may let the
    // evaluator look a name up once per expression: AttributeList names the list (the same
    // for every object of the class; null: none), AttributeIndex gives a name's place in it
    // (-1: not one of them, GetVar answers it) and ReadAttribute the value at a place, exactly
    // what GetVar gives for that name. Reading an attribute runs no script.
    virtual const void* AttributeList() const { return nullptr; }
    virtual int AttributeIndex(const char* name) const;
    virtual float ReadAttribute(int index);

    // --- ids ---
    uint32_t GetId() const { return m_id; }
    float GetIdValue() const { return IdToFloat(m_id); }
    // The object whose id has the float's bit pattern, or null.
    static ScriptObject* FindById(float id);
    static ScriptObject* FindById(uint32_t id);
    // Places the object under a saved id; new ids continue above it.
    void SetId(uint32_t id);
    // Gives the object a new id of its own, above every id handed out or loaded so far (an
    // object whose id a loaded one took over).
    void Renumber();
    // Whether a saved id can name an object: marked, it must stay a number when it travels
    // as a float (from 0xFF800000 on the bit patterns are infinities and NaNs, which compare
    // unequal even to themselves).
    static bool IsUsableId(uint32_t id) { return (id | kIdMark) < 0xFF800000u; }

    // --- pool letter and rule set ---
    char GetLetter() const { return m_letter; }
    // Gives the object a pool letter (0: none); an object bound under its old letter is
    // unbound first.
    void SetLetter(char letter);
    cRuleSet* GetRuleSet() const { return m_ruleSet; }
    void AttachRuleSet(cRuleSet* ruleSet);
    // Pushes (pops) the object into the pool slot of its own letter.
    void BindPool();
    void UnbindPool();

    // --- selections ---
    SelectionList* GetSelection(int key);
    SelectionList* FindSelection(int key) const;
    void DeleteSelection(int key);
    void DeleteSelections();
    // Appends a selection as it stands (loading).
    void AdoptSelection(std::unique_ptr<SelectionList> selection);
    int NextFreeSelectionKey() const;
    const std::vector<std::unique_ptr<SelectionList>>& Selections() const { return m_selections; }

    // --- timers (owned, in creation order) ---
    std::vector<std::unique_ptr<TDelayedEvent>>& Timers() { return m_timers; }
    void AddTimer(std::unique_ptr<TDelayedEvent> timer);
    void DeleteTimers();
    // Counts every timer down by dt, in creation order; one whose time ran out is raised on
    // the rule set of this object and dropped (timers its event adds are counted in the
    // same pass).
    void TickTimers(float dt);

    // --- convenience over SetVar and GetVar (names formatted in 1024 bytes) ---
    void SetVarF(float value, const char* format, ...) __attribute__((format(printf, 3, 4)));
    float GetVarValue(const char* name);
    float GetVarValueF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool GetVarF(float* out, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Reads a VARTREE body from a file of the virtual file system into this object.
    bool LoadVarsFile(const char* path);
    // Reads the body of a saved game's VARS or VARTREE section (or of the strategy variables
    // file): as the base LoadVars, but the body must end with its "end", so that a section
    // cut short fails.
    bool LoadSavedVars(DFile* file);
    // Writes "VARTREE", the body with one tab of indent, and "END".
    void SaveVarTree(DStream* stream);

    // The senders of query 26 and command 27 on behalf of the "isNPC" and "addRandomNPC"
    // built-ins: the location is given as an object id.
    static float QueryNpcWithSkills(float location, float a, float b, float c);
    static float CommandAddNpc(float location, float a, float b, float c, float d);

    // Number of registered objects (for checks and diagnostics).
    static size_t RegisteredCount();

    // --- what the evaluator remembers between evaluations ---
    // A number no other object or state of this object's variables ever had: renewed when a
    // variable pool is created, gains a variable or is cleared. 0 for objects without a pool
    // of their own. A lookup resolved on an object stays valid while its stamp is unchanged.
    uint64_t VarStamp() const { return m_varStamp; }
    // Changes whenever an id may stop naming the object it named (an object died or moved to
    // another id); a resolved id stays valid while it is unchanged.
    static uint64_t RegistryEpoch() { return s_registryEpoch; }

protected:
    void RenewVarStamp() { m_varStamp = ++s_stampCounter; }

private:
    friend class cRuleSet;
    void Register();
    bool ReadVarsBody(DFile* file, bool requireEnd);

    std::vector<std::unique_ptr<SelectionList>> m_selections;
    char m_letter = 0;
    char m_letterName[2] = {0, 0};
    uint32_t m_id = 0;
    cRuleSet* m_ruleSet = nullptr;
    std::vector<std::unique_ptr<TDelayedEvent>> m_timers;
    uint64_t m_varStamp = 0;
    static inline uint64_t s_stampCounter = 0;
    static inline uint64_t s_registryEpoch = 0;
};
