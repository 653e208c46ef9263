/*
 * Runs a fleet on the strategic map: its moves through the entity tree, its journeys along a
 * planned path, its choice of task, its battle chances and its text form. Moves made here go
 * through SetParent, which records where the fleet came from, raises the script events, sets the
 * conduit time and looks for an encounter. In a turn, a fleet of the player's follows its travel
 * plan, while other fleets act on Task, with the fleet's script asked before the race logic. The
 * plan, Task, ConduitTime and the origin ids are shared by all these steps, and a hook called
 * midway may replace the plan.
 */
#include "strategy/UFleet.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "gui/GIInterface.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/ExprParser.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/RaceChance.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ureader;

namespace {

// Starting value of the searches for the best priority or chance: the lowest finite float, so that
// negative values can win too.
constexpr float kLowest = -3.4028235e38f;

// Scripts hold numbers as floats, so an entity is passed to them as its id in float form, 0 for
// none.
float IdOf(const UEntity* e) { return e ? IdToFloat(e->GetId()) : 0.0f; }

const char* RaceName(URace* race) { return race ? race->Name : ""; }

URaceLogic* LogicOf(URace* race) { return race ? race->logic.get() : nullptr; }

// The ships of the fleet: every descendant that is a ship.
void CollectShips(UEntity* holder, EntityList* list) { holder->CollectIsKind(KIND_SHIP, list); }

} // namespace

// ---- life ----

UFleet::UFleet() : innerVars(std::make_unique<VarTree>())
{
    // The fleet remembers its own index in the list of living fleets, so that the destructor can
    // take it out without a search.
    std::vector<UFleet*>& alive = AliveList();
    m_aliveAt = alive.size();
    alive.push_back(this);
}

UFleet::~UFleet()
{
    // The last fleet takes over this one's slot and index, then the end is cut off: deleting A
    // from A, B, C leaves C, B. When this fleet is the last itself, the two writes change nothing.
    std::vector<UFleet*>& alive = AliveList();
    alive.back()->m_aliveAt = m_aliveAt;
    alive[m_aliveAt] = alive.back();
    alive.pop_back();
    if (aiUnit)
        URaceLogic::ForgetFleet(aiUnit, this);
    aiUnit = nullptr;
    // Leaving the tree is still a move: with a parent and a race, FleetMoves is raised with 0 as
    // "to". The fleet's own script is detached only afterwards.
    UFleet::SetParent(nullptr, 0);
    DetachScript();
}

// Does not call the base class: what a script sets on the fleet goes into innerVars, which
// SaveFields writes out.
void UFleet::SetVar(const char* n, float value)
{
    if (innerVars)
        innerVars->SetVar(n, value);
}

bool UFleet::GetVar(float* out, const char* n) { return innerVars && innerVars->GetVar(out, n); }

std::vector<UFleet*>& UFleet::AliveList()
{
    // Never destroyed: a fleet may outlive the program's static objects (one held by another
    // static object, which goes in any order with them).
    static auto* alive = new std::vector<UFleet*>();
    return *alive;
}

bool UFleet::IsKind(int k) { return k == KIND_FLEET || URaceUnit::IsKind(k); }

bool UFleet::Init()
{
    UEntity::Init();
    kind = KIND_FLEET;
    // A fleet that was given no race belongs to the player's.
    if (!race && g_universe)
        SetRace(g_universe->PlayersRace());
    return true;
}

bool UFleet::ResolveLinks() { return ResolveLoadedIds(); }

// Turns the ids that LoadField kept into the origin ids in use, which needs the other entities to
// be loaded. Each loaded id is cleared once used, so a second call leaves the origins alone. A
// lost origin is not a failure; the result is false only when the travel plan cannot resolve its
// own ids.
bool UFleet::ResolveLoadedIds()
{
    // A saved origin that names nothing any more is a place that went before the game was
    // saved (a save written before fleets let go of such places held what was left of it):
    // the fleet came from nowhere the map holds, as it would have after the place went.
    for (auto [loaded, id] : {std::pair{&loadedFromConduit, &fromConduitId}, std::pair{&loadedFromCelestial, &fromCelestialId}}) {
        if (!*loaded)
            continue;
        if (!EntityById(*loaded))
            LogPrint("Fleet %s: the place it came from (%u) is gone", name, *loaded);
        *id = EntityById(*loaded) ? *loaded : 0;
        *loaded = 0;
    }
    return !travel || travel->ResolveIds();
}

// ---- where the fleet is ----

UEntity* UFleet::MapPlace() const
{
    // The body is looked for first, so a fleet with both a body and a conduit above it counts as
    // standing at the body.
    if (UEntity* body = FindAncestor(KIND_CELESTIAL))
        return body;
    return FindAncestor(KIND_CONDUIT);
}

USystem* UFleet::System() const { return static_cast<USystem*>(FindAncestor(KIND_SYSTEM)); }

