#include "strategy/UTravel.h"

#include "engine/Log.h"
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
#include <memory>
#include <unordered_map>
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
    uint32_t* search = nullptr;
};

PathFields FieldsOf(UEntity* e)
{
    if (e->kind == KIND_CELESTIAL) {
        auto* body = static_cast<UCelestial*>(e);
        return {&body->pathDistance, &body->pathPredecessor, &body->pathSearch};
    }
    if (e->kind == KIND_CONDUIT) {
        auto* conduit = static_cast<UConduit*>(e);
        return {&conduit->pathDistance, &conduit->pathPredecessor, &conduit->pathSearch};
    }
    return {};
}

// Every search has its number. A body or conduit starts each search far away: the first time
// a search meets it, its fields from an earlier search are put back (a distance left over
// would block the route), so that a search costs what it visits, not the size of the map.
uint32_t g_pathSearch = 0;

PathFields Met(UEntity* e, size_t* met)
{
    PathFields f = FieldsOf(e);
    if (f.search && *f.search != g_pathSearch) {
        *f.search = g_pathSearch;
        *f.distance = kFar;
        *f.predecessor = nullptr;
        ++*met;
    }
    return f;
}

// What searches need again and again: the conduits of the universe with the conduits at
// each body, and the bodies of each system met, listed once.
class PathGraph {
public:
    explicit PathGraph(UUniverse* universe)
    {
        EntityList gathered;
        const EntityList* conduits = universe->ConduitsOfLinkPass();
        if (!conduits) {
            universe->CollectOfKind(KIND_CONDUIT, &gathered);
            conduits = &gathered;
        }
        for (UEntity* e : *conduits) {
            auto* conduit = static_cast<UConduit*>(e);
            for (const ConduitGate& gate : conduit->gates) {
                if (!gate.celestial)
                    continue;
                // In the order of the conduits, each once at a body.
                std::vector<UConduit*>& at = m_conduitsAt[gate.celestial];
                if (at.empty() || at.back() != conduit)
                    if (std::find(at.begin(), at.end(), conduit) == at.end())
                        at.push_back(conduit);
            }
        }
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
            auto at = m_conduitsAt.find(body);
            if (at != m_conduitsAt.end())
                for (UConduit* conduit : at->second)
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
        auto at = m_bodies.find(system);
        if (at != m_bodies.end())
            return at->second;
        EntityList list;
        system->CollectOfKind(KIND_CELESTIAL, &list);
        return m_bodies.emplace(system, std::vector<UEntity*>(list.begin(), list.end())).first->second;
    }

    std::unordered_map<const UEntity*, std::vector<UConduit*>> m_conduitsAt;
    std::unordered_map<const USystem*, std::vector<UEntity*>> m_bodies;
};

// While the universe links its star systems no conduit comes or goes, and the fleets planning
// their routes in that pass share one graph.
PathGraph& GraphFor(UUniverse* universe, std::unique_ptr<PathGraph>& own)
{
    static std::unique_ptr<PathGraph> s_passGraph;
    static uint32_t s_pass = 0;
    if (!universe->ConduitsOfLinkPass()) {
        s_passGraph.reset();
        own = std::make_unique<PathGraph>(universe);
        return *own;
    }
    if (!s_passGraph || s_pass != universe->LinkPass()) {
        s_passGraph = std::make_unique<PathGraph>(universe);
        s_pass = universe->LinkPass();
    }
    return *s_passGraph;
}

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

    // A new search number; when the numbers run out every field is put back once by hand.
    if (++g_pathSearch == 0) {
        g_universe->CollectAnyDescendants(
            [](UEntity* e, bool*, bool*, void*) {
                PathFields f = FieldsOf(e);
                if (f.search)
                    *f.search = 0;
                return false;
            },
            nullptr, nullptr);
        g_pathSearch = 1;
    }
    size_t nodes = 0;

    plan->Dest = end;
    plan->destId = end->GetId();
    std::unique_ptr<PathGraph> own;
    PathGraph& graph = GraphFor(g_universe, own);
    PathFields toFields = Met(to, &nodes);
    *Met(from, &nodes).distance = 0.0f;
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
                PathFields f = Met(next, &nodes);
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
