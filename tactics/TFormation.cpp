// Formations: leader and maneuver choice, the shape handed to the pilots, the formation
// shield, and the jumps out of and into the scene through gates.

#include "tactics/TFormation.h"

#include "tactics/TShipAI.h"
#include "engine/DCollider.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DShieldHitNode.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UTravel.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <vector>

namespace {

// Counted down by the dt passed to Update; each Arrange call restarts it.
constexpr float kRearrangePeriod = 2.0f;
constexpr float kGateApproach = 2000.0f; // the leader lines up this far in front of a gate
// Cosine of about 26 degrees: a ship whose nose is within that angle of the gate counts as facing
// it.
constexpr float kFacingCosine = 0.9f;

// Stays in [0, 1) as long as PRand returns 0 to 32767.
float FormationRand01() { return float(PRand()) / 32768.0f; }

PVector3 Forward(const TShip* ship)
{
    return VecUnit({ship->world._31, ship->world._32, ship->world._33});
}

// The look-at frame of a point and a direction (up +Y, or +X along the vertical).
void GateFrame(PMatrix* out, const PVector3& eye, const PVector3& direction)
{
    const PVector3 d = VecUnit(direction);
    // A look-at matrix needs an up vector that is not parallel to the view direction. With x and z
    // both under 0.0001 the direction is practically the Y axis, and +Y would give a degenerate
    // frame.
    const bool vertical = std::fabs(d.x) < 0.0001f && std::fabs(d.z) < 0.0001f;
    const PVector3 up = vertical ? PVector3{1, 0, 0} : PVector3{0, 1, 0};
    const PVector3 at = VecAdd(eye, d);
    PMatrixLookAtLH(out, &eye, &at, &up);
}

bool SameShipClass(const TShip* ship, int classIndex)
{
    return ship->entity && ship->entity->GetClassIndex() == classIndex;
}

} // namespace

// Maneuver ids double as table indices, with 1 as the lowest valid one. A slot whose stored id
// differs from its index counts as empty and gives null. Id 0 also gives null, which Load relies
// on to restore "no maneuver".
const UManeuver* TFormation::ManeuverRecord(int id)
{
    if (!g_universe || id < 1 || id >= UUniverse::kManeuvers)
        return nullptr;
    const UManeuver& m = g_universe->maneuvers[id];
    return m.id == id ? &m : nullptr;
}

// ---- life ---------------------------------------------------------------------------------------

bool TFormation::Init(TScene* s)
{
    if (!s || !Attach(s, nullptr, kTypeCode))
        return false;
    tscene = s;
    prevFormation = s->lastFormation;
    nextFormation = nullptr;
    if (s->lastFormation)
        s->lastFormation->nextFormation = this;
    else
        s->firstFormation = this;
    s->lastFormation = this;
    ++s->formationCount;
    m_linked = true;
    index = 0;
    // Takes the lowest free index. When every index is in use, index stays 0 but m_indexTaken
    // stays false, so Unlink will not free a slot that belongs to another formation.
    for (int i = 0; i < kMaxIndices; ++i) {
        if (!s->formationIndexUsed[i]) {
            s->formationIndexUsed[i] = 1;
            index = i;
            m_indexTaken = true;
            break;
        }
    }
    rearrangeCountdown = kRearrangePeriod;
    return true;
}

// Harmless to call twice, because m_linked is cleared on the first call. The scene's first and
// last pointers stand in for a missing neighbour, so the ends of the list need no separate case.
void TFormation::Unlink()
{
    if (!m_linked || !tscene)
        return;
    TScene* s = tscene;
    (prevFormation ? prevFormation->nextFormation : s->firstFormation) = nextFormation;
    (nextFormation ? nextFormation->prevFormation : s->lastFormation) = prevFormation;
    prevFormation = nextFormation = nullptr;
    --s->formationCount;
    m_linked = false;
    if (m_indexTaken && index >= 0 && index < kMaxIndices)
        s->formationIndexUsed[index] = 0;
    m_indexTaken = false;
}

// Gates go first, because ReleaseGates walks the member list to clear each ship's jumpGate. Each
// RemoveMember call then advances firstMember, which ends the loop. The scene is still needed for
// the shots and ForgetObject, and the formation leaves the scene's list last.
TFormation::~TFormation()
{
    ReleaseGates();
    while (firstMember)
        RemoveMember(firstMember);
    if (tscene) {
        // Shots hold a plain pointer to the formation they aim at. It has to be cleared here, or a
        // shot still in flight would use a deleted formation.
        for (DNode* n = tscene->nodes.first; n; n = n->next)
            if (n->typeCode == TShot::kTypeCode)
                if (auto* shot = static_cast<TShot*>(n); shot->targetFormation == this)
                    shot->targetFormation = nullptr;
        tscene->ForgetObject(this);
        tscene->shipsChanged = 1;
    }
    Unlink();
}

// Erases a vanishing gate from every formation of the scene and from their members. Nothing is
// closed or deleted here. The open flags fall together with the pointers, so a later ReleaseGates
// has nothing left to do for that gate.
void TFormation::GateGone(TScene* s, SceneGate* gate)
{
    if (!s)
        return;
    for (TFormation* f = s->firstFormation; f; f = f->nextFormation) {
        if (f->exitGate == gate) {
            f->exitGate = nullptr;
            f->exitGateOpen = 0;
            f->ownsExitGate = 0;
        }
        if (f->arrivalGate == gate) {
            f->arrivalGate = nullptr;
            f->arrivalGateOpen = 0;
        }
        if (f->gateToUse == gate)
            f->gateToUse = nullptr;
        for (TShip* m = f->firstMember; m; m = m->nextInFormation)
            if (m->jumpGate == gate)
                m->jumpGate = nullptr;
    }
}

// ---- script-object part ------------------------------------------------------------------------

const char* TFormation::GetName() { return currentManeuver ? currentManeuver->Name : "Maneuver"; }

PVector3 TFormation::GetPosition() { return firstMember ? firstMember->Centre() : PVector3{}; }

bool TFormation::GetVar(float* out, const char* name)
{
    if (!name || !out)
        return false;
    if (strcasecmp(name, "formation") == 0)
        *out = 1.0f;
    else if (strcasecmp(name, "maneuver") == 0)
        *out = currentManeuver ? float(currentManeuver->id) : 0.0f;
    else if (strcasecmp(name, "leader") == 0)
        *out = leader ? leader->GetIdValue() : 0.0f;
    else
        return false;
    return true;
}

// ---- members -----------------------------------------------------------------------------------

bool TFormation::IsMember(const TShip* ship) const { return ship && ship->formation == this; }

