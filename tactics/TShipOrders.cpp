// The ship's orders, object types, dock points, selection, placement and race changes.

#include "tactics/TFormation.h"
#include "engine/DConstants.h"
#include "tactics/TShip.h"

#include "engine/DCollider.h"
#include "engine/DMath.h"
#include "engine/DMeshNode.h"
#include "engine/DShieldHitNode.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kMaxPitch = 1.3962634f; // 80 degrees

// Capability flags of each object type (the flags 1..12 in order).
constexpr uint8_t kTypeFlags[6][CapCount] = {
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // ship
    {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}, // captured ship
    {0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1}, // wreck
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, // static object
    {0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0}, // asteroid
    {0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0}, // navigation point
};

// Brings an angle into the range from -pi up to but not including pi by whole turns: 3.5 becomes
// 3.5 - 6.283 = -2.783, and exactly pi becomes -pi. The loops step one turn at a time, so they
// suit angles a few turns out at most.
float Wrap(float a)
{
    while (a >= kPi)
        a -= 2.0f * kPi;
    while (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

// ReserveDockPoint multiplies this by a count and cuts it to an index, so it relies on a result
// from 0 up to but not including 1.
float OrdersRandUnit() { return static_cast<float>(PRand()) / 32768.0f; }

} // namespace

// ---- object types ----------------------------------------------------------------------

void TShip::SetObjectType(int type)
{
    // The type picks a row of kTypeFlags below, so anything outside 0 to 5 must be replaced before
    // that; it is treated as an ordinary ship.
    if (type < 0 || type > 5)
        type = kShip;
    if (entity)
        entity->Behaviour = type;
    // Read before the copy overwrites the flags, since the scene is told only when solidity really
    // changes.
    const bool wasSolid = capability_[CapSolid] != 0;
    std::memcpy(capability_, kTypeFlags[type], sizeof(capability_));
    // The grid of the ships that push others aside holds the solid ones only.
    if (tscene && wasSolid != (capability_[CapSolid] != 0))
        tscene->ShipsChanged();
    switch (type) {
    case kShip:
        SetDrifting(false);
        alerts.enabled = 1;
        break;
    case kCaptured:
        SwitchOffDevices();
        SetDrifting(false);
        break;
    case kWreck:
        SwitchOffDevices();
        SetDrifting(true);
        break;
    case kAsteroid: SetDrifting(true); break;
    default: SetDrifting(false); break;
    }
    // Only an ordinary ship stays in a fleet. The mission mark is merged into the entity and the
    // new parent set while the fleet pointer is still valid; the pointer is dropped last.
    if (type != kShip) {
        if (fleet && tscene && tscene->location && entity) {
            // Out of its fleet the hulk is still what a mission brought, and goes with it.
            entity->fromMission |= fleet->fromMission;
            entity->SetParent(tscene->location, 0);
            fleet = nullptr;
        }
        // Wipes whatever alerts had built up, so a later return to kShip starts from fresh values
        // and only has to enable them.
        alerts = ShipAlerts();
        alerts.enabled = false;
    }
    if (tscene) {
        // Overrides the flag just copied from the table, so it has to come after the copy; the
        // next type change outside a movie brings the table's value back.
        if (tscene->movieMode)
            capability_[CapNeedsSlot] = 0;
        // The scene must not go on pointing at a ship that can no longer be picked or targeted, so
        // both pointers are dropped as soon as the flag is gone.
        if (!capability_[CapPickable] && tscene->hoverShip == this)
            tscene->hoverShip = nullptr;
        if (!capability_[CapTargetable] && tscene->playerTarget == this)
            tscene->playerTarget = nullptr;
    }
    // This works although the selectable flag is already cleared, because Select checks that flag
    // only when switching on.
    if (!capability_[CapSelectable])
        Select(false);

    // A solid ship has a collision ellipsoid around its box.
    if (capability_[CapSolid]) {
        // An ellipsoid that already exists is kept, so changing between two solid types makes no
        // second one.
        if (!collider) {
            auto* ellipsoid = new DEllipsoidCollider();
            ellipsoid->Attach(this);
        }
    } else if (collider) {
        delete collider;
        collider = nullptr;
    }
    // A solid ship of a race shows its hull damage.
    if (capability_[CapSolid] && RaceIndex() >= 0) {
        // The layer is added only if there is none, so repeated type changes do not stack layers.
        // A ship without a race loses its layers even when solid.
        if (!HasDamageLayers())
            AddDamageLayer(0, "fx\\damage", 300.0f, 6);
    } else {
        ClearDamageLayers();
    }
    if (tscene)
        tscene->shipsChanged = 1;
}

void TShip::Capture(URace* newRace)
{
    int race = -1;
    // The index is the distance from the start of the universe's race array, so newRace must point
    // into that array. Without a race or a universe it stays -1 and the ship keeps its owner.
    if (newRace && g_universe && g_universe->races)
        race = static_cast<int>(newRace - g_universe->races.get());
    // The boarders' race holds her now: she leaves her old race's AI and lists (and her old
    // owners still know her inside out), so that the universe counts her theirs after the
    // battle, wherever she is taken. Captured, she drifts with her devices off.
    if (race >= 0)
        ChangeRace(race);
    // Must follow ChangeRace, which turns anything but a wreck back into an ordinary ship with
    // full control. This call then sets the captured flags, switches the devices off and takes her
    // out of any fleet.
    SetObjectType(kCaptured);
    if (tscene && tscene->sceneLive) {
        VarTree params;
        params.SetVar("location", GetIdValue());
        SendUnitEvent(this, &params, "Occupied", -1, nullptr);
    }
}

bool TShip::MakeMainShip(const char* newName)
{
    if (RaceIndex() < 0 || !tscene)
        return false;
    // Slot 0 means the ship holds no slot. One that already has a slot is a main ship, so nothing
    // is changed, not even the name.
    if (sceneSlot != 0)
        return true;
    // The boat leaves its launcher's care: its shot record leaves the launcher's boat list and
    // forgets the launcher, and the ship forgets the record.
    if (TShot* record = boatShot) {
        // The launcher is reached through the record, so it has to forget the shot before the
        // record loses its weapon.
        if (record->weapon)
            record->weapon->ForgetShot(record);
        record->LoseWeapon();
        boatShot = nullptr;
    }
    boatKind = 0;
    // A hull damaged to 0.9 or more comes in as a wreck: a ratio of 0.92 gives kWreck, 0.85 gives
    // kShip.
    SetObjectType(damageRatio >= 0.9f ? kWreck : kShip);
    controlLevel = 1.0f;
    energy.crewHealth = 1.0f;
    if (newName && entity)
        entity->SetName(newName);
    const int slot = tscene->FreeSlot();
    if (slot == 0)
        return false;
    sceneSlot = slot;
    // The slot is marked used and filled before EnterAI, so the ship is already in the scene's
    // slot table when she joins.
    tscene->slotUsed[slot] = 1;
    tscene->slotShips[slot] = this;
    return EnterAI();
}

bool TShip::ChangeRace(int race)
{
    // Only a ship that holds a scene slot can change race, and the index must be valid because it
    // is used directly on the race array and the knowledge tables.
    if (sceneSlot == 0 || race < 0 || race >= kRaces || !entity || !g_universe || !g_universe->races)
        return false;
    const int old = RaceIndex();
    if (old == race)
        return true;
    Select(false);
    if (tscene && tscene->playerTarget == this)
        tscene->playerTarget = nullptr;
    // The former owners keep full knowledge of the ship and of each device that has an entity.
    // This uses the old index, taken before the race pointer changes.
    if (old >= 0) {
        detectedBy[old] = 1;
        identifiedBy[old] = 1;
        scannedBy[old] = 1;
        surprise[old] = 0.0f;
        for (TDevice* d = devices.first; d; d = d->nextDevice)
            if (d->entity)
                d->entity->knownTo[old] = 1;
    }
    // The order matters: she leaves the AI while her entity still names the old race, and enters
    // again only after the pointer names the new one.
    LeaveAI();
    entity->race = &g_universe->races[race];
    // A wreck changes owner but remains a wreck; any other type becomes a working ship with full
    // control and crew health.
    if (ObjectTypeOf() != kWreck) {
        SetObjectType(kShip);
        controlLevel = 1.0f;
        energy.crewHealth = 1.0f;
    }
    return EnterAI();
}

// ---- placement ---------------------------------------------------------------------------

void TShip::Place(const PVector3& position, const PVector3& angles)
{
    // The position lives in the entity, the steering and the mover, and all of them are set here
    // so that none pulls the ship back to its old place. The copies take three floats, so they
    // rely on x, y and z lying next to each other in PVector3.
    if (entity) {
        std::memcpy(entity->Position, &position, sizeof(float) * 3);
        std::memcpy(entity->Orientation, &angles, sizeof(float) * 3);
    }
    steering.position = position;
    positionMover.Reset(position, ZeroVector, ZeroVector);
    orientationMover.Reset(angles, ZeroVector, ZeroVector);
    orientationMover.wrapAngles = true;
    tiltMover.Reset(ZeroVector, ZeroVector, ZeroVector);
    RebuildLocal(position, angles, ZeroVector);
}

void TShip::PlaceFromEntity()
{
    if (!entity)
        return;
    Place(PVector3{entity->Position[0], entity->Position[1], entity->Position[2]},
          PVector3{entity->Orientation[0], entity->Orientation[1], entity->Orientation[2]});
}

// Shifts the ship by an offset without resetting its movers, unlike Place, so it suits moving a
// ship that is under way.
void TShip::Translate(const PVector3& offset)
{
    if (entity) {
        entity->Position[0] += offset.x;
        entity->Position[1] += offset.y;
        entity->Position[2] += offset.z;
    }
    steering.position = VecAdd(steering.position, offset);
    positionMover.Translate(offset);
    ordersDirty = 1;
}

void TShip::Turn(const PVector3& deltas)
{
    // Starts from the mover's angles, not the entity's, then writes the result to both. Pitch
    // stops at the limit while the other two wrap round: pitch 1.2 plus 0.5 is held at 1.396, yaw
    // 3.0 plus 0.5 becomes -2.783.
    PVector3 a = VecAdd(orientationMover.position, deltas);
    a.x = std::clamp(a.x, -kMaxPitch, kMaxPitch);
    a.y = Wrap(a.y);
    a.z = Wrap(a.z);
    orientationMover.Reset(a, ZeroVector, ZeroVector);
    if (entity)
        std::memcpy(entity->Orientation, &a, sizeof(float) * 3);
    ordersDirty = 1;
}

// ---- orders ------------------------------------------------------------------------------

bool TShip::AddOrder(const TOrder& order)
{
    // A full list refuses the order and says so; nothing already queued is pushed out.
    if (orderCount < 0 || orderCount >= kMaxOrders)
        return false;
    orders[orderCount++] = order;
    ordersDirty = 1;
    return true;
}

// The leader of a formation on its way out through a gate takes no new course: the whole
// formation is committed to the jump, and letting the leader go would leave the rest behind.
bool TShip::LeadsAJump() const { return formation && formation->leader == this && formation->exitGate; }

// Replaces everything the ship was doing with a single order on the target. Since the list has
// just been cleared, AddOrder has room and its result is not checked.
void TShip::CloseOn(TShip* target, int rangeClass, int kind)
{
    if (LeadsAJump())
        return;
    if (formation)
        formation->Leave(this);
    Undock();
    ClearOrders();
    TOrder order;
    order.kind = kind;
    order.priority = 1.0f;
    order.target = target;
    order.rangeClass = rangeClass;
    AddOrder(order);
    // An engine that is already running is kept; a choice is made only when none is active.
    if (!activeEngine)
        SelectEngine();
    ordersDirty = 1;
}

void TShip::MoveTo(const PVector3& point)
{
    if (LeadsAJump())
        return;
    if (formation)
        formation->Leave(this);
    Undock();
    ClearOrders();
    TOrder order;
    order.kind = TOrder::kGoTo;
    order.priority = 1.0f;
    order.point = point;
    AddOrder(order);
    const PVector3 here = entity ? PVector3{entity->Position[0], entity->Position[1], entity->Position[2]}
                                 : positionMover.position;
    // A point closer than twice the ship's radius counts as reached at once: with a radius of 50,
    // a point 80 away sets arrived to 1 and one 120 away sets it to 0.
    arrived = VecLength(VecSub(point, here)) < 2.0f * Radius() ? 1 : 0;
    if (!activeEngine)
        SelectEngine();
    ordersDirty = 1;
}

TShip* TShip::AttackOrderTarget() const
{
    // The engage order with the highest priority wins, and on a tie the earlier one stays. Engage
    // orders without a target are passed over, so the result may be null.
    const TOrder* best = nullptr;
    for (int i = 0; i < orderCount && i < kMaxOrders; ++i) {
        const TOrder& o = orders[i];
        if (o.kind == TOrder::kEngage && o.target && (!best || o.priority > best->priority))
            best = &o;
    }
    return best ? best->target : nullptr;
}

void TShip::ClearOrders()
{
    // Every entry is reset, not just the count, so no old target pointer stays behind in the
    // unused ones.
    std::fill(std::begin(orders), std::end(orders), TOrder());
    orderCount = 0;
    ordersDirty = 1;
}

void TShip::SetManeuver(const UManeuver* newManeuver)
{
    // Null clears the manoeuvre and leaves the engine alone. Form type 5 chooses an engine even if
    // one is running; other manoeuvres do so only when none is active.
    maneuver = newManeuver;
    if (maneuver && maneuver->FormType == 5)
        SelectManeuverEngine();
    else if (maneuver && !activeEngine)
        SelectEngine();
    ordersDirty = 1;
}

// Unlike CloseOn and MoveTo, this does not ask LeadsAJump, so it also takes a leader out of a
// formation bound for a gate.
void TShip::CancelAll()
{
    if (formation)
        formation->Leave(this);
    Undock();
    ClearOrders();
    SetManeuver(nullptr);
}

void TShip::SelectEngine()
{
    // Finds the fastest undamaged engine in three groups: no dodge and affordable, no dodge at any
    // cost, and any engine. The first group with an entry wins. With 100 generated, take A (factor
    // 5, needs 120), B (factor 3, needs 80), both without dodge, and C (factor 9, with dodge): the
    // groups hold B, A and C, so B is chosen.
    const float generated = energy.systems[3].generated;
    TDevice* best[3] = {};
    float bestFactor[3] = {0.0f, 0.0f, 0.0f};
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->kind != 3 || d->damageState != 0 || !d->Type())
            continue;
        const float factor = d->Type()->VelocityFactor;
        const bool noDodge = d->Type()->Dodge == 0.0f;
        const bool affordable = noDodge && d->Type()->EnergyIn < generated;
        const bool fits[3] = {affordable, noDodge, true};
        // The best factors start at 0 and must be beaten, so an engine with factor 0 is never
        // chosen, and of two equal ones the first in the device list stays.
        for (int i = 0; i < 3; ++i)
            if (fits[i] && factor > bestFactor[i]) {
                best[i] = d;
                bestFactor[i] = factor;
            }
    }
    TDevice* winner = best[0] ? best[0] : best[1] ? best[1] : best[2];
    if (!winner || winner == activeEngine)
        return;
    // The engine being replaced is remembered before it is switched off, because MotionEngine
    // prefers it for as long as previousEngine is set.
    if (activeEngine) {
        previousEngine = activeEngine;
        activeEngine->SetActive(false);
    }
    winner->SetActive(true);
    activeEngine = winner;
}

