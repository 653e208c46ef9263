/*
 * Reads rule files into a set, runs the rules and state machines for raised events, and advances
 * machine procs and pool timers over time. Loading parses blocks token by token; rules go into a
 * store shared with instances, while each set keeps its own lists, event index and machines. An
 * event is offered to the machines first, and only when none takes it are its rules fired against
 * the pool. Scripts may raise further events, kill machines or add rules while this happens, so
 * the loops work on snapshots, a busy count keeps killed machines alive, and a change counter
 * guards the rule walk.
 */
#include "script/cRuleSet.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "script/EventDispatch.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/RuleFileText.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"

#include <algorithm>
#include <iterator>
#include <cstdarg>
#include <cstdio>

cRuleSet g_strategyRuleSet;
cRuleSet* g_missionRuleSet = nullptr;

using ruletext::Is;

namespace {
// One record of failure for all sets. An empty string means no failure, and SetLoadError relies on
// that to keep only the first message.
std::string g_loadError;
std::string g_loadErrorWhat;
uint32_t g_loadErrorLine = 0;

// Events raised from inside the handling of events, on any set. A script that keeps
// raising events from their own handlers stops here instead of running out of stack.
constexpr int kMaxDispatchDepth = 64;
// Shared by all sets, so two sets raising events at each other reach the limit together.
int g_dispatchDepth = 0;

// Counts one level of event handling for as long as it lives, so that each way out of
// cRuleSet::Event lowers the count again.
struct DepthGuard {
    DepthGuard() { ++g_dispatchDepth; }
    ~DepthGuard() { --g_dispatchDepth; }
};

// The set's machines at the start of a pass: machines added meanwhile wait for the next
// event, and machines killed meanwhile are skipped.
std::vector<StateMachine*> Snapshot(const cRuleSet& set)
{
    // The pointers are not owned. Event and Tick hold a Busy for the whole pass, which keeps a
    // killed machine's object alive so that its killed flag can still be read.
    std::vector<StateMachine*> machines;
    machines.reserve(set.MachineCount());
    for (size_t i = 0; i < set.MachineCount(); ++i)
        machines.push_back(set.MachineAt(i));
    return machines;
}
} // namespace

// --- Rule ---

Rule::Rule() = default;
// Defined here and not in the header, because ExprNode is only declared there and the unique_ptr
// members need the full type to delete it.
Rule::~Rule() = default;

// A result that is not replaced by a branch is 0, so a rule whose condition fails and which has no
// else branch still yields a value to its caller.
float Rule::Fire(ScriptObject* context)
{
    // Anything but exactly 0 counts as true, so 0.5 or -1 runs the action. When the condition
    // holds but there is no action, the result is 0 and the else branch stays unused.
    if (!condition || condition->Evaluate(context) != 0.0f)
        return action ? action->Evaluate(context) : 0.0f;
    return elseAction ? elseAction->Evaluate(context) : 0.0f;
}

// --- construction ---

cRuleSet::cRuleSet() : m_rules(std::make_shared<RuleStore>()) {}

// The index is copied, but its entries point to the template's Rule objects, which the shared
// store keeps alive even if the template goes first. The table of known events is left empty on
// purpose: its iterators lead into the template's index and would be wrong for this one.
cRuleSet::cRuleSet(const cRuleSet& from)
    : m_name(from.m_name),
      m_hasName(from.m_hasName),
      m_instance(true),
      m_rules(from.m_rules),
      m_eventIndex(from.m_eventIndex),
      m_rulesWithoutEvent(from.m_rulesWithoutEvent),
      m_rulesWithEvent(from.m_rulesWithEvent)
{
    for (const auto& machine : from.m_machines) {
        m_machines.push_back(std::make_unique<StateMachine>(*machine));
        // A second, stateless copy is kept beside the live one, so that the starting machines can
        // be rebuilt after the live ones change state or are killed.
        m_initialMachines.push_back(m_machines.back()->Fresh());
    }
}

cRuleSet::~cRuleSet()
{
    // Taken out of the deletion queue first, or the queue would keep a pointer to a dead set.
    if (m_queued)
        UnqueueRuleSet(this);
    // The local pointer is needed because detaching the pool also clears m_pool. The link is cut
    // before the delete, so the dying pool no longer refers to this set. A pool that has since
    // been attached to another set keeps that link.
    if (ScriptObject* pool = m_pool) {
        if (pool->GetRuleSet() == this)
            pool->AttachRuleSet(nullptr);
        m_pool = nullptr;
        if (m_ownsPool)
            delete pool;
    }
}

