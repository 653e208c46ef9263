// The battle's camera: the orbit-and-look-at controller the scene steers (placing it when the
// battle view opens, following the focus ship, scripted moves, the arrival through a gate and
// the departure into it, the target view), the clearance that keeps it out of ships, the
// projection with its intro widening, and the ships' screen boxes that picking, band
// selection and the HUD read.

#include "_game/ASystem.h"
#include "engine/DMath.h"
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

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kWidestFov = 3.1241395f;
constexpr float kPi2 = 6.2831853f;
// How far out of a ship (in units of its radius) the camera is kept.
constexpr float kClearance = 1.2f;

bool AtRest(const DCameraController& c) { return !c.orbit.running && !c.target.running; }


} // namespace

// ---- focus and scripted moves ---------------------------------------------------------------------

void TScene::ClearCameraViews()
{
    targetViewObject = nullptr;
    watchedWeapon = nullptr;
    chaseShip = nullptr;
    chaseTarget = nullptr;
    turretBarrel = nullptr;
}

void TScene::FocusCamera(TShip* ship, bool close, float T)
{
    if (ship) {
        if (ship != focusShip)
            camera.MoveTargetTo(T, ship->Centre());
        const float distance = ship->Radius() * (close ? 1.1f : 2.5f);
        camera.orbit.MoveTo(T, {camera.orbit.position.x, camera.orbit.position.y, std::max(distance, camera.minDistance)},
                            {}, {});
    }
    focusShip = ship;
    ClearCameraViews();
}

void TScene::CameraTurnTo(const PVector3& point, float T) { camera.OrbitToViewFrom(T, point); }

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
    camera.FlyTo(T, eye, ship->Centre(), roll, ship != focusShip);
    focusShip = ship;
    ClearCameraViews();
    keepCamera = 1;
}

void TScene::CameraMoveAndTurn(TShip* ship, float distance, const PVector3& from, float roll, float T)
{
    if (!ship)
        return;
    camera.FlyToView(T, ship->Centre(), distance, from, roll, ship != focusShip);
    focusShip = ship;
    ClearCameraViews();
    keepCamera = 1;
}

void TScene::CameraOrient(TShip* ship, float pitch, float yaw, float distance, float roll, float T, bool absolute)
{
    if (!ship)
        return;
    const PVector3 v = {distance * std::cos(pitch) * std::sin(yaw), distance * std::sin(pitch),
                        distance * std::cos(pitch) * std::cos(yaw)};
    PVector3 eye;
    if (absolute)
        eye = VecAdd(ship->Centre(), v);
    else
        TransformPoint(&eye, v, ship->world);
    CameraMoveToShip(eye, ship, roll, T);
}

void TScene::CameraToOverview()
{
    frozen = false;
    FocusCamera(nullptr, false, 0.5f);
    const bool quick = background && background->quickFlight;
    camera.FlyTo(quick ? 0.2f : 2.0f, overviewPoint, camera.Target(), 0.0f, true);
}

