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
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <vector>

void TScene::UpdateDetection(float step)
{
    detectionCountdown -= step;
    if (detectionCountdown > 0.0f)
        return;
    if (detectionEnabled && cameraIntro == 0)
        DetectionTick();
    detectionCountdown = g_universe && g_universe->scanning.Period > 0.0f ? g_universe->scanning.Period : 1.0f;
}

namespace {

// Whether the ship carries a weapon that fires now or once its crew has mended it: one that
// is not seriously damaged or destroyed and has shots left.
bool MayStillFire(const TShip* ship)
{
    for (const TDevice* d = ship->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceWeapon && d->damageState < 2 && d->entity && d->entity->Count > 0)
            return true;
    return false;
}

} // namespace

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
    // The player's side: a battle whose own ships are all gone is lost, also in a mission.
    // The own ships are those the player commands, as the interface lists them: a ship (or
    // a captured one) the player can select. A hulk in the player's colours fights no more
    // than a raider's: a ship its crew abandoned drifts on whole (damage stage below 2) but
    // holds no one in the battle. Nor do a colony of the player's, a station or a marker
    // (objects that neither move nor take orders): raiders besieging them must not hold the
    // player in a battle with nothing left to command and an empty list of own ships.
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    bool ownFighting = false;
    bool ownArmed = false;
    for (TShip* ship = firstShip; ship && !ownArmed; ship = ship->nextShip) {
        const int type = ship->ObjectTypeOf();
        const bool own = ship->RaceIndex() == player && player >= 0 && ship->damageStage < 2 && !ship->IsBoat() &&
                         (type == TShip::kShip || type == TShip::kCaptured) && ship->Can(CapSelectable) &&
                         !(ship->entity && ship->entity->IsKind(KIND_COLONY));
        ownFighting = ownFighting || own;
        ownArmed = own && MayStillFire(ship);
    }
    if (ownFighting)
        playerWasPresent = true;
    const bool defeated = playerWasPresent && !ownFighting;
    if (defeated && !playerDefeated)
        defeatTime = time;
    playerDefeated = defeated;
    // Nobody harms anyone any more (ships without working weapons or engines, sides that will
    // not close, or that fire from where every shot misses or a shield takes it): outside a
    // mission the player may leave. A ship of the enemy's already keeping out
    // of the fight is waited for, though (its hold-off and the jump out it ends in, no longer
    // than two hold-offs past the quiet spell): both go on across a load as they stood, and a
    // battle left while the raiders are about to go would leave them holding the place.
    const float quiet = time - lastAttackTime;
    bool holdOffUnderWay = false;
    for (TShip* ship = firstShip; ship && !holdOffUnderWay; ship = ship->nextShip)
        holdOffUnderWay = ship->holdingOffSince >= 0.0f && ship->damageStage < 2;
    stalled = quitAllowed && enemyThreat && quiet >= kStallSeconds &&
              (!holdOffUnderWay || quiet >= kStallSeconds + 2.0f * kHoldOffSeconds);
    // Nor does a mission's battle in which nobody harms anyone any more and that goes on and on (a
    // raider that outruns every chaser while the mission's script waits for it to fall): once
    // it has lasted the longest a battle may and stands quiet, the player may leave it too.
    const bool overlong = time - kStartTime >= kLongestBattleSeconds && time - lastAttackTime >= kStallSeconds;
    // Nor can a player fight on whose ships here carry no gun that may still fire (a colony
    // ship and a courier left once the warships are lost or abandoned by their crews): outside
    // a mission the player may leave such a battle rather than watch a raider wear the last
    // hull down, shot by shot, however long that takes.
    disarmed = quitAllowed && enemyThreat && ownFighting && !ownArmed;
    const bool over = (quitAllowed && !enemyThreat) || playerDefeated || stalled || overlong || disarmed;
    clearSky = over ? 1 : 0;
    battleOver = over;
    return over;
}

