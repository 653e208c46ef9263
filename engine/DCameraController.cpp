/*
 * Moves an orbiting eye around a target by keeping angles and distance as motions on top of a base
 * rotation. The move methods only set goals; Update advances the motions, multiplies the angles
 * onto the base and places the eye, and GetViewMatrix then reads that result. Until Update has
 * run, the eye and rotation are those of the previous update. Whatever angles are moved into or
 * out of the base must be removed from or added to the motions in the same step, or the view would
 * jump.
 */
#include "engine/DCameraController.h"

#include "engine/DConstants.h"
#include "engine/DMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kSame = 0.0001f;

bool Differ(const PVector3& a, const PVector3& b)
{
    // True when at least one axis is 0.0001 or more apart. Callers use it to avoid taking a
    // direction between coinciding points.
    return std::fabs(a.x - b.x) >= kSame || std::fabs(a.y - b.y) >= kSame || std::fabs(a.z - b.z) >= kSame;
}
// Rounding can push a unit vector's component just past 1, where asin would return NaN.
float Asin(float x) { return std::asin(std::clamp(x, -1.0f, 1.0f)); }

// The angle difference brought into [-pi, pi).
float ShortWay(float d)
{
    if (!std::isfinite(d))
        return 0.0f;
    // fmod keeps the sign, so one correction is enough: 6.0 becomes about -0.283 and -4.0 becomes
    // about 2.283.
    d = std::fmod(d, 2.0f * kPi);
    if (d >= kPi)
        d -= 2.0f * kPi;
    else if (d < -kPi)
        d += 2.0f * kPi;
    return d;
}

// Pitch and yaw of the direction n: pitch asin(n.y), yaw atan2(n.x, n.z).
PVector3 AnglesOf(const PVector3& n) { return {Asin(n.y), std::atan2(n.x, n.z), 0.0f}; }

PMatrix RotationOf(float pitch, float yaw, float rollAngle)
{
    // Update puts the eye along this matrix's third row, so angles from AnglesOf must lead back to
    // the direction they were taken from.
    PMatrix m;
    const PVector3 angles = {pitch, yaw, rollAngle};
    MatrixFromAngles(&m, &ZeroVector, &angles);
    return m;
}

constexpr PVector3 kZero = {0, 0, 0};

} // namespace

DCameraController::DCameraController()
{
    // Gives Rebase and Update a valid base to multiply with before any view is set.
    PMatrixIdentity(&base);
    PMatrixIdentity(&rotation);
}

void DCameraController::Rebase()
{
    if (horizonLock)
        return;
    const PMatrix r = RotationOf(orbit.position.x, orbit.position.y, roll.position.z);
    // The base takes the current angles, then the motions are shifted back by the same amount,
    // leaving the combined rotation unchanged. A pitch of 0.3 moves into the base and reads 0
    // afterwards; the distance is untouched.
    PMatrixMultiply(&base, &r, &base);
    orbit.Translate({-orbit.position.x, -orbit.position.y, 0.0f});
    roll.Translate({0.0f, 0.0f, -roll.position.z});
}

void DCameraController::SetFromPositions(const PVector3& eyePosition, const PVector3& targetPosition, float rollAngle)
{
    const PVector3 offset = VecSub(eyePosition, targetPosition);
    const PVector3 a = AnglesOf(VecUnit(offset));
    orbit.Reset({a.x, a.y, VecLength(offset)}, kZero, kZero);
    target.Reset(targetPosition, kZero, kZero);
    roll.Reset({0.0f, 0.0f, rollAngle}, kZero, kZero);
    // The base has to be cleared before Rebase multiplies into it. Under horizon lock Rebase does
    // nothing, and the angles stay in the motions.
    PMatrixIdentity(&base);
    Rebase();
    flyMode = false;
}

