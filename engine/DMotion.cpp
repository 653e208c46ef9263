/*
 * Moves 3-vectors over time: starting a move fixes a polynomial or a constant velocity, and each
 * update then advances the position until it lands on the goal. A new move starts from the state
 * the old one has reached. During a polynomial move the stored velocity and acceleration are
 * refreshed by their getters, not by the update. The follower at the end keeps no clock and closes
 * a share of the gap per step.
 */
#include "engine/DMotion.h"

#include "engine/DConstants.h"
#include "engine/DMath.h"

#include <cmath>

// One step covers inputs from -3 pi up to but excluding 3 pi: 4.0 becomes about -2.28, and pi
// itself becomes -pi.
float WrapAngleOnce(float angle)
{
    if (angle >= kPi)
        return angle - 2.0f * kPi;
    if (angle < -kPi)
        return angle + 2.0f * kPi;
    return angle;
}

PVector3 EvalVectorPolynomial(const PVector3* c, int count, float t)
{
    PVector3 r = {};
    for (int i = count - 1; i >= 0; --i)
        r = VecAdd(VecScale(r, t), c[i]);
    return r;
}

void DMotion::Reset(const PVector3& p, const PVector3& v, const PVector3& a)
{
    running = false;
    position = goalPosition = p;
    velocity = goalVelocity = v;
    acceleration = goalAcceleration = linear ? PVector3{} : a;
    duration = 0.0f;
    elapsed = 0.0f;
}

void DMotion::DerivePolynomial(const PVector3* in, int count, PVector3* out)
{
    for (int i = 1; i < count; ++i)
        out[i - 1] = VecScale(in[i], float(i));
}

void DMotion::SolveQuintic(const PVector3& pA, const PVector3& vA, const PVector3& aA, const PVector3& pB,
                           const PVector3& vB, const PVector3& aB, float T)
{
    const float T2 = T * T;
    float c[kOrder][3];
    const float pa[3] = {pA.x, pA.y, pA.z}, va[3] = {vA.x, vA.y, vA.z}, aa[3] = {aA.x, aA.y, aA.z};
    const float pb[3] = {pB.x, pB.y, pB.z}, vb[3] = {vB.x, vB.y, vB.z}, ab[3] = {aB.x, aB.y, aB.z};
    // Each axis is solved on the unit interval, so velocities are scaled by T and accelerations by
    // T squared. From 0 to 1, at rest at both ends, c3, c4 and c5 are 10, -15 and 6; with T = 2
    // they are stored as 1.25, -0.9375 and 0.1875.
    for (int k = 0; k < 3; ++k) {
        const float c0 = pa[k], c1 = T * va[k], c2 = T2 * aa[k] / 2.0f;
        const float c5 = 6.0f * pb[k] - 3.0f * T * vb[k] + T2 * ab[k] / 2.0f - c2 - 3.0f * c1 - 6.0f * c0;
        const float c4 = c0 + c1 + (T2 * ab[k] - 14.0f * c5 + 4.0f * c2) / 6.0f - pb[k];
        const float c3 = pb[k] - c5 - c4 - c2 - c1 - c0;
        const float cs[kOrder] = {c0, c1, c2, c3, c4, c5};
        // From the unit interval to real time: c_i / T^i.
        float scale = 1.0f;
        for (int i = 0; i < kOrder; ++i) {
            c[i][k] = cs[i] * scale;
            scale /= T;
        }
    }
    for (int i = 0; i < kOrder; ++i)
        coefficients[i] = {c[i][0], c[i][1], c[i][2]};
}

