// How a pilot collects its requests during the commander tick: the engagement decision
// against every other ship the race sees, cover against bombers, the race's automatic target
// choice and the standing orders that scripts give (move, guard, territory, formation).

#include "ai/AISettings.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DCollider.h"
#include "engine/DMath.h"
#include "platform/PRandom.h"
#include "strategy/UEffect.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>

using namespace aisettings;

namespace {

float Distance(const PVector3& a, const PVector3& b) { return VecLength(VecSub(a, b)); }

// The radius of a tactical object (a ship), 0 for anything else.
float ObjectRadius(ScriptObject* object)
{
    TShip* ship = object ? object->GetTacticalObject() : nullptr;
    return ship ? ship->Radius() : 0.0f;
}

} // namespace

PVector3 ShipPilot::RandomDirection()
{
    // The factors split the circle and half circle into 32768 steps, so a PRand value of 16384
    // gives an angle of about 0. The vector has length 1, so callers can scale it straight to a
    // distance.
    const float yaw = float(PRand()) * 0.0001917476f - 3.1415927f;
    const float pitch = float(PRand()) * 0.0000958738f - 1.5707964f;
    return {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
}

void ShipPilot::EngageStep(ShipAI* other, int rangeClass)
{
    if (!other || !other->ship || !shipAI || !raceAI)
        return;
    const UAISystem& ai = AI();
    if (other->side == ShipAI::kHostile && other->valid) {
        bool bombersBusy = bomberCraftOut > 0;
        for (int i = 0; i < shipAI->weaponCount && !bombersBusy; ++i)
            if (shipAI->weapons[i]->Type()->End.a == 5 && shipAI->weapons[i]->designatedTarget)
                bombersBusy = true;
        // Each class is judged separately, so the pilot may seek one and avoid the other. With 0.6
        // against 0.4 it engages at 0.6, or avoids at 0.4 while bombers are busy; equal chances
        // count as losing.
        for (int c = 2; c <= 3; ++c) {
            const float mine = shipAI->WinChance(other, c);
            const float theirs = other->WinChance(shipAI, c);
            if (mine > theirs) {
                if (bombersBusy)
                    KeepOut(other->ship, c, false, theirs, PilotRequest::kOwn);
                else
                    Engage(other->ship, c, mine, PilotRequest::kOwn, true);
                // As a race request it is not stopped by the bits against the pilot's own
                // requests. Separateness 0.5 and forceValue 0.2 give 1.5 * 0.8 = 1.2.
                if (!(forbid & kFightAlways) && raceAI->forceValue < 0.5f)
                    KeepOut(other->ship, 3, true, (2.0f - Attitude(4)) * (1.0f - raceAI->forceValue), PilotRequest::kRace);
            } else {
                KeepOut(other->ship, c, false, theirs, PilotRequest::kOwn);
            }
        }
        const int ci = ShipAI::ClassIndex(rangeClass);
        if (ci >= 0) {
            // What its weapons could do to this ship, its shields ignored.
            incomingDamage += other->SumWithinBudget(2, slot, ci, ShipAI::kTabCombined, ShipAI::kTabCombined,
                                                     [](int) { return false; });
        }
        return;
    }
    // Courage decides between approach and distance. If its limit lies between 0.5 and 1.0,
    // separateness 1.2 engages at 0.7 with courage 1.0, and keeps out at 1.2 * 1.5 - 0.5 = 1.3
    // with courage 0.5. Subtracting 0.5 can bring weak values to zero or below, which the request
    // calls refuse.
    if (!other->valid && other->detectedFlag && Attitude(4) > ai.UnkSeparLimit) {
        if (Attitude(1) > ai.UnkCourLimit)
            Engage(other->ship, 2, Attitude(4) * Attitude(1) - 0.5f, PilotRequest::kOwn, true);
        else
            KeepOut(other->ship, 3, true, Attitude(4) * (2.0f - Attitude(1)) - 0.5f, PilotRequest::kOwn);
    }
}

void ShipPilot::CallForCover(float priority)
{
    // Works in both directions: this pilot asks to approach the nearest ship with flak, and every
    // pilot with flak, that one included, is asked to approach this ship.
    if (!scene || !raceAI || !shipAI)
        return;
    ShipPilot* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (ShipPilot* p = raceAI->firstPilot; p; p = p->next) {
        if (p == this || p->gone || !p->shipAI || p->shipAI->flakCount <= 0)
            continue;
        const float d = scene->shipDistances[slot][p->slot];
        if (!nearest || d < nearestDistance) {
            nearest = p;
            nearestDistance = d;
        }
    }
    if (nearest)
        Engage(nearest->ship, 2, priority, PilotRequest::kOwn, false);
    // These calls go through the other pilots' own checks, so their leashes, forbid bits or
    // defensive state can refuse them.
    for (ShipPilot* p = raceAI->firstPilot; p; p = p->next)
        if (p != this && !p->gone && p->shipAI && p->shipAI->flakCount > 0)
            p->Engage(ship, 2, priority, PilotRequest::kCover, false);
}

bool ShipPilot::FindCoverPoint(float tolerance, bool bandTest, bool byRadius, PVector3* out) const
{
    if (!scene || !ship || !out)
        return false;
    const PVector3 here = ship->Centre();
    TShip* cover = nullptr;
    float best = 0.0f;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (s == ship || s->ObjectTypeOf() == TShip::kShip || s->shadowAreaCount <= 0)
            continue;
        if (s->RaceIndex() != race && (!s->DetectedBy(race) || race < 0 || race >= 50 || s->identifiedBy[race] <= 0))
            continue;
        if (s->radiationLevel > tolerance)
            continue;
        if (bandTest && territory.centre) {
            const float d = Distance(s->Centre(), territory.centre->GetPosition());
            if (d < territory.inner || d > territory.middle)
                continue;
        }
        float d = Distance(s->Centre(), here);
        // Dividing by the radius favours big objects: 3000 away with radius 600 scores 5 and beats
        // 1000 away with radius 100, which scores 10.
        if (byRadius && s->Radius() > 0.0f)
            d /= s->Radius();
        if (!cover || d < best) {
            cover = s;
            best = d;
        }
    }
    if (!cover)
        return false;
    const PVector3 centre = cover->Centre();
    const float offset = cover->Radius() * 1.08f;
    // Starts below zero so that the first candidate is taken even when it is hidden from nobody.
    int bestHidden = -1;
    PVector3 bestPoint = ZeroVector;
    bool anyHostile = false;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        const ShipAI* h = raceAI ? raceAI->shipAIs[s] : nullptr;
        if (!h || h->side != ShipAI::kHostile || !h->ship)
            continue;
        anyHostile = true;
        // The point opposite this hostile, just outside the object's radius. It is scored by how
        // many of all the hostiles the object blocks from it; a tie keeps the one from the lower
        // slot.
        const PVector3 candidate = VecAdd(centre, VecScale(VecUnit(VecSub(centre, h->ship->Centre())), offset));
        int hidden = 0;
        for (int t = 1; t < ShipAI::kSlots; ++t) {
            const ShipAI* other = raceAI->shipAIs[t];
            if (!other || other->side != ShipAI::kHostile || !other->ship)
                continue;
            float hit = 0.0f;
            // Left at full length, not normalised, so that a hit below 1 means the object lies
            // between the point and the hostile.
            const PVector3 toward = VecSub(other->ship->Centre(), candidate);
            if (cover->collider && cover->collider->RayHit(candidate, toward, &hit) && hit < 1.0f)
                ++hidden;
        }
        if (hidden > bestHidden) {
            bestHidden = hidden;
            bestPoint = candidate;
        }
    }
    if (!anyHostile)
        bestPoint = VecAdd(centre, VecScale(VecUnit(VecSub(centre, here)), offset));
    *out = bestPoint;
    return true;
}

