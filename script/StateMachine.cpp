/*
 * Runs a rule set's state machines and reads them from rule text. A state's OnEvent takes the
 * first fitting transfer, whose ChooseBranch draws a branch by weight and evaluates its action;
 * SetState and Leave make the change itself, evaluating "out" and "in" and raising "StateChange"
 * around it. These scripts can call back into the same machine, so the order in which the current
 * state, the killed flag and the set's current machine are written and tested matters. Loading
 * appends a state to the list that copies share once it has passed its checks.
 */
#include "script/StateMachine.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/ExprNode.h"
#include "script/NameKey.h"
#include "script/RuleFileText.h"
#include "script/ScriptObject.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <cmath>
#include <cstdio>

using ruletext::Is;

namespace {
// Eventless states entered one from another; a chain that loops stops here.
constexpr int kMaxEventlessChain = 64;

ScriptObject* PoolOf(cRuleSet* set) { return set ? set->GetPool() : nullptr; }
const char* NameOf(cRuleSet* set) { return set ? set->LogName() : ""; }
} // namespace

// Defined here because the header only forward-declares ExprNode, and the unique_ptr members need
// the complete type to delete what they own.
TransferBranch::TransferBranch() = default;
TransferBranch::~TransferBranch() = default;
StateTransfer::StateTransfer() = default;
StateTransfer::~StateTransfer() = default;
MachineState::MachineState() = default;
MachineState::~MachineState() = default;

// --- branch choice and events ---

bool StateTransfer::ChooseBranch(const char* eventName, const char* stateName, cRuleSet* set)
{
    // Each weight is an expression, so its value is kept: a second evaluation during the walk
    // could differ from what went into the sum.
    std::vector<float> weights;
    weights.reserve(branches.size());
    float sum = 0.0f;
    for (const auto& branch : branches) {
        float w = branch->weight ? branch->weight->Evaluate(PoolOf(set)) : 1.0f;
        weights.push_back(w);
        sum += w;
    }
    // A transfer without branches ends here as well, with the same warning. Past this test there
    // is at least one branch, so the index below is valid.
    if (sum == 0.0f || branches.empty()) {
        ScriptLog("WARNING : Ruleset %s cannot handle event %s/state %s - all weights are 0!", NameOf(set), eventName,
                  stateName);
        return false;
    }
    // The walk uses whole weights; a draw that runs past the last branch stops there.
    float r = static_cast<float>(PRand()) * sum / 32767.0f;
    // With weights 1 and 3 the sum is 4. A PRand of 16384 gives r just over 2, which passes the
    // first branch (1 < r) and ends on the second; a PRand of 8000 gives about 0.98 and stays on
    // the first.
    size_t chosen = 0;
    for (; chosen + 1 < branches.size(); ++chosen) {
        float w = std::trunc(weights[chosen]);
        if (!(w < r))
            break;
        r -= w;
    }
    if (branches[chosen]->action)
        branches[chosen]->action->Evaluate(PoolOf(set));
    return true;
}

bool MachineState::OnEvent(const char* eventName, VarTree*, cRuleSet* set)
{
    if (eventless || !eventName)
        return false;
    for (const auto& transfer : transfers) {
        if (!transfer->hasEvent || !NameEquals(transfer->event.c_str(), eventName))
            continue;
        if (transfer->condition && transfer->condition->Evaluate(PoolOf(set)) == 0.0f)
            continue;
        // The result of the draw is not passed on: the event counts as taken even when the weights
        // add up to 0, and later transfers for it are not tried.
        transfer->ChooseBranch(eventName, name.c_str(), set);
        return true;
    }
    return false;
}

// --- machine ---

StateMachine::StateMachine() : m_states(std::make_shared<StateList>()) {}

// What belongs to a run (current, previous, period, countdown, killed) keeps its default, so the
// copy starts in no state. The shared list keeps the states alive until the last machine using
// them is gone, whichever of them that is.
StateMachine::StateMachine(const StateMachine& from)
    : index(from.index),
      name(from.name),
      hasName(from.hasName),
      declared(from.declared),
      copy(true),
      m_states(from.m_states)
{
}

StateMachine::~StateMachine() = default;

std::unique_ptr<StateMachine> StateMachine::Fresh() const
{
    auto machine = std::make_unique<StateMachine>(*this);
    machine->copy = copy;
    return machine;
}

