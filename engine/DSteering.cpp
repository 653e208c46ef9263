/*
 * Moves a point by summing the pulls and pushes of influence spheres around a base velocity. Step
 * first gathers the attraction, because the swirl of the repelling spheres is measured against it,
 * then adds the pushes and moves the position. Predict runs Step on the live object and afterwards
 * puts position and velocity back. PruneSpheres switches off spheres through the same active flag
 * that Step tests, so its effect lasts.
 */
#include "engine/DSteering.h"

#include "engine/DMath.h"

#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>

namespace {

// Vectors with every component below this count as absent, which keeps them from being normalised.
constexpr float kTiny = 0.0001f;
// Random sideways directions tried before a fixed axis is taken.
constexpr int kSwirlTries = 16;

// Whether any component has magnitude kTiny or more.
bool Present(const PVector3& v) { return std::fabs(v.x) >= kTiny || std::fabs(v.y) >= kTiny || std::fabs(v.z) >= kTiny; }

// An input of 0 gives -1, 16384 gives 0 and 32767 just under 1.
float RandomUnit() { return float(PRand()) / 16384.0f - 1.0f; }

// The sideways direction of a repelling sphere's swirl: across the attraction and the way
// out of the sphere.
PVector3 SwirlSide(const PVector3& attraction, bool attracted, const PVector3& d)
{
    if (!attracted) {
        // The cross product with the y axis vanishes when d runs straight up or down; the x axis
        // then serves instead.
        const PVector3 side = VecCross(d, {0, 1, 0});
        return Present(side) ? side : VecCross(d, {1, 0, 0});
    }
    const PVector3 across = VecCross(attraction, d);
    // The double cross product leaves the part of d that is perpendicular to the pull, so the
    // swirl leads away from the centre. For attraction (1,0,0) and d (1,1,0), across is (0,0,1)
    // and the result (0,1,0).
    if (Present(across))
        return VecCross(across, attraction);
    // Straight toward or away from the pull: any direction across it will do.
    for (int i = 0; i < kSwirlTries; ++i) {
        const PVector3 side = VecCross(attraction, {RandomUnit(), RandomUnit(), RandomUnit()});
        if (Present(side))
            return side;
    }
    // A pull so weak that random crosses stay tiny: the axis least along it.
    const float ax = std::fabs(attraction.x), ay = std::fabs(attraction.y), az = std::fabs(attraction.z);
    const PVector3 axis = ax <= ay && ax <= az ? PVector3{1, 0, 0} : ay <= az ? PVector3{0, 1, 0} : PVector3{0, 0, 1};
    return VecCross(attraction, axis);
}

} // namespace

// Clamped so that a bad sphereCount cannot index outside the array.
int DSteering::Count() const { return std::clamp(sphereCount, 0, kMaxSpheres); }

void DSteering::Step(float dt)
{
    PVector3 desired = baseVelocity;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const DSteeringSphere& s = spheres[i];
        if (!s.active || s.repel || !(s.strength > 0.0f))
            continue;
        const PVector3 d = VecSub(s.centre, position);
        const float dist = VecLength(d);
        if (dist <= s.r1 || dist > s.r0 || !(dist > 0.0f))
            continue;
        // With r1 = 10 and r2 = 20, a distance of 15 gives 0.5. The division is reached only when
        // r1 < dist <= r2, so the divisor is positive.
        const float weight = dist <= s.r2 ? (dist - s.r1) / (s.r2 - s.r1) : 1.0f;
        desired = VecAdd(desired, VecScale(d, weight * s.strength / dist));
    }
    const PVector3 attraction = desired;
    const bool attracted = Present(attraction);

    PVector3 push = {};
    for (int i = 0; i < count; ++i) {
        const DSteeringSphere& s = spheres[i];
        if (!s.active || !s.repel || !(s.strength > 0.0f))
            continue;
        const PVector3 d = VecSub(position, s.centre);
        const float dist = VecLength(d);
        if (dist < s.r0 || dist >= s.r2 || !(dist > 0.0f))
            continue;
        // With r1 = 20 and r2 = 40, a distance of 30 gives 0.5. Here r1 <= dist < r2, so the
        // divisor cannot be zero.
        const float weight = dist < s.r1 ? 1.0f : (s.r2 - dist) / (s.r2 - s.r1);
        push = VecAdd(push, VecScale(d, weight * s.strength / dist));
        if (s.swirl > 0.0f)
            push = VecAdd(push, VecScale(VecUnit(SwirlSide(attraction, attracted, d)), s.swirl * s.strength * weight));
    }

    velocity = VecAdd(desired, push);
    // Strengths decide only the direction; the speed becomes cruiseSpeed. A sum that nearly
    // cancels out is left unscaled.
    if (Present(velocity))
        velocity = VecScale(VecUnit(velocity), cruiseSpeed);
    position = VecAdd(position, VecScale(velocity, dt));
}

void DSteering::Predict(float T, PVector3* outPosition, PVector3* outVelocity)
{
    const PVector3 savedPosition = position, savedVelocity = velocity;
    // A NaN, infinite, zero or negative T takes no step and returns the present state.
    if (std::isfinite(T) && T > 0.0f) {
        T = std::min(T, kMaxPrediction);
        // Whole seconds are counted, not subtracted, so no step is lost to rounding.
        const float whole = std::floor(T);
        // T = 2.5 runs steps of 1, 1 and 0.5 seconds. Swirl may draw random numbers, so two
        // predictions from the same state can differ.
        for (int64_t i = 0; i < int64_t(whole); ++i)
            Step(1.0f);
        if (T > whole)
            Step(T - whole);
    }
    *outPosition = position;
    *outVelocity = velocity;
    position = savedPosition;
    velocity = savedVelocity;
}

void DSteering::PruneSpheres()
{
    const int count = Count();
    int strongest = -1;
    for (int i = 0; i < count; ++i) {
        DSteeringSphere& s = spheres[i];
        if (s.active && !(s.strength > 0.0f))
            s.active = false;
        // The strict comparison keeps the first of equally strong spheres.
        if (s.active && !s.repel && (strongest < 0 || s.strength > spheres[strongest].strength))
            strongest = i;
    }
    if (strongest < 0)
        return;
    const DSteeringSphere& best = spheres[strongest];
    for (int i = 0; i < count; ++i) {
        DSteeringSphere& s = spheres[i];
        // With r2 of 40 and 60, a sphere 120 away from the strongest is dropped and one 100 away
        // stays. Repelling spheres are not measured.
        if (i != strongest && s.active && !s.repel && s.r2 + best.r2 < VecLength(VecSub(s.centre, best.centre)))
            s.active = false;
    }
}
