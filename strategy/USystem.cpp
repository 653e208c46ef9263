#include "strategy/USystem.h"

#include <utility>

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/UResourcePool.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "strategy/UStarmapQuery.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace ureader;

bool SystemLink::IsOpen() const
{
    for (UConduit* c : conduits)
        if (c->GateInSystem(from) && c->GateInSystem(to))
            return true;
    return false;
}

bool USystem::IsKind(int k) { return k == KIND_SYSTEM || UEntity::IsKind(k); }

bool USystem::Init()
{
    UEntity::Init();
    kind = KIND_SYSTEM;
    if (g_universe)
        SetParent(g_universe, 0);
    return true;
}

void USystem::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    auto* q = static_cast<StarmapQuery*>(query);
    switch (query->code) {
    case 20:
        if (visible)
            query->handled = 1;
        return;
    case 21:
        query->handled = 1;
        q->values[0] = Roll;
        return;
    case 22:
        query->handled = 1;
        for (int i = 0; i < 3; ++i)
            q->values[i] = Position[i];
        return;
    case 23:
        query->handled = 1;
        if (q->strings)
            q->strings->emplace_back("StarmapSystemIcon");
        return;
    default:
        UEntity::HandleQuery(query);
    }
}

int USystem::GetStrategyState(int raceIndex)
{
    URace* r = g_universe ? g_universe->RaceRecord(raceIndex) : nullptr;
    if (!r || !r->exists || !r->logic)
        return -1;
    return r->logic->GetSystemState(this);
}

namespace {
// The conduits with a gate in each star system, in the order of the pass's conduit list,
// gathered once for the pass that links every system (no conduit comes, goes or moves a gate
// in it): each system looks up its own instead of asking every conduit of the universe.
const std::vector<UConduit*>* ConduitsOfPassIn(const USystem* system)
{
    static std::unordered_map<const USystem*, std::vector<UConduit*>> s_bySystem;
    static uint32_t s_pass = 0;
    static const UUniverse* s_universe = nullptr;
    if (s_pass != g_universe->LinkPass() || s_universe != g_universe) {
        s_bySystem.clear();
        s_pass = g_universe->LinkPass();
        s_universe = g_universe;
        for (UEntity* e : *g_universe->ConduitsOfLinkPass()) {
            auto* conduit = static_cast<UConduit*>(e);
            for (const std::list<ConduitGate>* list : {&conduit->gates, &conduit->closedGates})
                for (const ConduitGate& gate : *list) {
                    if (!gate.celestial || !gate.celestial->system)
                        continue;
                    std::vector<UConduit*>& at = s_bySystem[gate.celestial->system];
                    if (at.empty() || at.back() != conduit)
                        at.push_back(conduit);
                }
        }
    }
    auto at = s_bySystem.find(system);
    return at == s_bySystem.end() ? nullptr : &at->second;
}

// The system's links to the other systems the conduit's gates lie in: its open gates, and
// those a saved game names closed (a link opens and closes with the gates at its ends).
void LinkThrough(USystem* self, UConduit* conduit)
{
    for (const std::list<ConduitGate>* list : {&conduit->gates, &conduit->closedGates})
        for (const ConduitGate& gate : *list) {
            USystem* other = gate.celestial ? gate.celestial->system : nullptr;
            if (!other || other == self)
                continue;
            SystemLink* link = nullptr;
            for (const auto& l : self->links)
                if (l->to == other && l->from == self)
                    link = l.get();
            if (!link) {
                self->links.push_back(std::make_unique<SystemLink>());
                link = self->links.back().get();
                link->to = other;
                link->from = self;
            }
            link->conduits.push_back(conduit);
        }
}

// Whether any gate of the conduit, open or closed, lies in the system.
bool HasAnyGateIn(UConduit* conduit, const USystem* system)
{
    if (conduit->GateInSystem(system))
        return true;
    for (const ConduitGate& gate : conduit->closedGates)
        if (gate.celestial && gate.celestial->system == system)
            return true;
    return false;
}
} // namespace