// Appends at the tail, so firstMember remains the ship that has been in longest. Adding a ship
// that is already a member does nothing, which keeps the list free of duplicates. No maneuver or
// leader is chosen here; that takes an Arrange(false), since Arrange(true) stops early when nobody
// has dropped out.
void TFormation::AddMember(TShip* ship)
{
    if (!ship || ship->formation == this)
        return;
    ship->CancelAll();
    ship->prevInFormation = lastMember;
    ship->nextInFormation = nullptr;
    (lastMember ? lastMember->nextInFormation : firstMember) = ship;
    lastMember = ship;
    ++memberCount;
    ship->formation = this;
}

// Besides unlinking the ship, this clears each pointer the formation keeps to it or to one of its
// devices, so none outlives the membership. The formation may be left without a leader until the
// next full Arrange. It does not rearrange by itself, which lets Arrange, Load and the destructor
// call it in loops.
void TFormation::RemoveMember(TShip* ship)
{
    if (!IsMember(ship))
        return;
    if (ship->shipAI)
        ship->shipAI->ClearFormation();
    ship->SetManeuver(nullptr);
    (ship->prevInFormation ? ship->prevInFormation->nextInFormation : firstMember) = ship->nextInFormation;
    (ship->nextInFormation ? ship->nextInFormation->prevInFormation : lastMember) = ship->prevInFormation;
    ship->prevInFormation = ship->nextInFormation = nullptr;
    --memberCount;
    ship->formation = nullptr;
    ship->inPosition = 0;
    ship->jumpGate = nullptr;
    if (maneuverDevice && maneuverDevice->ship == ship)
        maneuverDevice = nullptr;
    if (leaderDevice && leaderDevice->ship == ship)
        leaderDevice = nullptr;
    if (preferredLeader == ship)
        preferredLeader = nullptr;
    if (leader == ship)
        leader = nullptr;
}

// Removes one ship and reshapes the rest at once. A formation that becomes too small is not
// deleted here; the next Update does that.
void TFormation::Leave(TShip* ship)
{
    if (!IsMember(ship))
        return;
    RemoveMember(ship);
    Arrange(false);
}

// ---- arrangement --------------------------------------------------------------------------------

void TFormation::Arrange(bool onlyIfChanged)
{
    // Any call, periodic or requested, puts the next periodic check off by a full period.
    rearrangeCountdown = kRearrangePeriod;
    bool dropped = false;
    for (TShip* m = firstMember; m;) {
        // Read before RemoveMember, which sets the ship's own links to null.
        TShip* following = m->nextInFormation;
        if (!m->shipAI || !m->CanManoeuvre()) {
            RemoveMember(m);
            dropped = true;
        }
        m = following;
    }
    // The periodic call from Update ends here when nobody had to leave. Otherwise each check would
    // release the gates and start the charging again.
    if (onlyIfChanged && !dropped)
        return;

    // Starts again from the requested maneuver, which may be null; in that case a default is
    // picked once the leader is known.
    currentManeuver = requestedManeuver;
    leader = nullptr;
    leaderDevice = nullptr;

    // A chosen device takes precedence over a preferred leader and dictates the maneuver. While it
    // is undamaged its ship leads. A damaged device still sets the maneuver, but the leader is
    // then looked for below. If its ship has left, or its type has no valid maneuver, the device
    // is forgotten.
    if (maneuverDevice) {
        preferredLeader = nullptr;
        TDevice* device = maneuverDevice;
        const UDeviceType* type = device->Type();
        const int m = type ? type->Maneuver : 0;
        if (IsMember(device->ship) && m != 0 && ManeuverRecord(m)) {
            currentManeuver = requestedManeuver = ManeuverRecord(m);
            if (device->damageState == 0) {
                leader = device->ship;
                leaderDevice = device;
            }
        } else {
            maneuverDevice = nullptr;
        }
    }

    if (!leader) {
        if (preferredLeader && IsMember(preferredLeader)) {
            leader = preferredLeader;
        } else {
            if (requestedManeuver) {
                TShip* choice = nullptr;
                TDevice* choiceDevice = nullptr;
                // Looks for a member that carries a device for the requested maneuver. A ship of
                // class 6 wins at once; otherwise the largest radius wins, and of equal ones the
                // earlier member. With carriers of radius 10, 30 and 20 and no class 6 among them,
                // the second one leads and its device becomes leaderDevice.
                for (TShip* m = firstMember; m; m = m->nextInFormation) {
                    TDevice* d = m->FindDeviceOfManeuver(requestedManeuver->id, true);
                    if (!d)
                        continue;
                    if (SameShipClass(m, 6)) {
                        choice = m, choiceDevice = d;
                        break;
                    }
                    if (!choice || m->Radius() > choice->Radius())
                        choice = m, choiceDevice = d;
                }
                if (choice) {
                    leader = choice;
                    leaderDevice = choiceDevice;
                } else if (requestedManeuver->id == kShieldManeuver || requestedManeuver->id == 4) {
                    // These two maneuvers are dropped when no member carries a device for them.
                    // Others go on with a leader chosen by class or size and no leaderDevice.
                    requestedManeuver = currentManeuver = nullptr;
                }
            }
            if (!leader) {
                for (TShip* m = firstMember; m && !leader; m = m->nextInFormation)
                    if (SameShipClass(m, 6))
                        leader = m;
                // Last resort, by size. The outer loop runs its body at most once, since the first
                // pass compares the first member with all later ones and then sets leader.
                for (TShip* m = firstMember; m && !leader; m = m->nextInFormation) {
                    TShip* largest = m;
                    for (TShip* o = m->nextInFormation; o; o = o->nextInFormation)
                        if (o->Radius() > largest->Radius())
                            largest = o;
                    leader = largest;
                }
            }
        }
    }
    if (!leader)
        return;

    // Without a request, maneuver 1 is used when the leader is of class 3 or no member is smaller
    // than it, and maneuver 2 otherwise. Radii 30 and 30 give 1; radii 30 and 10 give 2, unless
    // the leader is of class 3.
    if (!currentManeuver) {
        bool smaller = false;
        for (TShip* m = firstMember; m; m = m->nextInFormation)
            if (m->Radius() < leader->Radius())
                smaller = true;
        currentManeuver = ManeuverRecord(SameShipClass(leader, 3) || !smaller ? 1 : 2);
    }
    if (!currentManeuver || currentManeuver->FormShape == 0)
        return;

    // The old gates, shield and collider have to go before the sections below store new ones in
    // the same pointers. Clearing go and delaysAssigned makes the members get into position and
    // receive new charge delays for the new maneuver.
    ReleaseGates();
    go = 0;
    delaysAssigned = 0;
    shieldRadius = 0.0f;
    for (TShip* m = firstMember; m; m = m->nextInFormation)
        m->SetManeuver(currentManeuver);
    if (leader->shipAI)
        leader->shipAI->LeadFormation(currentManeuver->FormShape,
                                      currentManeuver->FormType == 1 ? 1 : currentManeuver->FormType == 2 ? 2 : 0);
    // Only ships of the leader's race are told to follow its pilot. The others keep the maneuver
    // set above without getting a follow order here.
    for (TShip* m = firstMember; m; m = m->nextInFormation)
        if (m != leader && m->shipAI && leader->shipAI && m->RaceIndex() == leader->RaceIndex())
            m->shipAI->FollowInFormation(leader->shipAI, currentManeuver->FormDecayRad, currentManeuver->FormIntensity,
                                         currentManeuver->id != kJumpInManeuver);

    if (currentManeuver->id == kShieldManeuver) {
        shield = new DShieldHitNode();
        // When Init fails the formation carries on without a shield node; the shield code in
        // Update and AbsorbShot checks the pointer first.
        if (!shield->Init(tscene, nullptr, 10, 2, false)) {
            delete shield;
            shield = nullptr;
        } else {
            // Entry 0 shows damage kind 1 and entry 1 shows kind 2. Update sets their weights from
            // Defense[1] and Defense[2], and AbsorbShot passes kind - 1, so the order must stay
            // the same in all three places.
            shield->kinds[0].low = {0.5f, 0.7f, 1.0f, 1.0f};
            shield->kinds[0].high = {0.5f, 1.0f, 0.7f, 1.0f};
            shield->kinds[1].low = {1.0f, 0.4f, 0.5f, 1.0f};
            shield->kinds[1].high = {0.7f, 0.2f, 0.5f, 1.0f};
            shield->fadeRate = 1.0f;
        }
    }
    if (currentManeuver->id == kJumpOutManeuver) {
        // A gate that was handed in is used as it is and not owned. With none, and outside a
        // conduit scene, a jump point is created ahead of the leader, facing back at it.
        exitGate = gateToUse;
        ownsExitGate = 0;
        if (!exitGate && tscene && !tscene->conduit) {
            auto* gate = new SceneGate();
            const PVector3 forward = Forward(leader);
            if (gate->Init(tscene, SceneGate::kJumpPoint, nullptr)) {
                // With the leader at the origin looking along +Z, the gate stands at (0, 0, 2000)
                // with direction (0, 0, -1). The waiting point that UpdateMemberStates derives
                // from it is then the origin again, so the leader starts out in position.
                gate->PlaceAt(VecAdd(leader->Centre(), VecScale(forward, kGateApproach)), VecScale(forward, -1.0f));
                if (gate->PrepareTree()) {
                    // Stays inactive until Update finds the whole formation ready and opens it.
                    gate->active = false;
                    exitGate = gate;
                    ownsExitGate = 1;
                }
            }
            // An exitGate that is still null means Init or PrepareTree failed, so the new gate was
            // never adopted and has to be deleted here.
            if (!exitGate)
                delete gate;
        }
    }
    if (currentManeuver->id == kJumpInManeuver) {
        arrivalGate = gateToUse;
        if (arrivalGate) {
            const PVector3 d = arrivalGate->direction;
            // Turns the gate's direction into angles: the first from its height, the second from
            // its heading in the XZ plane, the third fixed at a third of pi. Direction (1, 0, 0)
            // gives 0 and half pi for the first two. The clamp keeps a y that rounding pushed just
            // past 1 from making asin return NaN.
            const PVector3 angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 1.0471976f};
            leader->Place(VecAdd(arrivalGate->position, VecScale(d, kGateApproach)), angles);
            // The leader's tree is brought up to date before the wings are placed around it.
            // Copying local to prevLocal afterwards leaves both frames equal, so the placement
            // does not show as a difference between them.
            leader->UpdateTree(0.0f);
            leader->prevLocal = leader->local;
            PlaceWings(true);
            // Progress runs backwards on arrival, from 1 down to 0.
            jumpProgress = 1.0f;
            // A holding value: Update opens the arrival gate once the leader's delay is 1 or less,
            // so 100 keeps it shut until the delay is replaced by arrivalDelay.
            leader->chargeDelay = 100.0f;
        }
    }
}

