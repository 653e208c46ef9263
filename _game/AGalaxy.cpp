/*
 * Runs the galaxy map scene. Four DMotion tracks (eye, target, roll, lens) hold the camera; the
 * zoom, turn and lens methods steer them, and Update turns their current positions into the view,
 * the projection and zoomFrame. The markers form a singly linked list that BuildMarks refills and
 * ClearMarks empties, and SelectMark picks the one ZoomIn flies to. Init has to succeed first,
 * since it creates the cloud and gives the tracks their resting values.
 */
#include "_game/AGalaxy.h"

#include "_game/DGalaxyMarks.h"
#include "_game/DStarCloudNode.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "strategy/UTreeQueries.h"
#include "strategy/USystem.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr PVector3 kZero = {0, 0, 0};
constexpr float kPitchLimit = 0.17453294f;
constexpr float kYawLimit = 0.34906587f;
} // namespace

float AGalaxy::viewDistance = AGalaxy::kNearDistance;

AGalaxy::AGalaxy() { lens.linear = true; }

AGalaxy::~AGalaxy()
{
    // The markers leave the list as they go: delete them while it still exists.
    DScene::DeleteNodes();
}

void AGalaxy::AddMark(DGalaxyMarks* m)
{
    m->nextMark = nullptr;
    (lastMark ? lastMark->nextMark : firstMark) = m;
    lastMark = m;
    ++markCount;
}

// Walks from the head because the links run one way; prev stays null when the first marker
// matches, so firstMark itself is relinked. A marker that is not in the list leaves the count
// alone. The selection is dropped with its marker so that it cannot dangle.
void AGalaxy::RemoveMark(DGalaxyMarks* m)
{
    DGalaxyMarks* prev = nullptr;
    for (DGalaxyMarks* q = firstMark; q; prev = q, q = q->nextMark)
        if (q == m) {
            (prev ? prev->nextMark : firstMark) = q->nextMark;
            if (lastMark == q)
                lastMark = prev;
            --markCount;
            break;
        }
    if (selectedMark == m)
        selectedMark = nullptr;
}

bool AGalaxy::Init(DEfxBase* fx)
{
    if (!fx || !DScene::Init(fx, fx->space, true))
        return false;
    if (!effectLayer || !effectLayer->PreloadTextures(false, false, false, false, false))
        return false;
    cloud = new DGalaxyCloud();
    if (!cloud->Init(this))
        return false;
    if (!PrepareNodes())
        return false;
    eye.Reset(DefaultEye(), kZero, kZero);
    target.Reset(kZero, kZero, kZero);
    lens.linear = true;
    lens.Reset({1.0f, kLensFov, 0.0f}, kZero, kZero);
    return true;
}

void AGalaxy::Update(float dt)
{
    DScene::Update(dt);
    eye.Update(dt);
    target.Update(dt);
    roll.Update(dt);
    lens.Update(dt);
    cameraPosition = eye.position;
    const PVector3 up = {0, 1, 0};
    PMatrixLookAtLH(&view, &eye.position, &target.position, &up);
    // The roll turns the finished view about its own z axis, which tilts the picture without
    // moving the eye.
    if (roll.position.x != 0.0f) {
        PMatrix r;
        PMatrixRotationZ(&r, roll.position.x);
        view = MatrixMultiply(view, r);
    }
    cameraTranslation = MatrixTranslation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    PMatrix p;
    PMatrixPerspectiveFovLH(&p, lens.position.y, space ? space->aspect : 1.0f, 0.1f, 400000.0f);
    // Scaling x and y after the perspective enlarges the picture about its centre and leaves depth
    // as it was.
    projection = MatrixMultiply(p, MatrixScaling({lens.position.x, lens.position.x, 1.0f}));
    AdvanceEffectTime(dt);
    zoomFrame = 0.0f;
    if (eye.running) {
        // m is 0 at 0.7 s before arrival and 1 at the end: with 0.35 s left it is 0.5, so
        // zoomFrame is 1 - 0.98 * 0.5 = 0.51.
        const float m = 1.0f - (eye.duration - eye.elapsed) / 0.7f;
        if (m > 0.0f)
            zoomFrame = 1.0f - 0.98f * std::min(m, 1.0f);
    } else if (lens.running) {
        zoomFrame = lens.position.x * 0.02f;
    }
    AdvanceEffectTime(dt);
    UpdateSound(dt);
}

void AGalaxy::Render()
{
    if (!space || space->monitor == 1 || space->monitor == 3)
        return;
    DScene::Render();
    RenderEffects();
}

void AGalaxy::ClearMarks()
{
    // The loop ends only because a dying marker unlinks itself, which moves firstMark on.
    while (firstMark)
        delete firstMark;
    selectedMark = nullptr;
}