void DMotion::MoveTo(float T, const PVector3& p, const PVector3& v, const PVector3& a)
{
    // The negated test also catches NaN. A distance of 100 with a limit of 4 gives 10 seconds; no
    // distance gives 0 and ends in the jump below.
    if (!(T > 0.0f) && accelerationLimit > 0.0f) {
        const PVector3 d = VecSub(p, position);
        T = 2.0f * std::sqrt(VecLength(d) / accelerationLimit);
    }
    if (!(T > 0.0f) || !std::isfinite(T)) {
        Reset(p, v, a);
        return;
    }
    if (linear) {
        velocity = VecScale(VecSub(p, position), 1.0f / T);
    } else {
        // Read before the coefficients and the clock are overwritten: a running move is evaluated
        // here on its old polynomial.
        const PVector3 vA = GetVelocity(), aA = GetAcceleration();
        SolveQuintic(position, vA, aA, p, v, a, T);
        DerivePolynomial(coefficients, kOrder, velocityCoefficients);
        DerivePolynomial(velocityCoefficients, kOrder - 1, accelerationCoefficients);
        goalAcceleration = a;
    }
    goalPosition = p;
    goalVelocity = v;
    elapsed = 0.0f;
    running = true;
    duration = T;
    wrapAngles = false;
}

void DMotion::MoveToAngles(float T, const PVector3& angles, const PVector3& v, const PVector3& a)
{
    PVector3 goal = angles;
    // From 3.0 to -3.0 the difference of -6.0 wraps to about 0.28, so the goal becomes 3.28 and
    // the turn takes the short way across pi.
    goal.y = position.y + WrapAngleOnce(goal.y - position.y);
    goal.z = position.z + WrapAngleOnce(goal.z - position.z);
    MoveTo(T, goal, v, a);
    // Set after MoveTo, which clears it.
    wrapAngles = true;
    if (!running) { // a jump lands within [-pi, pi) too
        WrapAngles();
        goalPosition = position;
    }
}

void DMotion::Translate(const PVector3& offset)
{
    position = VecAdd(position, offset);
    goalPosition = VecAdd(goalPosition, offset);
    // Only the constant term holds the place; the derivatives do not change.
    coefficients[0] = VecAdd(coefficients[0], offset);
}

void DMotion::WrapAngles()
{
    position.y = WrapAngleOnce(position.y);
    position.z = WrapAngleOnce(position.z);
}

void DMotion::Update(float dt)
{
    if (!running)
        return;
    elapsed += dt;
    if (elapsed >= duration) {
        running = false;
        position = goalPosition;
        velocity = goalVelocity;
        acceleration = goalAcceleration;
    } else if (linear) {
        position = VecAdd(position, VecScale(velocity, dt));
    } else {
        // The warp keeps both ends fixed: with exponent 2, 2 seconds into a move of 4 is evaluated
        // at t = 1.
        const float t = easeExponent > 0.0f ? duration * std::pow(elapsed / duration, easeExponent) : elapsed;
        position = EvalVectorPolynomial(coefficients, kOrder, t);
    }
    // Needed after landing too, as an angle goal may lie beyond pi.
    if (wrapAngles)
        WrapAngles();
}

PVector3 DMotion::GetVelocity()
{
    if (running && !linear)
        velocity = EvalVectorPolynomial(velocityCoefficients, kOrder - 1, elapsed);
    return velocity;
}

PVector3 DMotion::GetAcceleration()
{
    if (running && !linear)
        acceleration = EvalVectorPolynomial(accelerationCoefficients, kOrder - 2, elapsed);
    return acceleration;
}

void DMotion::Stop()
{
    const PVector3 v = GetVelocity();
    const float speed = VecLength(v);
    if (accelerationLimit > 0.0f && speed >= 0.001f) {
        const float t = speed / accelerationLimit;
        const PVector3 from = position;
        // Ends the running move, so that MoveTo starts from v with zero acceleration. At speed 10
        // and limit 5, t is 2 and the goal lies 10 ahead.
        Reset(from, v, {});
        MoveTo(t, VecAdd(from, VecScale(v, accelerationLimit * t * t / 2.0f / speed)), {}, {});
    } else {
        Reset(position, {}, {});
    }
}

PVector3 DFollower::Update(float dt)
{
    PVector3 d = VecSub(target, current);
    if (angleMode) {
        d.y = WrapAngleOnce(d.y);
        d.z = WrapAngleOnce(d.z);
    }
    // With gain 2, dt 0.1 and a gap of 10 the step is 2, leaving 8.
    velocity = VecScale(d, gain);
    current = VecAdd(current, VecScale(velocity, dt));
    return velocity;
}