// Sets each follower straight onto the slot its pilot computes, with the leader's orientation.
// Ships without a pilot stay where they are. The leader must already be in its final place.
void TFormation::PlaceWings(bool mirrored)
{
    if (!leader)
        return;
    const PVector3 angles = leader->entity ? PVector3{leader->entity->Orientation[0], leader->entity->Orientation[1],
                                                      leader->entity->Orientation[2]}
                                           : PVector3{};
    for (TShip* m = firstMember; m; m = m->nextInFormation) {
        if (m == leader || !m->shipAI || !m->shipAI->HasPilot())
            continue;
        const PVector3 slot = m->shipAI->PilotSlotOffset(mirrored ? 3 : 0);
        m->Place(slot, angles);
        m->UpdateTree(0.0f);
        m->prevLocal = m->local;
    }
}

// Places the members on the slots of a mission's entry point, in two passes. Named slots go first,
// so that a slot open to any ship of a class cannot take a ship that a later slot asks for by
// name. Each ship fills one slot at most, and members that match none keep their position.
void TFormation::PlaceAtJumpPoint(const FleetEntry& point)
{
    if (!point.used)
        return;
    std::vector<TShip*> placed;
    auto isPlaced = [&](TShip* s) { return std::find(placed.begin(), placed.end(), s) != placed.end(); };
    auto put = [&](TShip* s, const FleetEntrySlot& slot) {
        s->Place({slot.position[0], slot.position[1], slot.position[2]},
                 {slot.rotation[0], slot.rotation[1], slot.rotation[2]});
        placed.push_back(s);
    };
    for (const FleetEntrySlot& slot : point.ships) {
        if (!slot.used || slot.name.empty())
            continue;
        // Names are compared without regard to case. With several members of the same name, each
        // such slot takes the next one not yet placed.
        for (TShip* m = firstMember; m; m = m->nextInFormation)
            if (!isPlaced(m) && m->entity && m->entity->Name() && strcasecmp(m->entity->Name(), slot.name.c_str()) == 0) {
                put(m, slot);
                break;
            }
    }
    for (int i = 0; i < FleetEntry::kSlots; ++i) {
        const FleetEntrySlot& slot = point.ships[i];
        if (!slot.used || !slot.name.empty())
            continue;
        TShip* chosen = nullptr;
        // An unnamed first slot is reserved for the leader. It stays empty if the leader is
        // missing or already stands on a named slot.
        if (i == 0) {
            chosen = leader && !isPlaced(leader) ? leader : nullptr;
        } else {
            // Class 0 in a slot accepts any ship, so the first unplaced member in list order gets
            // it.
            for (TShip* m = firstMember; m && !chosen; m = m->nextInFormation)
                if (!isPlaced(m) && (slot.shipClass == 0 || SameShipClass(m, slot.shipClass)))
                    chosen = m;
        }
        if (chosen)
            put(chosen, slot);
    }
}