// Takes the fastest undamaged engine without dodge and, unlike SelectEngine, ignores whether the
// ship can power it.
void TShip::SelectManeuverEngine()
{
    TDevice* best = nullptr;
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->kind != 3 || d->damageState != 0 || !d->Type() || d->Type()->Dodge != 0.0f)
            continue;
        if (!best || d->Type()->VelocityFactor > best->Type()->VelocityFactor)
            best = d;
    }
    if (!best)
        return;
    if (best != activeEngine) {
        if (activeEngine) {
            previousEngine = activeEngine;
            activeEngine->SetActive(false);
        }
        best->SetActive(true);
        activeEngine = best;
    }
    // Set even when the best engine was already active, but not when no engine qualified.
    energy.systems[3].share = 10.0f;
}

TDevice* TShip::MotionEngine() const { return previousEngine ? previousEngine : activeEngine; }

// A weapon counts if it is undamaged and its entity's count is above zero. For long range its type
// must also have a nonzero Range.
bool TShip::HasArmedWeapon(bool longRangeOnly)
{
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->kind != 1 || d->damageState != 0 || !d->entity || d->entity->Count <= 0)
            continue;
        if (longRangeOnly && !(d->Type() && d->Type()->Range))
            continue;
        return true;
    }
    return false;
}

