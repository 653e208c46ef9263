// The battle's camera: the orbit-and-look-at controller the scene steers (placing it when the
// battle view opens, following the focus ship, scripted moves, the arrival through a gate and
// the departure into it, the target view), the clearance that keeps it out of ships, the
// projection with its intro widening, and the ships' screen boxes that picking, band
// selection and the HUD read.

#include "tactics/TBackground.h"
#include "engine/DLight.h"
#include "engine/Log.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DTexture.h"
#include "effects/DFader.h"
#include "platform/PGfxDevice.h"
#include "tactics/TDevice.h"
#include "engine/DSpace.h"
#include "effects/DEfxBase.h"
#include "platform/PRandom.h"
#include "strategy/UConduit.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Only the rotation and scale of the matrix act here, not its translation, so this fits directions
// and not points. The result keeps any scale in the matrix, which is why UpdateView normalises it
// afterwards.
PVector3 CameraNormal3(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformNormal(&out, &v, &m);
    return out;
}


// Just short of pi, so that half the angle stays below a right angle and the cotangent in
// UpdateProjection remains a small positive number (about 0.0087) instead of reaching zero.
constexpr float kWidestFov = 3.1241395f;
constexpr float kPi2 = 6.2831853f;
// How far out of a ship (in units of its radius) the camera is kept.
constexpr float kClearance = 1.2f;

// Orbit and target move on separate clocks, so a flight counts as over only when both have
// stopped.
bool AtRest(const DCameraController& c) { return !c.orbit.running && !c.target.running; }


} // namespace

// ---- focus and scripted moves ---------------------------------------------------------------------

void TScene::ClearCameraViews()
{
    // These pointers are only dropped, not deleted. UpdateView lets a chase or turret view replace
    // the ordinary camera, so each new focus or scripted move clears them, or the old view would
    // go on hiding it.
    targetViewObject = nullptr;
    watchedWeapon = nullptr;
    chaseShip = nullptr;
    chaseTarget = nullptr;
    turretBarrel = nullptr;
}

// A null ship leaves the camera's motion alone and only drops the focus and the special views. The
// other camera commands use it that way before starting their own flight.
void TScene::FocusCamera(TShip* ship, bool close, float T)
{
    if (ship) {
        // A ship already in focus is tracked by UpdateView on every frame, so only the distance
        // has to change for it.
        if (ship != focusShip)
            camera.MoveTargetTo(T, ship->Centre());
        // A ship of radius 100 is viewed from 110 when close and from 250 otherwise. Pitch and yaw
        // keep their present values, since the orbit position holds pitch, yaw and distance in
        // that order.
        const float distance = ship->Radius() * (close ? 1.1f : 2.5f);
        camera.orbit.MoveTo(T, {camera.orbit.position.x, camera.orbit.position.y, std::max(distance, camera.minDistance)},
                            {}, {});
    }
    focusShip = ship;
    ClearCameraViews();
}

void TScene::CameraTurnTo(const PVector3& point, float T) { camera.OrbitToViewFrom(T, point); }

// The focus ship is dropped because UpdateView would otherwise pull the target back to it on each
// frame. The keepCamera mark tells PlaceCamera and UpdateView that a scripted move exists and must
// not be replaced by the default opening placement.
void TScene::CameraMoveTo(const PVector3& eye, const PVector3& lookAt, float roll, float T)
{
    camera.FlyTo(T, eye, lookAt, roll, true);
    keepCamera = 1;
    focusShip = nullptr;
    ClearCameraViews();
}

void TScene::CameraMoveToShip(const PVector3& eye, TShip* ship, float roll, float T)
{
    if (!ship)
        return;
    // The last argument compares against the old focus, so this call has to come before focusShip
    // is overwritten below.
    camera.FlyTo(T, eye, ship->Centre(), roll, ship != focusShip);
    focusShip = ship;
    ClearCameraViews();
    keepCamera = 1;
}

void TScene::CameraMoveAndTurn(TShip* ship, float distance, const PVector3& from, float roll, float T)
{
    if (!ship)
        return;
    // As in CameraMoveToShip, the flight is started before focusShip changes, because its last
    // argument depends on the previous focus.
    camera.FlyToView(T, ship->Centre(), distance, from, roll, ship != focusShip);
    focusShip = ship;
    ClearCameraViews();
    keepCamera = 1;
}

void TScene::CameraOrient(TShip* ship, float pitch, float yaw, float distance, float roll, float T, bool absolute)
{
    if (!ship)
        return;
    // Pitch and yaw become an offset of the given length: both zero give (0, 0, distance), a yaw
    // of a quarter turn gives (distance, 0, 0), and a pitch of a quarter turn points straight up
    // the y axis.
    const PVector3 v = {distance * std::cos(pitch) * std::sin(yaw), distance * std::sin(pitch),
                        distance * std::cos(pitch) * std::cos(yaw)};
    PVector3 eye;
    // An absolute offset keeps to the world's axes whatever the ship's attitude. A relative one
    // goes through the ship's world matrix, so it turns with the ship and starts from that
    // matrix's origin, not from Centre().
    if (absolute)
        eye = VecAdd(ship->Centre(), v);
    else
        TransformPoint(&eye, v, ship->world);
    CameraMoveToShip(eye, ship, roll, T);
}

// The camera flies back to the point stored by the opening placement while still looking at its
// present target. The focus must go first, or tracking would take over the target again.
void TScene::CameraToOverview()
{
    frozen = false;
    FocusCamera(nullptr, false, 0.5f);
    const bool quick = background && background->quickFlight;
    camera.FlyTo(quick ? 0.2f : 2.0f, overviewPoint, camera.Target(), 0.0f, true);
}

