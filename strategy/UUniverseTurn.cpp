// The universe's turn: its three passes over the tree, the global bonuses and what the turn
// does around them.

#include "strategy/UUniverse.h"

#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UCelestial.h"
#include "strategy/UFleet.h"
#include "strategy/URaceLogic.h"
#include "strategy/USystem.h"
#include "strategy/UViewRequests.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// ---- the turn ----

float UUniverse::CurrentDate()
{
    // Asked many times a turn (every fleet, body and work that dates something).
    static VarSlot date("Date");
    return date.Value(GetPool('U'));
}

void UUniverse::PreTurnPass(UEntity* first, float dt, size_t owner, PreTurnBodies* bodies, UReadAhead* ahead)
{
    // PreTurn marks nothing updated, so the marks may go as the walk reaches them. Nor does
    // it move, remove or change the owner of anything: the player's ships below a body are
    // the same when the walk reaches them as when the body's turn began.
    // owner: 1 + the index of the body whose search the entities of the chain belong to.
    for (UEntity* e = first; e; e = e->Next()) {
        if (ahead)
            ahead->Meet(e);
        e->updated = 0;
        size_t childOwner = owner;
        bool searched = false;
        if (e->kind == KIND_CELESTIAL) {
            // The search of a body stops at the nested bodies, which search for themselves.
            childOwner = 0;
            auto* body = bodies && !e->removed ? e->AsCelestial() : nullptr;
            if (body) {
                bodies->bodies.emplace_back(body, false);
                childOwner = bodies->bodies.size();
                searched = true;
            }
        } else if (e->Unseen()) {
            childOwner = 0;
        } else if (owner && !e->removed && e->IsRaceUnit() && !bodies->bodies[owner - 1].second &&
                   UCelestial::IsPlayersFighter(e, bodies->player)) {
            // (A fighter is a race's unit: the devices, most of the tree, are passed at once.)
            bodies->bodies[owner - 1].second = true;
        }
        if (!e->removed && !searched && e->ActsBefore())
            e->PreTurn(dt);
        if (e->TurnPassesInto())
            PreTurnPass(e->FirstChild(), dt, childOwner, bodies, ahead);
    }
}

void UUniverse::TurnUpdatePass(UEntity* entity, float dt, UReadAhead* ahead)
{
    // Each entity of the chain, then its children; the chain's PostTurn calls follow once
    // the whole chain is done, from its last entity back to its first.
    // An entity that moves in its turn (a fleet that travels) leaves its place in the chain:
    // the walk goes on with the sibling that followed it before (or, after the last one,
    // with what came to the chain's end meanwhile).
    // The chains of the walk share one stack: this chain's entities that act after their
    // turn lie from base upwards.
    static std::vector<UEntity*> chain;
    const size_t base = chain.size();
    for (UEntity* e = entity; e;) {
        if (ahead)
            ahead->Step();
        UEntity* parentBefore = e->Parent();
        UEntity* nextBefore = e->Next();
        if (!e->updated && !e->removed) {
            if (e->ActsDuring())
                e->TurnUpdate(dt);
            e->updated = 1;
        }
        if (e->TurnPassesInto())
            TurnUpdatePass(e->FirstChild(), dt, ahead);
        // Only the few that act after their turn wait for it (whether one does never changes).
        if (e->ActsAfter())
            chain.push_back(e);
        if (nextBefore && nextBefore->Parent() == parentBefore)
            e = nextBefore;
        else
            e = e->Parent() == parentBefore ? e->Next() : nullptr;
    }
    if (chain.size() == base)
        return; // the most common chain: none of it acts after its turn
    for (size_t i = chain.size(); i > base; --i)
        chain[i - 1]->PostTurn(dt);
    chain.resize(base);
}

void UUniverse::PostTurnPass(UEntity* first, float dt, UReadAhead* ahead)
{
    for (UEntity* e = first; e; e = e->Next()) {
        // Only the few entities that act after the turn are called: the walk reads the links.
        if (ahead)
            ahead->Step(UReadAhead::LINKS);
        if (!e->removed && e->ActsAfter())
            e->PostTurn(dt);
        if (e->TurnPassesInto())
            PostTurnPass(e->FirstChild(), dt, ahead);
    }
}

void UUniverse::ComputeGlobalBonuses()
{
    auto* pool = dynamic_cast<VarTree*>(GetPool('U'));
    if (!pool)
        return;
    struct Bonus {
        const char* result;
        const char* prefix;
        bool product;
    };
    static const Bonus bonuses[kGlobalBonuses] = {{"G_NpcDieChance", "NpcDieChanceBonus", true},
                                                  {"G_MoralBonus", "MoralBonus", false},
                                                  {"G_ProductionBonus", "ProductionBonus", false},
                                                  {"G_AmortizePlus", "AmortizePlus", false}};
    // What each bonus gathers, and where it goes, stay the same from turn to turn while the
    // pool gains no name: their slots are kept and read in the names' order, as gathered.
    GlobalBonusSlots& kept = m_bonusSlots;
    if (kept.pool != pool || kept.stamp != pool->VarStamp()) {
        kept.pool = pool;
        kept.stamp = pool->VarStamp();
        std::vector<VarListEntry> list;
        for (int i = 0; i < kGlobalBonuses; ++i) {
            list.clear();
            pool->CollectVars(bonuses[i].prefix, list);
            kept.terms[i].clear();
            for (const VarListEntry& v : list)
                kept.terms[i].push_back(pool->FindSlot(v.name));
            kept.result[i] = pool->FindSlot(bonuses[i].result);
            if (!kept.result[i])
                kept.pool = nullptr;
        }
    }
    if (kept.pool) {
        for (int i = 0; i < kGlobalBonuses; ++i) {
            float value = 100.0f;
            for (const float* term : kept.terms[i])
                value = bonuses[i].product ? value * *term : value + *term;
            *kept.result[i] = value;
        }
        return;
    }
    // A result the pool does not name yet: each bonus is gathered anew after the one before
    // is stored (and named).
    std::vector<VarListEntry> list;
    for (const Bonus& b : bonuses) {
        list.clear();
        pool->CollectVars(b.prefix, list);
        float value = 100.0f;
        for (const VarListEntry& v : list)
            value = b.product ? value * v.value : value + v.value;
        pool->SetVar(b.result, value);
    }
}