// True for a fleet that came out of a conduit, stands at another body than the one it left, or
// left a body and is now in a conduit. Without a recorded origin, as after a first placement, it
// is false.
bool UFleet::IsEntering()
{
    if (FromConduit())
        return true;
    UEntity* origin = FromCelestial();
    if (!origin)
        return false;
    UEntity* body = FindAncestor(KIND_CELESTIAL);
    if (body && body != origin)
        return true;
    return FindAncestor(KIND_CONDUIT) != nullptr;
}

// For a fleet that came through a conduit this is that conduit's gate at the body where it now
// stands. For a fleet still inside one it is the gate at the body it left or, when that body has
// none, the conduit's gate in that body's system.
ConduitGate* UFleet::GetEntryGate()
{
    if (UEntity* through = FromConduit(); through && through->kind == KIND_CONDUIT) {
        auto* body = static_cast<UCelestial*>(FindAncestor(KIND_CELESTIAL));
        return static_cast<UConduit*>(through)->FindGate(body);
    }
    auto* conduit = static_cast<UConduit*>(FindAncestor(KIND_CONDUIT));
    UEntity* origin = FromCelestial();
    if (!conduit || !origin || origin->kind != KIND_CELESTIAL)
        return nullptr;
    auto* from = static_cast<UCelestial*>(origin);
    if (ConduitGate* gate = conduit->FindGate(from))
        return gate;
    return conduit->FindGateRecordInSystem(from->system);
}

// ---- moving ----

bool UFleet::SetParent(UEntity* newParent, int newIndex)
{
    // The place being left has to be read before the base class relinks the fleet. A location
    // marker is preferred to the body as the origin.
    UEntity* oldParent = parent;
    UEntity* origin = FindAncestor(KIND_LOCATION);
    if (!origin)
        origin = FindAncestor(KIND_CELESTIAL);
    UEntity* through = FindAncestor(KIND_CONDUIT);
    // Both ids are overwritten on each move, so they describe the last step only. Leaving a body
    // outside any conduit stores the body's id and 0 for the conduit; IsEntering and GetEntryGate
    // depend on this pair.
    fromConduitId = through ? through->GetId() : 0;
    fromCelestialId = origin ? origin->GetId() : 0;
    int r = GetRace();
    // Raised before the relink, while the fleet still stands at "from". A first placement and a
    // fleet without a race raise nothing.
    if (oldParent && r >= 0) {
        VarTree params;
        params.SetVar("from", IdOf(oldParent));
        params.SetVar("to", IdOf(newParent));
        params.SetVar("fleet", IdOf(this));
        params.SetVar("race", static_cast<float>(r));
        g_strategyRuleSet.Event(&params, "FleetMoves");
    }
    if (!UEntity::SetParent(newParent, newIndex))
        return false;

    // From here on the ancestors are those of the new place. Each fleet found in the new system
    // that has a script is told who arrived and where.
    UEntity* place = FindAncestor(KIND_LOCATION);
    if (!place)
        place = FindAncestor(KIND_CELESTIAL);
    USystem* system = System();
    if (system) {
        EntityList fleets;
        system->CollectOfKind(KIND_FLEET, &fleets);
        for (UEntity* e : fleets) {
            cRuleSet* set = static_cast<UFleet*>(e)->script;
            if (!set)
                continue;
            VarTree params;
            params.SetVar("location", IdOf(place));
            params.SetVar("fleet", IdOf(this));
            set->Event(&params, "onFleetEnters");
        }
    }
    // Being placed in a conduit starts the passage time, which differs for the player and the
    // other races. The exception is a loaded fleet linked for the first time: the ConduitTime read
    // from the file stays, or a passage half done would begin again. The flag covers one placement
    // only and is cleared below.
    if (auto* conduit = static_cast<UConduit*>(FindAncestor(KIND_CONDUIT)); conduit && !(conduitTimeRead && !oldParent)) {
        bool players = g_universe && r == g_universe->PlayersRace();
        ConduitTime = players ? conduit->TravelTime : conduit->AlienTravelTime;
    }
    conduitTimeRead = false;
    if (system && g_universe && race && r == g_universe->PlayersRace())
        system->visited = 1;
    Encounter();
    return true;
}

void UFleet::Encounter()
{
    UEntity* place = FindAncestor(KIND_LOCATION);
    if (!place)
        place = FindAncestor(KIND_CELESTIAL);
    int r = GetRace();
    if (!place || r < 0 || !g_universe)
        return;
    int player = g_universe->PlayersRace();
    if (r == player && !HasHostilesAt(place, nullptr, nullptr))
        return;
    // Only a relation below zero goes further; at exactly 0 the fleets pass each other.
    if (!(g_universe->Relation(r, player) < 0.0f))
        return;
    EntityList ships;
    CollectShipsAt(place, &ships);
    bool flagship = false;
    bool ship = false;
    // The player's wrecks (the flagship's too, left where a battle beat it) fight no more:
    // they neither open a battle nor are warned of the raiders.
    auto wreck = [](UEntity* e) {
        auto* s = dynamic_cast<UShip*>(e);
        return s && s->IsWreck();
    };
    for (UEntity* e : ships)
        if (RaceOf(e) == player && !IsGoneInTurn(e) && !wreck(e)) {
            ship = true;
            flagship = flagship || e->kind == KIND_FLAGSHIP;
        }
    // The flagship's presence asks for the scene of the place and sets interrupted. When only
    // other ships of the player's are there, a message is posted instead, and with none of his
    // ships left to fight nothing happens.
    if (flagship) {
        if (UViewRequests* view = ViewRequests())
            view->RequestScene(place);
        g_universe->interrupted = 1;
    } else if (ship) {
        const char* text = TextList::Lookup("Enemy attack");
        auto* event =
            new UEventMessage(nullptr, static_cast<int>(ExprParser::GetConstant("NPC_FIGHTER")), text, text, nullptr);
        event->Finish();
        g_universe->PostEvent(event);
    }
}

