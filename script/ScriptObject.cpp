#include "script/ScriptObject.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/IdTable.h"
#include "script/NameKey.h"
#include "script/ScriptIds.h"
#include "script/ScriptPools.h"
#include "script/TDelayedEvent.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace {
uint32_t g_idCounter = 0;

// The id registry. Never destroyed, so that objects that die during static destruction can
// still leave it.
IdTable& IdRegistry()
{
    static auto* registry = new IdTable;
    return *registry;
}

// The last selection key handed out by NextFreeSelectionKey, for every object.
int g_lastSelectionKey = 0;
// Keys stay exact integers when they travel as floats.
constexpr int kMaxSelectionKey = 1 << 24;
} // namespace

namespace scriptids {

uint32_t Counter() { return g_idCounter; }

bool RestoreCounter(uint32_t counter)
{
    if (counter > g_idCounter)
        return false;
    bool higher = false;
    IdRegistry().ForEach([&](uint32_t, const ScriptObject* object) {
        if (object && (object->GetId() & ~ScriptObject::kIdMark) > (counter & ~ScriptObject::kIdMark))
            higher = true;
    });
    if (higher)
        return false;
    g_idCounter = counter;
    return true;
}

} // namespace scriptids

ScriptObject::ScriptObject()
{
    m_id = ++g_idCounter | kIdMark;
    Register();
}

ScriptObject::ScriptObject(char letter) : ScriptObject()
{
    m_letter = letter;
    m_letterName[0] = letter;
}

ScriptObject::~ScriptObject()
{
    // No pool may keep referring to the object (whatever letter it was pushed under).
    ForgetPoolObject(this);
    ++s_registryEpoch;
    IdRegistry().EraseIf(m_id, this);
    if (m_ruleSet && m_ruleSet->m_pool == this)
        m_ruleSet->m_pool = nullptr;
    m_ruleSet = nullptr;
    DeleteTimers();
    m_selections.clear();
}

void ScriptObject::Register() { IdRegistry().Set(m_id, this); }

size_t ScriptObject::RegisteredCount() { return IdRegistry().Size(); }

ScriptObject* ScriptObject::FindById(float id) { return FindById(FloatToId(id)); }

ScriptObject* ScriptObject::FindById(uint32_t id)
{
    return IdRegistry().Find(id);
}

void ScriptObject::SetId(uint32_t id)
{
    ++s_registryEpoch;
    IdRegistry().EraseIf(m_id, this);
    // The object is stored under the id it is registered with, so that its own id always
    // finds it again.
    m_id = id | kIdMark;
    // A loaded object takes its id over from whatever held it: saved references point to it.
    Register();
    // The counter holds bare numbers (the mark is added when an id is handed out): a marked id
    // stored in it would make every later comparison with a bare counter wrong.
    const uint32_t bare = m_id & ~kIdMark;
    if (bare > g_idCounter)
        g_idCounter = bare + 1;
}

void ScriptObject::Renumber() { SetId(++g_idCounter); }

void ScriptObject::AttachRuleSet(cRuleSet* ruleSet)
{
    if (m_ruleSet && m_ruleSet->m_pool == this)
        m_ruleSet->m_pool = nullptr;
    m_ruleSet = ruleSet;
    if (ruleSet) {
        // The set's former pool no longer serves it.
        if (ruleSet->m_pool && ruleSet->m_pool != this && ruleSet->m_pool->m_ruleSet == ruleSet)
            ruleSet->m_pool->m_ruleSet = nullptr;
        ruleSet->m_pool = this;
    }
}

void ScriptObject::BindPool()
{
    if (m_letter)
        PushPool(this, m_letter);
}

void ScriptObject::UnbindPool()
{
    if (m_letter)
        PopPool(this, m_letter);
}

void ScriptObject::SetLetter(char letter)
{
    if (letter == m_letter)
        return;
    if (m_letter && GetPool(m_letter) == this)
        PopPool(this, m_letter);
    m_letter = letter;
    m_letterName[0] = letter;
}

// --- default operations ---

const char* ScriptObject::GetName() { return m_letter ? m_letterName : "???"; }
PVector3 ScriptObject::GetPosition() { return PVector3{0.0f, 0.0f, 0.0f}; }
void ScriptObject::SetVar(const char*, float) {}
bool ScriptObject::GetVar(float*, const char*) { return false; }
void ScriptObject::HandleCommand(EntityCommand*) {}
void ScriptObject::HandleQuery(EntityQuery*) {}
void ScriptObject::ClearVars() {}
int ScriptObject::SelectWhere(SelectionList*, ExprNode*, ScriptObject*) { return 0; }
int ScriptObject::GetKind() { return 0; }
int ScriptObject::GetRace() { return -1; }
UEntity* ScriptObject::GetEntity() { return nullptr; }
float ScriptObject::GetAncestorId(int) { return 0.0f; }
void ScriptObject::AddXP(float, float, float, float) {}
TShip* ScriptObject::GetTacticalObject() { return nullptr; }
TWeapon* ScriptObject::GetWeapon() { return nullptr; }
bool ScriptObject::HasTravelTarget() { return false; }
bool ScriptObject::SetTravelTarget(UEntity*) { return false; }