// Builds the opening view in three steps: save the end of a scripted move, set the camera to the
// far overview point, then start one flight from there. The flight is the saved move if there is
// one, else a zoom towards the focus, else the arrival at a gate.
void TScene::PlaceCamera()
{
    Update(0.0f);
    PVector3 keptEye = {}, keptTarget = {};
    float keptRoll = 0.0f, keptTime = 0.0f;
    if (keepCamera) {
        // The scripted move is run to its end; the camera then makes the same move again,
        // over its whole time, from where the placement leaves it.
        keptTime = std::max(camera.orbit.duration, 0.0f);
        // Advancing by the whole duration lets the eye, target and roll be read at the end of the
        // move. They must be saved now, because the camera object may be overwritten and is reset
        // below.
        camera.Update(keptTime);
        keptEye = camera.Eye();
        keptTarget = camera.Target();
        keptRoll = camera.RollAngle();
    }
    // This copies the entire controller, limits and running moves included, so the distance limits
    // and the resets have to follow it.
    if (background)
        camera = background->camera;
    camera.minDistance = 1.0f;
    camera.maxDistance = 300000.0f;
    // The start lies a fifth beyond the far distance: a farDistance of 100000 puts the camera at
    // 120000, within the limit of 300000 set above. The resulting eye is stored as the overview
    // point that CameraToOverview returns to.
    camera.orbit.Reset({camera.Pitch(), camera.Yaw(), farDistance * 1.2f}, {}, {});
    camera.target.Reset(focusShip ? focusShip->Centre() : PVector3{}, {}, {});
    camera.Update(0.0f);
    overviewPoint = camera.Eye();
    cameraPlaced = true;

    if (keepCamera) {
        camera.FlyTo(keptTime, keptEye, keptTarget, keptRoll, true);
        // The scripted move wins over the arrival, so the gate is let go and UpdateCameraIntro
        // will not steer by it.
        arrivalGate = nullptr;
        return;
    }
    if (!arrivalGate) {
        const bool quick = background && background->quickFlight;
        // Without a gate the camera only closes in along its present angles: a focus ship of
        // radius 200 is viewed from 600, and an empty focus from 2000.
        const float d = focusShip ? 3.0f * focusShip->Radius() : 2000.0f;
        camera.orbit.MoveTo(quick ? 0.2f : 2.0f, {camera.Pitch(), camera.Yaw(), d}, {}, {});
        return;
    }
    SceneGate* gate = arrivalGate;
    FocusCamera(nullptr, false, 0.5f);
    // A gate whose direction was lost (no length, or not a number) is looked at along z: a
    // side to look from is then always found.
    PVector3 axis = gate->direction;
    // The negated comparison matters: a length that is not a number fails every comparison, so it
    // lands in this branch, whereas a plain "less than" test would let it through.
    if (!(VecLength(axis) > 0.0001f))
        axis = {0.0f, 0.0f, 1.0f};
    axis = VecUnit(axis);
    // The camera looks at a point 2000 in front of the gate, not at the gate itself, and will be
    // placed to one side of that line.
    const PVector3 look = VecAdd(gate->position, VecScale(axis, 2000.0f));
    const PVector3 toLook = VecUnit(VecSub(look, overviewPoint));
    PVector3 r = {};
    auto tiny = [](const PVector3& v) {
        return std::fabs(v.x) < 0.0001f && std::fabs(v.y) < 0.0001f && std::fabs(v.z) < 0.0001f;
    };
    // A side is accepted when it points back towards the overview point, so that the flight ends
    // on the near side of the look point and need not pass it. Opposite angles give opposite
    // sides, so about half the draws qualify; after 64 failures the last side is used.
    for (int tries = 0; tries < 64; ++tries) {
        // A side of the axis at a random angle (an angle along the axis itself is drawn again).
        for (int spin = 0; spin < 64; ++spin) {
            // The draw is mapped onto a full turn centred on zero: 0 gives minus pi and 16384
            // gives 0.
            const float a = float(PLookRand()) * kPi2 / 32768.0f - 3.1415927f;
            // The cross product is perpendicular to the axis by construction. For an axis along z
            // it comes to (sin a, 0, 0), so the side is plus or minus x there, and angles whose
            // sine is almost zero are drawn again.
            r = VecCross(PVector3{0.0f, std::sin(a), std::cos(a)}, axis);
            if (!tiny(r))
                break;
        }
        if (tiny(r))
            r = VecCross(PVector3{0.0f, 1.0f, 0.0f}, axis);
        r = VecUnit(r);
        if (VecDot(r, toLook) <= 0.0f)
            break;
    }
    camera.FlyTo(2.0f, VecAdd(look, VecScale(r, 3500.0f)), look, 0.0f, true);
    arrivalGate = nullptr;
}

// ---- gates ------------------------------------------------------------------------------------------

bool TScene::ArriveThroughGate(const ConduitGate* record, const PVector3& at, const PVector3& direction)
{
    // With a record an existing gate is looked up and reused. Without one a jump point is made
    // here, deleted again if a step of its setup fails, and otherwise marked to go once it has
    // closed. A false result leaves the camera and the intro state untouched.
    SceneGate* gate = nullptr;
    if (record) {
        gate = FindGate(record);
        if (!gate)
            return false;
    } else {
        gate = new SceneGate();
        if (!gate->Init(this, SceneGate::kJumpPoint, nullptr)) {
            delete gate;
            return false;
        }
        gate->PlaceAt(at, direction);
        if (!gate->PrepareTree()) {
            delete gate;
            return false;
        }
        gate->deleteWhenClosed = 1;
    }
    arrivalGate = gate;
    gate->Open(true);
    gate->Close(3.0f);
    FocusCamera(nullptr, false, 0.5f);
    // The arrival places the camera: no other placement follows.
    cameraPlaced = true;
    camera.minDistance = 1.0f;
    camera.maxDistance = std::max(300000.0f, farDistance);
    // An overview point of exactly zero is taken as not yet set. CameraToOverview needs somewhere
    // to fly to, since this path bypasses PlaceCamera's own choice.
    if (VecLength(overviewPoint) == 0.0f)
        overviewPoint = {0.0f, 0.0f, farDistance * 1.2f};
    // The eye starts 100 in front of the gate and looks at a point 1100 in front, a distance of
    // 1000. The next move shrinks that to 100 around the same target, so the eye rushes forward,
    // out of the gate, to 1000 in front of it.
    camera.SetFromPositions(VecAdd(gate->position, VecScale(gate->direction, 100.0f)),
                            VecAdd(gate->position, VecScale(gate->direction, 1100.0f)), 0.0f);
    camera.orbit.MoveTo(0.7f, {camera.Pitch(), camera.Yaw(), 100.0f}, {}, {});
    // The flash starts full because state 10 of UpdateCameraIntro reads a positive level as the
    // first flight still going on. It fades the level with that flight's progress.
    flashLevel = 1.0f;
    cameraIntro = 10;
    return true;
}

