#pragma once
// Where a world point lands in a window of the given size through a battle scene's camera (the
// battle's and a film's scenes alike); false for a point behind the camera.

#include "engine/DNode.h"
#include "tactics/TScene.h"

inline bool ProjectInBattle(const TScene* scene, const PVector3& p, int width, int height, float* x, float* y)
{
    const PMatrix viewProjection = MatrixMultiply(scene->slotView[0], scene->projection);
    float rhw = 0.0f;
    PVector3 s;
    TransformPoint(&s, p, viewProjection, &rhw);
    if (rhw <= 0.0f)
        return false;
    *x = (s.x + 1.0f) * 0.5f * float(width);
    *y = (1.0f - s.y) * 0.5f * float(height);
    return true;
}