bool UFleet::CanJumpToSystem(USystem* target)
{
    USystem* system = System();
    if (!system || !target)
        return false;
    // One open link is enough. The gates and the hostiles at them are tested only by JumpToSystem,
    // so true here does not promise that the jump succeeds.
    for (const auto& link : system->links)
        if (link->to == target && link->IsOpen())
            return true;
    return false;
}

bool UFleet::JumpToSystem(USystem* target)
{
    USystem* system = System();
    if (!system || !target)
        return false;
    SystemLink* link = nullptr;
    for (const auto& l : system->links)
        if (l->to == target && l->IsOpen()) {
            link = l.get();
            break;
        }
    if (!link)
        return false;
    // The conduits are tried in the link's order and the first usable one is taken, so hostiles at
    // one near gate send the fleet through another. Hostiles at the far gate are not looked at.
    for (UConduit* conduit : link->conduits) {
        UCelestial* here = conduit->GateInSystem(system);
        ConduitGate* there = conduit->FindGateRecordInSystem(target);
        // A conduit without an open gate at both ends leads nowhere from here.
        if (!here || !there || HasHostilesAt(here, nullptr, nullptr))
            continue;
        // The fleet is put straight into the conduit from wherever it stands in the system. The
        // order matters: the route to the far gate is searched from the fleet's present place,
        // which must be the conduit by then.
        EnterConduitCommand enter(conduit);
        HandleCommand(&enter);
        SetParent(conduit, 0);
        TravelToGateCommand go(there);
        HandleCommand(&go);
        if (ViewRequests())
            if (GIInterface* screen = GIInterface::Find("Starmap"))
                screen->Refresh();
        return true;
    }
    return false;
}

// Picks the body where the fleet is wanted: the first one that has a colony or ship of its race
// and hostiles, otherwise the first with a colony of its race, otherwise null. With a quiet colony
// at A and a ship facing hostiles at B, the answer is B even when A comes first.
UCelestial* UFleet::PlaceNeededIn(USystem* system)
{
    const int r = GetRace();
    if (!system || r < 0)
        return nullptr;
    EntityList bodies;
    system->CollectOfKind(KIND_CELESTIAL, &bodies);
    UCelestial* home = nullptr;
    for (UEntity* body : bodies) {
        EntityList colonies, ships;
        body->CollectOwned(KIND_COLONY, r, &colonies);
        CollectShipsAt(body, &ships);
        bool ours = !colonies.Empty();
        for (UEntity* ship : ships)
            ours = ours || (RaceOf(ship) == r && !ship->IsKind(KIND_COLONY));
        if (ours && HasHostilesAt(body, nullptr, nullptr))
            return static_cast<UCelestial*>(body);
        if (!home && !colonies.Empty())
            home = static_cast<UCelestial*>(body);
    }
    return home;
}

bool UFleet::SendToSystem(USystem* target)
{
    UCelestial* place = PlaceNeededIn(target);
    if (!JumpToSystem(target))
        return false;
    // After the jump the plan leads to the far gate. SetTravelTarget drops the old plan before it
    // searches, so when the way to the place fails, the gate has to be ordered again.
    UEntity* gate = travel ? travel->Dest : nullptr;
    if (place && place != gate && !SetTravelTarget(place) && gate)
        SetTravelTarget(gate); // no way on from the gate: the fleet stops there
    return true;
}

const char* UFleet::BlockedGateText(float* seconds)
{
    const char* text = TextList::Lookup("Enemy at conduit gate pls clear it");
    // The time to show the text grows with its length in bytes: 40 bytes give 2 seconds.
    if (seconds)
        *seconds = 0.05f * static_cast<float>(std::strlen(text));
    return text;
}

// ---- commands ----

