// The rule set's two save forms: the text body of a saved game's RULES section (the global
// strategy rule set) and the binary entries inside the battle objects' records (race
// tactics and ship commands). Both keep only what scripts changed after the rule file was
// read: which named rules were switched and the machines with their states. Variables and timers travel with the pools (the VARS and VARTREE sections).
//
// Both readers work on a scratch copy of what they change and apply it only when the whole
// input has been read: a damaged save leaves the set as it was.

#include "script/cRuleSet.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/AIScripts.h"
#include "script/NameKey.h"
#include "script/StateMachine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Longest rule, machine or state name either form keeps.
constexpr size_t kMaxSavedName = 255;

// A name the text form writes between quotes and reads back whole.
bool SurvivesText(const std::string& name)
{
    return !name.empty() && name.size() <= kMaxSavedName && name.find_first_of("\"\r\n") == std::string::npos;
}

// --- reading the text form ---

// The next token; false at the end of the file.
bool NextWord(DFile* file, char (&token)[TokenSize]) { return file->NextToken(token, sizeof token); }

// A name written as a word or between quotes; false at the end of the file, on an
// unclosed quote, or for an empty or overlong name. quoted tells which it was (a quoted
// name is never a keyword).
bool ReadName(DFile* file, std::string& out, bool* quoted = nullptr)
{
    char text[kMaxSavedName + 2];
    const int first = file->PeekTokenChar();
    if (first < 0)
        return false;
    if (quoted)
        *quoted = first == '"';
    if (first == '"') {
        if (!ReadString(file, text, true, sizeof text))
            return false;
    } else if (!file->NextToken(text, sizeof text)) {
        return false;
    }
    out = text;
    return !out.empty() && out.size() <= kMaxSavedName;
}

