// Ship motion: the influence spheres of the steering from the orders, the other ships, the
// gates and the docking target; the position, orientation and tilt movers; docking and
// launching; drifting; the jump engine's short jump and the stretch into a gate.

#include "tactics/TShip.h"

#include "engine/DConstants.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "effects/DEfxBase.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShot.h"
#include "tactics/TWarningSet.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace {

PVector3 Normal3(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformNormal(&out, &v, &m);
    return out;
}


constexpr float kDegree = kPi / 180.0f;

float RandUnit() { return static_cast<float>(PRand()) / 32768.0f; }
float RandRange(float a, float b) { return a + (b - a) * RandUnit(); }

// The inner, middle and outer distances of a range class (zeros outside 1..5).
const URangeCategory& RangeOf(int c)
{
    static const URangeCategory none;
    if (!g_universe || c < 1 || c > 5)
        return none;
    return g_universe->categories.ranges[c];
}

// Fills the steering's sphere array from the front; UpdateMotion stores the count in
// steering.sphereCount at the end. Pushes pass their radii in rising order; pulls pass the largest
// value as r0, FLT_MAX except in kAvoid.
struct SphereList {
    DSteering& steering;
    int count = 0;
    DSteeringSphere* Add(bool push, const PVector3& centre, float r0, float r1, float r2, float strength,
                         float swirl)
    {
        // A full array drops the sphere. The orders' spheres come last, so they are the first to
        // go among many ships and gates.
        if (count >= DSteering::kMaxSpheres)
            return nullptr;
        DSteeringSphere& s = steering.spheres[count++];
        s.active = true;
        s.repel = push;
        s.centre = centre;
        s.r0 = r0;
        s.r1 = r1;
        s.r2 = r2;
        s.strength = strength;
        s.swirl = swirl;
        return &s;
    }
};

// The rotation part of a matrix applied to a vector.
PVector3 Rotate(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformNormal(&out, &v, &m);
    return out;
}

} // namespace

bool IsNearZeroVector(const PVector3& v)
{
    return std::fabs(v.x) < 0.0001f && std::fabs(v.y) < 0.0001f && std::fabs(v.z) < 0.0001f;
}

PMatrix* LookAtRoll(PMatrix* out, const PVector3& eye, const PVector3& target, const PVector3& up, float roll)
{
    PMatrixLookAtLH(out, &eye, &target, &up);
    if (roll != 0.0f) {
        PMatrix r;
        PMatrixRotationZ(&r, roll);
        *out = MatrixMultiply(*out, r);
    }
    return out;
}

void MatrixShrinkToPoint(PMatrix* m, const PVector3& point, float f)
{
    // f = 0.25 brings everything a quarter of the way to the point. The cap keeps a hundredth of
    // the size, so the scale does not reach zero.
    f = std::min(f, 0.99f);
    const float s = 1.0f - f;
    *m = MatrixMultiply(MatrixMultiply(MatrixMultiply(*m, MatrixTranslation(-point.x, -point.y, -point.z)),
                                       MatrixScaling(PVector3{s, s, s})),
                        MatrixTranslation(point.x, point.y, point.z));
}

void MatrixSqueezeToAxis(PMatrix* m, const PVector3& direction, const PVector3& point, float f)
{
    // In the view from the point along the direction the axis is Z, so scaling X and Y by 1 - f
    // squeezes toward it and keeps lengths along it. A vertical axis needs X as up, since up must
    // not be parallel to the view.
    f = std::min(f, 0.99f);
    const PVector3 d = VecUnit(direction);
    const bool vertical = std::fabs(d.x) < 0.0001f && std::fabs(d.z) < 0.0001f;
    const PVector3 up = vertical ? UnitX : UnitY;
    PMatrix v, vInverse;
    LookAtRoll(&v, point, VecAdd(point, d), up, 0.0f);
    PMatrixInverse(&vInverse, nullptr, &v);
    *m = MatrixMultiply(MatrixMultiply(MatrixMultiply(*m, v), MatrixScaling(PVector3{1 - f, 1 - f, 1})), vInverse);
}

// The time of a move into or out of a dock point: 6 to 10 s over a city, else 3 to 4 s
// shortened a little for fast classes.
float TShip::DockMoveTime(const UShipClass* shipClass) const
{
    const float r = RandUnit();
    if (tscene && tscene->city)
        return 6.0f + r * 4.0f;
    // Velocity 30 is the reference: a class with 60 divides by 2 to the power 0.1, about 1.07, and
    // takes about 2.8 to 3.7 s. The floor keeps the divisor above zero.
    const float velocity = shipClass ? std::max(shipClass->Velocity, 0.001f) : 30.0f;
    return (3.0f + r) / std::pow(velocity / 30.0f, 0.1f);
}

// ---- the motion state machine ----------------------------------------------------------