void cRuleSet::Clear()
{
    m_name.clear();
    m_hasName = false;
    // Goes through ReplaceMachines and does not clear the list directly, because a script of one
    // of these machines may be running.
    ReplaceMachines({});
    m_initialMachines.clear();
    m_currentMachine = -1;
    m_abort = false;
    m_instance = false;
    // A new store is made instead of emptying the old one, since instances may still share it and
    // hold pointers to its rules.
    m_rules = std::make_shared<RuleStore>();
    m_eventIndex.clear();
    // The known events hold iterators into the index that was just cleared, so they must go with
    // it.
    ForgetEventRules();
    ++m_indexChanges;
    m_rulesWithoutEvent.clear();
    m_rulesWithEvent.clear();
}

void cRuleSet::SetPool(ScriptObject* pool, bool owns)
{
    ScriptObject* old = m_pool;
    // Passing the pool the set already has does not delete it; only the ownership flag is then
    // updated.
    if (old && old != pool && m_ownsPool) {
        old->AttachRuleSet(nullptr);
        delete old;
    }
    if (pool)
        pool->AttachRuleSet(this);
    else if (m_pool)
        m_pool->AttachRuleSet(nullptr);
    m_ownsPool = pool && owns;
}

void cRuleSet::SetName(const char* name)
{
    // A null name and an empty one differ: both leave m_name empty, but only null makes GetName
    // return null.
    m_name = name ? name : "";
    m_hasName = name != nullptr;
}

// --- loading ---

const std::string& cRuleSet::LastLoadError() { return g_loadError; }
uint32_t cRuleSet::LastLoadErrorLine() { return g_loadError.empty() ? 0 : g_loadErrorLine; }
const std::string& cRuleSet::LastLoadErrorWhat()
{
    static const std::string none;
    return g_loadError.empty() ? none : g_loadErrorWhat;
}

void cRuleSet::ClearLoadError() { g_loadError.clear(); }

void cRuleSet::SetLoadError(DFile* file, uint32_t line, const char* format, ...)
{
    // Inner readers report before the callers that wrap them. In LoadMachine, for example, "bad
    // machine block" is kept only if nothing more exact was recorded while the block was read.
    if (!g_loadError.empty())
        return;  // the first failure says where the file went wrong
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    char text[1024];
    g_loadErrorLine = file ? (line ? line : file->Line()) : 0;
    g_loadErrorWhat = what;
    if (file)
        std::snprintf(text, sizeof text, "%s, line %u: %s", file->Path(), g_loadErrorLine, what);
    else
        std::snprintf(text, sizeof text, "%s", what);
    g_loadError = text;
    // The text goes through "%s" because it can quote script source, where a percent sign would
    // otherwise be taken as a format.
    ScriptLog("%s", text);
    if (file)
        file->ReportError();
}

bool cRuleSet::LoadFile(const char* path)
{
    g_loadError.clear();
    if (!g_FileSystem || !path) {
        g_loadError = std::string(path ? path : "?") + ": no file system";
        return false;
    }
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file) {
        g_loadError = std::string(path) + ": file not found";
        return false;
    }
    return Load(file.get());
}

// Reading adds to what the set already holds. A set loaded twice without Clear keeps its earlier
// rules and machines, and a second name is an error.
bool cRuleSet::Load(DFile* file)
{
    g_loadError.clear();
    if (!file)
        return false;
    LogPrint("Loading ruleset from %s", file->Path());
    // Constants of "const" blocks go again when the file fails.
    const size_t constants = ExprParser::ConstantCount();
    // Constants live in ExprParser and not in the set, so dropping the failed set would not remove
    // them. The count taken at the start marks which ones this file added.
    auto fail = [&] {
        ExprParser::RemoveConstantsFrom(constants);
        return false;
    };

    char token[TokenSize];
    m_closedByEnd = false;
    while (ReadToken(file, token)) {
        if (Is(token, "end")) {
            m_closedByEnd = true;
            break;
        }
        if (Is(token, "Rule")) {
            if (!LoadRule(file))
                return fail();
        } else if (Is(token, "name")) {
            std::string name;
            uint32_t line = file->Line();
            if (m_hasName) {
                SetLoadError(file, line, "the rule set is named twice");
                return fail();
            }
            if (!ruletext::ReadText(file, name)) {
                SetLoadError(file, line, "name without a value");
                return fail();
            }
            SetName(name.c_str());
        } else if (Is(token, "machine")) {
            if (!LoadMachine(file))
                return fail();
        } else if (Is(token, "const")) {
            uint32_t line = file->Line();
            if (!ExprParser::LoadConstants(file)) {
                SetLoadError(file, line, "bad const block");
                return fail();
            }
        } else {
            ScriptLog("Not rule %s", token);
            SetLoadError(file, 0, "Not rule %s", token);
            return fail();
        }
    }
    // The file's machines, as a saved game's machine states find them.
    m_initialMachines.clear();
    // Machines marked as copies are left out, so only those defined by rule files count as
    // starting machines.
    for (const auto& machine : m_machines)
        if (!machine->copy)
            m_initialMachines.push_back(machine->Fresh());
    return true;
}

