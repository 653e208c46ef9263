/*
 * Plays one mist pass: Init builds either the inner or the outer mist node, and the flight methods
 * then steer two linear tracks, eye for the position along z and scale for the magnification.
 * Update turns both into the view, the projection and zoomFrame, with the eye's flight taking
 * precedence over the scale.
 */
#include "_game/AMist.h"

#include "_game/DStarCloudNode.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "strategy/USystem.h"

#include <algorithm>

namespace {
constexpr float kMistFov = 1.3962634f; // 80 degrees
} // namespace

AMist::AMist()
{
    eye.linear = true;
    scale.linear = true;
}

bool AMist::Init(DEfxBase* fx, USystem* s, bool innerPass)
{
    if (!fx || !s || !DScene::Init(fx, fx->space, true))
        return false;
    if (!effectLayer || !effectLayer->PreloadTextures(false, false, false, false, false))
        return false;
    system = s;
    inner = innerPass;
    if (inner) {
        auto* node = new DMistInner();
        if (!node->Init(this, s->Background, 5 * s->NumStars))
            return false;
    } else {
        auto* node = new DMistOuter();
        if (!node->Init(this, s->Background))
            return false;
    }
    if (!PrepareNodes())
        return false;
    PMatrixPerspectiveFovLH(&baseProjection, kMistFov, space->aspect, 0.1f, 400000.0f);
    projection = baseProjection;
    eye.linear = true;
    eye.Reset(ZeroVector, ZeroVector, ZeroVector);
    scale.linear = true;
    // The pass opens on a picture shrunk to a tenth that grows to full size in 0.3 s.
    scale.Reset({0.1f, 0, 0}, ZeroVector, ZeroVector);
    scale.MoveTo(0.3f, {1, 0, 0}, ZeroVector, ZeroVector);
    return true;
}

void AMist::Update(float dt)
{
    DScene::Update(dt);
    eye.Update(dt);
    scale.Update(dt);
    cameraPosition = eye.position;
    // The look-at point lies beyond the end of both passes, so the eye never reaches it and the
    // view keeps facing +z.
    const PVector3 at = {0, 0, 200000}, up = {0, 1, 0};
    PMatrixLookAtLH(&view, &eye.position, &at, &up);
    cameraTranslation = MatrixTranslation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    projection = scale.position.x == 1.0f
                     ? baseProjection
                     : MatrixMultiply(baseProjection, MatrixScaling({scale.position.x, scale.position.x, 1.0f}));
    AdvanceEffectTime(dt);
    zoomFrame = 0.0f;
    if (eye.running) {
        const float m = 1.0f - (eye.duration - eye.elapsed) / 0.7f;
        if (m > 0.0f)
            zoomFrame = 1.0f - 0.98f * std::min(m, 1.0f);
    } else if (scale.running) {
        // Magnification 1 gives 0.02, where the flight's own formula ends, and 50 gives 1.0, so
        // the value runs on without a jump.
        zoomFrame = scale.position.x * 0.02f;
    }
    AdvanceEffectTime(dt);
    UpdateSound(dt);
}

void AMist::Render()
{
    if (!space || space->monitor == 1 || space->monitor == 3)
        return;
    DScene::Render();
    RenderEffects();
}

void AMist::FlyThrough(bool instant)
{
    const PVector3 end = {0, 0, inner ? kInnerLength : kOuterLength};
    if (instant)
        eye.Reset(end, ZeroVector, ZeroVector);
    else
        eye.MoveTo(2.5f, end, ZeroVector, ZeroVector);
}

void AMist::ZoomScale() { scale.MoveTo(0.3f, {50, 0, 0}, ZeroVector, ZeroVector); }

void AMist::FlyBack()
{
    eye.MoveTo(1.0f, ZeroVector, ZeroVector, ZeroVector);
    // The reset ends a magnification at once, so the whole flight back is seen at normal size.
    scale.Reset({1, 0, 0}, ZeroVector, ZeroVector);
}