MachineState* StateMachine::FindState(const char* stateName) const
{
    if (!stateName)
        return nullptr;
    for (const auto& state : *m_states)
        if (state->hasName && NameEquals(state->name.c_str(), stateName))
            return state.get();
    return nullptr;
}

int StateMachine::StatePosition(const MachineState* state) const
{
    if (!state)
        return -1;
    for (size_t i = 0; i < m_states->size(); ++i)
        if ((*m_states)[i].get() == state)
            return static_cast<int>(i);
    return -1;
}

MachineState* StateMachine::StateAt(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= m_states->size())
        return nullptr;
    return (*m_states)[static_cast<size_t>(position)].get();
}

bool StateMachine::DeclaresState(const char* stateName) const
{
    if (!stateName)
        return false;
    for (const std::string& declaredName : declared)
        if (NameEquals(declaredName.c_str(), stateName))
            return true;
    return false;
}

bool StateMachine::SetStateQuiet(const char* stateName)
{
    MachineState* state = FindState(stateName);
    // An unknown or null name gives null here and a period of 0. A state with a "proc" and a tick
    // of 5 starts with period and countdown at 5.
    current = previous = state;
    // A "proc" counts its period from here, as after an ordinary state change.
    period = countdown = (state && state->proc) ? state->tick : 0.0f;
    return state != nullptr;
}

void StateMachine::SetState(const char* stateName, VarTree* params, cRuleSet* set)
{
    if (!stateName) {
        Leave(set);
        return;
    }
    cRuleSet::Busy busy(set);
    // The lookup comes before any script runs, so an unknown name, or that of the current state,
    // leaves the machine as it was, without "out" or "in".
    MachineState* next = FindState(stateName);
    if (!next) {
        ScriptLog("ERROR : No state named %s/ruleset %s", stateName ? stateName : "", NameOf(set));
        return;
    }
    if (next == current) {
        ScriptLog("WARNING : Change to same state %s/ruleset %s", next->name.c_str(), NameOf(set));
        return;
    }
    // The machine's own scripts run as the set's current machine.
    const int outer = set ? set->CurrentMachine() : -1;
    // The set's current machine is remembered and put back at the end, so a change started from
    // another machine's script, or nested in one of this machine's own, gives its caller the right
    // machine back.
    const int self = set ? set->PositionOfMachine(this) : -1;
    if (self >= 0)
        set->SetCurrentMachine(self);

    if (current && current->out)
        current->out->Evaluate(PoolOf(set));
    // Both pointers move before the event is raised, so handlers of "StateChange" and the new
    // state's "in" already find the machine in its new state.
    previous = current;
    current = next;
    ScriptLog("ChangeState :: Machine %s : %s->%s", name.c_str(), previous ? previous->name.c_str() : "none",
              next->name.c_str());
    if (set) {
        // Entering a first state gives PrevState -1, as previous is null; going from the first
        // state in the list to the third gives 0 and 2. The pool is a local and ends with this
        // block.
        VarTree change;
        change.SetVar("PrevState", static_cast<float>(StatePosition(previous)));
        change.SetVar("ActState", static_cast<float>(StatePosition(next)));
        change.SetVar("MachineIndex", static_cast<float>(index));
        set->Event(&change, "StateChange");
    }
    if (next->in) {
        // This scope covers the "in" alone, not the "out" before it or the eventless action after
        // it.
        EventPoolScope event(params);
        next->in->Evaluate(PoolOf(set));
    }
    if (next->proc)
        period = countdown = next->tick;
    // Loading accepts an eventless transfer only as the sole one of its state, so the front one is
    // the one to run. The killed flag is tested this late because the event or the "in" may have
    // set it.
    if (next->eventless && !next->transfers.empty() && !killed) {
        if (m_eventlessDepth >= kMaxEventlessChain) {
            ScriptLog("ERROR : Eventless states of machine %s/ruleset %s loop", name.c_str(), NameOf(set));
        } else {
            // The action may set another eventless state, which enters SetState again one level
            // deeper. Two such states leading to each other nest until the count is 64; the next
            // entry still completes its change, but logs the error instead of running a transfer,
            // and the levels unwind.
            ++m_eventlessDepth;
            next->transfers.front()->ChooseBranch("Eventless", next->name.c_str(), set);
            --m_eventlessDepth;
        }
    }
    if (set)
        set->SetCurrentMachine(outer);
}