void TShip::UpdateMotion(float dt)
{
    // Timers run on each call, but the docking states, steering spheres, goal and facing are
    // redone only on a scene tick or when ordersDirty is set; the movers carry the ship in
    // between. The tilt comes last, outside that block.
    TDevice* engine = MotionEngine();
    const UShipClass* shipClass = ShipClass();
    if (!engine || !engine->Type() || !shipClass || !tscene) {
        cruiseSpeed = 0.0f;
        return;
    }
    const UDeviceType* type = engine->Type();
    const float maxOver = g_universe ? g_universe->energy.MaxOver : 1.0f;
    const float power = energy.systems[3].assigned * energy.enginePowerRatio;
    // The floor keeps the acceleration limits derived from this above zero without engine power.
    // Velocity 40, VelocityFactor 1 and power 0.5 give 2.
    float agility = std::max(shipClass->Velocity * type->VelocityFactor * 0.1f * power, 0.001f);
    const float turnRate = std::max(shipClass->RotVelFact * type->RotVelFact, 0.001f);
    boosterReferenceSpeed = shipClass->Velocity * type->VelocityFactor * 0.1f * maxOver;
    if (rangeBehaviour.countdown > 0.0f)
        rangeBehaviour.countdown -= dt;

    // inPosition stops the dodging so that a ship lined up for a jump holds its place.
    const bool dodging = capability_[CapSolid] && dodgeEnabled && lastAttacker && !inPosition;
    if (dodging && type->Dodge > 0.0f)
        dodgeCountdown -= dt;

    if (ordersDirty || tscene->tick) {
        // The docking states clear this, which keeps orders from steering a ship that is moving
        // along its dock path.
        bool freeFlight = true;
        switch (motionState) {
        case kEntering:
            if (!positionMover.running) {
                // EnterCarrier started the move to the outer point. At its end kAtDock takes over:
                // phase 0 waits for the dock point to open, phase 1 is the move inside.
                motionState = kAtDock;
                phase = 0;
            }
            freeFlight = false;
            break;
        case kAtDock:
            freeFlight = false;
            if (!dockPoint)
                break;
            if (phase == 0) {
                if (dockPoint->open) {
                    const float T = DockMoveTime(shipClass);
                    positionMover.MoveTo(T, dockPoint->inner, ZeroVector, ZeroVector);
                    phase = 1;
                }
            } else if (positionMover.running) {
                // breachEffect makes the impact show once, when the boat comes within its own
                // radius of the inner point; Undock clears it again.
                if (dockPoint->kind == 0 && !dockPoint->breachEffect && shipClass->ImpactEfx.id > 0 &&
                    VecLength(VecSub(positionMover.position, dockPoint->inner)) < Radius()) {
                    dockPoint->breachEffect = 1;
                    // A boarding commando bursts through the hull.
                    if (boatKind == 4 && carrier) {
                        PVector3 at;
                        TransformPoint(&at, dockPoint->inner, carrier->world);
                        const float where[3] = {at.x, at.y, at.z};
                        DEffectNode* effect = tscene->SpawnEffectByNumber(shipClass->ImpactEfx.id, Radius() * 0.003f, where);
                        if (!effect) {
                            ordersDirty = 0;
                            return;
                        }
                        effect->velocity = carrier->CurrentVelocity();
                    }
                }
            } else {
                if (dockPoint->kind == 1 && carrier)
                    carrier->UnloadBoat(this);
                motionState = kDocked;
                if (dockPoint->kind == 1 && boatKind == 6 && TWarningSet::IsPlayers(this))
                    if (TSpokenWarning* w = TWarningSet::Of(tscene, TWarningSet::kTransportDocked))
                        w->Trigger(this);
                if (tscene->sceneLive && carrier) {
                    VarTree params;
                    params.SetVar("location", carrier->GetIdValue());
                    params.SetVar("boat", GetIdValue());
                    const int race = RaceIndex();
                    SendUnitEvent(this, &params, dockPoint->kind == 1 ? "Docked" : "Breached", race < 0 ? 0 : race,
                                  nullptr);
                }
            }
            break;
        case kDocked: freeFlight = false; break;
        case kLaunching:
            freeFlight = false;
            if (!dockPoint)
                break;
            if (phase == 0) {
                if (dockPoint->open) {
                    const float T = DockMoveTime(shipClass);
                    positionMover.MoveTo(T, dockPoint->outer, ZeroVector, ZeroVector);
                    phase = 1;
                }
            } else if (!positionMover.running) {
                // The event goes out before Undock, which clears the carrier that supplies the
                // location.
                if (tscene->sceneLive && carrier) {
                    VarTree params;
                    params.SetVar("location", carrier->GetIdValue());
                    params.SetVar("boat", GetIdValue());
                    SendUnitEvent(this, &params, "Launched", -1, nullptr);
                }
                // The ship is back in scene coordinates and kFree, so this same pass goes on to
                // steer it.
                Undock();
                freeFlight = true;
            }
            break;
        default: break;
        }

        if (freeFlight) {
            // Base velocity.
            steering.baseVelocity = ZeroVector;
            TShip* launcher = followLauncher && boatShot ? boatShot->shooter.Get() : nullptr;
            if (launcher && VecLength(VecSub(positionMover.position, launcher->Centre())) <= 1.5f * launcher->Radius()) {
                // A launched boat keeps pace with its launcher while it is close.
                steering.baseVelocity = VecAdd(boatShot->GetDirection(), launcher->positionMover.GetVelocity());
            } else if (followLauncher) {
                followLauncher = 0;
                launcher = nullptr;
            }
            if (!launcher && dodging && dodgeCountdown <= 0.0f) {
                // Two phases alternate, 0.8 to 1.2 s with the toggle set and 0.5 to 1 s without.
                // Each change picks a random unit direction as base velocity.
                dodgeToggle = !dodgeToggle;
                const float yaw = RandRange(-kPi, kPi);
                const float pitch = RandRange(-kPi * 0.5f, kPi * 0.5f);
                steering.baseVelocity = {std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                         std::cos(yaw) * std::cos(pitch)};
                dodgeCountdown = dodgeToggle ? RandRange(0.8f, 1.2f) : RandRange(0.5f, 1.0f);
            }
            // Without the toggle the ship is more sluggish: Dodge 0.2 divides agility by 3. The
            // reduced value also feeds the turning and tilt limits below.
            if (!launcher && dodging && !dodgeToggle)
                agility /= type->Dodge * 10.0f + 1.0f;

            // Cruise speed from how the velocity lies along the forward axis.
            cruiseSpeed = 0.0f;
            if (activeEngine && activeEngine->Type()) {
                const float k = activeEngine->Type()->SideVelFact;
                PMatrix rotation;
                MatrixFromAngles(&rotation, &ZeroVector, &orientationMover.position);
                const PVector3 forward = Rotate(UnitZ, rotation);
                const float previous = steering.cruiseSpeed;
                const float h = previous > 0.0f ? VecDot(forward, positionMover.GetVelocity()) / previous : 0.0f;
                // Straight ahead gives 1, sideways k and backward halfway between: with k = 0.4, h
                // = 1 gives 1, h = 0 gives 0.4 and h = -1 gives 0.7. Without an earlier speed k is
                // used.
                float g = k;
                if (previous > 0.0f)
                    g = h >= 0.0f ? k + h * (1.0f - k) : k - h * (1.0f - k) * 0.5f;
                cruiseSpeed = g * activeEngine->Type()->VelocityFactor * shipClass->Velocity * power;
            }
            steering.cruiseSpeed = cruiseSpeed;

            // Influence spheres.
            SphereList spheres{steering};
            const float r = Radius();
            // Over a city the ground pushes every ship up.
            if (tscene->city)
                spheres.Add(true, PVector3{0.0f, -9800.0f, 0.0f}, 0.0f, 9950.0f, 10000.0f, 2.0f, 2.0f);
            if (RaceIndex() >= 0) {
                // A ship pushes from at most 1.2 x 0.9 x both radii + 1000 (a ship blowing up
                // from 12 x its own): the scene's grid names the ships that near, and those
                // blowing up.
                const float reach = 1.08f * r * 1.001f + 1001.0f;
                // The query is generous by a factor of 1.001 and one unit against rounding; the
                // exact test against r2 + 1000 follows in the loop.
                for (TShip* other : tscene->shipList.Near(tscene, steering.position, reach, true, 1.08f * 1.001f)) {
                    if (other == this || !other->capability_[CapSolid] || other->beamCage || other->opacity <= 0.5f)
                        continue;
                    // A boat and its carrier ignore each other, or the push would hold the boat
                    // off its dock.
                    if (other->carrier == this || carrier == other)
                        continue;
                    const PVector3 c = other->Centre();
                    float r1 = 0.0f, swirl = 2.0f;
                    // Stage 3 counts by its own size: radius 50 gives r1 500 and r2 600. Otherwise
                    // both sizes count: radii 50 and 100 give r1 135 and r2 162.
                    if (other->damageStage == 3) {
                        r1 = 10.0f * other->Radius();
                        swirl = 0.0f;
                    } else {
                        r1 = 0.9f * (other->Radius() + r);
                    }
                    const float r2 = 1.2f * r1;
                    if (VecLength(VecSub(steering.position, c)) >= r2 + 1000.0f)
                        continue;
                    spheres.Add(true, c, 0.0f, r1, r2, 2.0f, swirl);
                }
            }
            for (int g = 0; g < tscene->gateCount; ++g)
                if (SceneGate* gate = tscene->gates[g])
                    spheres.Add(true, gate->worldPosition, 0.0f, 900.0f, 1000.0f, 2.0f, 2.0f);

            // The leader of a jump out lines up 2000 units in front of the exit gate (from
            // whichever side of the gate it comes, the gate's own sphere sends it round).
            const bool leadsJump = formation && formation->leader == this && formation->exitGate;
            if (leadsJump && !formation->jumpWhereStanding && !jumpGate) {
                SceneGate* gate = formation->exitGate;
                const PVector3 point = VecAdd(gate->position, VecScale(gate->direction, 2000.0f));
                spheres.Add(false, point, FLT_MAX, 0.0f, 2.0f * r, 2.0f, 0.0f);
                // Worked out anew on each pass while the leader lines up. It stops the leader's
                // dodging from the next call on and lets the facing code below turn it to the
                // gate.
                inPosition = VecLength(VecSub(positionMover.position, point)) <= r ? 1 : 0;
            }

            bool orderSpheres = true;
            // The door's scene position is taken anew on each pass, so the approach follows a
            // moving carrier. ApproachDock cancelled the orders; a new order suspends this branch.
            if (motionState != kFree && orderCount == 0 && dockPoint && carrier) {
                PVector3 target;
                TransformPoint(&target, dockPoint->outer, carrier->world);
                // Within 50 of the door, or within one step of the steering: in long frames a
                // fast boat's steering swings past the door by up to a step each way and may
                // never be nearer than that when a tick looks.
                if (VecLength(VecSub(steering.position, target)) <= std::max(50.0f, steering.cruiseSpeed * dt)) {
                    // The movers are in the carrier's frame after this, so the rest of the pass,
                    // which works in scene coordinates, must not run. At cruise speed 800 and a
                    // step of 0.1 s the door is taken from 80 units away instead of 50.
                    EnterCarrier();
                    ordersDirty = 0;
                    return;
                }
                spheres.Add(false, target, FLT_MAX, 0.0f, r, 4.0f, 0.0f);
                orderSpheres = false;
            }
            // The launcher, the gate being flown into or the line-up point steer the ship instead.
            // The orders stay listed and count again afterwards.
            if (followLauncher || jumpGate || leadsJump)
                orderSpheres = false;

            if (orderSpheres) {
                // The engage order of highest priority gets the range behaviour, the earlier one
                // on a tie. engageSphere is the slot of its first sphere, rewritten after the
                // loop.
                int engage = -1;
                int engageSphere = -1;
                bool reached = false;
                for (int i = 0; i < orderCount; ++i) {
                    const TOrder& o = orders[i];
                    const int first = spheres.count;
                    switch (o.kind) {
                    case TOrder::kStayNear:
                        if (!o.object)
                            break;
                        {
                            const PVector3 c = o.object->GetPosition();
                            // Push and pull meet at the middle: radii 100 and 300 push out to 200
                            // and pull in from beyond it.
                            const float mid = (o.innerRadius + o.outerRadius) * 0.5f;
                            spheres.Add(true, c, 0.0f, o.innerRadius, mid, o.priority, 0.5f);
                            spheres.Add(false, c, FLT_MAX, mid, o.outerRadius, o.priority, 0.0f);
                        }
                        break;
                    case TOrder::kEngage:
                        if (!o.target)
                            break;
                        {
                            const URangeCategory& R = RangeOf(o.rangeClass);
                            const PVector3 c = o.target->Centre();
                            spheres.Add(true, c, 0.0f, R.lower, R.mid, o.priority, 0.5f);
                            spheres.Add(false, c, FLT_MAX, R.mid, R.upper, o.priority, 0.0f);
                            if (engage < 0 || o.priority > orders[engage].priority) {
                                engage = i;
                                engageSphere = first;
                            }
                        }
                        break;
                    case TOrder::kKeepOut:
                        // Class 5 is left out because the next class up is read below, and ranges
                        // end at 5.
                        if (!o.target || o.rangeClass >= 5)
                            break;
                        spheres.Add(true, o.target->Centre(), 0.0f, RangeOf(o.rangeClass).upper,
                                    RangeOf(o.rangeClass + 1).mid, o.priority * 1.01f, 0.5f);
                        break;
                    case TOrder::kAvoid:
                        if (!o.target || o.rangeClass >= 5)
                            break;
                        {
                            const int c = o.rangeClass;
                            const PVector3 centre = o.target->Centre();
                            // The push has an inner limit 10 units inside the mid distance, unlike
                            // kKeepOut. From class 3 up a slightly weaker pull toward the mid
                            // distance of the class below is added.
                            spheres.Add(true, centre, RangeOf(c).mid - 10.0f, RangeOf(c).upper, RangeOf(c + 1).mid,
                                        o.priority * 1.01f, 0.5f);
                            if (c >= 3)
                                spheres.Add(false, centre, RangeOf(c).mid, RangeOf(c - 1).mid, RangeOf(c).lower,
                                            o.priority, 0.0f);
                        }
                        break;
                    case TOrder::kGoTo:
                        spheres.Add(false, o.point, FLT_MAX, 0.0f, 2.0f * r, o.priority, 0.0f);
                        if (VecLength(VecSub(steering.position, o.point)) <= r)
                            reached = true;
                        break;
                    case TOrder::kKeepAway:
                        if (!o.object)
                            break;
                        spheres.Add(true, o.object->GetPosition(), 0.0f, o.outerRadius, 1.2f * o.outerRadius,
                                    o.priority, 2.0f);
                        break;
                    default: break;
                    }
                }
                alerts.Set(19, reached ? 2 : 0, 0);

                // Range behaviour around the engaged target.
                TShip* target = engage >= 0 ? orders[engage].target : nullptr;
                const int c = engage >= 0 ? orders[engage].rangeClass : 0;
                std::vector<std::pair<TDevice*, int>> aims;
                if (target && c == 2)
                    DeviceAttackAims(target, &aims);
                // Focused devices of the target put behaviour 10 in place of the class's own
                // choice, in range class 2 only. A 0 from the class table leaves the engage
                // spheres as they were added.
                const int number = !aims.empty() ? 10 : target && c >= 1 && c <= 5 ? shipClass->RangeBehav[c] : 0;
                if (!target || !target->ShipClass() || target->entity->GetClassIndex() == 0 || number == 0) {
                    rangeBehaviour.number = 0;
                    rangeBehaviour.target = nullptr;
                    rangeBehaviour.counter = 0;
                } else {
                    const bool same = rangeBehaviour.number == number && rangeBehaviour.target == target &&
                                      rangeBehaviour.rangeClass == c;
                    // The point is kept until the countdown ends or the ship comes within two
                    // radii of it. Another target, range class or number forces a new point and
                    // restarts the counter.
                    const bool keep = same && rangeBehaviour.countdown > 0.0f &&
                                      VecLength(VecSub(steering.position, GetApproachPoint())) >= 2.0f * r;
                    if (!keep) {
                        rangeBehaviour.counter = same ? rangeBehaviour.counter + 1 : 0;
                        rangeBehaviour.number = number;
                        rangeBehaviour.target = target;
                        rangeBehaviour.rangeClass = c;
                        const URangeCategory& R = RangeOf(c);
                        // Least distance that keeps the hulls apart. Lower 400, mid 600, upper 800
                        // and w 300 draw from 500 to 700; w 750 draws from 750 to 800.
                        const float w = 1.2f * (target->Radius() + r);
                        const float lo = std::max((R.lower + R.mid) * 0.5f, w);
                        float hi = (R.mid + R.upper) * 0.5f;
                        if (hi <= w)
                            hi = R.upper;
                        float d = RandRange(lo, hi);
                        // Numbers without a branch below leave this zero, which makes the target's
                        // centre the approach point.
                        PVector3 u = ZeroVector;
                        const PVector3 tc = target->Centre();
                        if (number == 1) {
                            const PVector3 away = VecSub(steering.position, tc);
                            // Each new point lies 20 to 40 degrees further round the same way and
                            // level with the target, so a series of them circles it.
                            const float heading = std::atan2(away.x, away.z) + RandRange(20.0f, 40.0f) * kDegree;
                            u = {std::sin(heading), 0.0f, std::cos(heading)};
                        } else if (number == 2) {
                            // Over a city the point is 20 to 50 degrees above the target.
                            // Elsewhere it is on the target's far side, so the ship flies past.
                            if (tscene->city) {
                                const float heading = RandRange(-kPi, kPi);
                                const float up = RandRange(20.0f, 50.0f) * kDegree;
                                u = {std::sin(heading) * std::cos(up), std::sin(up), std::cos(heading) * std::cos(up)};
                            } else {
                                u = VecUnit(VecSub(tc, steering.position));
                            }
                            if (target->shadowAreaCount > 0)
                                d = R.upper;
                        } else if (number == 10) {
                            // At one of the focused devices, from within the cone of one of
                            // its mount's aiming entries (in the target's own frame).
                            const auto& pick = aims[size_t(PRand()) % aims.size()];
                            const TMountSlot* mount = pick.first->MountSlot();
                            const auto& entry = mount->aims[pick.second];
                            const float a = RandRange(-kPi, kPi);
                            // A depth of 1 to 10 against a circle of radius 1 lies between 45 and
                            // about 6 degrees off the axis.
                            const PVector3 local = VecUnit({std::cos(a), std::sin(a), RandRange(1.0f, 10.0f)});
                            PVector3 axis = VecUnit(entry.direction);
                            if (VecLength(axis) == 0.0f)
                                axis = {0.0f, 0.0f, 1.0f};
                            const PVector3 helper = std::fabs(axis.y) < 0.99f ? PVector3{0, 1, 0} : PVector3{1, 0, 0};
                            const PVector3 side = VecUnit(VecCross(helper, axis));
                            const PVector3 up = VecCross(axis, side);
                            u = VecAdd(VecAdd(VecScale(side, local.x), VecScale(up, local.y)), VecScale(axis, local.z));
                            // A boat beyond 1.4 target radii is sent in to 1.2; once nearer it
                            // gets the ordinary distance and pulls out again, which makes repeated
                            // runs.
                            const bool shortened =
                                IsBoat() && VecLength(VecSub(steering.position, tc)) > 1.4f * target->Radius();
                            if (shortened)
                                d = 1.2f * target->Radius();
                            else if (target->shadowAreaCount > 0)
                                d = R.upper;
                        }
                        // In scene axes, except for behaviour 10, which stores it in the target's
                        // frame. GetApproachPoint tells them apart by the number, so number and
                        // target must be set before the call below.
                        rangeBehaviour.aimOffset = VecScale(u, d);
                        rangeBehaviour.bankAngle = RandRange(-kPi, kPi);
                        const float distance = VecLength(VecSub(steering.position, GetApproachPoint()));
                        // 900 units at a speed of 300 give 3 s. At speed zero the next pass
                        // chooses again.
                        rangeBehaviour.countdown = cruiseSpeed > 0.0f ? distance / cruiseSpeed : 0.0f;
                    }
                    // Makes sure both spheres of the order found room in the array. The first
                    // becomes a pull to the approach point and the second is switched off, so
                    // plain range keeping stops.
                    if (engageSphere >= 0 && engageSphere + 1 < spheres.count) {
                        DSteeringSphere& pull = steering.spheres[engageSphere];
                        pull.repel = false;
                        pull.centre = GetApproachPoint();
                        pull.r0 = FLT_MAX;
                        pull.r1 = 0.0f;
                        pull.r2 = 4.0f * r;
                        pull.swirl = 0.0f;
                        steering.spheres[engageSphere + 1].active = false;
                    }
                }
            }
            steering.sphereCount = spheres.count;
        }

        // Following the steering point.
        if (VecLength(positionMover.GetVelocity()) <= 1.2f * cruiseSpeed)
            previousEngine = nullptr;
        const PVector3 toPoint = VecSub(steering.position, positionMover.position);
        const bool flying = motionState == kFree || motionState == kApproaching;
        if (flying && VecLength(toPoint) > std::min(Radius(), 100.0f)) {
            // While previousEngine is set the old limit stays; it is cleared above once the speed
            // is down to 1.2 times the cruise speed.
            if (!previousEngine)
                positionMover.accelerationLimit = agility * agility * 0.2f;
            positionMover.MoveTo(0.0f, steering.position, ZeroVector, ZeroVector);
        }

        // Facing.
        orientationMover.accelerationLimit = turnRate * agility * 0.001f;
        const bool travelling =
            VecLength(VecSub(positionMover.goalPosition, positionMover.position)) >= 0.1f * Radius();
        bool face = false;
        PVector3 angles = orientationMover.position;
        // Yaw is measured from Z toward X, so a point straight along X gives yaw 90 degrees and
        // pitch 0. The clamp is there because rounding can lift a unit component just over 1,
        // where asin has no result.
        auto faceToward = [&](const PVector3& point) {
            const PVector3 d = VecUnit(VecSub(point, positionMover.position));
            angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), rangeBehaviour.bankAngle};
            // Over a city a ship docking or launching keeps level.
            if (tscene->city && motionState != kFree && motionState != kApproaching)
                angles.x = angles.z = 0.0f;
            face = true;
        };
        // The tests run in order of precedence: exit gate, then for a ship at rest forced angles,
        // AI angles and the leader's weapon; a ship under way faces its goal.
        if (formation && formation->exitGate && inPosition) {
            // In place for a jump out: the ship turns to the gate it is to fly through.
            faceToward(formation->exitGate->position);
        } else if (!travelling) {
            if (forcedOrientation) {
                angles = forcedAngles;
                face = true;
            } else if (aiOrientation) {
                angles = aiAngles;
                face = true;
            } else if (TShip* aim = ManeuverWeaponTarget()) {
                // A leader at rest brings its formation's weapon to bear: it turns once the
                // target has left most of the weapon's firing cone.
                PMatrix rotation;
                MatrixFromAngles(&rotation, &ZeroVector, &orientationMover.position);
                const PVector3 forward = Rotate(UnitZ, rotation);
                const PVector3 to = VecUnit(VecSub(aim->Centre(), positionMover.position));
                const float angle = std::acos(std::clamp(VecDot(forward, to), -1.0f, 1.0f));
                // ManeuverWeaponTarget returned a target, so the formation, its device and the
                // type exist. A CannonMaxFireAng of 0.5 makes the ship turn beyond 0.4.
                if (angle > 0.8f * formation->leaderDevice->Type()->CannonMaxFireAng)
                    faceToward(aim->Centre());
            }
        } else {
            faceToward(positionMover.goalPosition);
        }
        if (face)
            orientationMover.MoveToAngles(0.0f, angles, ZeroVector, ZeroVector);
    }

    // Tilt.
    tiltRunTime += dt;
    if (tiltHold) {
        if (!tiltMover.running)
            tiltHold = 0;
    } else if (!tiltMover.running || tiltRunTime > 10.0f ||
               (tiltMover.duration > 0.0f && tiltMover.elapsed >= 0.7f * tiltMover.duration)) {
        // A new tilt starts at 70 percent of the old one or after 10 s, so dodge rolls flow into
        // each other without a stop.
        const bool dodgeRoll = dodging && type->DodgeRot > 0.0f;
        if (dodgeRoll) {
            tiltMover.accelerationLimit = agility * type->DodgeRot * 0.005f;
            // Pitch and yaw stay within 10 degrees of level. The roll is added to the present one,
            // 50 back to 200 forward, so on balance it turns one way.
            const PVector3 goal = {RandRange(-10.0f, 10.0f) * kDegree, RandRange(-10.0f, 10.0f) * kDegree,
                                   tiltMover.position.z + RandRange(-50.0f, 200.0f) * kDegree};
            tiltMover.MoveTo(0.0f, goal, ZeroVector, ZeroVector);
            tiltRunTime = 0.0f;
        } else if (!IsNearZeroVector(tiltMover.position) || tiltMover.running) {
            tiltMover.accelerationLimit = turnRate * agility * 0.005f;
            // Dodge rolls add up, so the angle is wrapped first to save unwinding a whole turn.
            tiltMover.position.z = WrapAngleOnce(tiltMover.position.z);
            tiltMover.MoveTo(0.0f, ZeroVector, ZeroVector, ZeroVector);
            tiltRunTime = 0.0f;
        }
    }
    // This also takes back the flag that Undock raises in a launch, since the pass has gone on
    // into free flight.
    ordersDirty = 0;
}

