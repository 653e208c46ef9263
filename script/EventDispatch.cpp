/*
 * Carries battle events to the rule sets that may react and keeps the global state this needs: a
 * stack of result frames and a queue of rule sets awaiting deletion. SendUnitEvent walks from
 * mission to tactics to ship commands, with the parameter pool's "off" variable as the handlers'
 * way to stop it. Since handlers may doom a rule set that is still running, deletion waits in the
 * queue until DeleteQueuedRuleSets is called outside any rule walk.
 */
#include "script/EventDispatch.h"

#include "engine/Log.h"
#include "script/ScriptBattle.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <vector>

namespace {
struct EventFrame {
    bool hasValue = false;
    float value = 0.0f;
};

std::vector<EventFrame>& Frames()
{
    static auto* frames = new std::vector<EventFrame>;
    return *frames;
}

// The rule sets to delete at the start of the next frame, in queue order.
std::deque<cRuleSet*>& DeletionQueue()
{
    // Never freed, so a rule set destroyed during process exit can still take itself out of the
    // queue.
    static auto* queue = new std::deque<cRuleSet*>;
    return *queue;
}
} // namespace

// --- frames and the event pool ---

EventFrameScope::EventFrameScope() : m_index(Frames().size()) { Frames().push_back(EventFrame{}); }

// Cuts the stack back to its depth before this scope: with two frames open, the third has index 2
// and leaves two behind. The index is kept rather than a pointer because nested pushes may move
// the vector's storage.
EventFrameScope::~EventFrameScope() { Frames().resize(m_index); }

bool EventFrameScope::HasValue() const { return Frames()[m_index].hasValue; }

float EventFrameScope::Value() const { return Frames()[m_index].value; }

// The reference to an array keeps sizeof at 1024; with a plain pointer it would be the pointer's
// size.
void FormatEventName(char (&name)[1024], const char* format, va_list args)
{
    name[0] = 0;
    if (format)
        std::vsnprintf(name, sizeof name, format, args);
}

void SetEventResult(float value)
{
    if (Frames().empty())
        return;  // no rule walk to give the value to
    Frames().back().hasValue = true;
    Frames().back().value = value;
}

size_t EventFrameDepth() { return Frames().size(); }

EventPoolScope::EventPoolScope(ScriptObject* params) : m_params(params)
{
    if (m_params)
        PushPool(m_params, 'E');
}

EventPoolScope::~EventPoolScope()
{
    if (m_params)
        PopPool(m_params, 'E');
}

// --- the unit dispatcher ---

void SendUnitEvent(ScriptObject* unit, VarTree* params, const char* name, int race, ScriptObject* only)
{
    // Stands in for an absent pool, so "ship" and "off" can be used below without further null
    // checks.
    VarTree own;
    if (!params)
        params = &own;
    params->SetVar("ship", unit ? unit->GetIdValue() : 0.0f);

    if (cRuleSet* mission = g_missionRuleSet) {
        mission->Event(params, name);
        if (params->GetVarValue("off") != 0.0f)
            return;
    }
    ScriptBattle* battle = MainViewBattle();
    if (!battle)
        return;
    for (int r = 0; r < ScriptBattle::kRaceCount; ++r) {
        if (race >= 0 && r != race)
            continue;
        if (!battle->HasRaceAI(r))
            continue;
        cRuleSet* tactic = battle->RaceTactic(r);
        ScriptObject* tacticPool = tactic ? tactic->GetPool() : nullptr;
        if (tacticPool)
            PushPool(tacticPool, 'T');
        if (tactic) {
            tactic->Event(params, name);
            if (params->GetVarValue("off") != 0.0f) {
                // Reset so that the next race is judged by its own tactic: if race 1 withholds the
                // event, race 2 still gets it. The T pool is popped on this path too, to keep
                // pushes and pops paired.
                params->SetVar("off", 0.0f);
                if (tacticPool)
                    PopPool(tacticPool, 'T');
                continue;
            }
        }
        const int places = battle->RaceShipPlaces(r);
        for (int place = 0; place < places; ++place) {
            ScriptObject* ship = battle->RaceShip(r, place);
            if (!ship || (only && ship != only))
                continue;
            cRuleSet* command = battle->ShipCommand(ship);
            // A ship whose own race differs from the list it stands in is passed over.
            if (!command || ship->GetRace() != r)
                continue;
            command->Event(params, name);
        }
        if (tacticPool)
            PopPool(tacticPool, 'T');
    }
}

void SendUnitEventF(ScriptObject* unit, const char* format, VarTree* params, ...)
{
    char name[1024];
    va_list args;
    // The variable arguments follow params, not format, so va_start names params.
    va_start(args, params);
    FormatEventName(name, format, args);
    va_end(args);
    SendUnitEvent(unit, params, name, -1, nullptr);
}

// --- the deletion queue ---

void QueueRuleSetDeletion(cRuleSet* set)
{
    if (!set)
        return;
    // Set before the queued test, so a repeated request raises the abort flag again.
    set->m_abort = true;
    if (set->m_queued)
        return;
    set->m_queued = true;
    DeletionQueue().push_back(set);
}

void DeleteQueuedRuleSets()
{
    std::deque<cRuleSet*>& queue = DeletionQueue();
    while (!queue.empty()) {
        cRuleSet* set = queue.front();
        // Taken out before the delete, because the destructor calls UnqueueRuleSet and may queue
        // further sets; the loop then picks those up.
        queue.pop_front();
        set->m_queued = false;
        delete set;
    }
}

size_t QueuedRuleSetCount() { return DeletionQueue().size(); }

bool IsQueuedForDeletion(const cRuleSet* set)
{
    const std::deque<cRuleSet*>& queue = DeletionQueue();
    // Compares addresses without reading the set.
    return std::find(queue.begin(), queue.end(), set) != queue.end();
}

void UnqueueRuleSet(cRuleSet* set)
{
    std::deque<cRuleSet*>& queue = DeletionQueue();
    auto found = std::find(queue.begin(), queue.end(), set);
    if (found != queue.end())
        queue.erase(found);
    if (set)
        set->m_queued = false;
}
