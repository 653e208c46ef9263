/*
 * Builds rotation matrices from angles or from two axes, recovers the angles, and answers two
 * geometric questions: ray against ellipsoid and dominant axis. Vectors are rows multiplied from
 * the left, so row 2 of a matrix is the image of the z axis and row 3 its translation.
 */
#include "engine/DMath.h"

#include <cmath>

const PMatrix IdentityMatrix = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

PMatrix* MatrixFromAngles(PMatrix* out, const PVector3* position, const PVector3* angles)
{
    float sx = std::sin(angles->x), cx = std::cos(angles->x);
    float sy = std::sin(angles->y), cy = std::cos(angles->y);
    float sz = std::sin(angles->z), cz = std::cos(angles->z);
    float r[4][4] = {
        {sx * sy * sz + cy * cz, -cx * sz, sx * sz * cy - sy * cz, 0},
        {sz * cy - sx * sy * cz, cx * cz, -sy * sz - sx * cy * cz, 0},
        {cx * sy, sx, cx * cy, 0},
        {position->x, position->y, position->z, 1},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = r[i][j];
    return out;
}

void MatrixToAngles(float out[3], const PMatrix* matrix)
{
    // f is row 2, (cx sy, sx, cx cy), which yields x and y directly; the clamp keeps rounding
    // errors inside asin's range. Undoing y and then x leaves the roll alone, whose row 0 is (cz,
    // -sz, 0). The matrix must have no translation, which would be added to f.
    PVector3 f;
    PVec3TransformCoord(&f, &UnitZ, matrix);
    float ax = std::asin(std::fmax(-1.0f, std::fmin(1.0f, f.y)));
    float ay = std::atan2(f.x, f.z);
    PMatrix ry, rx, m;
    PMatrixMultiply(&m, matrix, PMatrixRotationY(&ry, -ay));
    PMatrixMultiply(&m, &m, PMatrixRotationX(&rx, ax));
    PVector3 r;
    PVec3TransformCoord(&r, &UnitX, &m);
    out[0] = ax;
    out[1] = ay;
    out[2] = -std::atan2(r.y, r.x);
}

PMatrix* MatrixFromVectors(PMatrix* out, const PVector3* up, const PVector3* forward)
{
    PVector3 side;
    PVec3Cross(&side, up, forward);
    float r[4][4] = {
        {side.x, side.y, side.z, 0},
        {up->x, up->y, up->z, 0},
        {forward->x, forward->y, forward->z, 0},
        {0, 0, 0, 1},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = r[i][j];
    return out;
}

bool IntersectRaySphere(const PMatrix* inverse, const PVector3* origin, const PVector3* direction, float* t1,
                        float* t2, bool allowInside)
{
    PVector3 o;
    PVec3TransformCoord(&o, origin, inverse);
    // With an identity inverse, origin (0, 0, -3) and direction (0, 0, 1), c = 8, a = 1, b = -6
    // and disc = 4, so t1 = 4 and t2 = 2.
    float c = PVec3Dot(&o, &o) - 1.0f;
    if (!allowInside && c <= 0.0f)
        return false;
    PVector3 end = {origin->x + direction->x, origin->y + direction->y, origin->z + direction->z};
    PVector3 d;
    PVec3TransformCoord(&d, &end, inverse);
    d = {d.x - o.x, d.y - o.y, d.z - o.z};
    float a = PVec3Dot(&d, &d);
    float b = 2.0f * PVec3Dot(&o, &d);
    float disc = b * b - 4.0f * a * c;
    // A zero-length direction meets nothing.
    if (disc < 0.0f || a == 0.0f)
        return false;
    float root = std::sqrt(disc);
    *t1 = (root - b) / (2.0f * a);
    *t2 = (-b - root) / (2.0f * a);
    return true;
}

int DominantAxisFace(const PVector3* v)
{
    float ax = std::fabs(v->x), ay = std::fabs(v->y), az = std::fabs(v->z);
    if (ax >= ay && ax >= az)
        return v->x < 0 ? 1 : 0;
    // (1, -3, 3) ties on y and z and gives 3.
    if (ay >= az)
        return v->y < 0 ? 3 : 2;
    return v->z < 0 ? 5 : 4;
}