// Counts boats whose shot record targets this ship, sorted by boat kind. A null race counts those
// of every race. The three outputs are written without a check, so each must point somewhere.
void TShip::CountIncomingBoats(URace* race, int* missiles, int* bombers, int* commandos)
{
    *missiles = *bombers = *commandos = 0;
    if (!tscene)
        return;
    for (TShip* s : tscene->shipList.Crafts(tscene)) {
        const TShot* record = s->boatShot;
        if (!record || record->target != this || (race && (!s->entity || s->entity->race != race)))
            continue;
        // Kind 5 is counted only while its approach step is 1; kinds not named here add to
        // nothing.
        if (s->boatKind == 3)
            ++*missiles;
        else if (s->boatKind == 4 || s->boatKind == 8 || s->boatKind == 9)
            ++*commandos;
        else if (s->boatKind == 5 && record->approachStep == 1)
            ++*bombers;
    }
}

// ---- selection ----------------------------------------------------------------------------

void TShip::Select(bool on)
{
    if (on && !capability_[CapSelectable])
        return;
    // Asking for the state the ship is already in does nothing, so she is never linked into the
    // selected list twice and no repeated event is sent.
    if ((selected != 0) == on || !tscene)
        return;
    selected = on ? 1 : 0;
    if (on)
        tscene->LinkSelected(this);
    else
        tscene->UnlinkSelected(this);
    if (tscene->sceneLive && tscene->guiEventsEnabled) {
        VarTree params;
        params.SetVar("location", GetIdValue());
        SendUnitEvent(this, &params, on ? "Selected" : "Deselected", -1, nullptr);
    }
}

