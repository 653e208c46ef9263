#pragma once
// The interactive orbit camera that every view and scene-owning screen holds: the eye
// circles a look-at target at a distance. Target, orbit angles (pitch, yaw), distance and
// roll all move smoothly over a given time through DMotion. The owner sets the limits and
// flags, feeds the moves from its input, calls Update once per frame, and writes Eye and
// GetViewMatrix into its scene's camera position and view matrix.
//
// The orbit angles are taken relative to a base orientation. Without horizon lock the base
// absorbs the angles whenever a move starts or ends (Rebase), so a camera can orbit over the
// poles without gimbal trouble; with horizon lock the base stays as it is and the pitch is
// clamped short of the poles, keeping the camera's up the world's up.
//
// Angles are in radians, times in seconds; a time of 0 or less makes a move jump.

#include "engine/DMotion.h"
#include "platform/PMath.h"

class DCameraController {
public:
    // Pitch limit under horizon lock (89 degrees).
    static constexpr float kPitchLimit = 1.553343f;
    // FlyToView and OrbitToViewFrom look at the target from 20 degrees above and 25 degrees
    // to the side of the direction they are given.
    static constexpr float kViewPitch = 0.34906587f;
    static constexpr float kViewYaw = 0.43633232f;

    DCameraController();

    // At rest looking from eye at target with a roll; fly mode off.
    void SetFromPositions(const PVector3& eye, const PVector3& target, float roll);
    // At rest with the view matrix's orientation, its target distance units ahead.
    void SetFromViewMatrix(const PMatrix& view, float distance);
    // Moves in T to look from eye at target (the shorter way round in yaw and roll); roll
    // FLT_MAX leaves the roll alone; without moveTarget the target stays where it is.
    void FlyTo(float T, const PVector3& eye, const PVector3& target, float roll, bool moveTarget);
    // FlyTo a view of target at distance, seen from 20 degrees above and 25 degrees beside
    // the direction from "from" to target. Nothing when from is the target.
    void FlyToView(float T, const PVector3& target, float distance, const PVector3& from, float roll,
                   bool moveTarget);
    // The target moves to point in T; fly mode off.
    void MoveTargetTo(float T, const PVector3& point);
    // Follows a moving point: a running target move is shifted toward it by the share of the
    // move already done; a target at rest is placed on it.
    void TrackTarget(const PVector3& point);
    // Orbits by delta (pitch, yaw, and zoom as the logarithm of the distance factor; in fly
    // mode the zoom moves the target instead) in T.
    void Orbit(float T, const PVector3& delta);
    // Rolls by angle in T.
    void Roll(float T, float angle);
    // Orbits in T, keeping the distance, to the view of the target from 20 degrees above and
    // 25 degrees beside the direction from point to the target. Nothing when point is the
    // target.
    void OrbitToViewFrom(float T, const PVector3& point);
    // Puts the target distance ahead of the eye without moving the eye.
    void SetDistanceKeepingEye(float distance);
    // The target 0.1 ahead of the eye, zoom moving the target from now on.
    void EnterFlyMode();
    // Folds the current angles into the base orientation (nothing under horizon lock).
    void Rebase();
    // Advances the three motions and computes rotation and eye.
    void Update(float dt);
    // Translation(-eye) x inverse(rotation) x RotationY(-pi).
    void GetViewMatrix(PMatrix* out) const;

    float Pitch() const { return orbit.position.x; }
    float Yaw() const { return orbit.position.y; }
    float Distance() const { return orbit.position.z; }
    float RollAngle() const { return roll.position.z; }
    const PVector3& Target() const { return target.position; }
    const PVector3& Eye() const { return eye; }

    // ---- State, in its order ---------------------------------------------------------------
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool flyMode = false;     // zoom moves the target; the minimum distance is not enforced
    bool horizonLock = false; // pitch clamped, never re-based
    bool tracking = false;    // each update re-aims at the current target from the eye
    DMotion orbit;            // x pitch, y yaw, z distance
    DMotion target;           // the look-at point
    DMotion roll;             // z roll
    PMatrix base;             // the rotation the orbit angles are relative to
    PMatrix rotation;         // MatrixFromAngles(pitch, yaw, roll) x base
    PVector3 eye = {};
};
