#include "strategy/UTravel.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/URaceUnit.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <utility>

using namespace ureader;

UEntity* EntityById(uint32_t id)
{
    ScriptObject* object = id ? ScriptObject::FindById(id) : nullptr;
    return object ? object->GetEntity() : nullptr;
}

// ---- the plan ----

bool UTravel::Advance(UEntity* fleet)
{
    UEntity* first = FirstStep();
    if (!first || !fleet || !fleet->IsInside(first)) {
        LogPrint("ERROR UTravel:%s not at previous step %s!", fleet ? fleet->name : "", first ? first->name : "");
        return false;
    }
    steps.erase(steps.begin());
    return true;
}

void UTravel::Clear()
{
    steps.clear();
    loadedSteps.clear();
}

float UTravel::RemainingTime(int race, float elapsed) const
{
    bool players = g_universe && race == g_universe->PlayersRace();
    float years = 0.0f;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i] || steps[i]->kind != KIND_CONDUIT)
            continue;
        auto* conduit = static_cast<UConduit*>(steps[i]);
        float time = players ? conduit->TravelTime : conduit->AlienTravelTime;
        if (i == 0)
            time = std::max(0.0f, time - elapsed);
        years += time;
    }
    return years;
}

bool UTravel::Load(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) {
        unsigned id = 0;
        if (IsWord(word, "Dest")) {
            if (!ReadUnsigned(file, &id))
                return false;
            loadedDest = id;
            return true;
        }
        if (IsWord(word, "Step")) {
            if (!ReadUnsigned(file, &id))
                return false;
            loadedSteps.push_back(id);
            return true;
        }
        return false;
    });
}

void UTravel::Save(DStream* stream, const std::string& indent) const
{
    const char* I = indent.c_str();
    stream->Printf("%sTravelPlan\n", I);
    stream->Printf("%s\tDest %u\n", I, Dest ? Dest->GetId() : 0u);
    for (UEntity* step : steps)
        stream->Printf("%s\tStep %u\n", I, step ? step->GetId() : 0u);
    stream->Printf("%send\n", I);
}

bool UTravel::ResolveIds()
{
    if (loadedDest) {
        Dest = EntityById(loadedDest);
        if (!Dest)
            return false;
        destId = loadedDest;
        loadedDest = 0;
    }
    for (uint32_t id : loadedSteps) {
        UEntity* step = EntityById(id);
        if (!step)
            return false;
        steps.push_back(step);
    }
    loadedSteps.clear();
    return true;
}

bool UTravel::DestGone() const { return Dest && EntityById(destId) != Dest; }

// ---- the path search ----

UEntity* MapPlaceOf(UEntity* entity)
{
    if (!entity)
        return nullptr;
    if (entity->kind == KIND_CELESTIAL || entity->kind == KIND_CONDUIT)
        return entity;
    if (UEntity* body = entity->FindAncestor(KIND_CELESTIAL))
        return body;
    return entity->FindAncestor(KIND_CONDUIT);
}

namespace {

constexpr float kFar = 3.4028235e38f;

// The search's working fields of a body or conduit.
struct PathFields {
    float* distance = nullptr;
    UEntity** predecessor = nullptr;
};

PathFields FieldsOf(UEntity* e)
{
    if (e->kind == KIND_CELESTIAL) {
        auto* body = static_cast<UCelestial*>(e);
        return {&body->pathDistance, &body->pathPredecessor};
    }
    if (e->kind == KIND_CONDUIT) {
        auto* conduit = static_cast<UConduit*>(e);
        return {&conduit->pathDistance, &conduit->pathPredecessor};
    }
    return {};
}

// What one search needs again and again: the conduits of the universe and the bodies of
// each system met, listed once.
class PathGraph {
public:
    explicit PathGraph(UUniverse* universe)
    {
        EntityList conduits;
        universe->CollectOfKind(KIND_CONDUIT, &conduits);
        for (UEntity* e : conduits)
            m_conduits.push_back(static_cast<UConduit*>(e));
    }