void UFleet::HandleCommand(EntityCommand* command)
{
    // A command that another receiver has handled is left alone. The cases that refuse leave
    // handled unset, which is how the sender learns of it.
    if (!command || command->handled)
        return;
    switch (command->code) {
    case CMD_FLEET_ADD_SHIP: {
        UEntity* ship = static_cast<FleetShipCommand*>(command)->ship;
        if (!ship)
            return;
        // The ship answers for itself whether it may join. The IsInside test keeps the tree free
        // of loops: a fleet below the ship cannot become its parent.
        EntityQuery mayJoin(QUERY_MAY_JOIN_FLEET);
        ship->HandleQuery(&mayJoin);
        if (!mayJoin.handled || IsInside(ship)) {
            LogPrint("Ship(?) %s can't be added to fleet!", ship->name);
            return;
        }
        // Both must stand at the same body; two that have no body above them also compare equal.
        if (ship->FindAncestor(KIND_CELESTIAL) != FindAncestor(KIND_CELESTIAL)) {
            LogPrint("Ship %s in different system", ship->name);
            return;
        }
        ship->SetParent(this, 0);
        LogPrint("Ship %s in fleet", ship->name);
        command->handled = 1;
        return;
    }
    case CMD_FLEET_REMOVE_SHIP: {
        UEntity* ship = static_cast<FleetShipCommand*>(command)->ship;
        if (!ship)
            return;
        if (ship->FindAncestorIsKind(KIND_FLEET) != this) {
            LogPrint("Ship %s not in fleet", ship->name);
            return;
        }
        // A ship that leaves is put at the fleet's body, so a fleet with no body above it, as in
        // open passage, cannot let ships go.
        UEntity* body = FindAncestor(KIND_CELESTIAL);
        if (!body) {
            LogPrint("Fleet not under celestial");
            return;
        }
        ship->SetParent(body, 0);
        command->handled = 1;
        return;
    }
    case CMD_ENTER_CONDUIT: {
        UConduit* conduit = static_cast<EnterConduitCommand*>(command)->conduit;
        LogPrint("Fleet entering conduit %s", conduit ? conduit->name : "");
        command->handled = 1;
        // The command moves nothing; JumpToSystem does that itself. For the player's race, with
        // the mapper at a Progress of 100 or more, the conduit is told to reveal itself. A mapper
        // is found only when there is a universe, so g_universe needs no second test.
        UDeviceType* mapper = g_universe ? g_universe->GetDeviceType(kConduitMapperDevice) : nullptr;
        if (conduit && mapper && GetRace() == g_universe->PlayersRace() && mapper->Progress >= 100.0f) {
            EntityCommand reveal(CMD_REVEAL_CONDUIT);
            conduit->HandleCommand(&reveal);
        }
        return;
    }
    case CMD_TRAVEL_TO_GATE: {
        ConduitGate* gate = static_cast<TravelToGateCommand*>(command)->gate;
        command->handled = gate && gate->celestial && SetTravelTarget(gate->celestial) ? 1 : 0;
        return;
    }
    default:
        URaceUnit::HandleCommand(command);
    }
}

// ---- script ----

bool UFleet::AttachScript(const char* scriptName, VarTree* params, bool sendInit)
{
    cRuleSet* shared = scriptName ? FindScript(scriptName) : nullptr;
    if (!shared) {
        LogPrint("ERROR : No script %s", scriptName ? scriptName : "");
        ureader::NoteMissing("universe\\scripts\\",
                             std::string("no script file is named \"") + (scriptName ? scriptName : "") + "\"");
        return false;
    }
    // The old script goes only once the new one is found, so an unknown name leaves the fleet with
    // the script it had.
    DetachScript();
    // Each fleet runs its own copy of the shared rule set, with the fleet as its pool.
    script = new cRuleSet(*shared);
    script->SetPool(this, false);
    // ScriptInit belongs to the first assignment. LoadField asks for it on "AssignScript" but not
    // on "Script", the word SaveFields writes, so loading a save does not start the script over.
    if (sendInit) {
        VarTree empty;
        script->Event(params ? params : &empty, "ScriptInit");
    }
    return true;
}

void UFleet::DetachScript()
{
    if (!script)
        return;
    // The set is aborted and queued instead of deleted on the spot, so that an event of it still
    // running does not lose its rule set. The member is cleared first, so nothing called from here
    // finds the old script on the fleet.
    cRuleSet* set = script;
    script = nullptr;
    set->SetAbort(true);
    QueueRuleSetDeletion(set);
    set->SetPool(nullptr, false);
}

bool UFleet::RaiseOnScript(const char* event, std::initializer_list<std::pair<const char*, float>> params,
                           const char* reply, float* answer)
{
    *answer = 0.0f;
    // False says only that there is no script; the answer is already 0 then.
    if (!script)
        return false;
    // One pool carries the parameters in and the reply out. For onTravel the script reads location
    // and next, and sets stop to 1 to hold the fleet.
    VarTree pool;
    for (const auto& [n, v] : params)
        pool.SetVar(n, v);
    script->Event(&pool, event);
    pool.GetVar(answer, reply);
    return true;
}

void UFleet::OnBattleOver()
{
    // The script is asked first, and an "off" of exactly 1 keeps the race logic out. Any other
    // reply, or no script, lets the logic act; ArrivalHook works the same way.
    float off = 0.0f;
    bool scripted = RaiseOnScript("onBattleOver", {{"location", IdOf(MapPlace())}}, "off", &off);
    if (scripted && off == 1.0f)
        return;
    if (URaceLogic* logic = LogicOf(race))
        logic->OnBattleOver(this);
}