// Texts are collected first and compiled after "end", so the order of the words in the block does
// not matter. The rule joins the set only when all three texts compile; until then the unique_ptr
// frees it on any failure.
bool cRuleSet::LoadRule(DFile* file)
{
    auto rule = std::make_unique<Rule>();
    const uint32_t start = file->Line();
    std::string condition, action, elseText;
    uint32_t conditionLine = 0, actionLine = 0, elseLine = 0;
    char token[TokenSize];
    for (;;) {
        if (!ReadToken(file, token)) {
            SetLoadError(file, start, "Rule without end");
            return false;
        }
        if (Is(token, "end"))
            break;
        bool ok = true;
        if (Is(token, "Name")) {
            ok = ruletext::ReadText(file, rule->name);
            rule->hasName = ok;
        } else if (Is(token, "Event")) {
            ok = ReadToken(file, token);
            if (ok) {
                // The token buffer has been reused here: it now holds the event's name, not the
                // word "Event".
                rule->event = token;
                rule->hasEvent = true;
            }
        } else if (Is(token, "Condition") || Is(token, "Cond")) {
            ok = ruletext::ReadKeywordText(file, token, condition, &conditionLine);
        } else if (Is(token, "Action") || Is(token, ":Action")) {
            ok = ruletext::ReadKeywordText(file, token, action, &actionLine);
        } else if (Is(token, "Else") || Is(token, ":Else")) {
            ok = ruletext::ReadKeywordText(file, token, elseText, &elseLine);
        } else if (Is(token, "Disabled")) {
            rule->enabled = rule->defaultEnabled = false;
        } else {
            SetLoadError(file, 0, "unknown word %s in a rule", token);
            return false;
        }
        if (!ok) {
            SetLoadError(file, 0, "%s without a value", token);
            return false;
        }
    }
    // By now the file has been read past the rule's "end", so the line noted with each text is
    // passed on to make the message point at the text itself.
    if (!ruletext::Compile(condition, rule->condition, nullptr)) {
        SetLoadError(file, conditionLine, "bad condition \"%s\"", condition.c_str());
        return false;
    }
    if (!ruletext::Compile(action, rule->action, this)) {
        SetLoadError(file, actionLine, "bad action \"%s\"", action.c_str());
        return false;
    }
    if (!ruletext::Compile(elseText, rule->elseAction, nullptr)) {
        SetLoadError(file, elseLine, "bad else \"%s\"", elseText.c_str());
        return false;
    }
    AddRule(rule.release());
    return true;
}

bool cRuleSet::LoadMachine(DFile* file)
{
    const uint32_t start = file->Line();
    const size_t position = m_machines.size();
    auto owned = std::make_unique<StateMachine>();
    StateMachine* machine = owned.get();
    // Starts as the position in the list; the block itself may set another index, which is checked
    // after reading.
    machine->index = static_cast<int32_t>(position);
    m_machines.push_back(std::move(owned));

    // Expressions of the block check their state names against the machine being read.
    m_currentMachine = static_cast<int>(position);
    bool ok = machine->Load(file, this);
    // Must be reset on success and failure alike, or later scripts would be taken as running
    // inside this machine.
    m_currentMachine = -1;
    if (!ok) {
        SetLoadError(file, start, "bad machine block");
        TakeMachine(position);
        return false;
    }
    // The third machine has position 2, so the list holds 3 and its index must be 2. The sum is
    // done in 64 bits so that the largest 32-bit index cannot overflow.
    if (static_cast<int64_t>(m_machines.size()) != static_cast<int64_t>(machine->index) + 1) {
        ScriptLog("Machine:wrong index order! Must use 0,1,2,...!!!!");
        SetLoadError(file, start, "machine ID %d is not its position %d", machine->index, static_cast<int>(position));
        TakeMachine(position);
        return false;
    }
    // A nameless machine takes its name from the set: in a set named "Fleet" the first becomes
    // "Fleet" and the second "Fleet.1". This works only if the set's name comes before the machine
    // block in the file.
    if (!machine->hasName && m_hasName) {
        if (m_machines.size() == 1)
            machine->SetName(m_name);
        else
            machine->SetName(m_name + "." + std::to_string(machine->index));
    }
    return true;
}