void DCameraController::SetFromViewMatrix(const PMatrix& view, float distance)
{
    orbit.Reset({0.0f, 0.0f, distance}, kZero, kZero);
    // The inverse view maps camera space to world space, so a point on local +z lies ahead of the
    // camera. The target is taken from it before the turn and the cleared translation below.
    if (!PMatrixInverse(&base, nullptr, &view))
        PMatrixIdentity(&base);
    PVector3 ahead;
    const PVector3 local = {0.0f, 0.0f, distance};
    PVec3TransformCoord(&ahead, &local, &base);
    target.Reset(ahead, kZero, kZero);
    roll.Reset(kZero, kZero, kZero);
    PMatrix turn;
    // A half turn makes the base's z axis point from target to eye, the direction in which Update
    // places the eye.
    PMatrixRotationY(&turn, -kPi);
    PMatrixMultiply(&base, &turn, &base);
    base._41 = base._42 = base._43 = 0.0f;
    flyMode = false;
}

void DCameraController::FlyTo(float T, const PVector3& eyePosition, const PVector3& targetPosition, float rollAngle,
                              bool moveTarget)
{
    // Absolute angles from here on: the base's angles go into the motions.
    Rebase();
    float baseAngles[3];
    MatrixToAngles(baseAngles, &base);
    PMatrixIdentity(&base);
    orbit.Translate({baseAngles[0], baseAngles[1], 0.0f});
    roll.Translate({0.0f, 0.0f, baseAngles[2]});

    const PVector3 offset = VecSub(eyePosition, targetPosition);
    const PVector3 a = AnglesOf(VecUnit(offset));
    // From yaw 3.0 to -3.0 the difference of -6.0 becomes about 0.283, so the goal is 3.283 and
    // the camera takes the short way.
    const float yaw = orbit.position.y + ShortWay(a.y - orbit.position.y);
    orbit.MoveTo(T, {a.x, yaw, VecLength(offset)}, kZero, kZero);
    if (rollAngle != FLT_MAX)
        roll.MoveTo(T, {0.0f, 0.0f, roll.position.z + ShortWay(rollAngle - roll.position.z)}, kZero, kZero);
    if (moveTarget)
        target.MoveTo(T, targetPosition, kZero, kZero);
    flyMode = false;
}

void DCameraController::FlyToView(float T, const PVector3& targetPosition, float distance, const PVector3& from,
                                  float rollAngle, bool moveTarget)
{
    if (!Differ(targetPosition, from))
        return;
    const PVector3 a = AnglesOf(VecUnit(VecSub(targetPosition, from)));
    const float pitch = a.x + kViewPitch, yaw = a.y - kViewYaw;
    // A unit vector continuing past the target, raised and turned aside. When the direction from
    // "from" to the target is +z, it is about (-0.40, 0.34, 0.85), which puts the eye beyond the
    // target.
    const PVector3 away = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    FlyTo(T, VecAdd(targetPosition, VecScale(away, distance)), targetPosition, rollAngle, moveTarget);
}

void DCameraController::MoveTargetTo(float T, const PVector3& point)
{
    target.MoveTo(T, point, kZero, kZero);
    flyMode = false;
}

void DCameraController::TrackTarget(const PVector3& point)
{
    // With a quarter of the time gone and the point 10 units from the goal, the move shifts by
    // 2.5. The correction grows toward the full gap as the move ends.
    if (target.running)
        target.Translate(VecScale(VecSub(point, target.goalPosition), target.elapsed / target.duration));
    else
        target.Reset(point, kZero, kZero);
}

void DCameraController::Orbit(float T, const PVector3& delta)
{
    Rebase();
    // Deltas are added to the goal rather than the current position, so input arriving during a
    // move accumulates. Rebase runs first, since without horizon lock it changes what the angles
    // are relative to.
    float pitch = orbit.goalPosition.x + delta.x;
    if (horizonLock)
        pitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
    const float yaw = orbit.goalPosition.y + delta.y;
    float distance;
    if (flyMode) {
        distance = 0.1f;
        const PVector3 ahead = VecUnit(VecSub(target.position, eye));
        target.MoveTo(T, VecAdd(target.goalPosition, VecScale(ahead, delta.z)), kZero, kZero);
    } else {
        // A zoom of 0.693 doubles the distance and -0.693 halves it. The minimum is applied last
        // and wins over the maximum; with both limits at 0 the distance becomes 0.
        distance = orbit.goalPosition.z * std::exp(delta.z);
        distance = std::max(std::min(distance, maxDistance), minDistance);
    }
    orbit.MoveTo(T, {pitch, yaw, distance}, kZero, kZero);
}