namespace {

// Shots within this many seconds count as fighting.
constexpr float kRecentShotSeconds = 10.0f;

bool RecentShot(float when, float now) { return when > 0.0f && now - when <= kRecentShotSeconds; }

// Whether the ship takes part in the fight: it has an attack order of its own, or it shot or
// was shot at lately by another race.
bool Fights(TScene* scene, TShip* ship)
{
    for (int i = 0; i < ship->orderCount && i < TShip::kMaxOrders; ++i)
        if (ship->orders[i].kind == TOrder::kEngage && ship->orders[i].target)
            return true;
    const int race = ship->RaceIndex();
    for (int r = 0; r < 50; ++r)
        if (r != race && RecentShot(ship->lastAttackByRace[r], scene->time))
            return true;
    const int slot = ship->sceneSlot;
    if (slot > 0 && slot < 30)
        for (TShip* other = scene->firstShip; other; other = other->nextShip)
            if (other->RaceIndex() != race && RecentShot(other->lastShotBySlot[slot], scene->time))
                return true;
    return false;
}

} // namespace

void TScene::SendAwayHoldouts()
{
    // A mission decides its battle's course itself; at a conduit nobody can jump.
    if (!noMission || quitForbidden || conduit || movieMode || !g_universe)
        return;
    const int player = g_universe->PlayersRace();
    // Only a ship whose race sees one of the player's ships can be said to keep out of the
    // fight (one that has not found the player yet is not avoiding anybody).
    auto seesThePlayer = [&](int race) {
        for (TShip* own = firstShip; own; own = own->nextShip)
            if (own->RaceIndex() == player && own->damageStage < 2 && !own->IsBoat() && own->DetectedBy(race))
                return true;
        return false;
    };
    std::vector<TShip*> leaving;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        const int race = ship->RaceIndex();
        const int type = ship->ObjectTypeOf();
        const bool mayLeave = race >= 0 && race != player && AreHostile(race, player) && ship->damageStage < 2 &&
                              !ship->IsBoat() && (type == TShip::kShip || type == TShip::kCaptured) &&
                              ship->Can(CapJump) && !(ship->entity && ship->entity->IsKind(KIND_COLONY));
        if (!mayLeave || Fights(this, ship) || !seesThePlayer(race)) {
            ship->holdingOffSince = -1.0f;
            continue;
        }
        if (ship->holdingOffSince < 0.0f)
            ship->holdingOffSince = time;
        // A ship that flies in a formation already (a jump under way among them) is left to it.
        if (time - ship->holdingOffSince >= kHoldOffSeconds && !ship->formation)
            leaving.push_back(ship);
    }
    // One jump for the ships of a fleet (each fleet goes whole to where its ships jump).
    while (!leaving.empty() && formationCount < TFormation::kMaxIndices) {
        UEntity* fleet = leaving.front()->fleet;
        const int race = leaving.front()->RaceIndex();
        auto* formation = new TFormation();
        if (!formation->Init(this)) {
            delete formation;
            return;
        }
        for (auto it = leaving.begin(); it != leaving.end();) {
            TShip* ship = *it;
            if (ship->fleet == fleet && (fleet || ship->RaceIndex() == race)) {
                LogPrint("%s keeps out of the fight: it leaves the battle", ship->entity ? ship->entity->name : "");
                formation->AddMember(ship);
                it = leaving.erase(it);
            } else {
                ++it;
            }
        }
        formation->preferredLeader = formation->firstMember;
        formation->gateToUse = nullptr;
        formation->jumpDestination = nullptr;
        formation->jumpWhereStanding = 1;
        formation->requestedManeuver = TFormation::ManeuverRecord(TFormation::kJumpOutManeuver);
        formation->Arrange(false);
    }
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
            if (through && playerArriving) {
                // The camera opens the battle on the player's ships: at the gate they come
                // through, a conduit's or the jump point of a fleet that crossed the system
                // to the place (out there, while they jump, the camera could follow none of
                // them and would show the place without a ship of theirs in it); else where
                // they stand (a raider's gate would show the player a battle without a ship
                // of theirs in it).
                if (race == player)
                    arrivalGate = through;
            } else if (through && gate) {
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
        // A wreck is no ship to bring to a colony: the player who has only wrecks left at the
        // place is told of no repairs.
        const bool wreck = ship->entity->IsWreck();
        const bool whole = ship->entity->Repair(system);
        if (!whole && !wreck && ship->RaceIndex() == player)
            playerNeedsRepair = true;
    }
    if (playerNeedsRepair) {
        auto* event = new UEventNeedRepair(location);
        event->Finish();
        g_universe->PostEvent(event);
    }
}
