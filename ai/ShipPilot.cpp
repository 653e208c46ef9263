/*
 * Sets up a ship's pilot and decides what enters its request lists. A ship or point request must
 * pass Refused for its source, has its priority multiplied by LeashFactor at the target's
 * position, may be weighed against RadiationTolerance, and is stored by AddRequest in order of
 * arrival. Parameters flow from base to tactic to current; a lock keeps a value and a factor acts
 * on one refresh. TickReset renews current and empties the lists, so requests must be used before
 * it runs.
 */
#include "ai/ShipPilot.h"

#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "engine/DMath.h"
#include "strategy/URaceAI.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>

void PilotParams::RefreshFrom(const PilotParams& source)
{
    for (int i = 0; i < 4; ++i) {
        if (attitudeLocks[i])
            continue;
        const float f = attitudeFactor[i];
        const float scaled = std::max(f, 0.0f) * source.attitude[i];
        // A factor of 1.5 on a source attitude of 1.6 gives 2.4 and is stored as 2.0; a factor of
        // zero or less stores 0.
        attitude[i] = scaled >= 2.0f ? 2.0f : f > 0.0f ? f * source.attitude[i] : 0.0f;
    }
    for (int k = 1; k <= 3; ++k)
        if (!systemLocks[k])
            system[k] = std::max(systemFactor[k], 0.0f) * source.system[k];
    // Factors of locked entries are reset as well, so one set under a lock is spent without
    // effect.
    std::fill(std::begin(attitudeFactor), std::end(attitudeFactor), 1.0f);
    std::fill(std::begin(systemFactor), std::end(systemFactor), 1.0f);
}

bool ShipPilot::Init(ShipAI* owner)
{
    if (!owner || !owner->raceAI || !owner->ship)
        return false;
    shipAI = owner;
    raceAI = owner->raceAI;
    scene = owner->scene;
    race = owner->race;
    slot = owner->slot;
    ship = owner->ship;
    raceAI->LinkPilot(this);
    if (const URaceAI* d = raceAI->descriptor) {
        for (int i = 0; i < 4; ++i)
            base.attitude[i] = d->Attitude[i];
        for (int k = 0; k < 4; ++k)
            base.system[k] = d->SystemPriority[k];
    }
    // The working records start from the race's values too, so that a pilot made during a
    // tick does not fly its first tick without attitudes.
    tactic.RefreshFrom(base);
    current.RefreshFrom(tactic);
    active = true;
    unitState = kNormal;
    forbid = 0;
    if (g_universe) {
        const UAISystem& ai = g_universe->aiSystem;
        missileReleaseChance = ai.MissileReleaseChance;
        bomberReleaseChance = ai.BomberReleaseChance;
        bomberCallChance = ai.BomberCallChance;
        bomberCallLimit = ai.BomberCallLimit;
    }
    move = PilotMoveOrder();
    fireAt = PilotFireAt();
    guard = PilotGuard();
    territory = PilotTerritory();
    formation = PilotFormation();
    formation.owner = owner;
    ship->orderCount = 0;
    ship->ordersDirty = 1;
    return true;
}

void ShipPilot::Unlink()
{
    if (raceAI)
        raceAI->UnlinkPilot(this);
}

bool ShipPilot::IsPlayerRace() const { return g_universe && race == g_universe->PlayersRace(); }

void ShipPilot::EnterPlayerMode()
{
    // Replaces whatever bits were set, and does so before the ship check, so a pilot without a
    // ship is restricted too. The mask holds none of the bits that Refused tests, so requests are
    // still collected.
    forbid = kPlayerModeBits;
    if (!ship)
        return;
    ship->ClearOrders();
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        if (d->kind != DeviceWeapon)
            continue;
        auto* w = static_cast<TWeapon*>(d);
        w->designatedTarget = nullptr;
        w->currentTarget = nullptr;
        if (w->Active())
            w->SetActive(false);
    }
}

// Clears every bit; those set before player mode are not restored.
void ShipPilot::LeavePlayerMode() { forbid = 0; }

// ---- requests ----------------------------------------------------------------------------------