void StateMachine::Leave(cRuleSet* set)
{
    if (!current)
        return;
    cRuleSet::Busy busy(set);
    const int outer = set ? set->CurrentMachine() : -1;
    const int self = set ? set->PositionOfMachine(this) : -1;
    if (self >= 0)
        set->SetCurrentMachine(self);
    // The machine is in no state while the "out" runs, so that an "out" that sets a state
    // itself (which then has the last word) does not run it again.
    MachineState* leaving = current;
    previous = leaving;
    current = nullptr;
    period = countdown = 0.0f;
    if (leaving->out)
        leaving->out->Evaluate(PoolOf(set));
    // An "out" that set a state has already raised "StateChange" through SetState, with PrevState
    // -1 because current was null by then. Going on would announce that the machine is in no state
    // when it is in one.
    if (current || killed) {
        if (set)
            set->SetCurrentMachine(outer);
        return;
    }
    ScriptLog("ChangeState :: Machine %s : %s->none", name.c_str(), leaving->name.c_str());
    if (set) {
        VarTree change;
        change.SetVar("PrevState", static_cast<float>(StatePosition(leaving)));
        change.SetVar("ActState", -1.0f);
        change.SetVar("MachineIndex", static_cast<float>(index));
        set->Event(&change, "StateChange");
    }
    if (set)
        set->SetCurrentMachine(outer);
}

// --- machine block grammar ---

namespace {
// Returns false in every case, so that a caller can report and fail in one statement. The message
// is passed through "%s" because it may quote script text, where a percent sign would be taken for
// a format.
bool Fail(DFile* file, uint32_t line, const char* what)
{
    ScriptLog("%s", what);
    cRuleSet::SetLoadError(file, line, "%s", what);
    return false;
}
} // namespace

bool StateMachine::Load(DFile* file, cRuleSet* context)
{
    if (!file)
        return false;
    const uint32_t start = file->Line();
    char token[TokenSize];
    for (;;) {
        if (!ReadToken(file, token))
            return Fail(file, start, "machine block without end");
        if (Is(token, "end"))
            return true;
        if (Is(token, "ID")) {
            int id = 0;
            if (!ReadInt(file, &id))
                return Fail(file, 0, "ID without a value");
            index = id;
        } else if (Is(token, "Name")) {
            if (!ReadToken(file, token))
                return Fail(file, 0, "Name without a value");
            SetName(token);
        } else if (Is(token, "States")) {
            for (;;) {
                if (!ReadToken(file, token))
                    return Fail(file, 0, "States without end");
                if (Is(token, "end"))
                    break;
                // Names add up over several "States" lists. A name must be listed before its
                // Statedef, because LoadState checks against this list as soon as it has read the
                // state.
                declared.emplace_back(token);
            }
        } else if (Is(token, "Statedef")) {
            if (!LoadState(file, context))
                return false;
        } else {
            char what[TokenSize + 64];
            std::snprintf(what, sizeof what, "unknown word %s in a machine", token);
            return Fail(file, 0, what);
        }
    }
}

bool StateMachine::LoadState(DFile* file, cRuleSet* context)
{
    // The state is held here until the push_back at the end, so a failed return drops it and
    // leaves the shared list as it was.
    auto state = std::make_unique<MachineState>();
    const uint32_t start = file->Line();
    char token[TokenSize];
    char what[ruletext::kTextSize + 64];
    for (;;) {
        if (!ReadToken(file, token))
            return Fail(file, start, "Statedef without end");
        if (Is(token, "end"))
            break;
        if (Is(token, "name")) {
            if (!ruletext::ReadText(file, state->name))
                return Fail(file, 0, "name without a value");
            state->hasName = true;
        } else if (Is(token, "in") || Is(token, ":in") || Is(token, "out") || Is(token, ":out") || Is(token, "proc") ||
                   Is(token, ":proc")) {
            // "in" and ":in" fill the same slot: the colon is dropped for choosing it, while
            // ReadKeywordText still gets the token as written.
            const char* word = token[0] == ':' ? token + 1 : token;
            std::unique_ptr<ExprNode>& slot = Is(word, "in") ? state->in : Is(word, "out") ? state->out : state->proc;
            const char* label = Is(word, "in") ? "IN" : Is(word, "out") ? "OUT" : "PROC";
            std::string text;
            uint32_t line = 0;
            if (!ruletext::ReadKeywordText(file, token, text, &line))
                return Fail(file, 0, "script text without an end");
            if (!ruletext::Compile(text, slot, context)) {
                std::snprintf(what, sizeof what, "ERROR : Bad %s \"%s\"", label, text.c_str());
                return Fail(file, line, what);
            }
        } else if (Is(token, "tick")) {
            if (!ReadFloat(file, &state->tick))
                return Fail(file, 0, "bad tick");
        } else if (Is(token, "transfer")) {
            if (!LoadTransfer(file, context, state.get()))
                return false;
        } else {
            std::snprintf(what, sizeof what, "unknown word %s in a Statedef", token);
            return Fail(file, 0, what);
        }
    }
    // The checks wait for the "end" because the words of a block may come in any order: a "tick"
    // may follow its "proc", and the "name" may come last.
    if (!state->hasName)
        return Fail(file, start, "ERROR : State must have a name!");
    if (FindState(state->name.c_str())) {
        std::snprintf(what, sizeof what, "ERROR : State %s multiply defined", state->name.c_str());
        return Fail(file, start, what);
    }
    if (!DeclaresState(state->name.c_str())) {
        std::snprintf(what, sizeof what, "ERROR : State %s not defined defined", state->name.c_str());
        return Fail(file, start, what);
    }
    if (state->proc && state->tick == 0.0f)
        return Fail(file, start, "ERROR : Process wo tick");
    m_states->push_back(std::move(state));
    return true;
}