void TScene::CameraToGate()
{
    // A gate waiting for a jump takes precedence over the one used for arriving. With neither
    // there is nothing to fly to and the intro state stays as it is.
    SceneGate* gate = pendingJumpGate ? pendingJumpGate : arrivalGate;
    if (!gate)
        return;
    FocusCamera(nullptr, false, 0.5f);
    const PVector3 p = gate->position;
    camera.FlyTo(1.0f, VecAdd(p, VecScale(gate->direction, 3000.0f)), p, 0.0f, true);
    // State 1 waits for this flight to come to rest and then starts the run into the gate.
    cameraIntro = 1;
}

// A small state machine. Departure goes 1, 2, 0: approach, then fly in as the flash rises. Arrival
// goes 10, 11, 0: fly out as the flash fades, then swing to the side. The frame time is unused
// because progress is read from the camera's own orbit clock.
void TScene::UpdateCameraIntro(float)
{
    // The departure (1, 2) flies on by itself; the arrival (10, 11) needs its gate.
    SceneGate* gate = arrivalGate;
    if (!gate && cameraIntro != 1 && cameraIntro != 2) {
        cameraIntro = 0;
        return;
    }
    // The floor keeps the progress divisions below finite when a move has no duration.
    const float duration = std::max(camera.orbit.duration, 1e-4f);
    switch (cameraIntro) {
    case 1:
        if (AtRest(camera)) {
            camera.EnterFlyMode();
            camera.Orbit(2.0f, {0.0f, 0.0f, 6000.0f});
            SpawnEffectByNumber(284, 1.0f, nullptr);
            cameraIntro = 2;
        }
        break;
    case 2:
        // The full flash stands until the next call, which clears it and ends the departure.
        if (flashLevel >= 1.0f) {
            cameraIntro = 0;
            flashLevel = 0.0f;
        } else {
            // A finished move counts as run to its end.
            const float elapsed = camera.orbit.running ? camera.orbit.elapsed : duration;
            // The tenth power holds the flash back and then lets it burst: at 30% of the move it
            // is about 0.017, and at 45% it reaches 1. Later values are cut to 1.
            flashLevel = std::min(1.0f, std::pow(2.0f * elapsed / duration * 1.1111112f, 10.0f));
        }
        break;
    case 10:
        if (flashLevel > 0.0f) {
            // Here a falls from 1 to 0 over the move. The widening follows it directly while the
            // flash uses its cube and fades sooner: halfway they are 0.5 and 0.125. A move that
            // has stopped gives 0, which sends the next call to the other branch.
            const float a = camera.orbit.running ? std::max(1.0f - camera.orbit.elapsed / duration, 0.0f) : 0.0f;
            flashLevel = a * a * a;
            widening = a;
        } else {
            widening = 0.0f;
            const PVector3 look = VecAdd(gate->position, VecScale(gate->direction, 2000.0f));
            // In a conduit the side is the direction from the scene's origin to the look point, so
            // the eye ends up 3000 back towards the origin: a look point of (5000, 0, 0) gives an
            // eye at (2000, 0, 0). Elsewhere it is a horizontal direction across the gate's axis.
            PVector3 side = conduit ? VecUnit(look) : VecUnit(VecCross(gate->direction, PVector3{0.0f, 1.0f, 0.0f}));
            // A gate facing straight up or down has no horizontal perpendicular from this cross
            // product, so the x axis stands in.
            if (VecLength(side) == 0.0f)
                side = {1.0f, 0.0f, 0.0f};
            camera.FlyTo(2.0f, VecSub(look, VecScale(side, 3000.0f)), look, 0.0f, true);
            cameraIntro = 11;
        }
        break;
    case 11:
        if (AtRest(camera)) {
            arrivalGate = nullptr;
            cameraIntro = 0;
        }
        break;
    default:
        break;
    }
}

// ---- per frame --------------------------------------------------------------------------------------

float TScene::DisplayFieldOfView(bool singleView) const
{
    // Mode 0 is the plain display, 1 the triple-head one and 2 the three separate views. The
    // single-view flag forces mode 0, as does a fixedViewport of 1 in mode 2. A missing or
    // non-positive lens entry falls back to the scene's own fieldOfView.
    int mode = space ? (space->Thirds() ? 2 : std::clamp<int>(space->tripleHead, 0, 1)) : 0;
    if (singleView || (mode == 2 && fixedViewport == 1))
        mode = 0;
    return effects && effects->fieldOfView[mode] > 0.0f ? effects->fieldOfView[mode] : fieldOfView;
}