bool USystem::HoldsPlayersFighter(int player)
{
    // A leaf that the turn's passes leave alone is no ship, so never a fighter: the walk does
    // not read the children of an entity whose children are all such leaves (a ship's
    // devices, most of a system's tree).
    return Walk(SKIP_HIDDEN, [player](UEntity* e) {
               if (UCelestial::IsPlayersFighter(e, player))
                   return WALK_STOP;
               return e->TurnPassesInto() ? WALK_INTO : WALK_PAST;
           }) != nullptr;
}

bool USystem::PostResolve()
{
    if (!g_universe)
        return true;
    if (g_universe->ConduitsOfLinkPass()) {
        if (const std::vector<UConduit*>* conduits = ConduitsOfPassIn(this))
            for (UConduit* conduit : *conduits)
                LinkThrough(this, conduit);
        return true;
    }
    EntityList gathered;
    g_universe->CollectOfKind(KIND_CONDUIT, &gathered);
    for (UEntity* e : gathered) {
        auto* conduit = static_cast<UConduit*>(e);
        if (HasAnyGateIn(conduit, this))
            LinkThrough(this, conduit);
    }
    return true;
}

void USystem::BaseRepairSites(int32_t sites[kRaces])
{
    // Read without marking the records (the race table's writable access marks them).
    const UTable<URace>* races = g_universe && g_universe->races ? &std::as_const(g_universe->races) : nullptr;
    static_assert(kRaces == UUniverse::kRaces);
    for (int i = 0; i < kRaces; ++i) {
        const URace* r = races ? &(*races)[size_t(i)] : nullptr;
        sites[i] = (r && r->exists && r->logic) ? r->logic->IsBroker() : 0;
    }
}

void USystem::PreTurn(float)
{
    if (g_universe && g_universe->preTurnRepairSites)
        std::copy_n(g_universe->preTurnRepairSites, kRaces, repairSites);
    else
        BaseRepairSites(repairSites);
}

void USystem::TurnUpdate(float dt)
{
    if (g_universe) {
        // One walk finds the player's colonies, the resource pool and whether a project
        // runs here, and lists what the pool settles over (the colonies' morale leaves the
        // tree as it is).
        struct Scan {
            int player;
            UEntity* pool = nullptr;
            bool work = false;
        } scan{g_universe->PlayersRace()};
        EntityList& everything = m_walked;
        everything.DeleteAll();
        // The visible descendants in tree order, read ahead in the order of the last turn's
        // walk. The walk reads the links and marks; the pool calls only the few traders.
        m_walkOrder.Start(g_universe->turnReadsAhead);
        Walk(
            SKIP_HIDDEN,
            [&](UEntity* e) {
                if (e->kind == KIND_RESOURCEPOOL && !scan.pool)
                    scan.pool = e;
                scan.work = scan.work || e->kind == KIND_WORK;
                everything.Append(e);
                return WALK_INTO;
            },
            &m_walkOrder, UReadAhead::LINKS);
        m_walkOrder.Finish();
        const int player = scan.player;
        EntityList colonies;
        if (player >= 0 && player < UUniverse::kRaces)
            for (UEntity* e : everything)
                if (e->kind == KIND_COLONY && e->IsKind(KIND_RACEUNIT) && RaceOf(e) == player)
                    colonies.Append(e);
        for (UEntity* colony : colonies) {
            EntityCommand morale(CMD_COLONY_MORALE);
            colony->HandleCommand(&morale);
        }
        UEntity* pool = scan.pool;
        if (!pool && (scan.work || !colonies.Empty())) {
            auto* made = new UResourcePool();
            made->Init();
            made->SetParent(this, 0);
            // The last child: the last of the walk.
            everything.Append(made);
            pool = made;
        }
        auto* ownPool = pool && pool->Parent() == this ? dynamic_cast<UResourcePool*>(pool) : nullptr;
        if (ownPool)
            ownPool->SettleOver(dt, everything);
        else if (pool)
            pool->TurnUpdate(dt);
        everything.DeleteAll();
    }
    updated = 1;
}

