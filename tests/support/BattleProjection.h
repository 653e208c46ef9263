#pragma once
// Where a world point lands in a window of the given size through a battle scene's camera (the
// battle's and a film's scenes alike), or in one third of the three-view display through that
// third's own camera; false for a point behind the camera.

#include "engine/DNode.h"
#include "tactics/TScene.h"

// Through the camera of slot 0..3 into the window rectangle that starts at left and is width
// by height pixels.
inline bool ProjectThroughSlot(const TScene* scene, int slot, const PVector3& p, int left, int width, int height,
                               float* x, float* y)
{
    const PMatrix viewProjection = MatrixMultiply(scene->slotView[slot], scene->projection);
    float rhw = 0.0f;
    PVector3 s;
    TransformPoint(&s, p, viewProjection, &rhw);
    if (rhw <= 0.0f)
        return false;
    *x = float(left) + (s.x + 1.0f) * 0.5f * float(width);
    *y = (1.0f - s.y) * 0.5f * float(height);
    return true;
}

inline bool ProjectInBattle(const TScene* scene, const PVector3& p, int width, int height, float* x, float* y)
{
    return ProjectThroughSlot(scene, 0, p, 0, width, height, x, y);
}

// Third 1..3 of a window width pixels across, through camera slot 1..3.
inline bool ProjectInThird(const TScene* scene, int third, const PVector3& p, int width, int height, float* x,
                           float* y)
{
    const int w = width / 3;
    return ProjectThroughSlot(scene, third, p, (third - 1) * w, w, height, x, y);
}