// Radius of a sphere around the leader's centre that holds all members, with a tenth of each
// ship's radius as margin. A wing 100 away with radius 20 needs 100 + 22 = 122. Without a leader
// the result is 0.
float TFormation::Radius()
{
    if (!leader)
        return 0.0f;
    const PVector3 c = leader->Centre();
    float r = 0.0f;
    for (TShip* m = firstMember; m; m = m->nextInFormation)
        r = std::max(r, VecLength(VecSub(m->Centre(), c)) + 1.1f * m->Radius());
    return r;
}

// Drops everything the last arrangement created, and may be called when there is nothing to drop.
// An opened gate is closed, not deleted. One that never opened is deleted if it is temporary, and
// for the exit gate only if this formation also made it, since a gate handed in belongs to someone
// else.
void TFormation::ReleaseGates()
{
    if (shield) {
        shield->Dismiss();
        shield = nullptr;
    }
    if (collider) {
        delete collider;
        collider = nullptr;
    }
    if (exitGate) {
        SceneGate* gate = exitGate;
        // Cleared before the gate is closed or deleted, so the formation no longer points at it
        // during those calls.
        exitGate = nullptr;
        if (exitGateOpen)
            gate->Close(gate->destination ? 3.0f : 0.0f);
        else if (ownsExitGate && gate->temporary)
            delete gate;
    }
    exitGateOpen = 0;
    ownsExitGate = 0;
    if (arrivalGate) {
        SceneGate* gate = arrivalGate;
        arrivalGate = nullptr;
        if (arrivalGateOpen)
            gate->Close(gate->temporary ? 0.0f : 3.0f);
        else if (gate->temporary)
            delete gate;
    }
    arrivalGateOpen = 0;
    // No ship may keep a pointer to a gate that was just closed or deleted.
    for (TShip* m = firstMember; m; m = m->nextInFormation)
        m->jumpGate = nullptr;
}

// ---- per frame ----------------------------------------------------------------------------------

void TFormation::UpdateMemberStates(float dt)
{
    // Refreshes inPosition for each member and runs down the charge delays. Update calls it before
    // it decides on go, which is built from these two values.
    const int maneuverId = currentManeuver ? currentManeuver->id : 0;
    for (TShip* m = firstMember; m; m = m->nextInFormation) {
        if (m == leader) {
            // The leader has to travel only when there is an exit gate to line up with. Jumping
            // from where it stands, or already having a jumpGate, counts as being in position.
            if (!exitGate || jumpWhereStanding || m->jumpGate) {
                m->inPosition = 1;
            } else {
                const PVector3 point = VecAdd(exitGate->position, VecScale(exitGate->direction, kGateApproach));
                // The leader's motion steers it to the point (and faces the gate there).
                m->inPosition = VecLength(VecSub(m->positionMover.position, point)) <= m->Radius() ? 1 : 0;
            }
        } else if (m->jumpGate) {
            m->inPosition = 1;
        } else if (m->shipAI && m->shipAI->HasPilot()) {
            // Despite its name the result is used as a place in the scene: it is compared with the
            // ship's centre here and handed to Place in PlaceWings.
            const PVector3 slot = m->shipAI->PilotSlotOffset(0);
            // A wing of radius 15 is in position when its centre is less than 30 from the slot.
            m->inPosition = VecLength(VecSub(m->Centre(), slot)) < 2.0f * m->Radius() ? 1 : 0;
        } else {
            m->inPosition = 0;
        }
        // Arriving ships were placed directly and ships jumping from where they stand need no
        // slot, so neither has to wait for positions.
        if (maneuverId == kJumpInManeuver || (maneuverId == kJumpOutManeuver && jumpWhereStanding))
            m->inPosition = 1;
        // Delays run down only after they were handed out, which leaves the holding value of an
        // arriving leader untouched. Stopping at 0 matters because Update takes anything above 0
        // as still charging.
        if (delaysAssigned && maneuverId >= 3 && maneuverId <= 6 && m->chargeDelay > 0.0f)
            m->chargeDelay = std::max(m->chargeDelay - dt, 0.0f);
    }
}

