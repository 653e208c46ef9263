#pragma once
// The engine's constant vectors and matrices, and the rotation and intersection routines
// of the scene and tactical code (on top of the matrix helpers of platform/PMath.h).

#include "platform/PMath.h"

constexpr PVector3 ZeroVector = {0, 0, 0};
constexpr PVector3 UnitX = {1, 0, 0};
constexpr PVector3 UnitY = {0, 1, 0};
constexpr PVector3 UnitZ = {0, 0, 1};
constexpr PVector3 OneVector = {1, 1, 1};
constexpr PVector3 LowestVector = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
constexpr PVector3 HighestVector = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
extern const PMatrix IdentityMatrix;

// Vector arithmetic by value.
inline PVector3 VecAdd(const PVector3& a, const PVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline PVector3 VecSub(const PVector3& a, const PVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline PVector3 VecScale(const PVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float VecDot(const PVector3& a, const PVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline PVector3 VecCross(const PVector3& a, const PVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float VecLength(const PVector3& v) { return PVec3Length(&v); }
// The unit vector along v; the zero vector for a zero (or not finite) length.
inline PVector3 VecUnit(const PVector3& v)
{
    PVector3 n;
    PVec3Normalize(&n, &v);
    return n;
}

// Rotation by angles (x raises the forward axis, y turns it about the vertical, z rolls
// about it) and a translation to position:
//   row 0: (sx sy sz + cy cz, -cx sz, sx sz cy - sy cz, 0)
//   row 1: (sz cy - sx sy cz, cx cz, -sy sz - sx cy cz, 0)
//   row 2: (cx sy, sx, cx cy, 0)
//   row 3: (position, 1)
PMatrix* MatrixFromAngles(PMatrix* out, const PVector3* position, const PVector3* angles);
// The angles of a rotation matrix without scaling (the inverse of MatrixFromAngles).
void MatrixToAngles(float out[3], const PMatrix* matrix);
// Rows cross(up, forward), up, forward, (0, 0, 0, 1).
PMatrix* MatrixFromVectors(PMatrix* out, const PVector3* up, const PVector3* forward);

// A ray (origin + t x direction) against the ellipsoid that a matrix makes of the unit sphere,
// given that matrix's inverse. True with both crossing parameters t1 >= t2 (in units of the
// direction vector) when the ray's line meets it; an origin inside or on the ellipsoid gives
// false unless allowInside.
bool IntersectRaySphere(const PMatrix* inverse, const PVector3* origin, const PVector3* direction, float* t1,
                        float* t2, bool allowInside);

// The axis with the largest magnitude (x 0, y 2, z 4; ties go to the earlier axis), plus 1
// when that component is negative.
int DominantAxisFace(const PVector3* v);