namespace {
const char* const kRoman[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

void NameChildren(UEntity* parent, USystem* system, const std::string& base)
{
    // Planets first, then stars.
    for (int pass = 0; pass < 2; ++pass) {
        int wanted = pass == 0 ? 2 : 1;
        for (UEntity* e = parent->FirstChild(); e; e = e->Next()) {
            if (e->kind != KIND_CELESTIAL)
                continue;
            auto* body = static_cast<UCelestial*>(e);
            if (body->Type != wanted)
                continue;
            char text[UEntity::kNameSize + 16];
            auto* planet = parent->kind == KIND_CELESTIAL ? static_cast<UCelestial*>(parent) : nullptr;
            if (planet && planet->Type == 2) {
                std::snprintf(text, sizeof text, "%s Moon %c", planet->name, 'A' + planet->moonCounter++ % 26);
            } else if (wanted == 1) {
                int n = system->namingCounters[1]++;
                if (n == 0)
                    std::snprintf(text, sizeof text, "%s", base.c_str());
                else
                    std::snprintf(text, sizeof text, "%s %c", base.c_str(), 'A' + n % 26);
            } else {
                int n = system->namingCounters[0]++;
                std::snprintf(text, sizeof text, "%s %s", base.c_str(), n < 12 ? kRoman[n] : "XII");
            }
            body->SetName(text);
            body->moonCounter = 0;
            NameChildren(body, system, base);
        }
    }
}
} // namespace

void USystem::NameBodies()
{
    namingCounters[0] = namingCounters[1] = 0;
    // The base: the system's name without its last word.
    std::string base = name;
    size_t blank = base.find_last_of(' ');
    if (blank == std::string::npos) {
        base.clear();
    } else {
        base.erase(blank);
        while (!base.empty() && base.back() == ' ')
            base.pop_back();
    }
    NameChildren(this, this, base);
}

bool USystem::SaveToFile()
{
    if (!g_universe)
        return false;
    uint8_t mode = g_universe->saveMode;
    g_universe->saveMode = 3;
    bool ok = SaveEntityFile(this, fileName, false, false);
    g_universe->saveMode = mode;
    return ok;
}

bool USystem::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    char text[kWordSize];
    if (IsWord(word, "CatalogID")) {
        if (!Quoted(file, text, sizeof text))
            return false;
        Copy(CatalogID, text);
        return true;
    }
    if (IsWord(word, "Position"))
        return Floats(file, Position, 3);
    if (IsWord(word, "Roll"))
        return Angle(file, &Roll);
    if (IsWord(word, "Background"))
        return Floats(file, Background, 8);
    if (IsWord(word, "NumStars"))
        return Int(file, &NumStars);
    if (IsWord(word, "VisibleOnStarmap")) {
        visible = fileVisible = 1;
        return true;
    }
    return false;
}

bool USystem::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    bool exporting = g_universe && g_universe->saveMode == 3;
    if (exporting ? fileVisible : visible)
        stream->Printf("%sVisibleOnStarmap \n", I);
    stream->Printf("%sCatalogID \"%s\"\n", I, CatalogID);
    stream->Printf("%sPosition %f %f %f\n", I, Position[0], Position[1], Position[2]);
    stream->Printf("%sRoll %f\n", I, Roll / 0.017453292f);
    stream->Printf("%sBackground %f %f %f %f  %f %f %f %f\n", I, Background[0], Background[1], Background[2],
                   Background[3], Background[4], Background[5], Background[6], Background[7]);
    stream->Printf("%sNumStars %u\n", I, static_cast<unsigned>(NumStars));
    return true;
}