// Runs one frame and may delete the formation: when too few members are left, after the jump out,
// or when the arrival is over. Each of these returns at once, and a caller walking the scene's
// formations has to fetch the next one before calling.
void TFormation::Update(float dt)
{
    // A single ship may go on as a formation while it has an exit gate to jump through; otherwise
    // two are needed.
    if (memberCount < (exitGate ? 1 : 2)) {
        delete this;
        return;
    }
    rearrangeCountdown -= dt;
    if (rearrangeCountdown <= 0.0f) {
        Arrange(true);
        // Tested again because Arrange may have removed members and released or created the exit
        // gate, which changes both sides of the comparison.
        if (memberCount < (exitGate ? 1 : 2)) {
            delete this;
            return;
        }
    }
    UpdateMemberStates(dt);

    const bool tick = tscene && tscene->tick;
    // Readiness and shield energy are worked out only on scene ticks or when called with a dt of
    // zero. Movement of the gates and the shield below runs every frame.
    if (tick || dt == 0.0f) {
        shieldDemand = shieldEnergy = 0.0f;
        bool allIn = true, allCharged = true;
        for (TShip* m = firstMember; m; m = m->nextInFormation) {
            // A ship out of position also counts as not charged, so go needs both conditions from
            // each member.
            if (!m->inPosition)
                allIn = allCharged = false;
            else if (m->chargeDelay > 0.0f)
                allCharged = false;
            if (shield && m->energy.systems[TShipEnergy::Shields].present) {
                if (const UShipClass* c = m->ShipClass())
                    shieldDemand += c->Generator[TShipEnergy::Shields];
                shieldEnergy += m->energy.shieldStrength[1] + m->energy.shieldStrength[2];
            }
        }
        // Once the exit gate is open, go is no longer recomputed, so a ship drifting from its slot
        // cannot shut the gate in the middle of a jump.
        if (!exitGateOpen) {
            go = 0;
            if (allIn) {
                // Charging takes at least two evaluations: the first with everybody in position
                // hands out the delays, a later one finds them used up and sets go. If a ship
                // leaves its place in between, the delays are void and are drawn again.
                if (!delaysAssigned) {
                    membersAtAssignment = memberCount;
                    int position = 0;
                    // The first member starts without delay and the others between 0.3 and 2.0, so
                    // they do not all charge in step. Ships coming through an arrival gate share
                    // one delay and go together.
                    for (TShip* m = firstMember; m; m = m->nextInFormation, ++position)
                        m->chargeDelay = arrivalGate ? arrivalDelay : position == 0 ? 0.0f : 0.3f + 1.7f * FormationRand01();
                    delaysAssigned = 1;
                } else if (allCharged) {
                    go = 1;
                }
            } else {
                delaysAssigned = 0;
            }
            if (shield && g_universe) {
                // Two thresholds keep the shield from flickering. If ShieldCollapse were 0.2 and
                // ShieldBuild 0.5, a demand of 1000 would drop it below 200 and bring it back from
                // 500 up; in between it keeps its state.
                if (g_universe->energy.ShieldCollapse * shieldDemand > shieldEnergy)
                    shieldLow = 1;
                else if (g_universe->energy.ShieldBuild * shieldDemand <= shieldEnergy)
                    shieldLow = 0;
            }
        }
    }

    shieldRadius = 0.0f;
    if (shield && leader) {
        // At least 1, because the inverse scale below divides by it.
        const float r = std::max(Radius(), 1.0f);
        PMatrix scale, inverseScale, leaderInverse;
        PMatrixScaling(&scale, r, r, r);
        PMatrixScaling(&inverseScale, 1.0f / r, 1.0f / r, 1.0f / r);
        // Scale first, then the leader's world matrix, so the sphere is centred on the leader and
        // turns with it. The inverse therefore takes the inverted factors in the opposite order.
        PMatrixMultiply(&shield->world, &scale, &leader->world);
        PMatrixInverse(&leaderInverse, nullptr, &leader->world);
        PMatrixMultiply(&shield->inverseWorld, &leaderInverse, &inverseScale);
        shield->shown = go && !shieldLow;
        if (shield->shown) {
            auto* ellipsoid = dynamic_cast<DEllipsoidCollider*>(collider);
            // The collider is made on the first frame the shield is shown, kept while it stays up
            // and deleted once it is hidden. Its matrices are renewed each frame because the
            // leader moves.
            if (!collider) {
                ellipsoid = new DEllipsoidCollider();
                ellipsoid->Attach(this);
            }
            if (ellipsoid) {
                ellipsoid->matrix = shield->world;
                ellipsoid->inverse = shield->inverseWorld;
            }
            if (tick && leaderDevice && leaderDevice->Type() && shield->kinds.size() >= 2) {
                const UDeviceType* type = leaderDevice->Type();
                // With a Defense value of 2 and 10000 shield energy the weight is 2 * 10000 *
                // 0.00005 = 1.
                shield->kinds[0].weight = type->Defense[1] * shieldEnergy * 0.00005f;
                shield->kinds[1].weight = type->Defense[2] * shieldEnergy * 0.00005f;
            }
            // Set only while the shield is shown; the reset above leaves 0 in all other cases.
            shieldRadius = r;
        } else if (collider) {
            delete collider;
            collider = nullptr;
        }
        if (leaderDevice && leaderDevice->entity)
            leaderDevice->entity->Active = shield->shown ? 1 : 0;
    }

    if (exitGate) {
        SceneGate* gate = exitGate;
        // Acts only when go and the gate's state differ, so Open and Close run once per change and
        // not every frame.
        if (bool(go) != bool(exitGateOpen)) {
            exitGateOpen = go;
            if (go) {
                gate->active = true;
                gate->Open(false);
                jumpProgress = 0.0f;
            } else {
                gate->Close(0.0f);
            }
        }
        // A progress of exactly 0 means the gate is open but the jump has not begun. The members
        // must all face the gate first, unless they jump from where they stand; the first one that
        // does not ends the test for this frame.
        if (exitGateOpen && jumpProgress == 0.0f) {
            bool facing = true;
            if (!jumpWhereStanding)
                for (TShip* m = firstMember; m && facing; m = m->nextInFormation) {
                    const PVector3 toGate = VecUnit(VecSub(gate->position, m->Centre()));
                    facing = VecDot(toGate, Forward(m)) >= kFacingCosine;
                }
            if (facing) {
                if (tscene)
                    tscene->SpawnEffectByNumber(283, 1.0f, &gate->position.x);
                // Just above 0 marks the jump as begun, so the branch below takes over from the
                // next frame and the effect is spawned once.
                jumpProgress = 0.00001f;
            }
        } else if (exitGateOpen && jumpProgress > 0.0f) {
            jumpProgress += dt;
            if (jumpProgress >= 1.0f) {
                // This deletes the formation, so nothing may touch a member variable after it.
                CompleteJumpOut();
                return;
            }
        }
        for (TShip* m = firstMember; m; m = m->nextInFormation) {
            const bool through = exitGateOpen && jumpProgress > 0.0f;
            // Ships get the gate only once the jump has begun; before that the pointer is null and
            // they keep to their normal motion state in UpdateMemberStates.
            m->jumpGate = through ? gate : nullptr;
            m->jumpProgress = jumpProgress;
        }
    }

    if (arrivalGate) {
        SceneGate* gate = arrivalGate;
        // Opens the gate one unit of delay before the leader is charged, so it is already open
        // when go lets the ships come through.
        if (!arrivalGateOpen && leader && leader->chargeDelay <= 1.0f) {
            gate->active = true;
            gate->Open(false);
            arrivalGateOpen = 1;
            for (TShip* m = firstMember; m; m = m->nextInFormation) {
                // Both the current and the previous entries are filled, so the two agree on the
                // arriving ships being detected.
                std::fill(std::begin(m->detectedBy), std::end(m->detectedBy), uint8_t(1));
                std::fill(std::begin(m->prevDetectedBy), std::end(m->prevDetectedBy), uint8_t(1));
            }
        }
        // At half speed, the way from 1 down to 0 takes two units of dt.
        if (go)
            jumpProgress -= dt * 0.5f;
        for (TShip* m = firstMember; m; m = m->nextInFormation) {
            m->jumpGate = jumpProgress > 0.0f ? gate : nullptr;
            // The two exponents spread the ships out: at a progress of 0.5 the leader gets 0.25
            // and the wings about 0.81. The max keeps pow from seeing a negative base, which with
            // a fractional exponent gives NaN.
            m->jumpProgress = std::pow(std::max(jumpProgress, 0.0f), m == leader ? 2.0f : 0.3f);
        }
        if (jumpProgress <= 0.0f) {
            // An arrival formation exists only for the passage. Its destructor closes the gate and
            // sets the members free.
            delete this;
            return;
        }
    }
}

