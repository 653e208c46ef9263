#include "script/EventDispatch.h"

#include "_game/GVSpace.h"
#include "engine/Log.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "scriptlib/ListRecord.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdarg>
#include <cstdio>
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
ListRecord g_deletionQueue;
} // namespace

// --- frames and the event pool ---

EventFrameScope::EventFrameScope() : m_index(Frames().size()) { Frames().push_back(EventFrame{}); }

EventFrameScope::~EventFrameScope() { Frames().resize(m_index); }

bool EventFrameScope::HasValue() const { return Frames()[m_index].hasValue; }

float EventFrameScope::Value() const { return Frames()[m_index].value; }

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

void SendUnitEvent(ScriptObject* unit, VarTree* params, const char* name, int race, TShip* only)
{
    VarTree own;
    if (!params)
        params = &own;
    params->SetVar("ship", unit ? unit->GetIdValue() : 0.0f);

    if (cRuleSet* mission = g_missionRuleSet) {
        mission->Event(params, name);
        if (params->GetVarValue("off") != 0.0f)
            return;
    }
    TScene* scene = g_mainView ? g_mainView->tactical : nullptr;
    if (!scene)
        return;
    for (int r = 0; r < TScene::kRaceCount; ++r) {
        if (race >= 0 && r != race)
            continue;
        RaceAI* ai = RaceAI::Of(scene->raceAIs[r]);
        if (!ai)
            continue;
        cRuleSet* tactic = ai->tactic;
        ScriptObject* tacticPool = tactic ? tactic->GetPool() : nullptr;
        if (tacticPool)
            PushPool(tacticPool, 'T');
        if (tactic) {
            tactic->Event(params, name);
            if (params->GetVarValue("off") != 0.0f) {
                params->SetVar("off", 0.0f);
                if (tacticPool)
                    PopPool(tacticPool, 'T');
                continue;
            }
        }
        for (ShipAI* shipAI : ai->shipAIs) {
            TShip* ship = shipAI ? shipAI->ship : nullptr;
            if (!ship || !ship->command || ship->GetRace() != r || (only && ship != only))
                continue;
            ship->command->Event(params, name);
        }
        if (tacticPool)
            PopPool(tacticPool, 'T');
    }
}

void SendUnitEventF(ScriptObject* unit, const char* format, VarTree* params, ...)
{
    char name[1024];
    va_list args;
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
    set->m_abort = true;
    if (set->m_queued)
        return;
    set->m_queued = true;
    ListAppend(&g_deletionQueue, set);
}

void DeleteQueuedRuleSets()
{
    while (ListNode* node = g_deletionQueue.first) {
        ListUnlink(&g_deletionQueue, node);
        auto* set = static_cast<cRuleSet*>(node->item);
        delete node;
        set->m_queued = false;
        delete set;
    }
}

size_t QueuedRuleSetCount() { return static_cast<size_t>(g_deletionQueue.count); }

bool IsQueuedForDeletion(const cRuleSet* set) { return ListFind(&g_deletionQueue, set) != nullptr; }

void UnqueueRuleSet(cRuleSet* set)
{
    if (ListNode* node = ListFind(&g_deletionQueue, set)) {
        ListUnlink(&g_deletionQueue, node);
        delete node;
    }
    if (set)
        set->m_queued = false;
}
