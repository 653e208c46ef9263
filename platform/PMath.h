#pragma once
// Matrix and vector helpers with the conventions of the renderer: row vectors (a point is
// transformed as p x M, translation in the last row), left-handed coordinates (z into the
// screen), clip z from 0 to 1. Each function writes its result to out and returns out (null
// when there is no result); out may be the same object as an input.

#include <cstdint>

struct PVector3 {
    float x, y, z;
};

struct PVector4 {
    float x, y, z, w;
};

struct PMatrix {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

PMatrix* PMatrixIdentity(PMatrix* out);
bool PMatrixIsIdentity(const PMatrix* m);
// a x b: first a, then b.
PMatrix* PMatrixMultiply(PMatrix* out, const PMatrix* a, const PMatrix* b);
PMatrix* PMatrixTranspose(PMatrix* out, const PMatrix* m);
// General 4 x 4 inverse. Null (out untouched) when the matrix is singular. determinant,
// when given, receives the determinant (also for a singular matrix).
PMatrix* PMatrixInverse(PMatrix* out, float* determinant, const PMatrix* m);
PMatrix* PMatrixTranslation(PMatrix* out, float x, float y, float z);
PMatrix* PMatrixScaling(PMatrix* out, float x, float y, float z);
// Rotations by an angle in radians, clockwise when looking along the axis toward the origin.
PMatrix* PMatrixRotationX(PMatrix* out, float angle);
PMatrix* PMatrixRotationY(PMatrix* out, float angle);
PMatrix* PMatrixRotationZ(PMatrix* out, float angle);
// RotationZ(roll) x RotationX(pitch) x RotationY(yaw).
PMatrix* PMatrixRotationYawPitchRoll(PMatrix* out, float yaw, float pitch, float roll);
// View matrix: z = norm(at - eye), x = norm(up x z), y = z x x; the last row moves eye to
// the origin.
PMatrix* PMatrixLookAtLH(PMatrix* out, const PVector3* eye, const PVector3* at, const PVector3* up);
// Projection: y scale = cot(fovY / 2), x scale = y scale / aspect, z mapped from [zn, zf]
// to [0, 1], w = view z.
PMatrix* PMatrixPerspectiveFovLH(PMatrix* out, float fovY, float aspect, float zn, float zf);
// Orthographic projection of the box [l, r] x [b, t] x [zn, zf] onto clip space.
PMatrix* PMatrixOrthoOffCenterLH(PMatrix* out, float l, float r, float b, float t, float zn, float zf);

float PVec3Length(const PVector3* v);
float PVec3Dot(const PVector3* a, const PVector3* b);
PVector3* PVec3Cross(PVector3* out, const PVector3* a, const PVector3* b);
// Unit vector of v; a zero-length vector gives the zero vector.
PVector3* PVec3Normalize(PVector3* out, const PVector3* v);
// (x, y, z, 1) x m, the full four-component result (callers divide by w when they need to).
// Inline: the screen projection of a box's corners runs it many times over in every tick.
inline PVector4* PVec3Transform(PVector4* out, const PVector3* v, const PMatrix* m)
{
    const PVector4 r = {
        v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44,
    };
    *out = r;
    return out;
}
// (x, y, z, 1) x m divided by w (w = 0 leaves the undivided result).
PVector3* PVec3TransformCoord(PVector3* out, const PVector3* v, const PMatrix* m);
// (x, y, z, 0) x m: a direction, without the translation.
PVector3* PVec3TransformNormal(PVector3* out, const PVector3* v, const PMatrix* m);