namespace {

// The fleet of the race in the conduit that came in through the gate, the latest there.
UEntity* FleetThroughGate(UEntity* conduit, const SceneGate* gate, int race)
{
    if (!conduit || conduit->kind != KIND_CONDUIT || !gate || !gate->record || race < 0)
        return nullptr;
    // The search does not stop at a match, so of several fitting fleets the last child wins.
    UEntity* found = nullptr;
    for (UEntity* e = conduit->FirstChild(); e; e = e->Next())
        if (e->kind == KIND_FLEET && e->GetRace() == race && static_cast<UFleet*>(e)->GetEntryGate() == gate->record)
            found = e;
    return found;
}

// The fleet of the race in the conduit scene's conduit that travels on toward the gate's
// body, the latest there.
UEntity* FleetBoundThrough(UEntity* conduit, const SceneGate* gate, int race)
{
    if (!conduit || conduit->kind != KIND_CONDUIT || !gate || !gate->record || race < 0)
        return nullptr;
    UEntity* found = nullptr;
    for (UEntity* e = conduit->FirstChild(); e; e = e->Next())
        if (e->kind == KIND_FLEET && e->GetRace() == race) {
            auto* f = static_cast<UFleet*>(e);
            // A fleet without a travel order is skipped, as it has no destination to compare.
            if (f->travel && f->travel->Dest == gate->record->celestial)
                found = e;
        }
    return found;
}

// A fleet of the race's own for ships that went through a gate into a conduit with no fleet
// of theirs: a fleet that stays in the conduit is one the turns move and the player can find
// again (ships alone there go nowhere). Out of a battle at a body (into the conduit) it comes
// in through the gate and travels on to the conduit's first other gate; out of a battle in
// the conduit it travels to the gate's body. Null when it cannot be made.
UEntity* NewFleetThroughGate(TScene* s, const SceneGate* gate, UEntity* conduit, int race)
{
    if (!s || !s->location || !gate || !gate->record || !conduit || conduit->kind != KIND_CONDUIT || race < 0)
        return nullptr;
    auto* through = static_cast<UConduit*>(conduit);
    auto* fleet = new UFleet();
    if (!fleet->Init()) {
        delete fleet;
        return nullptr;
    }
    fleet->SetRace(race);
    fleet->SetParent(conduit, 0);
    ConduitGate* onward = nullptr;
    if (s->conduit) {
        // Out of a battle inside the conduit, the gate the ships left through is itself the next
        // goal.
        onward = gate->record;
    } else {
        // Where it came from, as a fleet that moved from the place into the conduit keeps it.
        fleet->fromCelestialId = s->location->GetId();
        EnterConduitCommand enter(through);
        fleet->HandleCommand(&enter);
        // Takes the first gate that leads to another body than the one just left. If there is
        // none, the fleet stays in the conduit without a travel order.
        for (ConduitGate& g : through->gates)
            if (g.celestial && g.celestial != gate->record->celestial) {
                onward = &g;
                break;
            }
    }
    if (g_universe)
        g_universe->EntityTreeAdded(fleet);
    if (onward) {
        TravelToGateCommand travel(onward);
        fleet->HandleCommand(&travel);
    }
    return fleet;
}

} // namespace