// ---- dock points --------------------------------------------------------------------------

TDockPoint* TShip::AddDockPoint(int kind, const PVector3& inner, const PVector3& outer)
{
    if (dockPointCount < 0 || dockPointCount >= kMaxDockPoints)
        return nullptr;
    // The pointer returned leads into the ship's own array. Raising the count also makes docksFree
    // differ from it, so DockPointHeld scans again and sees the new point.
    TDockPoint& p = dockPoints[dockPointCount++];
    // Forces UpdateDockDoors to look at the table again, since the new point may have a door.
    doorsSettled = -1;
    p = TDockPoint();
    p.kind = static_cast<uint8_t>(kind);
    p.inner = inner;
    p.outer = outer;
    const PVector3 d = VecUnit(VecSub(outer, inner));
    // Pitch comes from the height of the unit direction and yaw from its x and z: pointing along
    // +x gives pitch 0 and yaw 1.571. The clamp keeps a rounding error just past 1 from making
    // asin return NaN.
    p.angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f};
    // For a point facing straight up or down, the outer end is moved aside by 1 so that the line
    // is no longer vertical. The angles above still describe the vertical direction.
    if (std::fabs(d.x) < 0.0001f && std::fabs(d.z) < 0.0001f && std::fabs(std::fabs(d.y) - 1.0f) < 0.0001f)
        p.outer.x += 1.0f;
    // Breach points and unnamed dock points are always open; named ones follow their doors.
    p.open = 1;
    return &p;
}

