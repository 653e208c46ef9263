/*
 * Checks the matrix and vector helpers against values worked out by hand, such as quarter turns, a
 * view from a known eye and a projection with round numbers. Points are row vectors: a product
 * applies its left factor first, and a translation sits in the fourth row. Several functions
 * return the matrix or vector they wrote through their first argument, so calls can be nested in a
 * multiplication or an expectation. The inverse is the exception, as it returns null when it
 * refuses a matrix.
 */
#include "platform/PMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float Pi = 3.14159265f;

// The tolerance is absolute and holds for each component alone; an eps of 0 asks for an exact
// match.
void ExpectNear(const PVector3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectIdentity(const PMatrix& m, float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], i == j ? 1.0f : 0.0f, eps) << i << "," << j;
}

PVector3 Apply(const PMatrix& m, PVector3 p)
{
    // p is the function's own copy and serves as both input and output, so the transform must read
    // all of it before writing.
    PVec3TransformCoord(&p, &p, &m);
    return p;
}

} // namespace

TEST(PMathTest, RotationsTurnTheAxesLeftHanded)
{
    PMatrix m;
    // Each quarter turn carries one axis onto the next: x to y about z, y to z about x, z to x
    // about y. A transposed matrix would land on the negative axis instead.
    ExpectNear(Apply(*PMatrixRotationZ(&m, Pi / 2), {1, 0, 0}), 0, 1, 0);
    ExpectNear(Apply(*PMatrixRotationX(&m, Pi / 2), {0, 1, 0}), 0, 0, 1);
    ExpectNear(Apply(*PMatrixRotationY(&m, Pi / 2), {0, 0, 1}), 1, 0, 0);
    ExpectNear(Apply(*PMatrixTranslation(&m, 1, 2, 3), {1, 1, 1}), 2, 3, 4);
    ExpectNear(Apply(*PMatrixScaling(&m, 2, 3, 4), {1, 1, 1}), 2, 3, 4);

    // Yaw-pitch-roll is roll about z, then pitch about x, then yaw about y.
    PMatrix ypr, z, x, y, zx, want;
    PMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    // Both rotations exist before the product reads them, so each needs a matrix of its own.
    PMatrixMultiply(&zx, PMatrixRotationZ(&z, 1.1f), PMatrixRotationX(&x, -0.7f));
    PMatrixMultiply(&want, &zx, PMatrixRotationY(&y, 0.3f));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ypr.m[i][j], want.m[i][j], 1e-6f);
    // Multiplying in place gives the same as into a third matrix.
    PMatrixMultiply(&zx, &zx, &y);
    // y still holds the yaw from the product above. The comparison is by bytes, so writing into an
    // operand may not change even the last bit.
    EXPECT_EQ(std::memcmp(&zx, &want, sizeof(PMatrix)), 0);
}

TEST(PMathTest, LookAtMovesTheEyeToTheOriginLookingDownZ)
{
    PMatrix view;
    PVector3 eye = {0, 0, -10}, at = {0, 0, 0}, up = {0, 1, 0};
    PMatrixLookAtLH(&view, &eye, &at, &up);
    ExpectNear(Apply(view, {0, 0, 0}), 0, 0, 10);
    ExpectNear(Apply(view, {1, 2, -10}), 1, 2, 0);

    // From +x toward the origin: world +z lies to the right, world -x straight ahead.
    eye = {5, 0, 0};
    PMatrixLookAtLH(&view, &eye, &at, &up);
    // Forward is (-1,0,0) and right is up cross forward, (0,0,1). The point less the eye is
    // (-5,0,1), which gives x 1 and depth 5.
    ExpectNear(Apply(view, {0, 0, 1}), 1, 0, 5);
    ExpectNear(Apply(view, {0, 3, 0}), 0, 3, 5);
    EXPECT_FLOAT_EQ(view._44, 1.0f);
    EXPECT_FLOAT_EQ(view._14, 0.0f);
}