void ShipPilot::TerritoryStep()
{
    if (!ship || !territory.centre || (forbid & kNoTerritory))
        return;
    const PVector3 centre = territory.centre->GetPosition();
    const PVector3 here = ship->Centre();
    if (territory.kind == 1) {
        // Adding both radii makes 200 the gap between the hulls: radii of 300 and 50 give a centre
        // distance of 550. Nothing in this step turns the state back.
        if (Distance(here, centre) <= ObjectRadius(territory.centre) + 200.0f + ship->Radius())
            unitState = kPassive;
        return;
    }
    if (territory.kind != 3)
        return;
    if (territory.patrolChosen) {
        territory.patrolCountdown -= AI().COPeriod;
        if (territory.patrolCountdown > 0.0f && Distance(here, territory.patrolPoint) > ship->Radius() + 200.0f)
            return;
    }
    // Keeps patrol points clear of the centre object even when the band starts at zero.
    const float least = ObjectRadius(territory.centre) + 200.0f;
    const float inner = std::max(territory.inner, least);
    const float middle = std::max(territory.middle, least);
    const float r = inner + float(PRand()) / 32768.0f * (middle - inner);
    territory.patrolPoint = VecAdd(centre, VecScale(RandomDirection(), r));
    territory.patrolChosen = true;
    const float speed = shipAI ? shipAI->velocity : 0.0f;
    // Six tenths of the travel time at the present speed: 6000 away at speed 100 gives 36. A new
    // point is therefore usually drawn before the old one is reached.
    territory.patrolCountdown = speed > 0.0f ? Distance(here, territory.patrolPoint) * 0.6f / speed : 10.0f;
}