bool TShip::DockPointHeld(int kind)
{
    // Boats hold points seldom: a ship whose points were all found free since the last
    // reservation answers without reading its dock table.
    if (docksFree == dockPointCount)
        return false;
    // Tracks whether any point at all is held, whatever its kind. Finding only points of another
    // kind held answers false but must not mark the whole table free.
    bool free = true;
    for (int i = 0; i < dockPointCount; ++i) {
        if (!dockPoints[i].reservedBy)
            continue;
        free = false;
        if (kind < 0 || dockPoints[i].kind == kind)
            return true;
    }
    if (free)
        docksFree = dockPointCount;
    return false;
}

int TShip::CountDockPoints(int kind, bool freeOnly, int race)
{
    // For kind 0, a single point of any kind held by another race's boat makes the answer 0, so
    // boats of two races do not take such points at the same time. A negative race skips this
    // test.
    if (kind == 0 && freeOnly && race >= 0)
        for (int i = 0; i < dockPointCount; ++i)
            if (TShip* by = dockPoints[i].reservedBy; by && by->RaceIndex() != race)
                return 0;
    int n = 0;
    for (int i = 0; i < dockPointCount; ++i)
        if (dockPoints[i].kind == kind && !(freeOnly && dockPoints[i].reservedBy))
            ++n;
    return n;
}