bool UFleet::TravelHook(UEntity* step, UEntity* next)
{
    // Tells whether the fleet may leave this step. A stop of 1 refuses at once, otherwise the race
    // logic decides, and without logic the fleet goes on. At the last step of a plan next is null
    // and the script gets 0 for it.
    float stop = 0.0f;
    bool scripted = RaiseOnScript("onTravel", {{"location", IdOf(step)}, {"next", IdOf(next)}}, "stop", &stop);
    if (scripted && stop == 1.0f)
        return false;
    URaceLogic* logic = LogicOf(race);
    return logic ? logic->OnTravel(this, step, next) : true;
}

void UFleet::ArrivalHook(UEntity* place)
{
    float off = 0.0f;
    bool scripted = RaiseOnScript("onArrive", {{"location", IdOf(place)}}, "off", &off);
    if (scripted && off == 1.0f)
        return;
    if (URaceLogic* logic = LogicOf(race))
        logic->OnArrive(this, place);
}

// ---- the turn ----

void UFleet::TurnUpdate(float dt)
{
    updated = 1;
    if (!g_universe)
        return;
    // The player's fleets only travel here: they are kept when empty, get no script tick and
    // decide nothing by themselves.
    if (GetRace() == g_universe->PlayersRace()) {
        TravelForTurn(dt, g_universe->CurrentDate());
        return;
    }
    // The race logic gets one chance to fill an empty fleet; if it still has no children, it is
    // marked to go at the end of the turn's pass.
    if (!FirstChild()) {
        if (URaceLogic* logic = LogicOf(race))
            logic->OnFleetEmpty(this);
        if (!FirstChild()) {
            MarkRemoved();
            return;
        }
    }
    if (script)
        script->Tick(dt);
    // The second pass lets a fleet that has just decided act in the same turn, but with dt 0. A
    // new attack or retreat therefore happens at once, while a new journey starts in the next
    // turn.
    for (int pass = 0; pass < 2; ++pass, dt = 0.0f) {
        switch (Task) {
        case TASK_DECIDE:
            Decide();
            if (Task == TASK_DECIDE)
                return;
            continue; // once more on the new task, with no time to travel
        // The fleet moves to the body with the best chance, and without a chance above 0 it
        // decides anew. The move itself does not end the task, so the next turn weighs the chances
        // again.
        case TASK_ATTACK: {
            UEntity* target = nullptr;
            if (ChanceSystem(&target) > 0.0f && target)
                SetParent(target, 0);
            else
                Decide();
            return;
        }
        // Falling back is a single move, so the task ends whether a place was found or not.
        case TASK_RETREAT:
            Retreat();
            Task = TASK_DECIDE;
            return;
        case TASK_TRAVEL:
            if (dt != 0.0f) {
                // Arriving or losing the route sets the task back to TASK_DECIDE. The fleet then
                // chooses its next task now and acts on it in the next turn.
                FollowPlan(dt);
                if (Task == TASK_DECIDE)
                    Decide();
            }
            return;
        default:
            return;
        }
    }
}

void UFleet::Decide()
{
    // The script has the first word: unless it sets "default" to something other than 0, its
    // decision stands and the race logic is not asked.
    float useDefault = 0.0f;
    if (RaiseOnScript("onDecide", {}, "default", &useDefault) && useDefault == 0.0f)
        return;
    URaceLogic* logic = LogicOf(race);
    USystem* system = System();
    // The logic decides only for a fleet whose unit may move and whose plan is for the system it
    // is in. Otherwise the task stays as it is.
    if (!logic || !aiUnit || !aiUnit->Canmove || !aiUnit->plan || !system || aiUnit->plan->system != system)
        return;
    switch (aiUnit->plan->state) {
    case 0:
        logic->DecideStay(this);
        break;
    case 1:
        logic->DecideRetreat(this);
        break;
    case 2:
        logic->DecideAttackOrRetreat(this);
        break;
    default:
        break;
    }
}

bool UFleet::Retreat()
{
    int r = GetRace();
    if (r < 0 || !g_universe || r == g_universe->PlayersRace())
        return false;
    URaceLogic* logic = LogicOf(race);
    if (!logic) {
        LogPrint("ERROR: Retreat - Race %s has no strategy logic", RaceName(race));
        return false;
    }
    USystem* system = System();
    if (!system) {
        LogPrint("ERROR: retreat - not in system (race %s)", RaceName(race));
        return false;
    }
    for (const auto& plan : logic->plans) {
        if (plan->system != system)
            continue;
        // The unit with the highest Priority gives the place; units without a location are passed
        // over. The comparison is strict, so of the priorities 2, 5, 5 the second unit wins.
        float best = kLowest;
        UEntity* place = nullptr;
        for (const auto& unit : plan->units)
            if (unit->location && unit->Priority > best) {
                best = unit->Priority;
                place = unit->location;
            }
        if (place) {
            // Already there, the fleet holds its place: no move, and no second meeting with
            // whoever stands there with it.
            if (place != parent)
                SetParent(place, 0);
            LogPrint("RACES: %s falls back to %s", name, place->name);
            return true;
        }
        break;
    }
    LogPrint("ERROR: retreat - No unit plan in system %s", system->name);
    return false;
}

