#include "strategy/UTreeQueries.h"

#include "engine/Log.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UStarmapQuery.h"
#include "strategy/UUniverse.h"

#include <strings.h>

void CollectStarmapSystems(EntityList* list)
{
    if (!g_universe || !list)
        return;
    g_universe->CollectDescendants(
        [](UEntity* e, bool*, bool*, void*) {
            StarmapQuery query(QUERY_STARMAP_FIRST);
            e->HandleQuery(&query);
            return query.handled != 0;
        },
        list, nullptr);
}

void CollectShipsAt(UEntity* place, EntityList* list)
{
    if (!place || !list)
        return;
    place->CollectDescendants(
        [](UEntity* e, bool* skip, bool*, void*) {
            if (e->kind == KIND_CELESTIAL) {
                *skip = true;
                return false;
            }
            if (e->IsKind(KIND_SHIP)) {
                *skip = true;
                return true;
            }
            return false;
        },
        list, nullptr);
}

bool IsGoneInTurn(const UEntity* e)
{
    for (; e; e = e->Parent())
        if (e->removed)
            return true;
    return false;
}

namespace {
// A ship of a race at war with the player's, not gone in this turn and not a wreck.
bool IsHostileShip(UEntity* ship, int player)
{
    int r = RaceOf(ship);
    if (r < 0 || r == player || IsGoneInTurn(ship) || !(g_universe->Relation(r, player) < 0.0f))
        return false;
    // A wreck a battle left behind (it drifts outside its fleet where it was beaten) fights
    // no more: it neither opens a battle nor bars the place.
    auto* s = dynamic_cast<UShip*>(ship);
    return !(s && s->IsWreck());
}
} // namespace

bool HasHostilesAt(UEntity* place, int* race, int* count)
{
    if (!place || !g_universe)
        return false;
    // A story mission always counts as hostile; the race reported is that of the first
    // hostile ship met (none, -1, when the mission's own ships are not there yet), never
    // the player's own race.
    bool story = place->hasStoryMission != 0;
    if (!race && !count) {
        // Whether alone: the walk stops at the first hostile ship.
        if (story)
            return true;
        int player = g_universe->PlayersRace();
        return place->FindDescendant(
                   [](UEntity* e, void* a) { return e->kind == KIND_SHIP && IsHostileShip(e, *static_cast<int*>(a)); },
                   &player) != nullptr;
    }
    int found = -1;
    int n = 0;
    EntityList ships;
    if (story) {
        int m = place->hasStoryMission;
        UEntity* root = m > 0 && m < UUniverse::kMissions ? g_universe->missions[m].entitiesRoot : nullptr;
        if (root)
            root->CollectOfKind(KIND_SHIP, &ships);
    }
    place->CollectOfKind(KIND_SHIP, &ships);
    int player = g_universe->PlayersRace();
    for (UEntity* ship : ships) {
        if (!IsHostileShip(ship, player))
            continue;
        int r = RaceOf(ship);
        if (found == -1) {
            found = r;
            n = 1;
        } else if (found == r) {
            ++n;
        }
    }
    if (found == -1 && !story)
        return false;
    if (race)
        *race = found;
    if (count)
        *count = n;
    return true;
}

namespace {

bool IsFleetOf(UEntity* e, int race) { return e->kind == KIND_FLEET && RaceOf(e) == race; }

bool HoldsAShip(UEntity* fleet)
{
    return fleet->FindDescendant([](UEntity* s, void*) { return s->kind == KIND_SHIP || s->kind == KIND_FLAGSHIP; },
                                 nullptr) != nullptr;
}

// The entity stands in the universe's visible tree: no hidden entity or location marker on its
// way up, and not marked to go at the end of the turn.
bool InVisibleTree(UEntity* e)
{
    if (IsGoneInTurn(e))
        return false;
    for (UEntity* up = e; up; up = up->Parent()) {
        if (up == g_universe)
            return true;
        if (up->Unseen())
            return false;
    }
    return false;
}

} // namespace

