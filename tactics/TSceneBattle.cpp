// Who sees whom and when a battle may end: the periodic detection pass, the check after each
// commander tick whether another race still fights, the hostility of two races, the chances
// of the races from the forces present, and the random encounter with its after-battle
// repairs.

#include "tactics/TRaceAI.h"
#include "tactics/TViewRequests.h"
#include "engine/Log.h"
#include "engine/DMath.h"
#include "platform/PRandom.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/RaceChance.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UMission.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>

void TScene::UpdateDetection(float step)
{
    detectionCountdown -= step;
    if (detectionCountdown > 0.0f)
        return;
    if (detectionEnabled && cameraIntro == 0)
        DetectionTick();
    detectionCountdown = g_universe && g_universe->scanning.Period > 0.0f ? g_universe->scanning.Period : 1.0f;
}

bool TScene::CheckBattleOver(float)
{
    if (!coTick)
        return false;
    // The threat is a ship of a race hostile to the player's that still fights: a neutral
    // onlooker (a trader passing, a watcher of another people) holds no one in a battle, nor
    // does the burnt-out hulk a ship collapses into (a wreck that keeps its race).
    bool threat = conduit != nullptr;
    if (!threat) {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        for (TShip* ship = firstShip; ship && !threat; ship = ship->nextShip) {
            const int race = ship->RaceIndex();
            threat = race >= 0 && race != player && ship->damageStage < 2 && ship->ObjectTypeOf() != TShip::kWreck &&
                     AreHostile(race, player);
        }
    }
    enemyThreat = threat ? 1 : 0;
    quitAllowed = quitForbidden ? 0 : 1;
    // The player's side: a battle whose own ships are all gone is lost, also in a mission. A
    // hulk in the player's colours fights no more than a raider's: a ship its crew abandoned
    // drifts on whole (damage stage below 2) but holds no one in the battle. Nor is a colony
    // of the player's a ship to fight with: it neither moves nor takes orders, so raiders
    // besieging it must not hold the player in a battle with nothing left to command.
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    bool ownFighting = false;
    for (TShip* ship = firstShip; ship && !ownFighting; ship = ship->nextShip)
        ownFighting = ship->RaceIndex() == player && player >= 0 && ship->damageStage < 2 && !ship->IsBoat() &&
                      ship->ObjectTypeOf() != TShip::kWreck && !(ship->entity && ship->entity->IsKind(KIND_COLONY));
    if (ownFighting)
        playerWasPresent = true;
    const bool defeated = playerWasPresent && !ownFighting;
    if (defeated && !playerDefeated)
        defeatTime = time;
    playerDefeated = defeated;
    // Nobody shoots any more (ships without working weapons or engines, sides that will not
    // close): outside a mission the player may leave.
    stalled = quitAllowed && enemyThreat && time - lastAttackTime >= kStallSeconds;
    const bool over = (quitAllowed && !enemyThreat) || playerDefeated || stalled;
    clearSky = over ? 1 : 0;
    battleOver = over;
    return over;
}

bool TScene::ExplosionsUnderWay() const
{
    for (const TShip* ship = firstShip; ship; ship = ship->nextShip)
        if (ship->damageStage >= 3 && ship->explosionClock < ship->explosionTimer)
            return true;
    return false;
}

bool TScene::AreHostile(int raceA, int raceB) const
{
    if (raceA < 0 || raceB < 0 || raceA >= kRaceCount || raceB >= kRaceCount)
        return false;
    const TRaceAI* a = raceAIs[raceA];
    const TRaceAI* b = raceAIs[raceB];
    if (a || b)
        return (a && a->relations[raceB] == 2) || (b && b->relations[raceA] == 2);
    // Neither race has a battle AI here (a scene built without one): the universe's
    // relations decide.
    return raceA != raceB && g_universe &&
           (g_universe->Relation(raceA, raceB) < 0.0f || g_universe->Relation(raceB, raceA) < 0.0f);
}