// --- rules ---

void cRuleSet::AddRule(Rule* rule)
{
    if (!rule)
        return;
    // The shared store now owns the rule, but only this set lists it; other sets sharing the store
    // do not see it in their own lists.
    m_rules->emplace_back(rule);
    if (rule->hasEvent) {
        m_rulesWithEvent.push_back(rule);
        // A multimap puts an equal key after those already there, so rules of one event fire in
        // the order they were added.
        m_eventIndex.emplace(rule->event, rule);
        ForgetEventRules();
        ++m_indexChanges;
    } else {
        m_rulesWithoutEvent.push_back(rule);
    }
}

// Looks in the hash table first and falls back to the index, remembering the answer. Events
// without rules are remembered too, with a count of 0, so raising them again is just as cheap.
cRuleSet::EventIndex::iterator cRuleSet::FindEventRules(const char* name, size_t* count)
{
    const uint32_t hash = NameHash(name);
    // With an empty table this wraps round to the largest value. It does no harm, since the search
    // is then skipped and the table grows before the mask is used to store anything.
    size_t mask = m_eventRules.size() - 1;
    size_t at = hash & mask;
    if (!m_eventRules.empty()) {
        // The search ends at the first free place, which exists because at most half are taken.
        // That place is also where a new name goes, unless the table grows below.
        for (; m_eventRules[at].used; at = (at + 1) & mask) {
            const EventRules& known = m_eventRules[at];
            if (known.hash == hash && NameEquals(known.name.c_str(), name)) {
                *count = known.count;
                return known.first;
            }
        }
    }
    auto range = m_eventIndex.equal_range(name);
    *count = size_t(std::distance(range.first, range.second));
    // With 16 places, the eighth name still fits (8 * 2 = 16), while the ninth (9 * 2 = 18) makes
    // the table grow to 32 first.
    if ((m_eventRulesUsed + 1) * 2 > m_eventRules.size()) {
        // Twice the places (16 at first), the events known so far placed anew.
        std::vector<EventRules> old(std::max<size_t>(16, m_eventRules.size() * 2));
        old.swap(m_eventRules);
        mask = m_eventRules.size() - 1;
        for (EventRules& e : old)
            if (e.used) {
                size_t to = e.hash & mask;
                while (m_eventRules[to].used)
                    to = (to + 1) & mask;
                m_eventRules[to] = std::move(e);
            }
        // The free place found earlier belonged to the smaller table, so the search starts again
        // with the new mask.
        at = hash & mask;
        while (m_eventRules[at].used)
            at = (at + 1) & mask;
    }
    m_eventRules[at] = EventRules{hash, true, name, range.first, *count};
    ++m_eventRulesUsed;
    return range.first;
}

bool cRuleSet::HasRuleForEvent(const char* event) const
{
    return event && m_eventIndex.find(event) != m_eventIndex.end();
}

namespace {
// Switches all rules of that name, not just the first. The flag sits in the Rule object, so the
// switch also holds for a template and instances sharing it.
void SetEnabled(const std::vector<Rule*>& rules, const char* name, bool enabled)
{
    for (Rule* rule : rules)
        if (rule->hasName && NameEquals(rule->name.c_str(), name))
            rule->enabled = enabled;
}
} // namespace

void cRuleSet::EnableRule(const char* name)
{
    if (!name)
        return;
    SetEnabled(m_rulesWithoutEvent, name, true);
    SetEnabled(m_rulesWithEvent, name, true);
}

void cRuleSet::DisableRule(const char* name)
{
    if (!name)
        return;
    SetEnabled(m_rulesWithoutEvent, name, false);
    SetEnabled(m_rulesWithEvent, name, false);
}

// --- events ---

