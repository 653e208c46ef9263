/*
 * Carries a fleet along a planned route, one map place per step, and breaks it up when it arrives
 * or can go no further. TurnUpdate waits while something under the fleet still recovers;
 * TravelStep then checks the route against where the fleet stands, waits out that place's time and
 * changes the parent to the next. Planning goes through FindPath, and a failed plan ends in
 * Dissolve. A target read by name may stay in pendingTarget until ResolveLinks finds it, after
 * which PostResolve plans.
 */
#include "strategy/UFleetLogic.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/URace.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"

#include <vector>

using namespace ureader;

namespace {
bool IsMapPlace(const UEntity* e) { return e && (e->kind == KIND_CELESTIAL || e->kind == KIND_CONDUIT); }
} // namespace

bool UFleetLogic::IsKind(int k) { return k == KIND_FLEETLOGIC || UFleet::IsKind(k); }

bool UFleetLogic::Init()
{
    UFleet::Init();
    kind = KIND_FLEETLOGIC;
    return true;
}

void UFleetLogic::HandleCommand(EntityCommand* command)
{
    // The controller keeps its own route: a gate to travel to means nothing to it.
    if (command && command->code == CMD_TRAVEL_TO_GATE)
        return;
    UFleet::HandleCommand(command);
}

bool UFleetLogic::ResolveLinks()
{
    if (!UFleet::ResolveLinks())
        return false;
    if (!pendingTarget.empty()) {
        UEntity* found = g_universe ? g_universe->FindByName(pendingTarget.c_str()) : nullptr;
        if (!IsMapPlace(found)) {
            // A name that nothing bears is noted as missing data, while an entity of the wrong
            // kind is only logged. Either way pendingTarget keeps the name and the links fail.
            if (!found)
                ureader::NoteMissing("universe\\systems\\", "no system holds the target \"" + pendingTarget + "\"");
            LogPrint("Bad target %s", pendingTarget.c_str());
            return false;
        }
        target = found;
        pendingTarget.clear();
    }
    return true;
}

// The route is planned once every entity has resolved its links: the conduits' gates are
// only known then.
bool UFleetLogic::PostResolve()
{
    // A route that already has steps is kept.
    if (target && (!route || route->steps.empty()))
        SetTarget(target);
    return true;
}

const char* UFleetLogic::RaceName() { return race ? race->Name : ""; }

void UFleetLogic::SetTarget(UEntity* place)
{
    if (!IsMapPlace(place))
        return;
    UEntity* start = MapPlace();
    target = place;
    route = std::make_unique<UTravel>();
    if (!FindPath(route.get(), start, target)) {
        LogPrint("FLEETLOGIC:Impossible to reach %s from %s", target->name, start ? start->name : "");
        Dissolve();
    }
}

void UFleetLogic::Dissolve()
{
    // The children are listed first because SetParent takes a ship out of the sibling chain that
    // Next walks. Without a parent the ships stay where they are, under a controller marked
    // removed.
    std::vector<UEntity*> ships;
    for (UEntity* e = FirstChild(); e; e = e->Next())
        ships.push_back(e);
    if (parent)
        for (UEntity* ship : ships)
            ship->SetParent(parent, 0);
    MarkRemoved();
}

bool UFleetLogic::Recovering()
{
    // One ship or device with HPrecent above zero is enough to keep the whole fleet waiting.
    EntityList list;
    CollectIsKind(KIND_SHIP, &list);
    for (UEntity* e : list)
        if (static_cast<UShip*>(e)->HPrecent > 0.0f)
            return true;
    // The list serves again for the devices, so the ships must be out of it before the cast to
    // UDevice.
    list.DeleteAll();
    CollectOfKind(KIND_DEVICE, &list);
    for (UEntity* e : list)
        if (static_cast<UDevice*>(e)->HPrecent > 0.0f)
            return true;
    return false;
}

void UFleetLogic::TurnUpdate(float dt)
{
    updated = 1;
    if (!FirstChild()) {
        MarkRemoved();
        return;
    }
    if (mode == MODE_RECOVER) {
        if (Recovering()) {
            LogPrint("FLEETLOGIC:fleet of race %s -> recovering", RaceName());
            return;
        }
        // Control goes on to TravelStep in the same turn, so the end of recovery costs no extra
        // turn.
        mode = MODE_TRAVEL;
    }
    TravelStep(dt);
}