// A whole decimal int (no trailing characters, within range).
bool ReadWholeInt(DFile* file, int32_t* out)
{
    char token[TokenSize];
    if (!NextWord(file, token))
        return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(token, &end, 10);
    if (end == token || *end != 0 || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// The flags of one read: every rule's flag as it will be once the read succeeds.
struct Switches {
    std::vector<Rule*> rules;
    std::vector<bool> enabled;

    explicit Switches(std::vector<Rule*> order) : rules(std::move(order)), enabled(rules.size()) {}

    // A saved switch of a name, applied to the rules from begin to end. Scripts switch every
    // rule of a name at once, so the rules of one name and one default always share their
    // flag, and the writers write one line for each of them that differs from its default.
    // A switch therefore goes to every rule of the name whose default differs from the
    // saved flag (to every rule of the name when none does). False when none has the name.
    bool Apply(const char* name, bool value, size_t begin, size_t end)
    {
        auto named = [&](size_t i) { return rules[i]->hasName && NameEquals(rules[i]->name.c_str(), name); };
        bool found = false, differs = false;
        for (size_t i = begin; i < end; ++i) {
            if (named(i)) {
                found = true;
                differs = differs || rules[i]->defaultEnabled != value;
            }
        }
        for (size_t i = begin; i < end; ++i)
            if (named(i) && (!differs || rules[i]->defaultEnabled != value))
                enabled[i] = value;
        return found;
    }
    void Commit() const
    {
        for (size_t i = 0; i < rules.size(); ++i)
            rules[i]->enabled = enabled[i];
    }
};

StateMachine* FindNamed(const std::vector<std::unique_ptr<StateMachine>>& machines, const char* name)
{
    for (const auto& machine : machines)
        if (machine->hasName && NameEquals(machine->name.c_str(), name))
            return machine.get();
    return nullptr;
}

// The "Machines" block after its keyword, up to its "end", applied to the scratch list
// (the set's initial machines). A "name" item adds a copy of that machine template; the
// "ID" item after it gives the added machine its saved index and state. An "ID" item of
// its own addresses the rule file's machine with that index.
bool ReadMachines(DFile* file, const char* setName, std::vector<std::unique_ptr<StateMachine>>& machines)
{
    StateMachine* added = nullptr;
    char token[TokenSize];
    for (;;) {
        if (!NextWord(file, token)) {
            ScriptLog("ERROR : Machines of %s cut short", setName);
            return false;
        }
        if (NameEquals(token, "end"))
            return true;
        if (NameEquals(token, "name")) {
            std::string name;
            if (!ReadName(file, name)) {
                ScriptLog("ERROR : Machine without a name in %s", setName);
                return false;
            }
            if (FindNamed(machines, name.c_str())) {
                ScriptLog("ERROR : Machine %s already present in %s", name.c_str(), setName);
                return false;
            }
            StateMachine* machineTemplate = FindMachineForRules(name.c_str());
            if (!machineTemplate) {
                ScriptLog("ERROR : No machine named %s", name.c_str());
                return false;
            }
            machines.push_back(std::make_unique<StateMachine>(*machineTemplate));
            added = machines.back().get();
            added->index = static_cast<int32_t>(machines.size()) - 1;
            continue;
        }
        if (!NameEquals(token, "ID")) {
            ScriptLog("ERROR : Unknown word %s among the machines of %s", token, setName);
            return false;
        }
        int32_t id = 0;
        if (!ReadWholeInt(file, &id) || id < 0 || static_cast<size_t>(id) >= machines.size()) {
            ScriptLog("ERROR : Bad machine index in %s", setName);
            return false;
        }
        StateMachine* machine = added;
        added = nullptr;
        if (machine) {
            machine->index = id;
        } else {
            for (const auto& candidate : machines)
                if (!candidate->copy && candidate->index == id)
                    machine = candidate.get();
            if (!machine) {
                ScriptLog("ERROR : Bad machine index %d in %s", id, setName);
                return false;
            }
        }
        if (!NextWord(file, token)) {
            ScriptLog("ERROR : Machines of %s cut short", setName);
            return false;
        }
        if (NameEquals(token, "nostate"))
            continue;
        std::string state;
        if (!NameEquals(token, "state") || !ReadName(file, state)) {
            ScriptLog("ERROR : Machine %d of %s without its state", id, setName);
            return false;
        }
        if (!machine->SetStateQuiet(state.c_str())) {
            ScriptLog("ERROR : No state named %s/ruleset %s", state.c_str(), setName);
            return false;
        }
    }
}

// --- the binary form ---

void WriteInt16(DStream* stream, int16_t value)
{
    const uint16_t bits = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
    stream->Write(bytes, 2);
}

bool ReadInt16(DStream* stream, int16_t* out)
{
    uint8_t bytes[2];
    if (stream->Read(bytes, 2) != 2)
        return false;
    *out = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

// The length that stands before the machines entry of the binary form. A name's length is
// never negative, so a list written before the entry existed never holds it.
constexpr int16_t kMachinesEntry = -1;

void WriteInt32(DStream* stream, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>((bits >> 8) & 0xFF),
                              static_cast<uint8_t>((bits >> 16) & 0xFF), static_cast<uint8_t>(bits >> 24)};
    stream->Write(bytes, 4);
}

bool ReadInt32(DStream* stream, int32_t* out)
{
    uint8_t bytes[4];
    if (stream->Read(bytes, 4) != 4)
        return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// A name of the binary form: a 16-bit length (0 for none) and its bytes.
void WriteBinName(DStream* stream, const std::string& name)
{
    WriteInt16(stream, static_cast<int16_t>(name.size()));
    stream->Write(name.data(), static_cast<uint32_t>(name.size()));
}

bool ReadBinName(DStream* stream, std::string* out)
{
    int16_t length = 0;
    if (!ReadInt16(stream, &length) || length < 0 || static_cast<size_t>(length) > kMaxSavedName)
        return false;
    out->assign(static_cast<size_t>(length), '\0');
    if (length && stream->Read(out->data(), static_cast<uint32_t>(length)) != static_cast<uint32_t>(length))
        return false;
    return out->find('\0') == std::string::npos;
}

// The machines entry after its marker: the count, then each machine in the set's order as
// its name (empty for none), its index and its state's name (empty for none). The result is
// built from the set's initial machines: a saved machine is the initial one of its name and
// index when there is one left, else a machine added at run time, made anew from the
// template of its name; an initial machine the save does not hold had been killed.
bool ReadBinMachines(DStream* stream, const char* setName, std::vector<std::unique_ptr<StateMachine>> initial,
                     std::vector<std::unique_ptr<StateMachine>>& out)
{
    int16_t count = 0;
    if (!ReadInt16(stream, &count) || count < 0) {
        ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - bad machine count", setName);
        return false;
    }
    for (int16_t i = 0; i < count; ++i) {
        std::string name, state;
        int32_t index = 0;
        if (!ReadBinName(stream, &name) || !ReadInt32(stream, &index) || !ReadBinName(stream, &state)) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - machine cut short or damaged", setName);
            return false;
        }
        std::unique_ptr<StateMachine> machine;
        for (auto& candidate : initial) {
            if (candidate && candidate->index == index &&
                (candidate->hasName ? NameEquals(candidate->name.c_str(), name.c_str()) : name.empty())) {
                machine = std::move(candidate);
                break;
            }
        }
        if (!machine) {
            StateMachine* machineTemplate = name.empty() ? nullptr : FindMachineForRules(name.c_str());
            if (!machineTemplate) {
                ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - No machine named %s", setName, name.c_str());
                return false;
            }
            for (const auto& present : out) {
                if (present->hasName && NameEquals(present->name.c_str(), name.c_str())) {
                    ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - Machine %s twice", setName, name.c_str());
                    return false;
                }
            }
            machine = std::make_unique<StateMachine>(*machineTemplate);
            machine->index = index;
        }
        if (state.empty()) {
            machine->current = machine->previous = nullptr;
            machine->period = machine->countdown = 0.0f;
        } else if (!machine->SetStateQuiet(state.c_str())) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - No state named %s", setName, state.c_str());
            return false;
        }
        out.push_back(std::move(machine));
    }
    return true;
}
} // namespace