void TScene::UpdateProjection(float fov)
{
    // Widening blends from the normal lens at 0 to the widest one at 1, which is how the arrival's
    // stretched picture narrows again.
    const float wide = fov + (kWidestFov - fov) * widening;
    // Only the angle is compared, so a change of aspect or far distance reaches the matrix only if
    // projectionDirty is set too.
    if (wide == lastFieldOfView && !projectionDirty)
        return;
    lastFieldOfView = wide;
    projectionDirty = false;
    // This is the cotangent of half the vertical angle: a 90 degree lens gives 1, and with an
    // aspect of 4:3 the horizontal scale is 0.75.
    const float c = std::cos(wide * 0.5f) / std::sin(wide * 0.5f);
    const float aspect = space && space->aspect > 0.0f ? space->aspect : 4.0f / 3.0f;
    const float far = std::max(farDistance, 1000.0f);
    projection = {};
    projection._11 = c / aspect;
    projection._22 = c;
    // The near plane is at 1, so depth runs from 0 there to 1 at the far plane. Holding far to at
    // least 1000 keeps the divisor well away from zero.
    projection._33 = far / (far - 1.0f);
    projection._34 = 1.0f;
    projection._43 = -far / (far - 1.0f);
}

float TScene::ClearanceFactor(TShip* ship)
{
    // The sphere around hull and device meshes in the ship's box space (its shield scale,
    // made when the ship is prepared); a ship not prepared yet keeps the plain margin.
    return ship && ship->shieldScale > 0.0f ? ship->shieldScale : kClearance;
}

// Moves the eye out of a ship and corrects the view matrix to match. A goRound of 0 turns this
// off, 1 checks only the focus ship, and other values walk the ship list. It stops after the first
// ship that needs a push.
void TScene::ApplyClearance(PVector3* eye, PMatrix* viewMatrix)
{
    if (goRound == 0)
        return;
    for (TShip* ship = goRound == 1 ? focusShip : firstShip; ship; ship = goRound == 1 ? nullptr : ship->nextShip) {
        if (!ship->Can(CapSolid) || ship->Radius() <= 0.0f)
            continue;
        const float factor = ClearanceFactor(ship);
        // A cheap world-space test comes first, so the matrix inverse is computed only for ships
        // the eye is really near. With radius 100 and factor 1.2, an eye 120 or more away is
        // passed over.
        if (VecLength(VecSub(*eye, ship->Centre())) >= ship->Radius() * factor)
            continue;
        // In the box's space the ship fits the unit cube, so the clearance is a sphere of
        // the factor there: an ellipsoid hugging the ship in the world.
        const PMatrix& boxWorld = ship->GetBoxWorld();
        PMatrix inverse;
        PMatrixInverse(&inverse, nullptr, &boxWorld);
        PVector3 local;
        TransformPoint(&local, *eye, inverse);
        const float d = VecLength(local);
        // At the exact centre there is no direction to push in, and the scaling below would divide
        // by zero.
        if (d <= 0.0f || d >= factor)
            continue;
        PVector3 pushed;
        // Scaling by factor over d lands the point exactly on the clearance sphere: with d at 0.6
        // and a factor of 1.2 it moves twice as far from the box centre, along the same line.
        TransformPoint(&pushed, VecScale(local, factor / d), boxWorld);
        PMatrix shift;
        // Shifting the world by old eye minus new eye before the old view is the same as moving
        // the camera. The viewing direction stays as it was, so the camera does not turn back to
        // its target.
        PMatrixTranslation(&shift, eye->x - pushed.x, eye->y - pushed.y, eye->z - pushed.z);
        PMatrix moved;
        PMatrixMultiply(&moved, &shift, viewMatrix);
        *viewMatrix = moved;
        *eye = pushed;
        return;
    }
}

void TScene::UpdateWeaponView()
{
    // A turret that is no longer the watched weapon's is no view.
    if (turretBarrel) {
        // The barrel is held as a more general type, so the cast also drops anything that is not a
        // turret.
        auto* turret = dynamic_cast<TWeaponTurret*>(turretBarrel);
        if (!turret || !watchedWeapon || turret->weapon != watchedWeapon)
            turretBarrel = nullptr;
    }
    if (!watchedWeapon)
        return;
    if (!watchedWeapon->IsLauncher()) {
        // A gun: the camera rides its turret nearest to its target (the first without one).
        TWeaponTurret* best = nullptr;
        float bestDistance = FLT_MAX;
        // With no target each distance is 0 and the strict comparison keeps the first turret. The
        // choice is made anew on each call, so the view can jump to another turret as the target
        // moves.
        TShip* aim = watchedWeapon->currentTarget;
        for (TWeaponTurret* t = watchedWeapon->firstTurret; t; t = t->nextTurret) {
            const float d = aim ? VecLength(VecSub(t->GetFirePosition(), aim->Centre())) : 0.0f;
            if (!best || d < bestDistance) {
                best = t;
                bestDistance = d;
            }
        }
        turretBarrel = best;
        return;
    }
    {
        // The chased craft is picked afresh each time: the first shot that has a target and whose
        // craft is below damage stage 3 and either free or approaching. When none is left the
        // watched weapon is dropped and the ordinary camera returns.
        chaseShip = chaseTarget = nullptr;
        for (TShot* shot : watchedWeapon->shots)
            if (shot && shot->craft && shot->craft->damageStage < 3 && shot->target &&
                (shot->craft->motionState == TShip::kFree || shot->craft->motionState == TShip::kApproaching)) {
                chaseShip = shot->craft;
                chaseTarget = shot->target;
                break;
            }
        if (!chaseShip)
            watchedWeapon = nullptr;
    }
}