bool UFleet::SetTravelTarget(UEntity* target)
{
    UEntity* place = MapPlace();
    if (!place) {
        LogPrint("Fleet of race %s - lost", RaceName(race));
        return false;
    }
    // From here on the old plan is gone even when no route is found. Only a fleet that stands
    // nowhere on the map, refused above, keeps it.
    travel.reset();
    // A new order travels in the next turn that runs, also one that runs again after a battle.
    journeyDate = std::numeric_limits<float>::quiet_NaN();
    auto plan = std::make_unique<UTravel>();
    if (!FindPath(plan.get(), place, target))
        return false;
    travel = std::move(plan);
    return true;
}

bool UFleet::Travel()
{
    // TurnUpdate follows the plan of a fleet that is not the player's only under TASK_TRAVEL, so
    // for those SetTravelTarget alone starts nothing.
    if (!travel)
        return false;
    Task = TASK_TRAVEL;
    return true;
}

void UFleet::TravelForTurn(float dt, float date)
{
    // A turn that runs again at the same date does not move the fleet twice. The NaN that
    // SetTravelTarget stores equals no date, so a new order passes this test.
    if (!travel || journeyDate == date)
        return;
    journeyDate = date;
    FollowPlan(dt);
}

void UFleet::FollowPlan(float dt)
{
    if (!travel)
        return;
    // Time in the conduit is paid off before the plan goes on. With ConduitTime 3 and dt 1 the
    // fleet waits for two turns at 2 and 1, and goes on in the third at 0. Overshooting below 0
    // counts as paid.
    if (ConduitTime > 0.0f) {
        ConduitTime -= dt;
        if (ConduitTime > 0.0f)
            return;
    }
    // Kept to notice a replacement: a hook may give a new order, which frees this plan. The
    // pointer is therefore compared with travel after TravelHook and ArrivalHook.
    UTravel* plan = travel.get();
    UEntity* arrived = nullptr;
    // Every step is a move; a plan of n steps with a few re-plans needs far fewer turns
    // of the loop than this.
    int budget = 4 * static_cast<int>(plan->steps.size()) + 64;
    // Each round compares the fleet's place with the plan's first step. When they agree, it moves
    // to the second step; when not, the route is planned anew from where it stands.
    while (!arrived) {
        UEntity* here = MapPlace();
        if (!here) {
            LogPrint("Fleet: lost in space - travelling is inpossible");
            return;
        }
        // A plan of 5 steps, for example, allows 4 * 5 + 64 = 84 rounds.
        if (--budget < 0)
            return; // the hooks keep pushing the fleet about: it waits for the next turn
        UEntity* first = plan->FirstStep();
        UEntity* next = plan->SecondStep();
        if (first == here && !plan->DestGone()) {
            if (!TravelHook(here, next) || travel.get() != plan)
                return; // the fleet waits on this step (or a hook gave it a new plan)
            // next was read before this call, so it still names the step to move to.
            plan->Advance(this);
            if (!next) {
                arrived = here; // the plan ended where the fleet stands
                break;
            }
            // A destination that is a fleet or a ship is reached at its place.
            UEntity* where = next->kind == KIND_CELESTIAL || next->kind == KIND_CONDUIT ? next : MapPlaceOf(next);
            if (!where || !SetParent(where, 0))
                return;
            // Compared with next, not with where: a journey to a ship or fleet ends once its place
            // is reached, and the hook is told of the ship or fleet itself.
            if (next == plan->Dest)
                arrived = next;
            continue;
        }
        // The new path goes into the same plan object, so the local pointer stays good and the
        // loop simply carries on with it.
        if (!plan->DestGone() && FindPath(plan, here, plan->Dest)) {
            LogPrint("FLEET: choosing different route");
            continue;
        }
        LogPrint("FLEET: no route to destination %s", plan->DestGone() ? "" : plan->Dest->name);
        travel.reset();
        Task = TASK_DECIDE;
        return;
    }
    // Set before the hook, so that a task chosen by the hook for a next journey is not
    // overwritten.
    Task = TASK_DECIDE;
    ArrivalHook(arrived);
    // The arrival hook may have given the fleet its next journey already.
    if (travel.get() == plan)
        travel.reset();
}

// ---- battle chances ----

void UFleet::AddForces(UEntity* holder, RaceForce* table, int onlyRace)
{
    // Adds to what the table already holds, so that several holders can be summed, as Chance does.
    // A negative onlyRace takes the ships of every race that has a row in the table.
    if (!holder || !table)
        return;
    EntityList ships;
    CollectShips(holder, &ships);
    for (UEntity* e : ships) {
        int r = RaceOf(e);
        if (r < 0 || r >= kForceRaces || (onlyRace >= 0 && r != onlyRace))
            continue;
        auto* ship = static_cast<UShip*>(e);
        // A class with HPmax 100 and a ship with HPrecent 30 add 70 to the hull. A ship without a
        // class adds none, but its devices still count.
        if (ship->shipClass)
            table[r].hull += ship->shipClass->HPmax - ship->HPrecent;
        for (UDevice* device : ship->slots)
            if (device && device->deviceType && device->deviceType->Category == 1)
                table[r].charge += device->deviceType->Charge;
    }
}