void ShipPilot::MovementStep()
{
    if (!ship || !shipAI || !raceAI || !scene)
        return;
    // Scales every request of this step, scripted ones included. At a separateness of 2 it is 0,
    // and Engage and GoToPoint then refuse them all.
    const float restraint = 2.0f - Attitude(4);

    // 1. The race's automatic target.
    if (!(forbid & kNoAutoTarget) && ((forbid & kFightAlways) || raceAI->forceValue > 0.5f)) {
        // Slot 0 means no choice, since only damage above zero is taken. kFightAlways skips the
        // force test, but the priority still scales with forceValue.
        int bestSlot = 0, bestClass = 0;
        float best = 0.0f;
        for (int s = 1; s < ShipAI::kSlots; ++s) {
            const ShipAI* h = raceAI->shipAIs[s];
            if (!h || h->side != ShipAI::kHostile || !h->ship)
                continue;
            for (int c = 2; c <= 3; ++c) {
                const float v = shipAI->DamageAgainst(s, c);
                if (v > best) {
                    best = v;
                    bestSlot = s;
                    bestClass = c;
                }
            }
        }
        if (bestSlot)
            Engage(raceAI->shipAIs[bestSlot]->ship, bestClass, restraint * raceAI->forceValue, PilotRequest::kRace, true);
    }

    // 2. The move order.
    if (move.active) {
        const float a = restraint * move.priority;
        TShip* targetShip = move.target ? move.target->GetTacticalObject() : nullptr;
        // A target that is not a ship counts as detected at all times; a ship has to be seen by
        // the race, otherwise the stored point is the goal.
        const bool detected = move.target && (!targetShip || targetShip->DetectedBy(race));
        const PVector3 here = ship->Centre();
        const PVector3 goal = detected ? move.target->GetPosition() : move.point;
        if (detected)
            move.started = true;
        bool waypointFound = false;
        PVector3 waypoint = ZeroVector;
        const int moveClass = std::clamp(move.rangeClass, 1, 5);
        const float bound = g_universe ? g_universe->categories.ranges[moveClass].upper : 0.0f;
        if (move.waypoint && (!detected || Distance(goal, here) > bound)) {
            const float direct = Distance(here, goal);
            const float t = RadiationTolerance(a);
            float bestDistance = 0.0f;
            PVector3 cover;
            if (FindCoverPoint(t, false, false, &cover)) {
                const float d = Distance(here, cover);
                // The detour may be at most half again the direct way: for 10000 direct, 6000 +
                // 8000 passes and 6000 + 9500 does not. The lower bound of 200 rejects a point the
                // ship has already reached.
                if (d >= 200.0f && Distance(cover, goal) < direct && d + Distance(cover, goal) <= 1.5f * direct) {
                    waypoint = cover;
                    bestDistance = d;
                    waypointFound = true;
                }
            }
            for (int i = 0; i < scene->areaEffectCount; ++i) {
                UEffect* e = scene->areaEffects[i];
                if (!e || e->Category != 2)
                    continue;
                const float radius = e->GetRadiusForStrength(t);
                if (radius <= 0.0f)
                    continue;
                const PVector3 c = {e->Center[0], e->Center[1], e->Center[2]};
                PVector3 toward = VecSub(here, c);
                toward = VecLength(toward) > 0.0f ? VecUnit(toward) : RandomDirection();
                const PVector3 point = VecAdd(c, VecScale(toward, radius));
                const float d = Distance(here, point);
                // Stricter than for cover: the point must bring the ship at least 1000 nearer to
                // the goal.
                if (d < 200.0f || Distance(point, goal) > direct - 1000.0f || d + Distance(point, goal) > 1.5f * direct)
                    continue;
                if (!waypointFound || d < bestDistance) {
                    waypoint = point;
                    bestDistance = d;
                    waypointFound = true;
                }
            }
        }
        if (waypointFound) {
            // The waypoint was already chosen for tolerance t. Another check would use the leashed
            // priority and could refuse a point at the very edge of an effect.
            GoToPoint(waypoint, a, PilotRequest::kScript, false);
        } else if (detected) {
            if (targetShip)
                Engage(targetShip, move.rangeClass, a, PilotRequest::kScript, true);
            else
                GoToPoint(goal, a, PilotRequest::kScript, true);
        } else if (!move.target || move.started) {
            // A target not yet detected gives no request here; once started, losing sight of it
            // sends the ship to the stored point.
            GoToPoint(move.point, a, PilotRequest::kScript, true);
        }
        bool reached = false;
        if (detected && targetShip)
            reached = ship->RangeClassTo(targetShip) == move.rangeClass;
        else if (!move.target)
            reached = Distance(here, move.point) <= 200.0f;
        // The flag keeps the event from firing again on later ticks. The event can leave the ship
        // AI gone, so the guard and formation steps are then skipped.
        if (reached && !move.reached) {
            move.reached = true;
            shipAI->events.TargetReached();
            if (shipAI->gone)
                return;
        }
    }

    // 3. The guard order.
    if (guard.active && guard.ship) {
        // Threshold 0.4, restraint 1.5 and a threat of 0.5 give 0.6 * 1.5 = 0.9. The guarded ship
        // is the centre of the guard leash, so that leash does not weaken this request.
        float p = restraint * guard.threshold;
        const int s = guard.ship->sceneSlot;
        const ShipAI* guarded = s > 0 && s < ShipAI::kSlots ? raceAI->shipAIs[s] : nullptr;
        if (guarded && guarded->side == ShipAI::kOwn)
            p *= guarded->threat + 1.0f;
        Engage(guard.ship, 2, p, PilotRequest::kScript, true);
    }

    // 4. The formation slot.
    if (IsFollower()) {
        // LeashFactor measures the formation leash from this same point, so it takes nothing off
        // here. Without the radiation check, radiation at the slot does not make the follower drop
        // out.
        GoToPoint(formation.SlotOffset(2), restraint * formation.followThreshold, PilotRequest::kScript, false);
        formation.previousSlotDistance = formation.slotDistance;
        formation.slotDistance = Distance(ship->Centre(), formation.SlotOffset(1));
        formation.previousSlotPoint = formation.SlotOffset(0);
        TShip* leaderShip = formation.leaderAI ? formation.leaderAI->ship : nullptr;
        if (formation.matchVelocity && leaderShip) {
            ship->aiAngles = leaderShip->orientationMover.position;
            ship->aiOrientation = 1;
        } else {
            ship->aiOrientation = 0;
        }
    } else {
        // Cleared on each pass without a leader, so a ship that has left its formation stops
        // holding the leader's angles.
        ship->aiOrientation = 0;
    }
}