void TScene::UpdateView(float dt)
{
    // A movie's camera node places the eye, its lens and the projection (TMovie).
    if (movieMode)
        return;
    // The flag is set before the cases are tested, so this default placement is tried once even if
    // neither applies, as when a scripted move is being kept.
    if (!cameraPlaced) {
        cameraPlaced = true;
        if (firstShip && !keepCamera) {
            // A scene without a view to open it: the camera starts near the focus ship (the
            // player's first ship, else the first ship).
            TShip* lead = focusShip ? focusShip : firstShip;
            const PVector3 at = lead->Centre();
            // A lead ship of radius 100 is seen with d at the minimum of 3000. One of radius 400
            // gives 4800, so the eye sits 4800 behind it along z and 1680 above.
            const float d = std::max(3000.0f, 12.0f * lead->Radius());
            camera.minDistance = 1.0f;
            camera.maxDistance = std::max(300000.0f, farDistance);
            camera.SetFromPositions(VecAdd(at, {0.0f, 0.35f * d, -d}), at, 0.0f);
            overviewPoint = camera.Eye();
        } else if (!firstShip && !keepCamera && background) {
            // No ship to look at: the backdrop's own view, which the battle's then turns.
            camera = background->camera;
            camera.minDistance = 1.0f;
            camera.maxDistance = std::max(300000.0f, farDistance);
            camera.Update(0.0f);
            overviewPoint = camera.Eye();
        }
    }
    bool shake = dt > 0.0f;
    if (focusShip) {
        // The tracked point trails the ship against its motion, more so for larger ships: radius
        // 200 gives 0.15 of the velocity, so at a speed of 100 the target lies 15 behind the
        // centre. It is set before the camera update so that this frame already uses it.
        const PVector3 lead = VecScale(focusShip->CurrentVelocity(), focusShip->Radius() * 0.0025f * 0.3f);
        camera.TrackTarget(VecSub(focusShip->Centre(), lead));
        // Inside half the ship's radius the picture is not shaken.
        if (focusShip->Radius() * 0.5f > camera.Distance())
            shake = false;
    }
    camera.Update(dt);
    if (tick && targetViewObject)
        camera.OrbitToViewFrom(0.5f, targetViewObject->GetPosition());
    UpdateWeaponView();
    UpdateSlotView(dt);

    // Slot 0 ends up as the main view and slots 1 to 3 are the left, middle and right thirds. Slot
    // 3 also holds the chase or turret view until the layout below decides where it goes.
    slotEye[0] = camera.Eye();
    camera.GetViewMatrix(&slotView[0]);
    bool special = false;
    if (chaseShip && chaseTarget) {
        PVector3 x;
        TransformPoint(&x, PVector3{1.0f, 0.0f, 0.0f}, chaseShip->world);
        x = VecUnit(VecSub(x, chaseShip->worldPosition));
        // This points from the target to the craft, so the eye goes behind the craft and to its
        // side: for a radius of 10, 30 back and 15 across, looking past it at the target.
        const PVector3 d = VecUnit(VecSub(chaseShip->Centre(), chaseTarget->Centre()));
        const float r = chaseShip->Radius();
        slotEye[3] = VecAdd(VecAdd(chaseShip->Centre(), VecScale(d, 3.0f * r)), VecScale(x, 1.5f * r));
        const PVector3 at = chaseTarget->Centre();
        const PVector3 up = {0.0f, 1.0f, 0.0f};
        PMatrixLookAtLH(&slotView[3], &slotEye[3], &at, &up);
        // The view banks with the craft.
        const float roll = chaseShip->orientationMover.position.z + chaseShip->tiltMover.position.z;
        if (roll != 0.0f) {
            PMatrix turn, banked;
            PMatrixRotationZ(&turn, roll);
            PMatrixMultiply(&banked, &slotView[3], &turn);
            slotView[3] = banked;
        }
        special = true;
    } else if (auto* turret = dynamic_cast<TWeaponTurret*>(turretBarrel)) {
        // Riding the turret: just behind and above the muzzle, looking along the barrel,
        // upright with the ship.
        const PVector3 muzzle = turret->GetFirePosition();
        const PVector3 along = turret->GetFireDirection();
        TShip* ship = turret->ship;
        PVector3 up = ship ? VecUnit(CameraNormal3(PVector3{0.0f, 1.0f, 0.0f}, ship->world)) : PVector3{0, 1, 0};
        // When the barrel lies within about 8 degrees of the ship's vertical, the look-at matrix
        // would have almost no sideways axis to build from, so the ship's z axis serves as up.
        if (std::fabs(VecDot(up, along)) > 0.99f)
            up = ship ? VecUnit(CameraNormal3(PVector3{0.0f, 0.0f, 1.0f}, ship->world)) : PVector3{0, 0, 1};
        // A ship of radius 100 gives a size of 4: the eye sits 4 behind the muzzle and 2 above it.
        // Small ships use at least 2.
        const float size = ship ? std::max(ship->Radius() * 0.04f, 2.0f) : 2.0f;
        slotEye[3] = VecAdd(VecSub(muzzle, VecScale(along, size)), VecScale(up, 0.5f * size));
        const PVector3 at = VecAdd(slotEye[3], VecScale(along, 1000.0f));
        PMatrixLookAtLH(&slotView[3], &slotEye[3], &at, &up);
        special = true;
    }
    const bool thirds = space && space->Thirds();
    if (!thirds) {
        // A special view takes over the main slot without the clearance, which could push a
        // turret's eye off the hull it rides on.
        if (special) {
            shake = false;
            slotEye[0] = slotEye[3];
            slotView[0] = slotView[3];
        } else {
            ApplyClearance(&slotEye[0], &slotView[0]);
        }
    } else {
        slotEye[2] = slotEye[0];
        slotView[2] = slotView[0];
        if (fixedViewport == 0) {
            if (special) {
                slotEye[2] = slotEye[3];
                slotView[2] = slotView[3];
            } else {
                ApplyClearance(&slotEye[2], &slotView[2]);
            }
            // The horizontal scale is the cotangent of half the horizontal angle, so this recovers
            // the full width of one third; a scale of 1 gives 90 degrees. Turning the side views
            // by exactly that angle makes the three pictures join edge to edge. The projection
            // read here is the one from the previous update.
            const float a = 2.0f * std::atan(1.0f / std::max(projection._11, 1e-4f));
            PMatrix turn;
            slotEye[1] = slotEye[3] = slotEye[2];
            PMatrixRotationY(&turn, a);
            PMatrixMultiply(&slotView[1], &slotView[2], &turn);
            PMatrixRotationY(&turn, -a);
            PMatrixMultiply(&slotView[3], &slotView[2], &turn);
        } else if (fixedViewport == 1) {
            // Left: every known ship in the picture. Middle: the camera. Right: the target.
            slotView[1] = slotView[0];
            FrameKnownShips(&slotView[1], DisplayFieldOfView(true));
            slotEye[1] = EyeOfView(slotView[1]);
            ApplyClearance(&slotEye[1], &slotView[1]);
            // Slot 3 already holds the chase or turret view for the right third, so only the
            // middle needs its clearance.
            if (special) {
                ApplyClearance(&slotEye[2], &slotView[2]);
            } else if (playerTarget) {
                PMatrix toTarget, ahead, partial;
                // Shifting the world by this vector puts the player's target where the camera's
                // own target stands, so it is seen from the same angle. The extra 300 along the
                // view axis then sets the eye that much further back.
                const PVector3 shift = VecSub(camera.Target(), playerTarget->Centre());
                PMatrixTranslation(&toTarget, shift.x, shift.y, shift.z);
                PMatrixTranslation(&ahead, 0.0f, 0.0f, 300.0f);
                PMatrixMultiply(&partial, &toTarget, &slotView[2]);
                PMatrixMultiply(&slotView[3], &partial, &ahead);
                slotEye[3] = EyeOfView(slotView[3]);
                ApplyClearance(&slotEye[2], &slotView[2]);
                ApplyClearance(&slotEye[3], &slotView[3]);
            } else {
                ApplyClearance(&slotEye[2], &slotView[2]);
                slotEye[3] = slotEye[2];
                slotView[3] = slotView[2];
            }
        }
        slotEye[0] = slotEye[2];
        slotView[0] = slotView[2];
    }
    shakeAllowed = shake;
    cameraPosition = slotEye[0];
    view = slotView[0];

    if (!space)
        return;
    // The projection has to be current before the screen boxes are computed, since they are
    // projected with it.
    UpdateProjection(DisplayFieldOfView());
    UpdateScreenBoxes();
}