void TScene::PlaceCamera()
{
    Update(0.0f);
    PVector3 keptEye = {}, keptTarget = {};
    float keptRoll = 0.0f, keptTime = 0.0f;
    if (keepCamera) {
        keptTime = camera.orbit.running ? camera.orbit.duration - camera.orbit.elapsed : 0.0f;
        camera.Update(std::max(keptTime, 0.0f));
        keptEye = camera.Eye();
        keptTarget = camera.Target();
        keptRoll = camera.RollAngle();
    }
    if (background)
        camera = background->camera;
    camera.minDistance = 1.0f;
    camera.maxDistance = 300000.0f;
    camera.orbit.Reset({camera.Pitch(), camera.Yaw(), farDistance * 1.2f}, {}, {});
    camera.target.Reset(focusShip ? focusShip->Centre() : PVector3{}, {}, {});
    camera.Update(0.0f);
    overviewPoint = camera.Eye();
    cameraPlaced = true;

    if (keepCamera) {
        camera.FlyTo(keptTime, keptEye, keptTarget, keptRoll, true);
        arrivalGate = nullptr;
        return;
    }
    if (!arrivalGate) {
        const bool quick = background && background->quickFlight;
        const float d = focusShip ? 3.0f * focusShip->Radius() : 2000.0f;
        camera.orbit.MoveTo(quick ? 0.2f : 2.0f, {camera.Pitch(), camera.Yaw(), d}, {}, {});
        return;
    }
    SceneGate* gate = arrivalGate;
    FocusCamera(nullptr, false, 0.5f);
    const PVector3 look = VecAdd(gate->position, VecScale(gate->direction, 2000.0f));
    const PVector3 toLook = VecUnit(VecSub(look, overviewPoint));
    PVector3 r;
    for (int tries = 0; tries < 64; ++tries) {
        do {
            const float a = float(PRand()) * kPi2 / 32768.0f - 3.1415927f;
            r = VecCross(PVector3{0.0f, std::sin(a), std::cos(a)}, gate->direction);
        } while (std::fabs(r.x) < 0.0001f && std::fabs(r.y) < 0.0001f && std::fabs(r.z) < 0.0001f);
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
    camera.SetFromPositions(VecAdd(gate->position, VecScale(gate->direction, 100.0f)),
                            VecAdd(gate->position, VecScale(gate->direction, 1100.0f)), 0.0f);
    camera.orbit.MoveTo(0.7f, {camera.Pitch(), camera.Yaw(), 100.0f}, {}, {});
    flashLevel = 1.0f;
    cameraIntro = 10;
    return true;
}

void TScene::CameraToGate()
{
    if (!arrivalGate)
        return;
    FocusCamera(nullptr, false, 0.5f);
    const PVector3 p = arrivalGate->position;
    camera.FlyTo(1.0f, VecAdd(p, VecScale(arrivalGate->direction, 3000.0f)), p, 0.0f, true);
    cameraIntro = 1;
}

void TScene::UpdateCameraIntro(float)
{
    if (!arrivalGate) {
        if (cameraIntro != 0 && cameraIntro != 2)
            cameraIntro = 0;
        return;
    }
    SceneGate* gate = arrivalGate;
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
        if (flashLevel >= 1.0f) {
            cameraIntro = 0;
            flashLevel = 0.0f;
        } else {
            flashLevel = std::min(1.0f, std::pow(2.0f * camera.orbit.elapsed / duration * 1.1111112f, 10.0f));
        }
        break;
    case 10:
        if (flashLevel > 0.0f) {
            const float a = std::max(1.0f - camera.orbit.elapsed / duration, 0.0f);
            flashLevel = a * a * a;
            widening = a;
        } else {
            widening = 0.0f;
            const PVector3 look = VecAdd(gate->position, VecScale(gate->direction, 2000.0f));
            PVector3 side = conduit ? VecUnit(look) : VecUnit(VecCross(gate->direction, PVector3{0.0f, 1.0f, 0.0f}));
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

void TScene::UpdateProjection(float fov)
{
    const float wide = fov + (kWidestFov - fov) * widening;
    if (wide == lastFieldOfView && !projectionDirty)
        return;
    lastFieldOfView = wide;
    projectionDirty = false;
    const float c = std::cos(wide * 0.5f) / std::sin(wide * 0.5f);
    const float aspect = space && space->aspect > 0.0f ? space->aspect : 4.0f / 3.0f;
    const float far = std::max(farDistance, 1000.0f);
    projection = {};
    projection._11 = c / aspect;
    projection._22 = c;
    projection._33 = far / (far - 1.0f);
    projection._34 = 1.0f;
    projection._43 = -far / (far - 1.0f);
}

void TScene::ApplyClearance(PVector3* eye, PMatrix* viewMatrix)
{
    if (goRound == 0)
        return;
    for (TShip* ship = goRound == 1 ? focusShip : firstShip; ship; ship = goRound == 1 ? nullptr : ship->nextShip) {
        if (!ship->Can(CapSolid) || ship->Radius() <= 0.0f)
            continue;
        const float factor = kClearance;
        if (VecLength(VecSub(*eye, ship->Centre())) >= ship->Radius() * factor)
            continue;
        PMatrix inverse;
        PMatrixInverse(&inverse, nullptr, &ship->world);
        PVector3 local;
        TransformPoint(&local, *eye, inverse);
        const float d = VecLength(local);
        if (d <= 0.0f || d >= factor)
            continue;
        PVector3 pushed;
        TransformPoint(&pushed, VecScale(local, factor / d), ship->world);
        PMatrix shift;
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
    if (!watchedWeapon)
        return;
    if (watchedWeapon->IsLauncher()) {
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
    if (!cameraPlaced) {
        cameraPlaced = true;
        if (firstShip && !keepCamera) {
            // A scene without a view to open it: the camera starts near the focus ship (the
            // player's first ship, else the first ship).
            TShip* lead = focusShip ? focusShip : firstShip;
            const PVector3 at = lead->Centre();
            const float d = std::max(3000.0f, 12.0f * lead->Radius());
            camera.minDistance = 1.0f;
            camera.maxDistance = std::max(300000.0f, farDistance);
            camera.SetFromPositions(VecAdd(at, {0.0f, 0.35f * d, -d}), at, 0.0f);
            overviewPoint = camera.Eye();
        }
    }
    bool shake = dt > 0.0f;
    if (focusShip) {
        const PVector3 lead = VecScale(focusShip->CurrentVelocity(), focusShip->Radius() * 0.0025f * 0.3f);
        camera.TrackTarget(VecSub(focusShip->Centre(), lead));
        if (focusShip->Radius() * 0.5f > camera.Distance())
            shake = false;
    }
    camera.Update(dt);
    if (tick && targetViewObject)
        camera.OrbitToViewFrom(0.5f, targetViewObject->GetPosition());
    UpdateWeaponView();

    slotEye[0] = camera.Eye();
    camera.GetViewMatrix(&slotView[0]);
    bool special = false;
    if (chaseShip && chaseTarget) {
        PVector3 x;
        TransformPoint(&x, PVector3{1.0f, 0.0f, 0.0f}, chaseShip->world);
        x = VecUnit(VecSub(x, chaseShip->worldPosition));
        const PVector3 d = VecUnit(VecSub(chaseShip->Centre(), chaseTarget->Centre()));
        const float r = chaseShip->Radius();
        slotEye[3] = VecAdd(VecAdd(chaseShip->Centre(), VecScale(d, 3.0f * r)), VecScale(x, 1.5f * r));
        const PVector3 at = chaseTarget->Centre();
        const PVector3 up = {0.0f, 1.0f, 0.0f};
        PMatrixLookAtLH(&slotView[3], &slotEye[3], &at, &up);
        special = true;
    }
    const bool thirds = space && space->tripleHead == 2;
    if (!thirds) {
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
        if (special) {
            slotEye[2] = slotEye[3];
            slotView[2] = slotView[3];
        } else {
            ApplyClearance(&slotEye[2], &slotView[2]);
        }
        const float a = 2.0f * std::atan(1.0f / std::max(projection._11, 1e-4f));
        PMatrix turn;
        slotEye[1] = slotEye[3] = slotEye[2];
        PMatrixRotationY(&turn, a);
        PMatrixMultiply(&slotView[1], &slotView[2], &turn);
        PMatrixRotationY(&turn, -a);
        PMatrixMultiply(&slotView[3], &slotView[2], &turn);
        slotEye[0] = slotEye[2];
        slotView[0] = slotView[2];
    }
    shakeAllowed = shake;
    cameraPosition = slotEye[0];
    view = slotView[0];

    if (!space)
        return;
    const float fov = effects && effects->fieldOfView[1] > 0.0f ? effects->fieldOfView[1] : fieldOfView;
    UpdateProjection(fov);
    UpdateScreenBoxes();
}

void TScene::UpdateScreenBoxes()
{
    // The screen boxes of viewport 0: the ship's bounding sphere as the camera sees it.
    space->SetProjection(projection);
    space->SetView(view);
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        const PVector3 c = ship->Centre();
        const float r = std::max(ship->Radius(), 1.0f);
        PMatrix m;
        PMatrixScaling(&m, r, r, r);
        m._41 = c.x;
        m._42 = c.y;
        m._43 = c.z;
        PVector3 lo, hi;
        const bool seen = ProjectSphere(m, &lo, &hi);
        ship->screenBoxValid[0] = seen ? 1 : 0;
        if (seen) {
            ship->screenBox[0][0] = lo.x;
            ship->screenBox[0][1] = lo.y;
            ship->screenBox[0][2] = hi.x;
            ship->screenBox[0][3] = hi.y;
        }
    }
}

// ---- the mount-slot view of the equipment screen ----------------------------------------------------

bool TScene::BeginSlotView()
{
    if (!firstSelected)
        return false;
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
    const PVector3 eye = VecAdd(target, VecScale(VecUnit(VecSub(slotViewPosition, target)), camera.Distance()));
    camera.FlyTo(0.5f, eye, target, FLT_MAX, false);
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