namespace {

// The places of an entity and its ancestors among their siblings, from the root's child down
// to the entity; false when the entity is not in the root's visible tree (it, or one of
// its ancestors, is hidden or a location marker, or the root is not above it).
bool VisiblePlaces(UEntity* root, UEntity* e, std::vector<uint32_t>* places)
{
    places->clear();
    for (; e && e != root; e = e->Parent()) {
        if (e->Unseen())
            return false;
        uint32_t at = 0;
        for (UEntity* p = e->Prev(); p; p = p->Prev())
            ++at;
        places->push_back(at);
    }
    std::reverse(places->begin(), places->end());
    return e == root;
}

} // namespace

void UUniverse::MovePlayersFleets(float dt)
{
    // The player's orders are carried out before the turn's battles open: a fleet sent to a
    // world under attack is there when the battle there begins, and fights in it.
    // Only a fleet with a plan travels: the list of the fleets alive gives the player's
    // fleets with one without a walk of the whole tree (the turn's own walks are its greatest
    // cost). They travel in the order a walk of the visible tree meets them; a fleet given
    // its plan by another's journey makes its own in the turn's walk.
    const float date = CurrentDate();
    struct Moving {
        UFleet* fleet;
        std::vector<uint32_t> places;
    };
    std::vector<Moving> fleets;
    for (UFleet* f : UFleet::Alive()) {
        if (!f->travel || f->journeyDate == date || f->kind != KIND_FLEET || f->removed ||
            f->GetRace() != playersRace)
            continue;
        Moving m{f, {}};
        if (VisiblePlaces(this, f, &m.places))
            fleets.push_back(std::move(m));
    }
    std::sort(fleets.begin(), fleets.end(), [](const Moving& a, const Moving& b) { return a.places < b.places; });
    for (const Moving& m : fleets)
        if (!m.fleet->removed && m.fleet->GetRace() == playersRace)
            m.fleet->TravelForTurn(dt, date);
}

void UUniverse::TurnUpdate(float dt)
{
    interrupted = 0;
    busy = 1;
    MovePlayersFleets(dt);
    int32_t repairSites[kRaces];
    USystem::BaseRepairSites(repairSites);
    preTurnRepairSites = repairSites;
    if (g_universe) {
        PreTurnBodies& bodies = m_preTurnBodies;
        bodies.player = g_universe->PlayersRace();
        bodies.bodies.clear();
        turnReadsAhead = m_turnOrder.Length() >= UReadAhead::kLargeTree;
        m_turnOrder.Start(turnReadsAhead);
        PreTurnPass(FirstChild(), dt, 0, &bodies, &m_turnOrder);
        m_turnOrder.Finish();
        for (const auto& [body, held] : bodies.bodies)
            if (held)
                body->MeetHostiles();
        bodies.bodies.clear();
    } else {
        PreTurnPass(FirstChild(), dt);
    }
    preTurnRepairSites = nullptr;
    // A battle was asked for: the turn stops here and runs whole next time.
    if (interrupted)
        return;

    auto params = std::make_unique<VarTree>();
    g_strategyRuleSet.Event(params.get(), "turn");
    ComputeGlobalBonuses();
    UReadAhead* ahead = turnReadsAhead ? &m_turnOrder : nullptr;
    m_turnOrder.Start();
    if (FirstChild())
        TurnUpdatePass(FirstChild(), dt, ahead);
    DeleteRemoved();
    m_turnOrder.Start();
    PostTurnPass(FirstChild(), dt, ahead);
    DeleteRemoved();

    float date = CurrentDate();
    float newDate = date + dt;
    if (std::trunc(newDate) != std::trunc(date))
        for (int i = 0; i < kRaces; ++i)
            races[i].YearlyUpdate(newDate);
    g_strategyRuleSet.Tick(dt);

    // The tables are read to find the defined records (a read marks nothing for the
    // universe's reset); only those are handed out for their check. A record never handed
    // out for writing since the universe was emptied is a fresh one, which no id defines: the
    // marks, a byte a record, say which records to read (each record its own lines of memory).
    auto checkDefined = [](auto& table, int count) {
        const auto& records = std::as_const(table);
        for (int i = 0; i < count; ++i)
            if (records.MayDiffer(size_t(i)) && records[size_t(i)].IsDefined())
                table[size_t(i)].CheckAvailable();
    };
    checkDefined(theories, kTheories);
    checkDefined(constructions, kConstructions);
    checkDefined(shipClasses, kShipClasses);
    checkDefined(deviceTypes, kDeviceTypes);

    if (UViewRequests* view = ViewRequests())
        view->ExpireMails();
    for (int i = 0; i < kRaces; ++i)
        if (races[i].logic)
            races[i].logic->TurnUpdate(dt);
    busy = 0;
    if (ScriptObject* pool = GetPool('U'))
        pool->SetVar("date", newDate);
}
