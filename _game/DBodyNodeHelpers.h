#pragma once
// Small helpers the celestial body nodes (DPlanet, DStarBody, DPlanetBody, DPlanetRings) share:
// angles, rotations and whether a partner node is still in its scene.

#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNode.h"
#include "engine/DScene.h"
#include "platform/PRandom.h"

#include <cmath>

namespace bodyNodes {

inline constexpr float kTwoPi = 6.2831853f;
inline constexpr float kDeg = 0.017453292f;

inline float RandomAngle2Pi() { return float(PLookRand()) * kTwoPi / 32768.0f; }

inline float WrapPi(float a)
{
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    return a - kPi;
}

inline PMatrix Rotation(const float angles[3])
{
    PMatrix m;
    const PVector3 origin = {0, 0, 0};
    const PVector3 a = {angles[0], angles[1], angles[2]};
    MatrixFromAngles(&m, &origin, &a);
    return m;
}

inline PMatrix RotY(float a)
{
    PMatrix m;
    PMatrixRotationY(&m, a);
    return m;
}

// Whether a node another node points at is still in the scene. The body nodes point at each
// other both ways, and a scene deletes its nodes one by one in list order: a destructor only
// touches a partner that is still there.
inline bool StillInScene(const DScene* scene, const DNode* node)
{
    if (!scene || !node)
        return false;
    for (const DNode* n = scene->nodes.first; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

} // namespace bodyNodes