void TScene::ComputeStrategyChances()
{
    RaceForce table[kForceRaces];
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        UShip* e = ship->entity;
        const int race = ship->RaceIndex();
        if (!e || race < 0 || race >= kForceRaces)
            continue;
        if (const UShipClass* c = ship->ShipClass())
            table[race].hull += c->HPmax - e->HPrecent;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (d && d->Type() && d->Type()->Category == 1)
                table[race].charge += d->Type()->Charge;
    }
    for (int r = 0; r < kRaceCount; ++r) {
        if (table[r].hull + table[r].charge > 0.0f) {
            raceChances[r] = ComputeRaceChance(table, r);
            const URace* record = g_universe ? g_universe->RaceRecord(r) : nullptr;
            LogPrint("STRATEGY: Chance of %s(%d) is %.3f", record ? record->Name : "", r, raceChances[r]);
        } else {
            raceChances[r] = 0.0f;
        }
    }
}

void TScene::StartEncounter(bool playerArriving)
{
    std::fill(std::begin(encounterRaces), std::end(encounterRaces), uint8_t(0));
    randomEncounter = true;
    if (!location)
        return;
    if (location->hasStoryMission == 0)
        noMission = 1;
    if (noMission) {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        EntityList fleets;
        location->CollectOfKind(KIND_FLEET, &fleets);
        for (UEntity* e : fleets) {
            auto* fleet = static_cast<UFleet*>(e);
            if (!fleet->IsEntering())
                continue;
            const int race = fleet->GetRace();
            if (race >= 0 && race < kRaceCount)
                encounterRaces[race] = 1;
            FleetEntry point;
            SceneGate* gate = nullptr;
            if (ConduitGate* record = fleet->GetEntryGate()) {
                gate = FindGate(record);
                if (!gate || !gate->linked)
                    continue;
                point.used = point.gate = 1;
                point.gateName = gate->linked->Name();
            }
            TShip* ships[kSlots * 4];
            int n = CollectFleetShips(fleet, ships, int(std::size(ships)));
            EntityList owned;
            fleet->CollectOwned(KIND_SHIP, race, &owned);
            for (UEntity* se : owned) {
                auto* shipEntity = static_cast<UShip*>(se);
                if (!std::any_of(ships, ships + n, [&](TShip* s) { return s->entity == shipEntity; }))
                    AppearShip(shipEntity, 0);
            }
            n = CollectFleetShips(fleet, ships, int(std::size(ships)));
            SceneGate* through = JumpInShips(ships, n, &point, 0.0f);
            if (through && gate) {
                if (playerArriving) {
                    // The camera opens the battle on the player's ships: at the gate they come
                    // through, else where they stand (a raider's gate would show the player a
                    // battle without a ship of theirs in it).
                    if (race == player)
                        arrivalGate = through;
                } else {
                    PVector3 u;
                    do {
                        u = {float(PRand()) / 16384.0f - 1.0f, float(PRand()) / 16384.0f - 1.0f,
                             float(PRand()) / 16384.0f - 1.0f};
                    } while (VecLength(u) < 1e-4f);
                    u = VecUnit(u);
                    CameraMoveTo(VecAdd(through->position, VecScale(u, 5000.0f)), through->position, 0.0f, 0.5f);
                }
            }
        }
    }
    ComputeStrategyChances();
    VarTree params;
    params.SetVar("location", location->GetIdValue());
    g_strategyRuleSet.Event(&params, "RandomEncounter");
    if (TViewRequests* view = TacticalView(); view && view->ShownTacticalScene() == this)
        view->ActivateLocationMission();
}

void TScene::EndEncounter()
{
    if (!randomEncounter || !location || !g_universe)
        return;
    UEntity* system = location->FindAncestor(KIND_SYSTEM);
    const int player = g_universe->PlayersRace();
    bool playerNeedsRepair = false;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        if (!ship->entity)
            continue;
        const bool whole = ship->entity->Repair(system);
        if (!whole && ship->RaceIndex() == player)
            playerNeedsRepair = true;
    }
    if (playerNeedsRepair) {
        auto* event = new UEventNeedRepair(location);
        event->Finish();
        g_universe->PostEvent(event);
    }
}