// For the leader of a formation whose leaderDevice is a weapon. The current target comes before
// the designated one, and the ship itself is never returned.
TShip* TShip::ManeuverWeaponTarget() const
{
    if (!formation || formation->leader != this)
        return nullptr;
    TDevice* device = formation->leaderDevice;
    if (!device || device->kind != DeviceWeapon || !device->Type())
        return nullptr;
    const auto* weapon = static_cast<const TWeapon*>(device);
    TShip* target = weapon->currentTarget.Get();
    if (!target)
        target = weapon->designatedTarget.Get();
    return target != this ? target : nullptr;
}

// Lists pairs of a target's device and an index into its mount's aims. The list stays empty unless
// one of this ship's weapons with Purpose[3] set is aimed at the target; UpdateMotion then uses
// the class table.
void TShip::DeviceAttackAims(TShip* target, std::vector<std::pair<TDevice*, int>>* out)
{
    out->clear();
    const int race = RaceIndex();
    if (!target || race < 0 || race >= 50)
        return;
    bool aiming = false;
    // Stops at the first match, since the next weapon would overwrite the result.
    for (TDevice* d = devices.first; d && !aiming; d = d->nextDevice)
        if (TWeapon* w = d->GetWeapon())
            aiming = w->Type() && w->Type()->Purpose[3] && w->currentTarget == target;
    if (!aiming)
        return;
    for (TDevice* d = target->devices.first; d; d = d->nextDevice) {
        const TMountSlot* mount = d->focus[race] ? d->MountSlot() : nullptr;
        for (int i = 0; mount && i < mount->aimCount; ++i)
            out->push_back({d, i});
    }
}