void TFormation::CompleteJumpOut()
{
    // Settles where the gate leads, moves fleets and ships there, and then dissolves the
    // formation. exitGate must be set, as it is used without a test. The fleet is moved before the
    // single ships, because the loop over the members only handles those that do not travel with
    // it.
    SceneGate* gate = exitGate;
    TScene* s = tscene;
    gate->StartPulse(0.8f);
    // A destination already set on the gate wins, then the one chosen for the formation, then the
    // body or conduit linked to the gate's record.
    if (!gate->destination && jumpDestination)
        gate->destination = jumpDestination->GetEntity();
    // A gate of a conduit leads through it: from a celestial body into the conduit, from
    // the conduit to the body at its other end.
    if (!gate->destination && gate->record)
        gate->destination = gate->linked;
    UMission* story = nullptr;
    if (gate->destination && g_universe) {
        const int mission = gate->destination->hasStoryMission;
        if (mission > 0 && mission < UUniverse::kMissions)
            story = &g_universe->missions[mission];
    }
    // The story's entry point is used only for an index from 1 up that the mission marks as used;
    // 0 selects none.
    const FleetEntry* point = story && jumpPointIndex > 0 && jumpPointIndex < UMission::kFleetEntries &&
                                      story->fleetEntries[jumpPointIndex].used
                                  ? &story->fleetEntries[jumpPointIndex]
                                  : nullptr;
    if (point) {
        gate->arrivalPoint = {point->vectors[0][0], point->vectors[0][1], point->vectors[0][2]};
        gate->arrivalDirection = VecUnit({point->vectors[1][0], point->vectors[1][1], point->vectors[1][2]});
    } else if (gate->record) {
        // The ships come out of the same gate at its other end.
        gate->arrivalPoint = gate->otherPosition;
        gate->arrivalDirection = gate->otherDirection;
    } else {
        // Without an entry point or a record the ships arrive from a random side. Vectors shorter
        // than 0.0001 are drawn again, since they cannot be normalised reliably. The point lies
        // opposite the direction, so direction (0, 0, 1) gives (0, 0, -80000) and the ships come
        // out heading for the origin.
        PVector3 d;
        do {
            d = {2.0f * FormationRand01() - 1.0f, 2.0f * FormationRand01() - 1.0f, 2.0f * FormationRand01() - 1.0f};
        } while (VecLength(d) < 1e-4f);
        gate->arrivalDirection = VecUnit(d);
        gate->arrivalPoint = VecScale(gate->arrivalDirection, -80000.0f);
    }
    // The fallback to the surrounding system is kept in this local only. gate->destination stays
    // null, and the tests on it further down still see a jump without a set goal.
    UEntity* destination = gate->destination;
    if (!destination && s && s->location)
        destination = s->location->FindAncestor(KIND_SYSTEM);

    UEntity* fleet = leader ? leader->fleet : nullptr;
    if (fleet && s) {
        // Ships of the leader's fleet that are not in this formation stay behind. They are taken
        // out of the fleet and put under the location before the fleet moves, or they would be
        // carried along with it. The fleet's mission mark is passed on to them.
        for (TShip* other = s->firstShip; other; other = other->nextShip)
            if (other->formation != this && other->fleet == fleet && other->entity) {
                other->fleet = nullptr;
                other->entity->fromMission |= fleet->fromMission;
                other->entity->SetParent(s->location, 0);
            }
        // With immediateJump the fleet changes place now, and entering a conduit also needs its
        // command. Without it, a battle in a conduit only gives the fleet a travel order to the
        // gate.
        if (s->immediateJump && destination) {
            fleet->SetParent(destination, 0);
            if (destination->kind == KIND_CONDUIT) {
                EnterConduitCommand command(static_cast<UConduit*>(destination));
                fleet->HandleCommand(&command);
            }
        } else if (!s->immediateJump && s->conduit && gate->record) {
            TravelToGateCommand command(gate->record);
            fleet->HandleCommand(&command);
        }
    }
    // Only a leader of the player's race affects the scene itself: either the gate is kept for the
    // jump to follow, or the scene is asked to end.
    if (s && g_universe && leader && leader->RaceIndex() == g_universe->PlayersRace()) {
        if (!gate->destination || !s->immediateJump)
            s->leaveRequested = 1;
        else
            s->pendingJumpGate = gate;
    }
    // Positions are carried over only when the jump happens now and has a real destination. The
    // matrices are the same for all ships, so they are built once before the loop.
    const bool frames = gate->destination && s && s->immediateJump;
    PMatrix gateView, arrivalInverse;
    if (frames) {
        PMatrix arrivalView;
        GateFrame(&gateView, gate->position, gate->direction);
        GateFrame(&arrivalView, gate->arrivalPoint, gate->arrivalDirection);
        PMatrixInverse(&arrivalInverse, nullptr, &arrivalView);
    }
    std::vector<std::pair<int, UEntity*>> ownFleets; // made for the members of each race that have none
    for (TShip* m = firstMember; m; m = m->nextInFormation) {
        if (!m->entity)
            continue;
        if (m->fleet != fleet || !fleet) {
            m->fleet = nullptr;
            m->entity->SetParent(s && s->immediateJump ? destination : (s ? s->location : destination), 0);
            // Into a conduit the ship catches up with the fleet of its race that came in
            // through this gate (its own, gone on ahead of it), rather than drifting there
            // alone; likewise out of a conduit with the fleet that travels on toward the
            // gate's body. With none such, the ships of the formation that have no fleet go
            // on as a fleet of their own.
            const int race = m->entity->GetRace();
            UEntity* joined = nullptr;
            if (s && s->immediateJump)
                joined = FleetThroughGate(destination, gate, race);
            else if (s && s->conduit)
                joined = FleetBoundThrough(s->location, gate, race);
            if (!joined && s) {
                // One new fleet at most is tried for each race. A failed attempt is stored as null
                // too, so it is not repeated for the next ship of that race.
                auto made = std::find_if(ownFleets.begin(), ownFleets.end(), [&](const auto& f) { return f.first == race; });
                joined = made != ownFleets.end() ? made->second
                                                 : NewFleetThroughGate(s, gate, s->immediateJump ? destination : s->location, race);
                if (made == ownFleets.end())
                    ownFleets.emplace_back(race, joined);
            }
            if (joined) {
                m->entity->SetParent(joined, 0);
                m->fleet = joined;
            }
        }
        if (frames) {
            PMatrix inGate, turned, out, turn;
            // Carries the ship from the gate's frame into the frame of the arrival point, with its
            // offset shrunk to 70 percent. A ship 2000 in front of the gate and 100 to the side
            // comes out 1400 in front and 70 to the side. The half turn is multiplied on the left,
            // so it turns the ship about its own axis and leaves the offset alone: a ship that
            // flew toward the gate now flies away from it.
            PMatrixMultiply(&inGate, &m->world, &gateView);
            inGate._41 *= 0.7f, inGate._42 *= 0.7f, inGate._43 *= 0.7f;
            PMatrixRotationY(&turn, 3.14159265f);
            PMatrixMultiply(&turned, &turn, &inGate);
            PMatrixMultiply(&out, &turned, &arrivalInverse);
            m->entity->Position[0] = out._41;
            m->entity->Position[1] = out._42;
            m->entity->Position[2] = out._43;
            float angles[3];
            MatrixToAngles(angles, &out);
            std::copy(angles, angles + 3, m->entity->Orientation);
        }
    }
    // Overrides the positions computed above. It has to run while the members and the leader are
    // still in the formation, because it searches them.
    if (point)
        PlaceAtJumpPoint(*point);
    // RemoveMember moves firstMember on, so the loop ends. The ship is marked afterwards with the
    // reason, which tells a jump from a loss.
    while (TShip* m = firstMember) {
        RemoveMember(m);
        m->removalReason = TShip::kRemovedJumpedOut;
        m->dead = 1;
    }
    delete this;
}

// ---- shots --------------------------------------------------------------------------------------

void TFormation::AbsorbShot(TShot* shot, const PVector3* hitPoint)
{
    // Lets the formation's shield take a hit: the members pay for it in shield energy and the shot
    // loses power. Nothing happens while the shield is hidden or the leader has no device, since
    // the device type supplies the defence values.
    if (!shot || !shield || !shield->shown || !leaderDevice || !leaderDevice->Type())
        return;
    const UDeviceType* type = leaderDevice->Type();
    float sum = 0.0f, largest = 0.0f;
    int kind = 0;
    // Only damage kinds the device defends against are counted. The one with the largest damage
    // decides which colour entry the hit burst uses.
    for (int k = 1; k <= 2; ++k) {
        if (type->Defense[k] <= 0.0f)
            continue;
        sum += shot->damageShield[k];
        if (kind == 0 || shot->damageShield[k] > largest) {
            largest = shot->damageShield[k];
            kind = k;
        }
    }
    if (sum > 0.0f) {
        sum *= shot->power;
        // Each member pays in proportion to its own shield strength, so a ship with 300 drains
        // three times as much as one with 100.
        for (TShip* m = firstMember; m; m = m->nextInFormation)
            if (m->energy.systems[TShipEnergy::Shields].present)
                m->energy.systems[TShipEnergy::Shields].drain += sum * (m->energy.shieldStrength[1] + m->energy.shieldStrength[2]);
        // Lowered at once and not only at the next tick, so further shots in the meantime meet the
        // weakened shield.
        shieldEnergy = std::max(shieldEnergy - sum, 0.0f);
        if (hitPoint)
            shield->AddHitBurst(*hitPoint, sum * 0.003f, kind - 1);
    }
    const int substance = std::clamp(shot->substance, 1, 2);
    const float d = type->Defense[substance] * shieldEnergy;
    // An almost empty shield would make the division below blow up, so the shot then passes with
    // its power unchanged.
    if (d >= 0.001f) {
        // With penetrateShield 50, d 200 and power 1 the ratio is 0.25, and the shot goes on with
        // a quarter of its power. Below ShieldLimit it is stopped entirely, and from 1 upward it
        // passes undiminished.
        const float ratio = shot->penetrateShield / d * shot->power;
        if (ratio < 1.0f)
            shot->power = g_universe && ratio < g_universe->energy.ShieldLimit ? 0.0f : shot->power * ratio;
    }
}