bool ShipPilot::Refused(int source, int kind) const
{
    // Race and script requests match none of these tests, so forbid bits do not stop them here.
    if (source == PilotRequest::kOwn) {
        if (forbid & kNoOwnRequests)
            return true;
        if (kind == PilotRequest::kEngage && (forbid & kNoOwnEngage))
            return true;
        if ((kind == PilotRequest::kKeepOut || kind == PilotRequest::kAvoid) && (forbid & kNoOwnKeepOut))
            return true;
    }
    if (source == PilotRequest::kCover && (forbid & kNoCoverRequests))
        return true;
    if (source == PilotRequest::kTerritory && (forbid & kNoTerritory))
        return true;
    return false;
}

bool ShipPilot::AddRequest(const PilotRequest& request)
{
    // A full list takes nothing more this tick: the requests that came first stay.
    if (requestCount >= kMaxRequests)
        return false;
    requests[requestCount] = request;
    requests[requestCount].used = false;
    ++requestCount;
    return true;
}

bool ShipPilot::Engage(TShip* target, int rangeClass, float priority, int source, bool radiationCheck)
{
    if (!target || !ship || priority <= 0.0f || Refused(source, PilotRequest::kEngage) || unitState == kDefensive)
        return false;
    // The leash is given the full priority and returns a factor: priority 0.8 at a factor of 0.5
    // becomes a request of 0.4.
    const float p = priority * LeashFactor(target->Centre(), priority);
    if (p <= 0.0f)
        return false;
    // The tolerance comes from the leashed priority, so a request weakened by distance also
    // accepts less radiation. Other range classes skip the test.
    if (radiationCheck && rangeClass == 2 && RadiationTolerance(p) < target->radiationLevel)
        return false;
    PilotRequest r;
    r.kind = PilotRequest::kEngage;
    r.object = target;
    r.rangeClass = rangeClass;
    r.priority = p;
    r.source = source;
    return AddRequest(r);
}

bool ShipPilot::KeepOut(TShip* target, int rangeClass, bool keepOut, float priority, int source)
{
    const int kind = keepOut ? PilotRequest::kKeepOut : PilotRequest::kAvoid;
    if (!target || !ship || priority <= 0.0f || Refused(source, kind))
        return false;
    // A defensive pilot refuses every Engage but still keeps away from ships that ShotAtWithin
    // reports. A target without a positive scene slot cannot be looked up and is refused.
    if (unitState == kDefensive) {
        const int from = target->sceneSlot;
        if (!shipAI || from <= 0 || !shipAI->ShotAtWithin(from, 3.0f))
            return false;
    }
    const float p = priority * LeashFactor(target->Centre(), priority);
    if (p <= 0.0f)
        return false;
    PilotRequest r;
    r.kind = kind;
    r.object = target;
    r.rangeClass = rangeClass;
    r.priority = p;
    r.source = source;
    return AddRequest(r);
}

bool ShipPilot::GoToPoint(const PVector3& point, float priority, int source, bool radiationCheck)
{
    if (!ship || priority <= 0.0f || Refused(source, PilotRequest::kGoTo))
        return false;
    const float p = priority * LeashFactor(point, priority);
    if (p <= 0.0f)
        return false;
    if (radiationCheck && scene && RadiationTolerance(p) < scene->EnvironmentLevel(point, 2))
        return false;
    PilotRequest r;
    r.kind = PilotRequest::kGoTo;
    r.point = point;
    r.priority = p;
    r.source = source;
    return AddRequest(r);
}

void ShipPilot::SystemRequest(int system, float value)
{
    if (system < 1 || system > 3)
        return;
    // Requests do not add up: with a current priority of 1.5, values of 0.4 and 0.6 leave 0.9.
    const float v = value * current.system[system];
    if (v > systemRequests[system])
        systemRequests[system] = v;
}

void ShipPilot::WeaponTarget(int index, TShip* target, float priority)
{
    if (!shipAI || index < 0 || index >= shipAI->weaponCount || !target || priority <= 0.0f)
        return;
    const int s = target->sceneSlot;
    if (s > 0 && s < ShipAI::kSlots && targetFilter[s])
        return;
    const TWeapon* w = shipAI->weapons[index];
    const float energyIn = w->Type()->EnergyIn;
    // A charge of 30 against an EnergyIn of 60 raises the priority by half. Weapons without
    // EnergyIn skip the division.
    if (energyIn > 0.0f)
        priority *= 1.0f + w->charge / energyIn;
    PilotWeaponTarget& entry = weaponTargets[index];
    if (!entry.used || priority > entry.priority) {
        entry.used = true;
        entry.target = target;
        entry.priority = priority;
    }
}