float cRuleSet::Event(VarTree* params, const char* name)
{
    if (!name)
        name = "";
    // At a depth of 64 the next event is refused and yields 0, the same value as an event without
    // rules.
    if (g_dispatchDepth >= kMaxDispatchDepth) {
        ScriptLog("ERROR : Event %s in %s nested too deep", name, LogName());
        return 0.0f;
    }
    DepthGuard depth;
    Busy busy(this);
    // The machine whose script raised this event runs on afterwards.
    const int outer = m_currentMachine;
    // While the event's rules run there is no current machine, so a ChangeState in them reaches a
    // machine only when the set has exactly one.
    m_currentMachine = -1;
    if (!m_machines.empty()) {
        bool taken = false;
        {
            EventPoolScope event(params);
            for (StateMachine* machine : Snapshot(*this)) {
                if (machine->killed || !machine->current)
                    continue;
                // Looked up again for each machine, because a kill earlier in the pass moves the
                // later ones down.
                m_currentMachine = PositionOfMachine(machine);
                // The pass goes on after a machine takes the event, so several machines can react
                // to the same one.
                if (machine->current->OnEvent(name, params, this))
                    taken = true;
            }
            m_currentMachine = -1;
        }
        if (taken) {
            m_currentMachine = outer;
            return 1.0f;
        }
    }
    float result = FireRules(params, name);
    m_currentMachine = outer;
    return result;
}

float cRuleSet::EventF(const char* format, VarTree* params, ...)
{
    char name[1024];
    va_list args;
    // The values for the format follow params, not format, so the list must start from params.
    va_start(args, params);
    FormatEventName(name, format, args);
    va_end(args);
    return Event(params, name);
}

float cRuleSet::FireRules(VarTree* params, const char* name)
{
    EventFrameScope frame;
    const char* poolName = m_pool ? m_pool->GetName() : "none";
    if (m_hasName)
        ScriptLog(">>>>>Event %s/%s (pool %s)", m_name.c_str(), name, poolName);
    else
        ScriptLog(">>>>>Event %s (pool %s)", name, poolName);
    float result = 0.0f;
    {
        EventPoolScope event(params);
        size_t left = 0;
        // Noted before the walk. A later difference means that the count in left may no longer be
        // right.
        const uint64_t changes = m_indexChanges;
        // With two rules, left goes 2, 1, 0 and the walk stops without comparing names. If the
        // second rule adds a third for the same event, the counter differs, the names are compared
        // instead, and the new rule runs in this same walk. Adding to a multimap leaves its
        // iterators valid.
        for (auto it = FindEventRules(name, &left); it != m_eventIndex.end(); ++it) {
            // A rule the event's own rules added is met where the index put it: the walk
            // then goes on while the names match.
            if (changes == m_indexChanges) {
                if (left == 0)
                    break;
                --left;
            } else if (!NameEquals(it->first.c_str(), name)) {
                break;
            }
            Rule* rule = it->second;
            // Each enabled rule replaces the result: if the first gives 5 and the second fails its
            // condition without an else branch, the result is 0. A disabled rule leaves it as it
            // was.
            if (rule->enabled)
                result = rule->Fire(m_pool);
            if (m_abort)
                break;
        }
    }
    if (frame.HasValue())
        result = frame.Value();
    ScriptLog("<<<<< %s = %f", name, result);
    return result;
}

void cRuleSet::Tick(float dt)
{
    if (!m_machines.empty()) {
        Busy busy(this);
        for (StateMachine* machine : Snapshot(*this)) {
            // The countdown stands still while a machine is in a state without a proc.
            if (machine->killed || !machine->current || !machine->current->proc)
                continue;
            // With a period of 1 and 0.2 left, a step of 3 brings the countdown to -2.8. The proc
            // runs once and the countdown starts again at 1; the overshoot is dropped.
            machine->countdown -= dt;
            if (machine->countdown > 0.0f)
                continue;
            // One run per tick, however far the countdown fell.
            machine->countdown = machine->period;
            const int outer = m_currentMachine;
            m_currentMachine = PositionOfMachine(machine);
            machine->current->proc->Evaluate(m_pool);
            m_currentMachine = outer;
        }
    }
    if (m_pool)
        m_pool->TickTimers(dt);
}

// --- machines ---

cRuleSet::Busy::Busy(cRuleSet* set) : m_set(set)
{
    if (m_set)
        ++m_set->m_busy;
}