// The eye is the origin of view space, so carrying that origin through the inverse view gives its
// place in the world.
PVector3 TScene::EyeOfView(const PMatrix& viewMatrix)
{
    PMatrix inverse;
    PMatrixInverse(&inverse, nullptr, &viewMatrix);
    PVector3 eye;
    TransformPoint(&eye, PVector3{0.0f, 0.0f, 0.0f}, inverse);
    return eye;
}

void TScene::FrameKnownShips(PMatrix* viewMatrix, float fov)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    std::vector<PVector3> centres;
    std::vector<float> radii;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        if (ship->RaceIndex() != player && !ship->KnownTo(player))
            continue;
        PVector3 c;
        // Working in view space makes x and y the spread across the picture and z the depth, so
        // the framing below never has to turn the camera.
        TransformPoint(&c, ship->Centre(), *viewMatrix);
        centres.push_back(c);
        radii.push_back(ship->Radius());
    }
    if (centres.empty())
        return;
    PVector3 mid = {};
    for (const PVector3& c : centres)
        mid = VecAdd(mid, c);
    mid = VecScale(mid, 1.0f / static_cast<float>(centres.size()));
    // The lens's narrower half: a third of one screen is taller than it is wide, and the
    // ships must fit across it as well as up and down.
    const float up = std::tan(std::max(fov, 0.01f) * 0.5f);
    const float aspect = space && space->aspect > 0.0f ? space->aspect : 1.0f;
    const float t = std::min(up, up * aspect);
    float needed = 100.0f;
    for (size_t i = 0; i < centres.size(); ++i) {
        const float across = std::hypot(centres[i].x - mid.x, centres[i].y - mid.y);
        // After the shift a ship lies at needed minus (mid.z - z), and its outer edge must fit the
        // lens there. With t at 0.5, a ship of radius 50 lying 200 across and 100 nearer than the
        // centroid needs (200 + 50) / 0.5 + 100 = 600. The largest need wins.
        needed = std::max(needed, (across + radii[i]) / t + (mid.z - centres[i].z));
    }
    // The centroid moves onto the view axis at the needed distance.
    PMatrix shift, moved;
    PMatrixTranslation(&shift, -mid.x, -mid.y, needed - mid.z);
    PMatrixMultiply(&moved, viewMatrix, &shift);
    *viewMatrix = moved;
}

