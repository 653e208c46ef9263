/*
 * Builds, combines and applies 4 x 4 matrices for row vectors. The matrix builders lay out their
 * numbers through Rows, and the larger ones rest on the smaller: yaw-pitch-roll chains three
 * rotations, and the view matrix uses the normalise, cross and dot helpers. Results are worked out
 * in locals or temporaries before out is written, which is what lets out be one of the inputs. No
 * state is kept between calls.
 */
#include "platform/PMath.h"

#include <cmath>
#include <cstring>

namespace {

// Takes the elements in reading order, row by row, matching the memory layout of PMatrix::m that
// the copy relies on.
PMatrix Rows(float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24, float a31,
             float a32, float a33, float a34, float a41, float a42, float a43, float a44)
{
    PMatrix r;
    float v[16] = {a11, a12, a13, a14, a21, a22, a23, a24, a31, a32, a33, a34, a41, a42, a43, a44};
    std::memcpy(r.m, v, sizeof(v));
    return r;
}

} // namespace

PMatrix* PMatrixIdentity(PMatrix* out)
{
    *out = Rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Compares exactly: a matrix that is off by a rounding error is not the identity, and neither is
// one holding a NaN.
bool PMatrixIsIdentity(const PMatrix* m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

PMatrix* PMatrixMultiply(PMatrix* out, const PMatrix* a, const PMatrix* b)
{
    // The local is needed because each input element is read for several results;
    // PMatrixRotationYawPitchRoll passes the same matrix as a and out.
    PMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

PMatrix* PMatrixTranspose(PMatrix* out, const PMatrix* m)
{
    PMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

PMatrix* PMatrixInverse(PMatrix* out, float* determinant, const PMatrix* m)
{
    // Cofactor expansion through 2 x 2 sub-determinants, in double precision.
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m->m[i / 4][i % 4];
    // s0..s5 are the 2 x 2 determinants of the top two rows, c0..c5 those of the bottom two, both
    // over the column pairs 01, 02, 03, 12, 13, 23. The determinant multiplies each s by the c of
    // the other two columns: for a scaling by 2, 3, 4, s0 = 6 and c5 = 4 give 24.
    double s0 = a[0] * a[5] - a[4] * a[1];
    double s1 = a[0] * a[6] - a[4] * a[2];
    double s2 = a[0] * a[7] - a[4] * a[3];
    double s3 = a[1] * a[6] - a[5] * a[2];
    double s4 = a[1] * a[7] - a[5] * a[3];
    double s5 = a[2] * a[7] - a[6] * a[3];
    double c5 = a[10] * a[15] - a[14] * a[11];
    double c4 = a[9] * a[15] - a[13] * a[11];
    double c3 = a[9] * a[14] - a[13] * a[10];
    double c2 = a[8] * a[15] - a[12] * a[11];
    double c1 = a[8] * a[14] - a[12] * a[10];
    double c0 = a[8] * a[13] - a[12] * a[9];
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant)
        *determinant = static_cast<float>(det);
    // Only an exact zero counts as singular; a nearly singular matrix goes on to the range check
    // below.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    double k = 1.0 / det;
    double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * k,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * k, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k, (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * k, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k, (a[8] * s3 - a[9] * s1 + a[10] * s0) * k,
    };
    for (int i = 0; i < 16; ++i) {
        // A finite double can still be too large for a float: a scale of 1e-39 inverts to 1e39.
        // All elements are checked before the first is stored, so a failure leaves out as it was.
        if (!std::isfinite(static_cast<float>(r[i])))
            return nullptr;
    }
    for (int i = 0; i < 16; ++i)
        out->m[i / 4][i % 4] = static_cast<float>(r[i]);
    return out;
}

PMatrix* PMatrixTranslation(PMatrix* out, float x, float y, float z)
{
    *out = Rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

PMatrix* PMatrixScaling(PMatrix* out, float x, float y, float z)
{
    *out = Rows(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
    return out;
}

PMatrix* PMatrixRotationX(PMatrix* out, float angle)
{
    // A quarter turn takes +y to +z here; about Y it takes +z to +x, and about Z +x to +y.
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

PMatrix* PMatrixRotationY(PMatrix* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

PMatrix* PMatrixRotationZ(PMatrix* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

PMatrix* PMatrixRotationYawPitchRoll(PMatrix* out, float yaw, float pitch, float roll)
{
    // A row vector meets the leftmost matrix first, so roll acts before pitch and pitch before
    // yaw.
    PMatrix z, x, y;
    PMatrixRotationZ(&z, roll);
    PMatrixRotationX(&x, pitch);
    PMatrixRotationY(&y, yaw);
    PMatrixMultiply(out, &z, &x);
    return PMatrixMultiply(out, out, &y);
}

PMatrix* PMatrixLookAtLH(PMatrix* out, const PVector3* eye, const PVector3* at, const PVector3* up)
{
    PVector3 z = {at->x - eye->x, at->y - eye->y, at->z - eye->z};
    // If eye equals at, z becomes the zero vector and so do x and y; an up with a zero cross
    // product with z zeroes x and y. The function still returns out, with a matrix that flattens
    // those axes.
    PVec3Normalize(&z, &z);
    PVector3 x;
    PVec3Cross(&x, up, &z);
    PVec3Normalize(&x, &x);
    PVector3 y;
    // Needs no normalising, as z and x are already perpendicular unit vectors.
    PVec3Cross(&y, &z, &x);
    *out = Rows(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -PVec3Dot(&x, eye), -PVec3Dot(&y, eye),
                -PVec3Dot(&z, eye), 1);
    return out;
}

PMatrix* PMatrixPerspectiveFovLH(PMatrix* out, float fovY, float aspect, float zn, float zf)
{
    float ys = 1.0f / std::tan(fovY * 0.5f);
    float xs = ys / aspect;
    // With zn = 1 and zf = 5, q is 1.25: z = 1 gives 1.25 - 1.25 = 0, and z = 5 gives 6.25 - 1.25
    // = 5, which is 1 after the division by w = 5. zn and zf must differ.
    float q = zf / (zf - zn);
    *out = Rows(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return out;
}

// For l = 0 and r = 800, x = 200 lands at 200 * 2 / 800 - 1 = -0.5. Passing b larger than t turns
// y upside down, which suits coordinates that grow downwards. The two bounds of each pair must
// differ.
PMatrix* PMatrixOrthoOffCenterLH(PMatrix* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = Rows(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

float PVec3Length(const PVector3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float PVec3Dot(const PVector3* a, const PVector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

PVector3* PVec3Cross(PVector3* out, const PVector3* a, const PVector3* b)
{
    PVector3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}

PVector3* PVec3Normalize(PVector3* out, const PVector3* v)
{
    float len = PVec3Length(v);
    // An infinite or NaN length gives the zero vector too, so no NaN spreads from here into the
    // view matrix axes.
    if (len == 0.0f || !std::isfinite(len)) {
        *out = {0, 0, 0};
        return out;
    }
    *out = {v->x / len, v->y / len, v->z / len};
    return out;
}

PVector3* PVec3TransformCoord(PVector3* out, const PVector3* v, const PMatrix* m)
{
    PVector4 r;
    PVec3Transform(&r, v, m);
    // A negative w is divided as well, which flips the signs of x and y; under the perspective
    // matrix that is a point behind the eye. Callers that must tell such points apart need the w
    // from PVec3Transform.
    if (r.w != 0.0f) {
        float k = 1.0f / r.w;
        r.x *= k;
        r.y *= k;
        r.z *= k;
    }
    *out = {r.x, r.y, r.z};
    return out;
}

// The result keeps whatever scale the matrix has and is not normalised. Under uneven scaling a
// surface normal does not stay perpendicular this way; that takes the inverse transpose as m.
PVector3* PVec3TransformNormal(PVector3* out, const PVector3* v, const PMatrix* m)
{
    PVector3 r = {
        v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
        v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
        v->x * m->_13 + v->y * m->_23 + v->z * m->_33,
    };
    *out = r;
    return out;
}