float UFleet::Chance(UEntity* other)
{
    RaceForce table[kForceRaces];
    int r = GetRace();
    if (r < 0)
        return 0.0f;
    // This fleet brings in only ships of its own race, the other holder those of every race. A
    // null holder adds nothing.
    AddForces(this, table, r);
    AddForces(other, table, -1);
    return ComputeRaceChance(table, r);
}

float UFleet::ChanceSystem(UEntity** target)
{
    USystem* system = System();
    int r = GetRace();
    if (!system || r < 0 || !g_universe || r == g_universe->PlayersRace())
        return 0.0f;
    int player = g_universe->PlayersRace();
    // Only a relation above 0 rules an attack out; 0 still lets the fleet weigh its chances.
    if (g_universe->Relation(player, r) > 0.0f) {
        LogPrint("Race %s - not in war with player!", RaceName(race));
        return 0.0f;
    }
    // One walk of the system's visible tree (hidden entities and location markers passed
    // over with their subtrees) gathers its bodies and the bodies holding a ship of the
    // player's: a body holds the ships below it that no nested body stands over, which are
    // the ships the walk meets whose nearest body above is that one. The walk follows the
    // links itself: it runs for every fleet that weighs its chances every turn, and meets
    // mostly devices, which it passes by their kind alone.
    std::vector<UEntity*> bodies;
    std::vector<UEntity*> held;
    const bool playerInRange = player >= 0 && player < UUniverse::kRaces;
    for (UEntity* e = system->FirstChild(); e;) {
        bool into = false;
        if (!e->Unseen()) {
            into = true;
            if (e->kind == KIND_CELESTIAL) {
                bodies.push_back(e);
            } else if (e->kind != KIND_DEVICE && playerInRange && e->IsRaceUnit() && e->IsKind(KIND_SHIP) &&
                       RaceOf(e) == player && e->IsKind(KIND_RACEUNIT)) {
                UEntity* body = e->Parent();
                while (body && body != system && body->kind != KIND_CELESTIAL)
                    body = body->Parent();
                // Looking at the last entry alone drops the repeats of ships met one after
                // another. A repeat that gets in changes nothing, because held is only searched,
                // not counted.
                if (body && body != system && (held.empty() || held.back() != body))
                    held.push_back(body);
            }
        }
        if (into && e->FirstChild()) {
            e = e->FirstChild();
            continue;
        }
        // With a subtree done, the walk climbs to the nearest entity that has a later sibling. It
        // must stop at the system, or it would run on into the system's own siblings.
        while (e != system && !e->Next())
            e = e->Parent();
        e = e == system ? nullptr : e->Next();
    }
    float best = kLowest;
    UEntity* where = nullptr;
    for (UEntity* body : bodies) {
        if (std::find(held.begin(), held.end(), body) == held.end())
            continue;
        float chance = Chance(body);
        // The last of equals wins: chances of 0.4, 0.7 and 0.7 pick the third body.
        if (chance >= best) {
            best = chance;
            where = body;
        }
    }
    // With no body found, target is left untouched, so the caller has to set it beforehand, as
    // TurnUpdate does.
    if (!where)
        return 0.0f;
    if (target)
        *target = where;
    return best;
}

float UFleet::GetDamage()
{
    // The ships' states summed in the order of the walk of the visible tree, without a list
    // of them; the devices, most of what a fleet holds and never a ship, by their kind alone.
    float sum = 0.0f;
    int ships = 0;
    Walk(SKIP_HIDDEN, [&](UEntity* e) {
        if (e->kind != KIND_DEVICE && e->IsKind(KIND_SHIP)) {
            sum += static_cast<UShip*>(e)->GetDamageState();
            ++ships;
        }
        return WALK_INTO;
    });
    // A fleet without ships counts as undamaged, which also avoids dividing by zero. Otherwise the
    // result is the plain mean: states of 0.2 and 0.6 give 0.4.
    if (ships == 0)
        return 0.0f;
    return sum / static_cast<float>(ships);
}

bool UFleet::CanBeRepaired()
{
    int r = GetRace();
    USystem* system = System();
    // Any site for this race in the system will do; the fleet need not stand at it. The range test
    // on r guards the index into repairSites.
    return r >= 0 && r < USystem::kRaces && system && system->repairSites[r] > 0;
}

int UFleet::GetStrategyState(int)
{
    USystem* system = System();
    return system ? system->GetStrategyState(GetRace()) : -1;
}

// ---- services of the screens and the race logic ----