void TScene::UpdateScreenBoxes()
{
    // The screen boxes of the views drawn: the single view (viewport 0), or each third of the
    // three-view display (viewports 1 to 3, each from its own camera, in its own third of the
    // window), so that the ships' marks and the picking follow every third. Viewport 0 then
    // takes the middle third's boxes: the warning icons, the rubber band and the lists work
    // on the middle camera's picture.
    const bool thirds = space->Thirds();
    space->SetProjection(projection);
    for (int vp = thirds ? 1 : 0; vp <= (thirds ? 3 : 0); ++vp) {
        if (thirds)
            space->SetMonitor(vp);
        space->SetView(thirds ? slotView[vp] : view);
        size_t place = 0;
        for (TShip* ship = firstShip; ship; ship = ship->nextShip, ++place) {
            // The request is made only in the first pass, which is viewport 0 for the single view
            // and 1 for the thirds.
            if (vp <= 1)
                AskShipsAhead(place, ship, kLineList | kLineBounds | kLineCentre | kLineScreenBox | kLineBoxFlag);
            const PVector3 c = ship->Centre();
            const float r = std::max(ship->Radius(), 1.0f);
            PMatrix m;
            // Scale and translation turn the unit sphere into the ship's bounding sphere, so the
            // box surrounds that sphere and not the outline of the mesh.
            PMatrixScaling(&m, r, r, r);
            m._41 = c.x;
            m._42 = c.y;
            m._43 = c.z;
            PVector3 lo, hi;
            const bool seen = ProjectSphere(m, &lo, &hi);
            ship->screenBoxValid[vp] = seen ? 1 : 0;
            // An unseen ship keeps its old box numbers, so readers must check screenBoxValid
            // first.
            if (seen) {
                ship->screenBox[vp][0] = lo.x;
                ship->screenBox[vp][1] = lo.y;
                ship->screenBox[vp][2] = hi.x;
                ship->screenBox[vp][3] = hi.y;
            }
            if (vp == 2) {
                ship->screenBoxValid[0] = ship->screenBoxValid[2];
                std::copy(std::begin(ship->screenBox[2]), std::end(ship->screenBox[2]), std::begin(ship->screenBox[0]));
            }
        }
        for (int i = 0; i < gateCount; ++i)
            if (gates[i])
                gates[i]->UpdateScreenBox(vp);
    }
    if (thirds) {
        // The loop leaves the last third selected, so the whole window is chosen again for
        // whatever is drawn next.
        space->SetMonitor(0);
        for (int i = 0; i < gateCount; ++i) {
            if (!gates[i])
                continue;
            std::copy(std::begin(gates[i]->screenBox[2]), std::end(gates[i]->screenBox[2]),
                      std::begin(gates[i]->screenBox[0]));
            gates[i]->onScreenIn[0] = gates[i]->onScreenIn[2];
        }
    } else {
        // Out of the three views, their boxes are gone with them.
        for (TShip* ship = firstShip; ship; ship = ship->nextShip)
            ship->screenBoxValid[1] = ship->screenBoxValid[2] = ship->screenBoxValid[3] = 0;
    }
}

// ---- the mount-slot view of the equipment screen ----------------------------------------------------

bool TScene::BeginSlotView()
{
    if (!firstSelected)
        return false;
    // Slot 0 stands for the ship as a whole: RenderSlotView then blinks the hull and all its
    // devices. The request becomes an active view only in UpdateSlotView, once the camera's orbit
    // has stopped.
    slotViewSlot = 0;
    slotViewRequested = true;
    slotViewBlinking = false;
    slotViewBlinkTime = 0.5f;
    return true;
}

void TScene::FocusMountSlot(int slot)
{
    TShip* ship = firstSelected;
    if (!slotViewRequested || !ship || slot < 0 || slot >= TShip::kMountSlots || ship->mounts[slot].frameCount < 1)
        return;
    slotViewSlot = slot;
    PMatrix frame;
    PMatrixMultiply(&frame, &ship->mounts[slot].frames[0], &ship->world);
    slotViewPosition = {frame._41, frame._42, frame._43};
    const PVector3 target = camera.Target();
    // The eye goes on the line from the target out through the slot, at the present distance: with
    // the target at the origin, the slot at (10, 0, 0) and a distance of 300, it flies to (300, 0,
    // 0).
    const PVector3 eye = VecAdd(target, VecScale(VecUnit(VecSub(slotViewPosition, target)), camera.Distance()));
    camera.FlyTo(0.5f, eye, target, FLT_MAX, false);
    // Blinking waits until the flight has ended, so that its half second is not used up on the
    // way.
    slotViewBlinking = false;
    slotViewBlinkTime = 0.5f;
}

void TScene::EndSlotView()
{
    slotViewActive = false;
    slotViewRequested = false;
}

void TScene::UpdateSlotView(float realDt)
{
    if (slotViewRequested && !camera.orbit.running) {
        slotViewBlinking = true;
        slotViewActive = true;
    }
    if (slotViewBlinking && slotViewBlinkTime > 0.0f)
        slotViewBlinkTime -= realDt;
}

// ---- drawing the mount-slot view ------------------------------------------------------------------

namespace {

PGfxMaterial SlotMaterial(const DColor& diffuse, const DColor& emissive)
{
    PGfxMaterial m = {};
    m.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    // Ambient is 30% of the diffuse colour, so sides turned away from the lights keep a dim tint:
    // an orange of (1, 0.5, 0) gives (0.3, 0.15, 0).
    m.Ambient = {diffuse.r * 0.3f, diffuse.g * 0.3f, diffuse.b * 0.3f, 1.0f};
    m.Emissive = {emissive.r, emissive.g, emissive.b, emissive.a};
    return m;
}

// The geometry of a mesh node's parts, each at its own world matrix, in the device's current
// material (no textures, no materials of the mesh's own).
void DrawPartsPlain(DSpace* space, DMeshNode* node, const PGfxMaterial& material)
{
    if (!node || !node->mesh)
        return;
    space->device->SetMaterial(material);
    for (DMeshPartNode* part = node->firstPart; part; part = part->nextPart) {
        DMeshGroup* group = part->frame ? part->frame->group : nullptr;
        if (!group)
            continue;
        space->SetWorld(part->world);
        group->Render(node->cameraDistance, std::max(part->apparentSize, 1.0f), false);
    }
}

} // namespace