cRuleSet::Busy::~Busy()
{
    // Runs nest when scripts raise events, so only the end of the outermost one, when the count
    // returns to 0, destroys the killed machines.
    if (m_set && --m_set->m_busy == 0)
        m_set->m_killed.clear();
}

int cRuleSet::PositionOfMachine(const StateMachine* machine) const
{
    for (size_t i = 0; i < m_machines.size(); ++i)
        if (m_machines[i].get() == machine)
            return static_cast<int>(i);
    return -1;
}

// Hands the machine to the caller, who decides when it dies. Later machines move down one
// position, but their index fields are not rewritten here.
std::unique_ptr<StateMachine> cRuleSet::TakeMachine(size_t position)
{
    if (position >= m_machines.size())
        return nullptr;
    std::unique_ptr<StateMachine> machine = std::move(m_machines[position]);
    m_machines.erase(m_machines.begin() + static_cast<std::ptrdiff_t>(position));
    return machine;
}

StateMachine* cRuleSet::ImpliedMachine() const
{
    if (m_currentMachine >= 0)
        return MachineAt(static_cast<size_t>(m_currentMachine));
    return m_machines.size() == 1 ? m_machines[0].get() : nullptr;
}

void cRuleSet::ChangeState(const char* state, VarTree* params)
{
    StateMachine* machine = ImpliedMachine();
    if (!machine) {
        ScriptLog("Bad machine index %d in %s", m_currentMachine, LogName());
        return;
    }
    machine->SetState(state, params, this);
}

void cRuleSet::ChangeStateOf(int position, const char* state, VarTree* params)
{
    StateMachine* machine = position >= 0 ? MachineAt(static_cast<size_t>(position)) : nullptr;
    if (!machine) {
        ScriptLog("ERROR : Bad machine index %d in %s", position, LogName());
        return;
    }
    // Machines marked as copies cannot be addressed by position; IsInStateOf likewise answers
    // false for them.
    if (machine->copy) {
        ScriptLog("ERROR : Cannot reference dynamic machine %d in %sd", position, LogName());
        return;
    }
    machine->SetState(state, params, this);
}

namespace {
bool InState(const StateMachine* machine, const char* state)
{
    return machine && machine->current && state && NameEquals(machine->current->name.c_str(), state);
}
} // namespace

bool cRuleSet::IsInState(const char* state) { return InState(ImpliedMachine(), state); }

bool cRuleSet::IsInStateOf(int position, const char* state)
{
    StateMachine* machine = position >= 0 ? MachineAt(static_cast<size_t>(position)) : nullptr;
    if (!machine || machine->copy)
        return false;
    return InState(machine, state);
}

StateMachine* cRuleSet::FindMachine(const char* name) const
{
    if (!name)
        return nullptr;
    for (size_t i = m_machines.size(); i-- > 0;)
        if (m_machines[i]->hasName && NameEquals(m_machines[i]->name.c_str(), name))
            return m_machines[i].get();
    return nullptr;
}

int cRuleSet::AddMachine(StateMachine* machineTemplate, const char* initialState, VarTree*)
{
    if (!machineTemplate)
        return 0;
    // Checked before the copy is made, so a refused call leaves the set unchanged.
    if (FindMachine(machineTemplate->GetName())) {
        ScriptLog("ERROR : Machine %s already in ruleset %s", machineTemplate->name.c_str(), LogName());
        return 0;
    }
    auto machine = std::make_unique<StateMachine>(*machineTemplate);
    machine->index = static_cast<int32_t>(m_machines.size());
    // The state is set before the machine joins the list, so it is never listed without its
    // initial state having been applied.
    machine->SetStateQuiet(initialState);
    int index = machine->index;
    m_machines.push_back(std::move(machine));
    return index;
}

bool cRuleSet::KillMachine(const char* name)
{
    StateMachine* machine = FindMachine(name);
    if (!machine) {
        ScriptLog("ERROR : Machine %s NOT in ruleset %s", name ? name : "", LogName());
        return false;
    }
    // The position is valid because FindMachine has just found the machine in this same list.
    std::unique_ptr<StateMachine> owned = TakeMachine(static_cast<size_t>(PositionOfMachine(machine)));
    // Marked for passes already under way, whose snapshots still hold the pointer. Outside any
    // run, the machine is destroyed as this function returns.
    owned->killed = true;
    if (m_busy > 0)
        m_killed.push_back(std::move(owned));  // one of its scripts may be running
    return true;
}