// Adds the stored offset to where the target is now, so the point moves along with it. Without a
// target the steering's own position makes the distance to the point zero.
PVector3 TShip::GetApproachPoint()
{
    TShip* target = rangeBehaviour.target;
    if (!target)
        return steering.position;
    if (rangeBehaviour.number == 10) {
        // The device attack's point turns with the target.
        PVector3 offset = Normal3(rangeBehaviour.aimOffset, target->world);
        return VecAdd(target->Centre(), offset);
    }
    return VecAdd(target->Centre(), rangeBehaviour.aimOffset);
}

// ---- docking ---------------------------------------------------------------------------------

void TShip::ApproachDock(TShip* newCarrier)
{
    if (motionState != kFree || !newCarrier || newCarrier == this)
        return;
    // Kind 1 is docking, kind 0 a breach, used by boats with a shot, other than kind 6, against
    // another race.
    int kind = 1;
    if (boatShot && boatKind != 6 && RaceIndex() != newCarrier->RaceIndex())
        kind = 0;
    // Reserved before the orders are cancelled, so a refusal leaves the orders untouched.
    TDockPoint* point = newCarrier->ReserveDockPoint(this, kind);
    if (!point)
        return;
    CancelAll();
    carrier = newCarrier;
    dockPoint = point;
    motionState = kApproaching;
    ordersDirty = 1;
}