std::vector<Rule*> cRuleSet::RulesInSaveOrder() const
{
    std::vector<Rule*> rules(m_rulesWithoutEvent);
    rules.insert(rules.end(), m_rulesWithEvent.begin(), m_rulesWithEvent.end());
    return rules;
}

std::vector<std::unique_ptr<StateMachine>> cRuleSet::InitialMachines() const
{
    std::vector<std::unique_ptr<StateMachine>> machines;
    machines.reserve(m_initialMachines.size());
    for (const auto& machine : m_initialMachines)
        machines.push_back(machine->Fresh());
    return machines;
}

void cRuleSet::ReplaceMachines(std::vector<std::unique_ptr<StateMachine>> machines)
{
    std::swap(m_machines, machines);
    m_currentMachine = -1;
    if (m_busy > 0) {
        // One of the old machines' scripts may be running.
        for (auto& machine : machines) {
            machine->killed = true;
            m_killed.push_back(std::move(machine));
        }
    }
}

void cRuleSet::ResetRuleEnables()
{
    for (Rule* rule : m_rulesWithoutEvent)
        rule->enabled = rule->defaultEnabled;
    for (Rule* rule : m_rulesWithEvent)
        rule->enabled = rule->defaultEnabled;
}

void cRuleSet::ResetMachines() { ReplaceMachines(InitialMachines()); }

// --- text form ---

void cRuleSet::SaveToSaveFile(DStream* stream) const
{
    if (!stream)
        return;
    for (const Rule* rule : RulesInSaveOrder()) {
        if (!rule->hasName || rule->enabled == rule->defaultEnabled)
            continue;
        if (!SurvivesText(rule->name)) {
            ScriptLog("ERROR : Rule \"%s\" of %s not saved", rule->name.c_str(), LogName());
            continue;
        }
        stream->Printf("\"%s\" %s\n", rule->name.c_str(), rule->enabled ? "true" : "false");
    }
    if (m_machines.empty())
        return;
    stream->Printf("Machines\n");
    for (const auto& machine : m_machines) {
        if (machine->copy) {
            // Added at run time: it comes back from its template by name.
            if (!machine->hasName || !SurvivesText(machine->name)) {
                ScriptLog("ERROR : Machine \"%s\" of %s not saved", machine->name.c_str(), LogName());
                continue;
            }
            stream->Printf("\tname \"%s\" ", machine->name.c_str());
        }
        stream->Printf("\tID %d ", machine->index);
        const MachineState* state = machine->current;
        if (state && state->hasName && SurvivesText(state->name)) {
            stream->Printf("state \"%s\"\n", state->name.c_str());
        } else {
            if (state)
                ScriptLog("ERROR : State \"%s\" of %s not saved", state->name.c_str(), LogName());
            stream->Printf("nostate\n");
        }
    }
    stream->Printf("end\n");
}

bool cRuleSet::LoadFromSaveFile(DFile* file)
{
    if (!file)
        return false;
    Switches switches(RulesInSaveOrder());
    for (size_t i = 0; i < switches.rules.size(); ++i)
        switches.enabled[i] = switches.rules[i]->defaultEnabled;
    std::vector<std::unique_ptr<StateMachine>> machines = InitialMachines();

    for (;;) {
        std::string name;
        bool quoted = false;
        if (!ReadName(file, name, &quoted)) {
            ScriptLog("ERROR : Saved rules of %s cut short or damaged", LogName());
            return false;
        }
        if (!quoted && NameEquals(name.c_str(), "end"))
            break;
        if (!quoted && NameEquals(name.c_str(), "Machines")) {
            if (!ReadMachines(file, LogName(), machines))
                return false;
            continue;
        }
        bool value = false;
        if (!ReadBool(file, &value)) {
            ScriptLog("ERROR : Saved rule %s of %s without true or false", name.c_str(), LogName());
            return false;
        }
        if (!switches.Apply(name.c_str(), value, 0, switches.rules.size())) {
            ScriptLog("ERROR : No rule named %s in %s", name.c_str(), LogName());
            return false;
        }
    }
    switches.Commit();
    ReplaceMachines(std::move(machines));
    return true;
}