bool ScriptObject::Travel()
{
    ScriptLog("ERROR : Travel N/A");
    return false;
}

float ScriptObject::Chance(UEntity*) { return 0.0f; }
float ScriptObject::ChanceSystem(UEntity**) { return 0.0f; }
float ScriptObject::GetDamage() { return 0.0f; }
bool ScriptObject::CanBeRepaired() { return false; }
int ScriptObject::GetStrategyState(int) { return -1; }
void ScriptObject::FleetAttack() { ScriptLog("ERROR : FleetAttack N/A"); }
int ScriptObject::AttributeIndex(const char*) const { return -1; }
float ScriptObject::ReadAttribute(int) { return 0.0f; }

// --- selections ---

SelectionList* ScriptObject::FindSelection(int key) const
{
    for (const auto& selection : m_selections)
        if (selection->key == key)
            return selection.get();
    return nullptr;
}

SelectionList* ScriptObject::GetSelection(int key)
{
    if (SelectionList* found = FindSelection(key))
        return found;
    auto selection = std::make_unique<SelectionList>();
    selection->key = key;
    m_selections.push_back(std::move(selection));
    return m_selections.back().get();
}

void ScriptObject::DeleteSelection(int key)
{
    for (auto it = m_selections.begin(); it != m_selections.end(); ++it) {
        if ((*it)->key == key) {
            m_selections.erase(it);
            return;
        }
    }
}

void ScriptObject::DeleteSelections() { m_selections.clear(); }

int ScriptObject::NextFreeSelectionKey() const
{
    // One more than the largest key held, and never a key handed out before, so a script
    // that still holds the key of a deleted selection cannot reach a new one through it.
    long long next = static_cast<long long>(g_lastSelectionKey) + 1;
    for (const auto& selection : m_selections)
        next = std::max(next, static_cast<long long>(selection->key) + 1);
    if (next > kMaxSelectionKey) {
        // Past the keys a float carries exactly: the smallest positive key not held.
        for (next = 1; next <= kMaxSelectionKey && FindSelection(static_cast<int>(next)); ++next) {
        }
    }
    g_lastSelectionKey = static_cast<int>(next);
    return static_cast<int>(next);
}

// --- timers ---

void ScriptObject::AddTimer(std::unique_ptr<TDelayedEvent> timer)
{
    if (timer)
        m_timers.push_back(std::move(timer));
}

void ScriptObject::DeleteTimers() { m_timers.clear(); }

// --- formatted variable access ---