void TShip::EnterCarrier()
{
    if (!carrier || !dockPoint)
        return;
    ForgetBy(-1);
    if (tscene && tscene->chaseShip == this)
        tscene->chaseShip = nullptr;
    // Position, velocity and acceleration in the carrier's frame.
    const PMatrix& inverse = carrier->GetInverseWorld();
    PVector3 position;
    TransformPoint(&position, worldPosition, inverse);
    const PVector3 velocity = Rotate(positionMover.GetVelocity(), inverse);
    const PVector3 acceleration = Rotate(positionMover.GetAcceleration(), inverse);
    PMatrix relative = MatrixMultiply(world, inverse);
    float angles[3];
    MatrixToAngles(angles, &relative);
    // The pose and velocities are read before this, as the ship's coordinates count in the
    // carrier's frame afterwards.
    SetParent(carrier);
    positionMover.Reset(position, velocity, acceleration);
    positionMover.MoveTo(0.0f, dockPoint->outer, ZeroVector, ZeroVector);
    orientationMover.Reset(PVector3{angles[0], angles[1], angles[2]}, ZeroVector, ZeroVector);
    // The angles from the world matrix already contain the tilt, so keeping it here would apply it
    // twice.
    tiltMover.Reset(ZeroVector, ZeroVector, ZeroVector);
    steering.position = dockPoint->outer;
    motionState = kEntering;
}