TEST(PMathTest, PerspectiveMapsNearAndFarToZeroAndOne)
{
    PMatrix proj;
    // With a quarter-turn field of view _22 is 1 / tan(45 degrees) = 1, and _11 is that over the
    // aspect 2. _33 is 101 / (101 - 1) = 1.01, and _43 is -1 times that.
    PMatrixPerspectiveFovLH(&proj, Pi / 2, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(proj._11, 0.5f, 1e-6f);
    EXPECT_NEAR(proj._22, 1.0f, 1e-6f);
    EXPECT_NEAR(proj._33, 1.01f, 1e-6f);
    EXPECT_FLOAT_EQ(proj._34, 1.0f);
    EXPECT_NEAR(proj._43, -1.01f, 1e-6f);
    EXPECT_FLOAT_EQ(proj._44, 0.0f);
    PVector4 clip;
    PVector3 nearCorner = {2, 1, 1};
    PVec3Transform(&clip, &nearCorner, &proj);
    EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-6f);
    EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-6f);
    EXPECT_NEAR(clip.z / clip.w, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(clip.w, 1.0f);
    PVector3 farPoint = {0, 0, 101};
    // Depth 101 gives z = 101 * 1.01 - 1.01 = 101 and w = 101, hence 1 after the division.
    PVec3Transform(&clip, &farPoint, &proj);
    EXPECT_NEAR(clip.z / clip.w, 1.0f, 1e-5f);

    PMatrix ortho;
    // Bottom 480 and top 0 make y run downward as on a screen, so the corner (0,0) goes to the
    // upper left, (-1,1).
    PMatrixOrthoOffCenterLH(&ortho, 0, 640, 480, 0, 0, 1);
    ExpectNear(Apply(ortho, {0, 0, 0}), -1, 1, 0);
    ExpectNear(Apply(ortho, {640, 480, 1}), 1, -1, 1);
}

TEST(PMathTest, InverseUndoesAndRefusesSingularMatrices)
{
    PMatrix a, b, m, inv, check;
    PMatrixRotationYawPitchRoll(&a, 0.4f, 1.2f, -0.3f);
    PMatrixMultiply(&m, PMatrixScaling(&b, 2, 0.5f, 3), &a);
    PMatrixMultiply(&m, &m, PMatrixTranslation(&b, 10, -4, 7));
    // w now depends on x, so an inverse that assumes a plain fourth column would fail the identity
    // checks.
    m._14 = 0.25f; // not affine
    float det = 0;
    ASSERT_NE(PMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NE(det, 0.0f);
    ExpectIdentity(*PMatrixMultiply(&check, &m, &inv), 1e-5f);
    ExpectIdentity(*PMatrixMultiply(&check, &inv, &m), 1e-5f);
    ASSERT_NE(PMatrixInverse(&m, nullptr, &m), nullptr) << "in place";

    PMatrix singulars[3];
    PMatrixScaling(&singulars[0], 1, 0, 1);
    PMatrixIdentity(&singulars[1]);
    singulars[1]._21 = 1; // rows 1 and 2 equal
    singulars[1]._22 = 0;
    singulars[1]._11 = 1;
    std::memset(&singulars[2], 0, sizeof(PMatrix));
    for (const PMatrix& s : singulars) {
        // Refilled for each matrix, so the 9 found afterwards shows that this very refusal left
        // the output alone.
        PMatrixTranslation(&inv, 9, 9, 9);
        EXPECT_EQ(PMatrixInverse(&inv, &det, &s), nullptr);
        EXPECT_EQ(det, 0.0f);
        EXPECT_EQ(inv._41, 9.0f) << "out untouched";
    }
}

TEST(PMathTest, VectorHelpers)
{
    PVector3 v = {3, 0, 4}, n;
    PVec3Normalize(&n, &v);
    ExpectNear(n, 0.6f, 0, 0.8f);
    PVector3 zero = {0, 0, 0};
    // n still holds 0.6 and 0.8 here, so the zero vector has to be written as zeros, neither
    // skipped nor divided by its length.
    PVec3Normalize(&n, &zero);
    ExpectNear(n, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(PVec3Length(&v), 5.0f);
    PVector3 x = {1, 0, 0}, y = {0, 1, 0}, c;
    ExpectNear(*PVec3Cross(&c, &x, &y), 0, 0, 1);
    EXPECT_FLOAT_EQ(PVec3Dot(&v, &x), 3.0f);

    PMatrix t, tt;
    PMatrixTranslation(&t, 1, 2, 3);
    // A normal takes no part in the translation, while the full transform below treats x as a
    // point with w 1 and moves it from 1 to 2.
    ExpectNear(*PVec3TransformNormal(&c, &x, &t), 1, 0, 0);
    PVector4 w;
    PVec3Transform(&w, &x, &t);
    EXPECT_FLOAT_EQ(w.x, 2.0f);
    EXPECT_FLOAT_EQ(w.w, 1.0f);
    PMatrixTranspose(&tt, &t);
    EXPECT_FLOAT_EQ(tt._14, 1.0f);
    EXPECT_FLOAT_EQ(tt._41, 0.0f);
    EXPECT_TRUE(PMatrixIsIdentity(PMatrixIdentity(&t)));
}