bool AGalaxy::BuildMarks()
{
    ClearMarks();
    EntityList systems;
    CollectStarmapSystems(&systems);
    for (UEntity* e : systems) {
        auto* s = dynamic_cast<USystem*>(e);
        if (!s)
            continue;
        auto* m = new DGalaxyMarks();
        if (!m->Init(this, s)) {
            delete m;
            return false;
        }
        // PrepareNodes ran in Init, before this marker existed, so its tree is prepared, updated
        // and culled here.
        m->PrepareTree();
        m->UpdateTree(0.0f);
        m->Cull();
    }
    return true;
}

DGalaxyMarks* AGalaxy::FindMark(const USystem* s) const
{
    for (DGalaxyMarks* m = firstMark; m; m = m->nextMark)
        if (m->system == s)
            return m;
    return nullptr;
}

DGalaxyMarks* AGalaxy::SelectMark(const USystem* s)
{
    DGalaxyMarks* m = FindMark(s);
    if (m)
        selectedMark = m;
    return m;
}

// Recovers pitch and yaw from the eye's goal, not its present position, so calls made during a
// flight add up. viewDistance is negative, hence the flipped sign of the goal vector and the far
// limit standing first in the clamp: one zoom step from -15000 gives -14500.
void AGalaxy::MoveCamera(const float delta[3])
{
    target.MoveTo(0.5f, kZero, kZero, kZero);
    const PVector3 n = VecUnit(VecScale(eye.goalPosition, -1.0f));
    const float pitch = std::clamp(std::asin(std::clamp(n.y, -1.0f, 1.0f)) - delta[0], -kPitchLimit, kPitchLimit);
    const float yaw = std::clamp(std::atan2(n.x, n.z) + delta[1], -kYawLimit, kYawLimit);
    viewDistance = std::clamp(viewDistance + 500.0f * delta[2], kFarDistance, kNearDistance);
    const float d = viewDistance;
    eye.MoveTo(0.5f, {d * std::cos(pitch) * std::sin(yaw), d * std::sin(pitch), d * std::cos(pitch) * std::cos(yaw)},
               kZero, kZero);
}

void AGalaxy::ZoomIn(bool instant)
{
    if (!selectedMark)
        return;
    // A zero-length update runs the scene before the marker's worldPosition is read.
    Update(0.0f);
    const PVector3 p = selectedMark->worldPosition;
    const PVector3 e = DefaultEye();
    const PVector3 span = VecSub(p, e);
    // The eye stops a tenth short of the marker: from z -10000 to a marker at the origin, the goal
    // is z -1000.
    const PVector3 goal = VecAdd(e, VecScale(span, 0.9f));
    const PVector3 arrival = VecScale(span, 0.5f);
    const PVector3 rollGoal = {selectedMark->roll, 0, 0};
    if (instant) {
        eye.Reset(goal, arrival, kZero);
        target.Reset(p, kZero, kZero);
        roll.Reset(rollGoal, kZero, kZero);
    } else {
        eye.MoveTo(2.0f, goal, arrival, kZero);
        target.MoveTo(1.5f, p, kZero, kZero);
        roll.MoveTo(2.0f, rollGoal, kZero, kZero);
    }
}

void AGalaxy::ZoomOut(bool instant)
{
    // Turning the velocity round lets the flight back start outwards, away from the marker it was
    // approaching.
    const PVector3 v = eye.GetVelocity();
    eye.Reset(eye.position, VecScale(v, -1.0f), kZero);
    lens.Reset({1.0f, kLensFov, 0.0f}, kZero, kZero);
    if (instant) {
        eye.Reset(DefaultEye(), kZero, kZero);
        target.Reset(kZero, kZero, kZero);
        roll.Reset(kZero, kZero, kZero);
    } else {
        eye.MoveTo(1.5f, DefaultEye(), kZero, kZero);
        target.MoveTo(2.0f, kZero, kZero, kZero);
        roll.MoveTo(1.0f, kZero, kZero, kZero);
    }
}

void AGalaxy::ZoomScale()
{
    // Stopping the eye matters to Update, which looks at lens.running only when the eye is not
    // running.
    eye.Reset(eye.position, kZero, kZero);
    lens.MoveTo(0.3f, {50.0f, kLensFov, 0.0f}, kZero, kZero);
}

// The wide angle stays just under pi, where the tangent of half the angle would have no finite
// value.
void AGalaxy::WidenLens(bool instant)
{
    if (instant)
        lens.Reset({1.0f, kWideFov, 0.0f}, kZero, kZero);
    else
        lens.MoveTo(0.5f, {1.0f, kWideFov, 0.0f}, kZero, kZero);
}

void AGalaxy::ResetLens() { lens.MoveTo(0.5f, {1.0f, kLensFov, 0.0f}, kZero, kZero); }