// Starts a launch from a dock point of the carrier, placing the ship there if needed; null means
// the present carrier. A ship still on its way in to that carrier is released instead. Null can
// also come back when the launch has begun but an engine had to be selected first.
TDevice* TShip::ParkIn(TShip* newCarrier)
{
    if (!newCarrier) {
        if (motionState == kFree)
            return nullptr;
        newCarrier = carrier;
    }
    if (!newCarrier || newCarrier == this)
        return nullptr;
    if (newCarrier == carrier && (motionState == kApproaching || motionState == kEntering)) {
        Undock();
        return nullptr;
    }
    if (!(carrier == newCarrier &&
          (motionState == kAtDock || motionState == kDocked || motionState == kLaunching))) {
        // The old carrier is left before the new one is asked, so without a point there the ship
        // stays in free flight.
        if (carrier)
            Undock();
        TDockPoint* point = newCarrier->ReserveDockPoint(this, 1);
        if (!point)
            return nullptr;
        SetParent(newCarrier);
        carrier = newCarrier;
        dockPoint = point;
        Place(point->inner, PVector3{point->angles.x, point->angles.y, 0.0f});
    }
    motionState = kLaunching;
    phase = 0;
    ordersDirty = 1;
    if (!activeEngine) {
        SelectEngine();
        return nullptr;
    }
    return activeEngine;
}