// Makes only what is still missing, so RenderSlotView can call it on every frame. After a failure
// the parts already made are kept for the next try and for ReleaseSlotViewParts.
bool TScene::MakeSlotViewParts()
{
    if (!space || !space->device)
        return false;
    for (DLight*& light : slotLights) {
        if (light)
            continue;
        light = DLight::Create(space);
        if (!light)
            return false;
        light->record.Type = PGFX_LIGHT_POINT;
        light->record.Diffuse = {250.0f, 250.0f, 250.0f, 1.0f};
        light->record.Attenuation1 = 1.0f;
        light->record.Attenuation0 = 0.0f;
    }
    if (!laceOverlay) {
        laceOverlay = DFader::Create(space);
        if (!laceOverlay)
            return false;
        laceOverlay->texture = space->GetTexture("fx\\lace");
        if (!laceOverlay->texture) {
            LogPrint("TScene: no texture \"fx\\lace\" for the slot view's overlay");
            // The overlay is removed again so that the next call retries the texture, instead of
            // finding an overlay without one and accepting it.
            delete laceOverlay;
            laceOverlay = nullptr;
            return false;
        }
        laceOverlay->blendPreset = 6;
        laceOverlay->colour = {1.0f, 1.0f, 1.0f, 1.0f};
        laceOverlay->level = 0.3f;
        // A screen height of 768 gives a coordinate of 96. Values beyond 1 repeat the texture only
        // in wrap mode, which RenderSlotView sets around the overlay.
        laceOverlay->SetTexCoords(0.0f, 0.0f, 0.2f, static_cast<float>(space->height) * 0.125f);
    }
    // A missing marker is no failure: the view is still drawn, only without the blinking sign for
    // empty slots.
    if (!slotMarker)
        slotMarker = space->GetMesh("earth\\devices\\dev_place");
    return true;
}

void TScene::RenderSlotView()
{
    if (!slotViewActive) {
        for (DLight* light : slotLights)
            if (light && light->enabled)
                light->Enable(false);
        return;
    }
    TShip* ship = firstSelected;
    if (!ship || !MakeSlotViewParts())
        return;
    PGfxDevice* device = space->device;
    // Two lights beside the hull, in its box frame.
    const PMatrix& box = ship->GetBoxWorld();
    // The ship fits the unit cube in its box space, so 3 to either side lies clear of the hull
    // whatever the ship's size.
    const float sides[2] = {-3.0f, 3.0f};
    for (int i = 0; i < 2; ++i) {
        PVector3 at;
        TransformPoint(&at, PVector3{sides[i], 0.0f, 0.0f}, box);
        slotLights[i]->record.Position = {at.x, at.y, at.z};
        slotLights[i]->Apply();
        slotLights[i]->Enable(true);
    }
    // The remaining time is cut into tenths of a second, lit in the upper half of each: 0.48 is
    // lit and 0.43 is not. Half a second therefore gives five flashes.
    const bool blink = slotViewBlinking && slotViewBlinkTime > 0.0f && std::fmod(slotViewBlinkTime, 0.1f) > 0.05f;
    const DColor none = {0.0f, 0.0f, 0.0f, 0.0f};
    const PGfxMaterial lit = SlotMaterial({0.97f, 0.9f, 0.9f, 1.0f}, {0.85f, 0.5f, 0.5f, 1.0f});
    // Clearing depth lets the ship be drawn over the scene already in the picture while its own
    // parts still hide one another.
    space->ClearDepth();
    space->SetDepth(true, true);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 1);
    // The hull, then every device on it (a weapon with its turrets).
    const bool hullBlinks = blink && slotViewSlot == 0;
    DrawPartsPlain(space, ship,
                   SlotMaterial(hullBlinks ? DColor{1.0f, 0.8f, 0.6f, 1.0f} : DColor{1.0f, 0.5f, 0.0f, 1.0f}, none));
    bool slotHeld = false;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        const bool inSlot = d->mountSlot == slotViewSlot;
        slotHeld |= inSlot;
        const PGfxMaterial m = blink && (inSlot || slotViewSlot == 0)
                                   ? lit
                                   : SlotMaterial({0.7f, 0.0f, 0.0f, 1.0f}, none);
        DrawPartsPlain(space, d->visual, m);
        if (TWeapon* w = d->GetWeapon())
            for (TWeaponTurret* t = w->firstTurret; t; t = t->nextTurret)
                if (!t->noModel)
                    DrawPartsPlain(space, t, m);
    }
    // An empty slot blinks where its mounts are.
    if (blink && !slotHeld && slotMarker && slotViewSlot > 0 && slotViewSlot < TShip::kMountSlots) {
        device->SetMaterial(lit);
        const TMountSlot& mount = ship->mounts[slotViewSlot];
        for (int i = 0; i < mount.frameCount; ++i) {
            PMatrix at;
            PMatrixMultiply(&at, &mount.frames[i], &ship->world);
            space->SetWorld(at);
            for (DMeshGroup* g = slotMarker->groups.first; g; g = g->next)
                g->Render(VecLength(VecSub(slotEye[0], PVector3{at._41, at._42, at._43})), 1.0f, false);
        }
    }
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 0);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    space->SetDepth(false, false);
    // The lights are switched off again so that they do not light what is drawn afterwards. The
    // pointers need no check because MakeSlotViewParts has succeeded by now.
    for (DLight* light : slotLights)
        light->Enable(false);
    // The lace over the picture.
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    laceOverlay->Render();
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
}

// Frees the parts MakeSlotViewParts made and nulls each pointer, so a second call does nothing and
// a later slot view builds them again.
void TScene::ReleaseSlotViewParts()
{
    for (DLight*& light : slotLights) {
        delete light;
        light = nullptr;
    }
    if (laceOverlay) {
        // The overlay holds the pointer to its texture, so the reference is given back before the
        // overlay is deleted.
        if (laceOverlay->texture)
            laceOverlay->texture->Release();
        delete laceOverlay;
        laceOverlay = nullptr;
    }
    if (slotMarker) {
        slotMarker->Release();
        slotMarker = nullptr;
    }
}
