/*
 * Checks the math helpers against cases small enough to work out by hand: angles to a matrix and
 * back, a matrix from two axes, a ray against a transformed unit sphere, and the main axis of a
 * vector. Matrices act on row vectors, with the position in the fourth row. The tests share no
 * state, so their order does not matter.
 */
#include "engine/DMath.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(DMathTest, AnglesRoundTripThroughTheMatrix)
{
    // The first angle stays within a quarter turn, as beyond it another triple describes the same
    // rotation.
    const float cases[][3] = {{0.3f, 1.0f, 0.2f}, {-0.5f, -2.5f, 1.2f}, {0, 0, 0}, {1.2f, 3.0f, -3.0f}};
    for (const auto& a : cases) {
        PMatrix m;
        PVector3 angles = {a[0], a[1], a[2]}, pos = {0, 0, 0};
        MatrixFromAngles(&m, &pos, &angles);
        float back[3];
        MatrixToAngles(back, &m);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], a[i], 1e-4f) << i;
    }
    // Angle y turns the forward row about the vertical; the position goes in the last row.
    PMatrix m;
    PVector3 angles = {0, 1.5707964f, 0}, pos = {1, 2, 3};
    MatrixFromAngles(&m, &pos, &angles);
    EXPECT_NEAR(m._31, 1.0f, 1e-6f);
    EXPECT_NEAR(m._33, 0.0f, 1e-6f);
    EXPECT_EQ(m._41, 1.0f);
    EXPECT_EQ(m._43, 3.0f);
    EXPECT_EQ(m._44, 1.0f);
}

TEST(DMathTest, MatrixFromVectors)
{
    PMatrix m;
    MatrixFromVectors(&m, &UnitY, &UnitZ);
    EXPECT_TRUE(PMatrixIsIdentity(&m));
    EXPECT_TRUE(PMatrixIsIdentity(&IdentityMatrix));
}

TEST(DMathTest, RayAgainstEllipsoid)
{
    // An ellipsoid of radius 2 at (10, 0, 0).
    PMatrix scale, move, world, inverse;
    // Scaling comes first; the other order would move the centre to x = 20.
    PMatrixMultiply(&world, PMatrixScaling(&scale, 2, 2, 2), PMatrixTranslation(&move, 10, 0, 0));
    ASSERT_TRUE(PMatrixInverse(&inverse, nullptr, &world));
    PVector3 origin = {0, 0, 0}, dir = {1, 0, 0};
    float t1 = 0, t2 = 0;
    ASSERT_TRUE(IntersectRaySphere(&inverse, &origin, &dir, &t1, &t2, false));
    // In the sphere's space the ray starts at -5 and advances 0.5 per unit, meeting -1 at 8 and 1
    // at 12. The far hit comes first.
    EXPECT_NEAR(t1, 12.0f, 1e-4f);
    EXPECT_NEAR(t2, 8.0f, 1e-4f);
    PVector3 miss = {0, 0, 1};
    EXPECT_FALSE(IntersectRaySphere(&inverse, &origin, &miss, &t1, &t2, false));
    PVector3 inside = {10, 0, 0};
    EXPECT_FALSE(IntersectRaySphere(&inverse, &inside, &dir, &t1, &t2, false));
    ASSERT_TRUE(IntersectRaySphere(&inverse, &inside, &dir, &t1, &t2, true));
    EXPECT_NEAR(t1, 2.0f, 1e-4f);
    EXPECT_NEAR(t2, -2.0f, 1e-4f);
    EXPECT_FALSE(IntersectRaySphere(&inverse, &origin, &ZeroVector, &t1, &t2, false)) << "no direction";
}

TEST(DMathTest, DominantAxisFace)
{
    // The face is twice the axis, plus one when negative; on ties the earlier axis wins.
    struct Case {
        PVector3 v;
        int face;
    } cases[] = {{{1, 0, 0}, 0}, {{-3, 1, 2}, 1}, {{0, 2, 1}, 2}, {{0, -2, 1}, 3}, {{0, 0, 5}, 4},
                 {{1, 1, -5}, 5}, {{1, 1, 1}, 0}, {{0, -1, 1}, 3}, {{0, 0, 0}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DominantAxisFace(&c.v), c.face) << c.v.x << " " << c.v.y << " " << c.v.z;
}