// Breaks off every stage from approach to launch and returns the dock point given up, or null if
// there was none.
TDockPoint* TShip::Undock()
{
    if (motionState == kFree && !carrier)
        return nullptr;
    TDockPoint* point = dockPoint;
    // Relies on the order of the states: from kEntering to kLaunching the movers work in the
    // carrier's frame and need converting, while an approaching ship only gives up its
    // reservation.
    if (motionState >= kEntering && motionState <= kLaunching && parent) {
        DNode::Update(0.0f); // the world matrix as the carrier holds it now
        const PVector3 position = worldPosition;
        float angles[3];
        PMatrix rotation = world;
        MatrixToAngles(angles, &rotation);
        SetParent(nullptr);
        const PVector3 a = {angles[0], angles[1], angles[2]};
        if (entity) {
            entity->Position[0] = position.x;
            entity->Position[1] = position.y;
            entity->Position[2] = position.z;
            entity->Orientation[0] = a.x;
            entity->Orientation[1] = a.y;
            entity->Orientation[2] = a.z;
        }
        steering.position = position;
        // Taking over the carrier's velocity keeps the ship from being left behind at once, so the
        // carrier pointer is cleared only further down.
        const PVector3 v = carrier ? carrier->positionMover.GetVelocity() : ZeroVector;
        const PVector3 acc = carrier ? carrier->positionMover.GetAcceleration() : ZeroVector;
        positionMover.Reset(position, v, acc);
        orientationMover.Reset(a, ZeroVector, ZeroVector);
        tiltMover.Reset(ZeroVector, ZeroVector, ZeroVector);
        RebuildLocal(position, a, ZeroVector);
        if (tscene) {
            tscene->shipNodes.Moved(this);
            tscene->shipList.Moved(this);
        }
    }
    if (point) {
        point->reservedBy = nullptr;
        point->breachEffect = 0;
    }
    carrier = nullptr;
    dockPoint = nullptr;
    motionState = kFree;
    ordersDirty = 1;
    return point;
}

// ---- drifting ---------------------------------------------------------------------------

void TShip::SetDrifting(bool on)
{
    // Drifting hands the motion to the entity's constant velocity and spin. A repeated call
    // returns here, so the random kick is not added twice.
    if ((simpleMotion != 0) == on)
        return;
    if (!on) {
        PlaceFromEntity();
        simpleMotion = 0;
        return;
    }
    CancelAll();
    if (entity) {
        entity->Position[0] = worldPosition.x;
        entity->Position[1] = worldPosition.y;
        entity->Position[2] = worldPosition.z;
        float angles[3];
        MatrixToAngles(angles, &world);
        entity->Orientation[0] = angles[0];
        entity->Orientation[1] = angles[1];
        entity->Orientation[2] = angles[2];
        // Small ships are kicked harder: radius 200 allows up to 50 per axis, radius 1000 up to
        // 10, before the total is held to 50.
        const float r = std::max(Radius(), 1.0f);
        PVector3 v = VecAdd(positionMover.GetVelocity(),
                            PVector3{RandRange(-1, 1) * 10000.0f / r, RandRange(-1, 1) * 10000.0f / r,
                                     RandRange(-1, 1) * 10000.0f / r});
        if (VecLength(v) > 50.0f)
            v = VecScale(VecUnit(v), 50.0f);
        const PVector3 spin =
            VecAdd(VecAdd(orientationMover.GetVelocity(), tiltMover.GetVelocity()),
                   PVector3{RandRange(-1, 1) * 34.906586f / r, RandRange(-1, 1) * 34.906586f / r,
                            RandRange(-1, 1) * 34.906586f / r});
        entity->ConstVel[0] = v.x;
        entity->ConstVel[1] = v.y;
        entity->ConstVel[2] = v.z;
        entity->ConstRot[0] = spin.x;
        entity->ConstRot[1] = spin.y;
        entity->ConstRot[2] = spin.z;
        cruiseSpeed = VecLength(v);
    }
    boosterReferenceSpeed = 0.0f;
    simpleMotion = 1;
}

// ---- jumps --------------------------------------------------------------------------------

void TShip::PostTransform()
{
    DShipNode::PostTransform();
    if (!jumpGate)
        return;
    // The squeeze grows with the square: progress 0.25 gives 0.225, and 0.5 gives 0.9, a tenth of
    // the width, which then stays.
    const float s = std::min(jumpProgress, 0.5f);
    PMatrix rotation = jumpGate->world;
    const PVector3 direction = Rotate(UnitZ, rotation);
    MatrixSqueezeToAxis(&world, direction, jumpGate->worldPosition, (2.0f * s) * (2.0f * s) * 0.9f);
    if (jumpProgress > 0.6f) {
        // Progress 0.8 makes f 0.5 and the shrink 0.25; at 1 the cap in MatrixShrinkToPoint leaves
        // a hundredth.
        const float f = (jumpProgress - 0.6f) * 2.5f;
        MatrixShrinkToPoint(&world, jumpGate->worldPosition, f * f);
    }
}

// ---- the short jump of a jump engine ---------------------------------------------------------------