UFleet* FindFleetOfRace(int race)
{
    if (!g_universe)
        return nullptr;
    // A race with several fleets is led by the one its flagship sails with: the player's
    // orders, the missions and the ships that join it go to that fleet wherever it stands in
    // the tree, not to a home guard that happens to come first. Without the flagship it is the
    // first fleet that still holds a ship: a fleet whose ships are all lost is no fleet to send
    // anywhere (a mission accepted with it would open its battle with none of the race's ships).
    auto led = [](UEntity* e, void* a) {
        return IsFleetOf(e, *static_cast<int*>(a)) &&
               e->FindDescendant([](UEntity* s, void*) { return s->kind == KIND_FLAGSHIP; }, nullptr) != nullptr;
    };
    auto manned = [](UEntity* e, void* a) { return IsFleetOf(e, *static_cast<int*>(a)) && HoldsAShip(e); };
    if (UEntity* fleet = g_universe->FindDescendant(led, &race))
        return static_cast<UFleet*>(fleet);
    // The player's fleet found that way stays the player's fleet while it holds a ship: sent
    // away, it stands later in the tree than the fleets left at home, and the next order would
    // otherwise go to one of those.
    const bool player = race == g_universe->PlayersRace() && race >= 0;
    if (player && g_universe->playersFleetId != 0) {
        auto* kept = dynamic_cast<UEntity*>(ScriptObject::FindById(g_universe->playersFleetId));
        if (kept && IsFleetOf(kept, race) && HoldsAShip(kept) && InVisibleTree(kept))
            return static_cast<UFleet*>(kept);
    }
    UEntity* fleet = g_universe->FindDescendant(manned, &race);
    if (player)
        g_universe->playersFleetId = fleet ? fleet->GetId() : 0;
    return static_cast<UFleet*>(fleet);
}

UFleet* PlayersFleetKeptBeyondTheTree()
{
    if (!g_universe || g_universe->playersFleetId == 0)
        return nullptr;
    int race = g_universe->PlayersRace();
    UFleet* fleet = FindFleetOfRace(race);
    if (!fleet || fleet->GetId() != g_universe->playersFleetId)
        return nullptr;
    if (fleet->FindDescendant([](UEntity* s, void*) { return s->kind == KIND_FLAGSHIP; }, nullptr))
        return nullptr;
    auto manned = [](UEntity* e, void* a) { return IsFleetOf(e, *static_cast<int*>(a)) && HoldsAShip(e); };
    return g_universe->FindDescendant(manned, &race) == fleet ? nullptr : fleet;
}

void CollectVisibleLocations(UEntity* entity, EntityList* list)
{
    if (!entity || !list)
        return;
    EntityList all;
    entity->CollectAnyDescendants([](UEntity* e, bool*, bool*, void*) { return e->kind == KIND_LOCATION; }, &all,
                                  nullptr);
    for (UEntity* e : all)
        if (!e->hidden)
            list->Append(e);
}

void MoveNpc(UEntity* npc, UEntity* target)
{
    if (!npc || !target)
        return;
    if (npc->kind != KIND_NPC) {
        LogPrint("%s -> no NPC!", npc->name);
        return;
    }
    bool passedCelestial = false;
    for (UEntity* e = npc->Parent();; e = e->Parent()) {
        if (!e || e->kind == KIND_UNIVERSE || e->kind == KIND_SYSTEM || (e->kind == KIND_CELESTIAL && passedCelestial)) {
            LogPrint("NPC %s cannot be movet from %s do %s", npc->name, npc->Parent() ? npc->Parent()->name : "",
                     target->name);
            return;
        }
        if (e->kind == KIND_CELESTIAL)
            passedCelestial = true;
        if (target->IsInside(e)) {
            EntityQuery query(QUERY_MAY_TAKE_NPC);
            target->HandleQuery(&query);
            if (query.handled)
                npc->SetParent(target, 0);
            else
                LogPrint("%s refused to accept %s", target->name, npc->name);
            return;
        }
    }
}

void LeaveFleetAtCelestial(UFleet* fleet, UEntity* ship)
{
    if (!fleet || !ship)
        return;
    UEntity* body = fleet->FindAncestor(KIND_CELESTIAL);
    if (!body) {
        LogPrint("Fleet not @ celestial!!!");
        return;
    }
    if (ship->FindAncestor(KIND_FLEET) != fleet) {
        LogPrint("Ship not in the fleet");
        return;
    }
    ship->SetParent(body, 0);
}

void CollectPlayersShips(EntityList* list)
{
    if (!g_universe || !list)
        return;
    g_universe->CollectDescendants(
        [](UEntity* e, bool*, bool*, void*) {
            return e->IsKind(KIND_SHIP) && e->kind != KIND_COLONY && RaceOf(e) == g_universe->PlayersRace() &&
                   static_cast<UShip*>(e)->Behaviour == 0;
        },
        list, nullptr);
}

UEntity* FindPlayersShipNamed(const char* name)
{
    if (!name)
        return nullptr;
    EntityList ships;
    CollectPlayersShips(&ships);
    for (UEntity* e : ships)
        if (strcasecmp(e->name, name) == 0)
            return e;
    return nullptr;
}

UEntity* FindCelestialByName(const char* name)
{
    if (!name || !g_universe)
        return nullptr;
    return g_universe->FindDescendant(
        [](UEntity* e, void* a) { return e->kind == KIND_CELESTIAL && strcasecmp(e->name, static_cast<char*>(a)) == 0; },
        const_cast<char*>(name));
}