void ScriptObject::SetVarF(float value, const char* format, ...)
{
    char name[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(name, sizeof name, format, args);
    va_end(args);
    SetVar(name, value);
}

float ScriptObject::GetVarValue(const char* name)
{
    float value = 0.0f;
    return GetVar(&value, name) ? value : 0.0f;
}

float ScriptObject::GetVarValueF(const char* format, ...)
{
    char name[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(name, sizeof name, format, args);
    va_end(args);
    return GetVarValue(name);
}

bool ScriptObject::GetVarF(float* out, const char* format, ...)
{
    char name[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(name, sizeof name, format, args);
    va_end(args);
    return GetVar(out, name);
}

// --- the two senders of the script function library ---

float ScriptObject::QueryNpcWithSkills(float location, float a, float b, float c)
{
    ScriptObject* target = FindById(location);
    if (!target) {
        ScriptLog("ERROR : isnpc - bad param 0 - not a location");
        return 0.0f;
    }
    NpcSkillQuery query;
    query.skills[0] = a;
    query.skills[1] = b;
    query.skills[2] = c;
    target->HandleQuery(&query);
    return query.handled ? 1.0f : 0.0f;
}

float ScriptObject::CommandAddNpc(float location, float a, float b, float c, float d)
{
    ScriptObject* target = FindById(location);
    if (!target) {
        ScriptLog("ERROR: addRandomNPC No nocation");
        return 0.0f;
    }
    AddNpcCommand command;
    command.params[0] = a;
    command.params[1] = b;
    command.params[2] = c;
    command.params[3] = d;
    target->HandleCommand(&command);
    return 1.0f;
}

// --- VARTREE text ---

void ScriptObject::SaveVars(DStream* stream, std::string& indent)
{
    indent += '\t';
    const char* I = indent.c_str();
    stream->Printf("%sVarsID %u\n", I, m_id);
    // A cleared timer would come back to life: it is dropped at its next tick anyway.
    const bool liveTimers =
        std::any_of(m_timers.begin(), m_timers.end(), [](const auto& timer) { return !timer->done; });
    if (liveTimers) {
        stream->Printf("%sTimers\n", I);
        indent += '\t';
        for (const auto& timer : m_timers) {
            if (timer->done)
                continue;
            stream->Printf("%sTimer\n", indent.c_str());
            timer->Save(stream, indent);
        }
        indent.pop_back();
        stream->Printf("%sEnd\n", indent.c_str());
    }
    if (!m_selections.empty()) {
        stream->Printf("%sSelections\n", indent.c_str());
        indent += '\t';
        const char* J = indent.c_str();
        for (const auto& selection : m_selections) {
            int count = std::clamp(selection->count, 0, SelectionList::kMaxIds);
            stream->Printf("%sSelection\n", J);
            stream->Printf("%s %d %d\n", J, selection->key, count);
            for (int i = 0; i < count; ++i)
                stream->Printf("%s\t%u\n", J, selection->ids[i]);
        }
        indent.pop_back();
        stream->Printf("%sEnd\n", indent.c_str());
    }
    indent.pop_back();
}

namespace {
// Longest variable name read back (names are formatted in 1024 bytes).
constexpr size_t kNameSize = 1024;
// The most variables one block of a file or a saved game may give an object: as many as a
// pool takes, so that whatever the game wrote reads back. A file with millions is damaged
// (and would take the sorted pool hours to read).
constexpr size_t kMaxVarsRead = VarMap::kMaxVars;

bool ReadSelection(DFile* file, ScriptObject* object)
{
    int key = 0, count = 0;
    if (!ReadInt(file, &key) || !ReadInt(file, &count))
        return false;
    if (count < 0 || count > SelectionList::kMaxIds) {
        ScriptLog("ERROR : Selection %d has %d ids", key, count);
        return false;
    }
    auto selection = std::make_unique<SelectionList>();
    selection->key = key;
    for (int i = 0; i < count; ++i) {
        unsigned id = 0;
        if (!ReadUnsigned(file, &id))
            return false;
        selection->ids[i] = id;
    }
    selection->count = count;
    object->AdoptSelection(std::move(selection));
    return true;
}
} // namespace

void ScriptObject::AdoptSelection(std::unique_ptr<SelectionList> selection)
{
    if (selection)
        m_selections.push_back(std::move(selection));
}

bool ScriptObject::LoadVars(DFile* file) { return ReadVarsBody(file, false); }

bool ScriptObject::LoadSavedVars(DFile* file) { return ReadVarsBody(file, true); }

bool ScriptObject::ReadVarsBody(DFile* file, bool requireEnd)
{
    ClearVars();
    DeleteTimers();
    DeleteSelections();
    if (!file)
        return false;
    char token[kNameSize];
    size_t variables = 0;
    while (ReadToken(file, token, true, sizeof token)) {
        if (NameEquals(token, "end"))
            return true;
        if (NameEquals(token, "VarsID")) {
            unsigned id = 0;
            if (!ReadUnsigned(file, &id) || !IsUsableId(id)) {
                ScriptLog("ERROR : Bad VarsID");
                return false;
            }
            SetId(id);
        } else if (NameEquals(token, "Timers")) {
            while (ReadToken(file, token, true, sizeof token) && NameEquals(token, "timer")) {
                auto timer = std::make_unique<TDelayedEvent>();
                if (!timer->Load(file))
                    return false;
                AddTimer(std::move(timer));
            }
        } else if (NameEquals(token, "Selections")) {
            while (ReadToken(file, token, true, sizeof token) && NameEquals(token, "Selection"))
                if (!ReadSelection(file, this))
                    return false;
        } else {
            float value = 0.0f;
            if (!ReadFloat(file, &value))
                return false;
            if (++variables > kMaxVarsRead) {
                ScriptLog("ERROR : more than %zu variables", kMaxVarsRead);
                return false;
            }
            SetVar(token[0] == '_' ? token + 1 : token, value);
        }
    }
    return !requireEnd;
}

bool ScriptObject::LoadVarsFile(const char* path)
{
    if (!g_FileSystem || !path)
        return false;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    return file && LoadVars(file.get());
}

void ScriptObject::SaveVarTree(DStream* stream)
{
    std::string indent = "\t";
    stream->Printf("VARTREE\n");
    SaveVars(stream, indent);
    stream->Printf("END\n\n");
}