    // The neighbours of a node and the cost of the edge to each, in search order.
    void Neighbours(UEntity* node, std::vector<std::pair<UEntity*, float>>& out)
    {
        out.clear();
        if (node->kind == KIND_CELESTIAL) {
            auto* body = static_cast<UCelestial*>(node);
            if (!body->system)
                return;
            for (UEntity* other : BodiesOf(body->system))
                out.emplace_back(other, 0.0f);
            for (UConduit* conduit : m_conduits)
                if (conduit->FindGate(body))
                    out.emplace_back(conduit, 0.0f);
        } else if (node->kind == KIND_CONDUIT) {
            auto* conduit = static_cast<UConduit*>(node);
            // A conduit never shortens a route: a travel time below a year costs nothing.
            float cost = std::max(0.0f, conduit->AlienTravelTime - 1.0f);
            for (const ConduitGate& gate : conduit->gates)
                if (gate.celestial)
                    out.emplace_back(gate.celestial, cost);
        }
    }

private:
    const std::vector<UEntity*>& BodiesOf(USystem* system)
    {
        for (auto& [s, bodies] : m_bodies)
            if (s == system)
                return bodies;
        EntityList list;
        system->CollectOfKind(KIND_CELESTIAL, &list);
        m_bodies.emplace_back(system, std::vector<UEntity*>(list.begin(), list.end()));
        return m_bodies.back().second;
    }

    std::vector<UConduit*> m_conduits;
    std::vector<std::pair<USystem*, std::vector<UEntity*>>> m_bodies;
};

} // namespace

bool FindPath(UTravel* plan, UEntity* start, UEntity* end)
{
    if (!plan || !g_universe)
        return false;
    UEntity* from = MapPlaceOf(start);
    if (!from) {
        LogPrint("FindPath: from (%s) must be celestial/conduit!", start ? start->name : "");
        return false;
    }
    UEntity* to = MapPlaceOf(end);
    if (!to) {
        LogPrint("FindPath: to (%s) must be celestial/conduit!", end ? end->name : "");
        return false;
    }

    // Every body and conduit starts far away, hidden ones too: a gate may stand at a hidden
    // body, and a distance left over from an earlier search would block the route.
    size_t nodes = 0;
    g_universe->CollectAnyDescendants(
        [](UEntity* e, bool*, bool*, void* count) {
            PathFields f = FieldsOf(e);
            if (f.distance) {
                *f.distance = kFar;
                *f.predecessor = nullptr;
                ++*static_cast<size_t*>(count);
            }
            return false;
        },
        nullptr, &nodes);

    plan->Dest = end;
    plan->destId = end->GetId();
    PathGraph graph(g_universe);
    PathFields toFields = FieldsOf(to);
    *FieldsOf(from).distance = 0.0f;
    float best = kFar;
    // Nodes improved during a sweep go to the head of the queue and wait for the next one.
    std::vector<UEntity*> sweep = {from};
    std::vector<UEntity*> pushed;
    std::vector<std::pair<UEntity*, float>> neighbours;
    while (!sweep.empty()) {
        float sweepMin = kFar;
        pushed.clear();
        for (UEntity* node : sweep) {
            float distance = *FieldsOf(node).distance;
            sweepMin = std::min(sweepMin, distance);
            graph.Neighbours(node, neighbours);
            for (auto [next, cost] : neighbours) {
                PathFields f = FieldsOf(next);
                float candidate = distance + cost;
                if (*f.distance > candidate) {
                    *f.distance = candidate;
                    *f.predecessor = node;
                    pushed.push_back(next);
                }
                if (next == to && best > *toFields.distance)
                    best = *toFields.distance;
            }
        }
        sweep.assign(pushed.rbegin(), pushed.rend());
        if (sweepMin != kFar && sweepMin > best)
            break;
    }
    if (*toFields.distance == kFar)
        return false;

    std::vector<UEntity*> route;
    for (UEntity* e = to; e; e = *FieldsOf(e).predecessor) {
        route.push_back(e);
        if (e == from)
            break;
        if (route.size() > nodes)
            return false; // the predecessors run in a circle: no route to trust
    }
    if (route.back() != from)
        return false;
    plan->steps.assign(route.rbegin(), route.rend());
    plan->steps.back() = end;
    return true;
}