void UFleet::GiveDevices(int deviceType, int count)
{
    UDeviceType* type = g_universe ? g_universe->GetDeviceType(deviceType) : nullptr;
    if (!type)
        return;
    EntityList ships;
    CollectShips(this, &ships);
    // Counted over all the ships: each is filled until it refuses, and the next gets the rest. A
    // count of 5 with room for 2 in each ship gives 2, 2 and 1. What finds no room is not given.
    int given = 0;
    for (UEntity* e : ships)
        while (given < count && static_cast<UShip*>(e)->InstallDevice(type, true))
            ++given;
}

// Moves the formation as a whole: the flagship, or the first ship when there is none, lands on the
// point and the others keep their distance from it. With the lead at x 1 and another ship at x 3,
// a target x of 10 puts that ship at 12.
void UFleet::PlaceShips(float x, float y, float z)
{
    EntityList ships;
    CollectShips(this, &ships);
    if (ships.Empty()) {
        LogPrint("No ship in fleet");
        return;
    }
    UEntity* lead = ships.First();
    for (UEntity* e : ships)
        if (e->kind == KIND_FLAGSHIP) {
            lead = e;
            break;
        }
    const float* at = static_cast<UShip*>(lead)->Position;
    // Worked out before the loop, because the loop moves the lead as well and at points into its
    // Position.
    float shift[3] = {x - at[0], y - at[1], z - at[2]};
    for (UEntity* e : ships)
        for (int a = 0; a < 3; ++a)
            static_cast<UShip*>(e)->Position[a] += shift[a];
}

bool UFleet::CanReach(UCelestial* body)
{
    auto* here = static_cast<UCelestial*>(FindAncestor(KIND_CELESTIAL));
    if (!here || !body || !g_universe)
        return false;
    EntityList conduits;
    g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
    // A single conduit must have gates at both bodies; a way over two conduits does not count.
    for (UEntity* e : conduits) {
        auto* conduit = static_cast<UConduit*>(e);
        if (conduit->FindGate(here) && conduit->FindGate(body))
            return true;
    }
    return false;
}

bool UFleet::GetTravelInfo(UEntity** dest, float* years)
{
    // Without a plan, dest and years stay as the caller left them.
    if (!travel)
        return false;
    if (dest)
        *dest = travel->Dest;
    if (years)
        *years = travel->RemainingTime(GetRace(), ConduitTime);
    return true;
}

void UFleet::BrokerDemand()
{
    if (URaceLogic* logic = LogicOf(race))
        logic->BrokerDemand(this);
}

// ---- text form ----

bool UFleet::LoadField(DFile* file, const char* word)
{
    // The base class takes the words it knows first. False at the end means that neither knows the
    // word.
    if (URaceUnit::LoadField(file, word))
        return true;
    char text[kWordSize];
    unsigned id;
    // Kept as plain ids, because the entity named may not be loaded yet; ResolveLoadedIds checks
    // them later.
    if (IsWord(word, "FromCelestial") || IsWord(word, "FromConduit")) {
        if (!ReadUnsigned(file, &id))
            return false;
        (IsWord(word, "FromCelestial") ? loadedFromCelestial : loadedFromConduit) = id;
        return true;
    }
    if (IsWord(word, "InnerVars"))
        return innerVars && innerVars->LoadVars(file);
    // The flag tells SetParent to keep this time when the loaded fleet is first linked below its
    // conduit. A failed read leaves it false.
    if (IsWord(word, "ConduitTime"))
        return (conduitTimeRead = Float(file, &ConduitTime));
    if (IsWord(word, "TravelPlan")) {
        travel = std::make_unique<UTravel>();
        return travel->Load(file);
    }
    if (IsWord(word, "Task"))
        return Index(file, 0, 3, &Task);
    if (IsWord(word, "AssignScript") || IsWord(word, "Script")) {
        if (!Text(file, text, sizeof text))
            return false;
        VarTree params;
        return AttachScript(text, &params, IsWord(word, "AssignScript"));
    }
    return false;
}

bool UFleet::SaveFields(DStream* stream, std::string& indent)
{
    if (!URaceUnit::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    if (UEntity* origin = FromCelestial())
        stream->Printf("%sFromCelestial %u\n", I, origin->GetId());
    if (UEntity* through = FromConduit())
        stream->Printf("%sFromConduit %u\n", I, through->GetId());
    // Written for each fleet, whatever the values. Having ConduitTime in the file is what lets a
    // fleet saved in mid-passage finish it instead of starting over.
    stream->Printf("%sTask %d\n", I, Task);
    stream->Printf("%sConduitTime %f\n", I, ConduitTime);
    if (travel)
        travel->Save(stream, indent);
    if (script && script->GetName()) {
        // A name with blanks goes quoted, as the reader takes it.
        const char* n = script->GetName();
        stream->Printf(std::strpbrk(n, " \t") ? "%sScript \"%s\"\n" : "%sScript %s\n", I, n);
    }
    stream->Printf("%sInnerVars\n", I);
    if (innerVars)
        innerVars->SaveVars(stream, indent);
    stream->Printf("%sEnd\n", indent.c_str());
    return true;
}