void UFleetLogic::TravelStep(float dt)
{
    UEntity* here = MapPlace();
    if (!here) {
        LogPrint("FLEETLOGIC:fleet of race %s -> unkonwn place... aborting...", RaceName());
        Dissolve();
        return;
    }
    if (!route)
        route = std::make_unique<UTravel>();
    // The route must begin where the fleet stands. An empty route, or a fleet moved by other
    // means, fails this test and is planned anew from here.
    if (route->FirstStep() != here) {
        LogPrint("FLEETLOGIC:fleet of race %s -> new path required", RaceName());
        if (!FindPath(route.get(), here, target)) {
            LogPrint("FLEETLOGIC:No path!!! - fleet aborted...");
            Dissolve();
            return;
        }
    }
    if (here == target) {
        LogPrint("FLEETLOGIC:Fleet of %s reached %s -> fleet logic aborts", RaceName(), target->name);
        Dissolve();
        return;
    }
    float wait = here->kind == KIND_CONDUIT ? static_cast<UConduit*>(here)->AlienTravelTime : 1.0f;
    float date = UUniverse::CurrentDate();
    // The step is due once this turn reaches the end of the wait. With movedate 10, a wait of 1
    // and dt 0.25, the fleet stays at date 10.5 (10.75 < 11) and moves at 10.75, which becomes the
    // new movedate.
    if (date + dt < wait + movedate)
        return;
    movedate = date;
    route->Advance(this);
    UEntity* next = route->FirstStep();
    if (!next || !SetParent(next, 0)) {
        Dissolve();
        return;
    }
    LogPrint("FLEETLOGIC:fleet of race %s -> movong to %s", RaceName(), next->name);
    // The route has already advanced, so the conduit is its first step and SecondStep gives the
    // place after it. Finish runs before posting because it chooses the character and builds the
    // text.
    if (next->kind == KIND_CONDUIT && static_cast<UConduit*>(next)->revealed && g_universe) {
        auto* conduit = static_cast<UConduit*>(next);
        auto* notice = new UEventConduitMove(conduit, GetRace(), route->SecondStep(), date + conduit->AlienTravelTime);
        notice->Finish();
        g_universe->PostEvent(notice);
    }
    // Arrival is settled in the turn of the move; the earlier test covers a fleet that already
    // stands at its target.
    if (next == target) {
        LogPrint("FLEETLOGIC:Fleet of %s reached %s -> fleet logic aborts", RaceName(), target->name);
        Dissolve();
    }
}

bool UFleetLogic::LoadField(DFile* file, const char* word)
{
    if (UFleet::LoadField(file, word))
        return true;
    if (IsWord(word, "recover")) {
        mode = MODE_RECOVER;
        return true;
    }
    if (IsWord(word, "travel")) {
        mode = MODE_TRAVEL;
        return true;
    }
    if (IsWord(word, "target")) {
        char text[kWordSize];
        if (!Text(file, text, sizeof text))
            return false;
        // A place read later in the universe (or the save game) is looked up with the links.
        UEntity* found = g_universe ? g_universe->FindByName(text) : nullptr;
        if (!found) {
            pendingTarget = text;
            return true;
        }
        // The controller goes to places of the map only.
        if (!IsMapPlace(found)) {
            LogPrint("Bad target %s", text);
            return false;
        }
        target = found;
        pendingTarget.clear();
        return true;
    }
    if (IsWord(word, "movedate"))
        return Float(file, &movedate);
    return false;
}

bool UFleetLogic::SaveFields(DStream* stream, std::string& indent)
{
    if (!UFleet::SaveFields(stream, indent))
        return false;
    stream->Printf(mode == MODE_RECOVER ? "recover\n" : "Travel\n");
    // A recovering controller keeps its target too: without it it would dissolve on load.
    if (target)
        stream->Printf("target \"%s\"\n", target->name);
    // Kept so that a loaded fleet waits only for the rest of its time.
    stream->Printf("movedate %f\n", movedate);
    return true;
}