// ---- record -------------------------------------------------------------------------------------

void TFormation::GetBlock(const DBlock& b)
{
    // Reads the fields back to back after the base block, flags as one byte and numbers as four,
    // 43 bytes in all. Order and sizes must match PutBlock exactly, because a change on one side
    // shifts every later field.
    DNode::GetBlock(b);
    uint32_t at = DNode::kBlockSize;
    jumpWhereStanding = b.Flag(at), at += 1;
    jumpPointIndex = b.I32(at), at += 4;
    arrivalDelay = b.F32(at), at += 4;
    // Clamped because it is used as a subscript into the scene's index table, by Load and later by
    // Unlink.
    index = std::clamp(b.I32(at), 0, kMaxIndices - 1), at += 4;
    shieldRadius = b.F32(at), at += 4;
    delaysAssigned = b.Flag(at), at += 1;
    go = b.Flag(at), at += 1;
    membersAtAssignment = b.I32(at), at += 4;
    shieldDemand = b.F32(at), at += 4;
    shieldEnergy = b.F32(at), at += 4;
    shieldLow = b.Flag(at), at += 1;
    rearrangeCountdown = b.F32(at), at += 4;
    exitGateOpen = b.Flag(at), at += 1;
    arrivalGateOpen = b.Flag(at), at += 1;
    jumpProgress = b.F32(at), at += 4;
    ownsExitGate = b.Flag(at), at += 1;
}

void TFormation::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    uint32_t at = DNode::kBlockSize;
    b.PutFlag(at, jumpWhereStanding), at += 1;
    b.PutI32(at, jumpPointIndex), at += 4;
    b.PutF32(at, arrivalDelay), at += 4;
    b.PutI32(at, index), at += 4;
    b.PutF32(at, shieldRadius), at += 4;
    b.PutFlag(at, delaysAssigned), at += 1;
    b.PutFlag(at, go), at += 1;
    b.PutI32(at, membersAtAssignment), at += 4;
    b.PutF32(at, shieldDemand), at += 4;
    b.PutF32(at, shieldEnergy), at += 4;
    b.PutFlag(at, shieldLow), at += 1;
    b.PutF32(at, rearrangeCountdown), at += 4;
    b.PutFlag(at, exitGateOpen), at += 1;
    b.PutFlag(at, arrivalGateOpen), at += 1;
    b.PutF32(at, jumpProgress), at += 4;
    b.PutFlag(at, ownsExitGate), at += 1;
}

// Writes the references in the order Load reads them. Members follow their count in list order,
// and that order matters after loading: the first one charges without delay.
bool TFormation::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    const uint32_t scriptId = GetId();
    stream->Write(&scriptId, 4);
    WriteNodeRef(stream, prevFormation);
    WriteNodeRef(stream, nextFormation);
    const int32_t count = memberCount;
    stream->Write(&count, 4);
    for (TShip* m = firstMember; m; m = m->nextInFormation)
        WriteNodeRef(stream, m);
    WriteNodeRef(stream, leader);
    WriteNodeRef(stream, leaderDevice);
    const int32_t maneuverId = currentManeuver ? currentManeuver->id : 0;
    stream->Write(&maneuverId, 4);
    WriteNodeRef(stream, exitGate);
    WriteNodeRef(stream, shield);
    WriteNodeRef(stream, arrivalGate);
    return true;
}

bool TFormation::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    uint32_t scriptId = 0;
    if (stream->Read(&scriptId, 4) != 4)
        return false;
    SetId(scriptId);
    tscene = dynamic_cast<TScene*>(scene);
    if (!tscene)
        return false;
    bool ok = true;
    // Both references are read only to move the stream past them.
    ReadNodeRef(stream, scene, &ok); // the list is rebuilt from the scene's references
    ReadNodeRef(stream, scene, &ok);
    int32_t count = 0;
    // The bound rejects a damaged count before the loop starts to read that many references.
    if (!ok || stream->Read(&count, 4) != 4 || count < 0 || count > TScene::kSlots * 8)
        return false;
    while (firstMember)
        RemoveMember(firstMember);
    for (int32_t i = 0; i < count; ++i) {
        auto* ship = dynamic_cast<TShip*>(ReadNodeRef(stream, scene, &ok));
        if (!ok || !ship)
            return false;
        // Linked by hand and not through AddMember, whose CancelAll would wipe what the ship
        // itself was doing.
        ship->prevInFormation = lastMember;
        ship->nextInFormation = nullptr;
        (lastMember ? lastMember->nextInFormation : firstMember) = ship;
        lastMember = ship;
        ship->formation = this;
        ++memberCount;
    }
    leader = dynamic_cast<TShip*>(ReadNodeRef(stream, scene, &ok));
    leaderDevice = dynamic_cast<TDevice*>(ReadNodeRef(stream, scene, &ok));
    int32_t maneuverId = 0;
    // Id 0 is valid and stands for no maneuver.
    if (!ok || stream->Read(&maneuverId, 4) != 4 || maneuverId < 0 || maneuverId > 9)
        return false;
    currentManeuver = ManeuverRecord(maneuverId);
    exitGate = dynamic_cast<SceneGate*>(ReadNodeRef(stream, scene, &ok));
    shield = dynamic_cast<DShieldHitNode*>(ReadNodeRef(stream, scene, &ok));
    arrivalGate = dynamic_cast<SceneGate*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    // A leader from outside the member list would escape the cleanup in RemoveMember, so it is
    // dropped.
    if (leader && !IsMember(leader))
        leader = nullptr;
    // What the record does not keep starts empty.
    maneuverDevice = nullptr;
    preferredLeader = nullptr;
    // Makes the next full Arrange keep the loaded maneuver instead of choosing a default.
    requestedManeuver = currentManeuver;
    gateToUse = nullptr;
    jumpDestination = nullptr;
    if (!m_linked) {
        prevFormation = tscene->lastFormation;
        (tscene->lastFormation ? tscene->lastFormation->nextFormation : tscene->firstFormation) = this;
        tscene->lastFormation = this;
        ++tscene->formationCount;
        m_linked = true;
        // The saved index is claimed only if it is free. Otherwise m_indexTaken stays false and
        // Unlink leaves the slot to its holder.
        if (!tscene->formationIndexUsed[index]) {
            tscene->formationIndexUsed[index] = 1;
            m_indexTaken = true;
        }
    }
    return true;
}