void TShip::ShortJump()
{
    TScene* s = tscene;
    if (!s || !Can(CapJump))
        return;
    ForgetShots(false);
    // Cleared first so that dodge or launch velocity stays out of the prediction.
    steering.baseVelocity = ZeroVector;
    PVector3 ahead = {}, velocity = {};
    steering.Predict(1000.0f, &ahead, &velocity);
    const PVector3 centre = Centre();
    if (VecLength(VecSub(ahead, centre)) < 1.0f)
        return;
    // Where the line toward the point leaves the shield ellipsoid: the sphere of the shield
    // scale in the box's space.
    const PMatrix& boxWorld = GetBoxWorld();
    PMatrix toBox;
    PMatrixInverse(&toBox, nullptr, &boxWorld);
    PVector3 aheadInBox, centreInBox;
    TransformPoint(&aheadInBox, ahead, toBox);
    TransformPoint(&centreInBox, centre, toBox);
    // In box space the shield is a sphere, so a step of shieldScale along the unit direction ends
    // on its surface.
    PVector3 edgeInBox = VecAdd(centreInBox, VecScale(VecUnit(VecSub(aheadInBox, centreInBox)), shieldScale));
    PVector3 edge;
    TransformPoint(&edge, edgeInBox, boxWorld);
    const PVector3 inward = VecUnit(VecSub(centre, ahead));
    const PVector3 offset = VecSub(edge, centre);

    SceneGate* gates[2] = {new SceneGate(), new SceneGate()};
    // The first gate stands on the shield ahead of the ship, the second the same offset short of
    // the destination, so that it is behind the ship on arrival.
    const PVector3 at[2] = {edge, VecSub(ahead, offset)};
    const PVector3 facing[2] = {inward, VecScale(inward, -1.0f)};
    for (int i = 0; i < 2; ++i) {
        bool made = gates[i]->Init(s, SceneGate::kSmallGate, nullptr);
        if (made) {
            gates[i]->PlaceAt(at[i], facing[i]);
            made = gates[i]->PrepareTree();
        }
        if (!made) {
            // Both were allocated up front, so both can be deleted here, and the ship has not
            // moved yet.
            delete gates[0];
            delete gates[1];
            return;
        }
    }
    for (SceneGate* gate : gates) {
        gate->temporary = SceneGate::kSmallGate;
        gate->deleteWhenClosed = 1;
        gate->Open(false);
        gate->Close(0.5f);
    }
    Translate(VecSub(ahead, positionMover.position));
}

// ---- the jump-charge beams of a formation -----------------------------------------------------------

void TShip::ReleaseChannelEffects()
{
    for (DEffectNode*& beam : chargeBeams)
        if (beam) {
            beam->Release();
            beam = nullptr;
        }
}

void TShip::UpdateChannelEffects(float)
{
    TFormation* f = formation;
    // The id is tested first below, so f is not null where delaysAssigned is read.
    const int maneuver = f && f->currentManeuver ? f->currentManeuver->id : 0;
    const UShipClass* shipClass = ShipClass();
    // Charged members of a group maneuver (the formation counts the delays down) show the
    // beams; everyone else has none.
    if (!tscene || maneuver < 3 || maneuver > 6 || !f->delaysAssigned || chargeDelay > 0.0f || !shipClass ||
        shipClass->ChannelEfx.id <= 0 || !tscene->effects) {
        ReleaseChannelEffects();
        return;
    }
    const int number = shipClass->ChannelEfx.id;
    if (number >= DEffectDef::TableSize || tscene->effects->definitions[number].number != number) {
        ReleaseChannelEffects();
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (chargeBeams[i])
            continue;
        // A copy, because the second beam drops the strip texture and the shared definition must
        // keep it.
        DEffectDef copy = tscene->effects->definitions[number];
        if (i == 1)
            copy.strip.texture = 0;
        const float size = shipClass->ChannelEfx.value * (i == 1 ? 1.5f : 1.0f);
        DEffectNode* e = tscene->SpawnEffect(&copy, size, nullptr);
        if (!e)
            return;
        // The ship's own reference, given back by ReleaseChannelEffects.
        ++e->refCount;
        e->tint1 = {raceColors[0], raceColors[1], raceColors[2], 1.0f};
        e->tint2 = {raceColors[4], raceColors[5], raceColors[6], 1.0f};
        chargeBeams[i] = e;
    }
    // The two ends of the beam.
    const PVector3 centre = Centre();
    // A leader with no gate, or before go is set, keeps these ends: 10 units along Z.
    PVector3 nearEnd = centre, farEnd = VecAdd(centre, PVector3{0.0f, 0.0f, 10.0f});
    SceneGate* gate = f->exitGate ? f->exitGate : f->arrivalGate;
    if (this == f->leader) {
        if (gate && f->go) {
            const PMatrix& box = GetBoxWorld();
            PMatrix toBox;
            PMatrixInverse(&toBox, nullptr, &box);
            PVector3 gateInBox;
            TransformPoint(&gateInBox, gate->position, toBox);
            TransformPoint(&nearEnd, VecUnit(gateInBox), box);
            farEnd = gate->position;
        }
    } else if (TShip* lead = f->leader) {
        // Each end is worked out in the box space of the ship it lies on, so the beam runs from
        // shield to shield.
        const PMatrix& box = GetBoxWorld();
        PMatrix toBox;
        PMatrixInverse(&toBox, nullptr, &box);
        PVector3 leaderInBox;
        TransformPoint(&leaderInBox, lead->Centre(), toBox);
        TransformPoint(&nearEnd, VecScale(VecUnit(leaderInBox), shieldScale), box);
        const PMatrix& leaderBox = lead->GetBoxWorld();
        PMatrix toLeaderBox;
        PMatrixInverse(&toLeaderBox, nullptr, &leaderBox);
        PVector3 meInLeaderBox;
        TransformPoint(&meInLeaderBox, centre, toLeaderBox);
        TransformPoint(&farEnd, VecScale(VecUnit(meInLeaderBox), shieldScale), leaderBox);
    }
    // Set on each call, as the ships move. The first effect spans both ends, the second sits at
    // the far one.
    chargeBeams[0]->SetPosition(nearEnd);
    chargeBeams[0]->endPosition = farEnd;
    chargeBeams[1]->SetPosition(farEnd);
}