void ShipPilot::FocusTarget(ShipAI* target, float value)
{
    if (!target || (forbid & kNoFocus))
        return;
    // The first target is taken at whatever value it has, and on a tie the later one wins, whereas
    // WeaponTarget keeps the earlier.
    if (!focus || value >= focusValue) {
        focus = target;
        focusValue = value;
    }
}

float ShipPilot::RadiationTolerance(float priority) const
{
    if (!ship || !g_universe)
        return 0.0f;
    const UShipClass* cls = ship->ShipClass();
    const float generator = cls ? cls->Generator[4] : 0.0f;
    const TShipEnergy& e = ship->energy;
    // Generator 100, MaxOver 1.5, crew health 1 and priority 0.5 give 75; loads of 15 leave 60,
    // and a multiplier of 2 makes the tolerance 30. The loads are not scaled, so a low priority
    // can end at zero tolerance.
    const float capacity = generator * g_universe->energy.MaxOver * e.crewHealth * priority - (e.hullDamageLoad + e.supportLoad);
    const float multiplier = g_universe->energy.RadiationMultiplier > 0.0f ? g_universe->energy.RadiationMultiplier : 1.0f;
    const float t = capacity / multiplier;
    return t > 0.0f ? t : 0.0f;
}

namespace {

// One leash: 1 inside the band (or the radius), falling off toward its edge, 0 beyond it or
// when what remains of the priority is below the threshold.
float Falloff(float f, float priority, float threshold)
{
    if (f <= 0.0f)
        return 0.0f;
    if (f < 1.0f && f * priority < threshold)
        return 0.0f;
    return f;
}

} // namespace

float ShipPilot::LeashFactor(const PVector3& point, float priority) const
{
    float factor = 1.0f;
    if (territory.centre && !(forbid & kNoTerritory)) {
        const float d = VecLength(VecSub(territory.centre->GetPosition(), point));
        if (d < territory.inner || d > territory.middle) {
            // Without an outer margin the band has a hard edge; returning here also avoids
            // dividing by a width of zero.
            if (territory.outer <= territory.middle)
                return 0.0f;
            // Both sides fade over the same width. For a band of 500 to 1000 with outer 1400, a
            // point at 1100 or at 400 is 100 over and gets 0.75.
            const float over = d > territory.middle ? d - territory.middle : territory.inner - d;
            const float width = territory.outer - territory.middle;
            factor *= over >= width ? 0.0f : Falloff(1.0f - over / width, priority, territory.threshold);
        }
    }
    if (guard.active && guard.ship) {
        const float d = VecLength(VecSub(guard.ship->Centre(), point));
        // This leash has no flat part: at 250 of a radius of 1000 the factor is already 0.75. A
        // radius of zero cancels every leashed request while the guard is active.
        factor *= d >= guard.radius || guard.radius <= 0.0f ? 0.0f : Falloff(1.0f - d / guard.radius, priority, guard.threshold);
    }
    if (IsFollower()) {
        const float d = VecLength(VecSub(formation.SlotOffset(2), point));
        const float r = formation.followRadius;
        factor *= d >= r || r <= 0.0f ? 0.0f : Falloff(1.0f - d / r, priority, formation.followThreshold);
    }
    return factor;
}

void ShipPilot::TickReset()
{
    // Locked entries of current keep their values. The standing orders outlast the tick and stay,
    // apart from the territory's done flag.
    current.RefreshFrom(tactic);
    territory.done = false;
    focus = nullptr;
    focusValue = 0.0f;
    requestCount = 0;
    for (PilotWeaponTarget& t : weaponTargets)
        t = PilotWeaponTarget();
    std::fill(std::begin(systemRequests), std::end(systemRequests), 0.0f);
    incomingDamage = 0.0f;
}