bool StateMachine::LoadTransfer(DFile* file, cRuleSet* context, MachineState* state)
{
    auto transfer = std::make_unique<StateTransfer>();
    const uint32_t start = file->Line();
    char token[TokenSize];
    char what[ruletext::kTextSize + 64];
    for (;;) {
        if (!ReadToken(file, token))
            return Fail(file, start, "transfer without end");
        if (Is(token, "end"))
            break;
        if (Is(token, "event")) {
            if (!ruletext::ReadText(file, transfer->event))
                return Fail(file, 0, "event without a value");
            transfer->hasEvent = true;
        } else if (Is(token, "condition")) {
            std::string text;
            // The line is taken before the read, since ReadText hands none back, unlike
            // ReadKeywordText below.
            uint32_t line = file->Line();
            if (!ruletext::ReadText(file, text))
                return Fail(file, 0, "condition without a value");
            if (!ruletext::Compile(text, transfer->condition, nullptr)) {
                std::snprintf(what, sizeof what, "bad condition \"%s\"", text.c_str());
                return Fail(file, line, what);
            }
        } else if (Is(token, "Branch")) {
            auto branch = std::make_unique<TransferBranch>();
            const uint32_t branchStart = file->Line();
            for (;;) {
                if (!ReadToken(file, token))
                    return Fail(file, branchStart, "Branch without end");
                if (Is(token, "end"))
                    break;
                const bool weight = Is(token, "Weight");
                if (!weight && !Is(token, "Action") && !Is(token, ":Action")) {
                    std::snprintf(what, sizeof what, "unknown word %s in a Branch", token);
                    return Fail(file, 0, what);
                }
                std::string text;
                uint32_t line = 0;
                if (!ruletext::ReadKeywordText(file, token, text, &line))
                    return Fail(file, 0, "script text without an end");
                if (!ruletext::Compile(text, weight ? branch->weight : branch->action, context)) {
                    std::snprintf(what, sizeof what, "ERROR : bad %s \"%s\"", weight ? "Weight" : "Action", text.c_str());
                    return Fail(file, line, what);
                }
            }
            if (!branch->weight)
                ScriptLog("WARNING : Transfer Weight set to 1.0!");
            transfer->branches.push_back(std::move(branch));
        } else {
            std::snprintf(what, sizeof what, "unknown word %s in a transfer", token);
            return Fail(file, 0, what);
        }
    }
    // "event" may stand anywhere in the block, so the kind of transfer is known only now. The two
    // tests cover both orders: an eventless transfer after another one fails on the non-empty
    // list, and one with an event after an eventless one fails on the flag.
    if (!transfer->hasEvent) {
        if (!state->transfers.empty()) {
            std::snprintf(what, sizeof what, "ERROR : Eventless transfer must be sole transfer! state=%s",
                          state->name.c_str());
            return Fail(file, start, what);
        }
        state->eventless = true;
    } else if (state->eventless) {
        std::snprintf(what, sizeof what, "ERROR : Eventless transfer mixed with not-eventless state=%s event=%s",
                      state->name.c_str(), transfer->event.c_str());
        return Fail(file, start, what);
    }
    state->transfers.push_back(std::move(transfer));
    return true;
}