void DCameraController::Roll(float T, float angle)
{
    roll.MoveTo(T, {0.0f, 0.0f, roll.goalPosition.z + angle}, kZero, kZero);
}

void DCameraController::OrbitToViewFrom(float T, const PVector3& point)
{
    Rebase();
    if (!Differ(point, target.position))
        return;
    PMatrix inverseBase;
    if (!PMatrixInverse(&inverseBase, nullptr, &base))
        PMatrixIdentity(&inverseBase);
    const PVector3 n = VecUnit(VecSub(target.position, point));
    PVector3 local;
    // Orbit angles are relative to the base, so the world direction is brought into base space
    // first, after Rebase has settled the base.
    PVec3TransformNormal(&local, &n, &inverseBase);
    const PVector3 a = AnglesOf(local);
    orbit.MoveTo(T, {a.x + kViewPitch, a.y - kViewYaw, orbit.goalPosition.z}, kZero, kZero);
}

void DCameraController::SetDistanceKeepingEye(float distance)
{
    // Brings the eye up to date with the current motions without advancing time, because the new
    // target is measured from it.
    Update(0.0f);
    const PVector3 ahead = VecUnit(VecSub(target.position, eye));
    target.Reset(VecAdd(eye, VecScale(ahead, distance)), kZero, kZero);
    orbit.Reset({orbit.position.x, orbit.position.y, distance}, kZero, kZero);
    Rebase();
}

void DCameraController::EnterFlyMode()
{
    SetDistanceKeepingEye(0.1f);
    // Set after the distance: without the flag, the next Update would raise 0.1 to a larger
    // minDistance and pull the eye back.
    flyMode = true;
}

void DCameraController::Update(float dt)
{
    target.Update(dt);
    // Runs after the target has moved but with the eye of the last update, so the eye stays put
    // and only the aim changes. Time 0 makes it a jump; FlyTo also ends fly mode.
    if (tracking)
        FlyTo(0.0f, eye, target.position, FLT_MAX, false);
    const bool wasMoving = orbit.running || roll.running;
    orbit.Update(dt);
    roll.Update(dt);
    const PMatrix r = RotationOf(orbit.position.x, orbit.position.y, roll.position.z);
    PMatrixMultiply(&rotation, &r, &base);
    // Applies only in the update where the last of the two motions stops; folding earlier would
    // disturb one still running.
    if (!horizonLock && wasMoving && !orbit.running && !roll.running) {
        // A finished move leaves its angles in the base.
        base = rotation;
        // The angles are zeroed because the base now contains them; the distance is kept.
        orbit.Reset({0.0f, 0.0f, orbit.position.z}, kZero, kZero);
        roll.Reset(kZero, kZero, kZero);
    }
    float distance = orbit.position.z;
    if (!flyMode)
        distance = std::max(distance, minDistance);
    eye = VecAdd(target.position, VecScale({rotation._31, rotation._32, rotation._33}, distance));
}

void DCameraController::GetViewMatrix(PMatrix* out) const
{
    PMatrix t, inverse, turn;
    PMatrixTranslation(&t, -eye.x, -eye.y, -eye.z);
    if (!PMatrixInverse(&inverse, nullptr, &rotation))
        PMatrixIdentity(&inverse);
    // Undoes the convention that the rotation's z axis points back to the eye, so that the target
    // ends up ahead on +z.
    PMatrixRotationY(&turn, -kPi);
    PMatrixMultiply(out, &t, &inverse);
    PMatrixMultiply(out, out, &turn);
}