TDockPoint* TShip::ReserveDockPoint(TShip* boatShip, int kind)
{
    // No point is given out while the ship's shield is shown.
    if (!boatShip || (shield && shield->shown))
        return nullptr;
    const int count = CountDockPoints(kind, true, boatShip->RaceIndex());
    if (count <= 0)
        return nullptr;
    // Picks at random among the free points of this kind by counting down to the chosen one: with
    // 3 free and a draw of 0.5, pick is 1 and the second free point is taken.
    int pick = static_cast<int>(static_cast<float>(count) * OrdersRandUnit());
    for (int i = 0; i < dockPointCount; ++i) {
        TDockPoint& p = dockPoints[i];
        if (p.kind != kind || p.reservedBy)
            continue;
        if (pick-- == 0) {
            p.reservedBy = boatShip;
            // Cancels the remembered all-free answer, without which DockPointHeld would miss this
            // reservation.
            docksFree = -1;
            return &p;
        }
    }
    return nullptr;
}

void TShip::UpdateDockDoors()
{
    // Open points without a hatch stay as they are: a ship whose points are all such reads
    // none of them on the following ticks.
    if (doorsSettled == dockPointCount)
        return;
    // Stays true only if no point is a named one of kind 1. Such doors depend on lights and
    // reservations, so a ship with one is gone through on every call.
    bool settled = true;
    for (int i = 0; i < dockPointCount; ++i) {
        TDockPoint& p = dockPoints[i];
        if (p.kind != 1 || p.name[0] == 0) {
            if (p.open != 1)
                p.open = 1; // a breach point or a door without a hatch of its own (once open, left alone)
            continue;
        }
        settled = false;
        // With the lights on, the animation is driven by whether the point is reserved, and the
        // point counts as open only once it has finished. With them off the animation is stopped
        // and open keeps its last value.
        if (lightsOn) {
            PlayAnimationByName(p.name, p.reservedBy == nullptr, false, 2.0f);
            p.open = IsAnimationFinished(p.name, false) ? 1 : 0;
        } else {
            StopAnimationByName(p.name, 2.0f);
        }
    }
    // Storing the count rather than a plain flag ties the result to this number of points; -1
    // matches no count and so forces another pass.
    doorsSettled = settled ? dockPointCount : -1;
}