// --- binary form ---

void cRuleSet::SaveBinToSaveFile(DStream* stream) const
{
    if (!stream)
        return;
    for (const Rule* rule : m_rulesWithoutEvent) {
        if (!rule->hasName || rule->enabled == rule->defaultEnabled)
            continue;
        if (rule->name.empty() || rule->name.size() > kMaxSavedName) {
            ScriptLog("ERROR : Rule \"%s\" of %s not saved", rule->name.c_str(), LogName());
            continue;
        }
        WriteInt16(stream, static_cast<int16_t>(rule->name.size()));
        stream->Write(rule->name.data(), static_cast<uint32_t>(rule->name.size()));
        const uint8_t enabled = rule->enabled ? 1 : 0;
        stream->Write(&enabled, 1);
    }
    // The machines, each in its state: a battle saved and loaded goes on where its machines
    // were. A machine whose name or state cannot be written is written without it (the
    // reader then refuses the record rather than bring back a machine in the wrong state).
    if (!m_machines.empty()) {
        WriteInt16(stream, kMachinesEntry);
        WriteInt16(stream, static_cast<int16_t>(std::min<size_t>(m_machines.size(), INT16_MAX)));
        size_t written = 0;
        for (const auto& machine : m_machines) {
            if (written++ == INT16_MAX)
                break;
            const bool named = machine->hasName && !machine->name.empty() && machine->name.size() <= kMaxSavedName;
            const MachineState* state = machine->current;
            const bool stated = state && state->hasName && !state->name.empty() && state->name.size() <= kMaxSavedName;
            if ((machine->hasName && !named) || (state && !stated))
                ScriptLog("ERROR : Machine \"%s\" of %s not saved whole", machine->name.c_str(), LogName());
            WriteBinName(stream, named ? machine->name : std::string());
            WriteInt32(stream, machine->index);
            WriteBinName(stream, stated ? state->name : std::string());
        }
    }
    WriteInt16(stream, 0);
}

bool cRuleSet::LoadBinFromSaveFile(DStream* stream)
{
    if (!stream)
        return false;
    // The rules without event go back to their defaults; those with event keep their flags.
    Switches switches(RulesInSaveOrder());
    for (size_t i = 0; i < switches.rules.size(); ++i) {
        const Rule* rule = switches.rules[i];
        switches.enabled[i] = i < m_rulesWithoutEvent.size() ? rule->defaultEnabled : rule->enabled;
    }
    // A list written before the machines entry existed leaves the machines as they are.
    bool machinesRead = false;
    std::vector<std::unique_ptr<StateMachine>> machines;
    for (;;) {
        int16_t length = 0;
        if (!ReadInt16(stream, &length)) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - cut short", LogName());
            return false;
        }
        if (length == 0)
            break;
        if (length == kMachinesEntry && !machinesRead) {
            if (!ReadBinMachines(stream, LogName(), InitialMachines(), machines))
                return false;
            machinesRead = true;
            continue;
        }
        if (length < 0 || static_cast<size_t>(length) > kMaxSavedName) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - bad name length %d", LogName(), length);
            return false;
        }
        char name[kMaxSavedName + 1];
        uint8_t enabled = 0;
        if (stream->Read(name, static_cast<uint32_t>(length)) != static_cast<uint32_t>(length) ||
            stream->Read(&enabled, 1) != 1) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - cut short", LogName());
            return false;
        }
        name[length] = 0;
        if (std::memchr(name, 0, static_cast<size_t>(length))) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - bad name", LogName());
            return false;
        }
        if (enabled > 1) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - bad flag %u", LogName(), enabled);
            return false;
        }
        // The rules without event of the name, else those with event.
        const size_t split = m_rulesWithoutEvent.size();
        if (!switches.Apply(name, enabled != 0, 0, split) &&
            !switches.Apply(name, enabled != 0, split, switches.rules.size())) {
            ScriptLog("ERROR: cRuleSet %s::LoadBinFromSaveFile - No rule with name %s", LogName(), name);
            return false;
        }
    }
    switches.Commit();
    if (machinesRead)
        ReplaceMachines(std::move(machines));
    return true;
}
