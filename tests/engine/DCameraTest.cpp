// The orbit camera: eye and view matrix after scripted moves (orbits, zooms with distance
// limits, fly-tos the short way round, rolls, tracking, fly mode), re-basing without jumps,
// horizon lock; and the camera node writing its scene's camera, with and without a look-at
// node.

#include "support/RenderSpace.h"

#include "engine/DCameraController.h"
#include "engine/DCameraNode.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using rendertest::NullSpace;

namespace {

constexpr float kPi = 3.14159265358979f;

::testing::AssertionResult Near(const PVector3& a, const PVector3& b, float tol = 1e-3f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

::testing::AssertionResult NearMatrix(const PMatrix& a, const PMatrix& b, float tol = 1e-3f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tol))
                return ::testing::AssertionFailure() << "element " << i << "," << j << ": " << a.m[i][j] << " vs "
                                                     << b.m[i][j];
    return ::testing::AssertionSuccess();
}

PVector3 Apply(const PMatrix& m, const PVector3& p)
{
    PVector3 out;
    PVec3TransformCoord(&out, &p, &m);
    return out;
}

float Length(const PVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A controller looking from eye at target, updated once.
DCameraController Camera(PVector3 eye, PVector3 target, float minD = 1.0f, float maxD = 1000.0f)
{
    DCameraController c;
    c.minDistance = minD;
    c.maxDistance = maxD;
    c.SetFromPositions(eye, target, 0.0f);
    c.Update(0.0f);
    return c;
}

void Advance(DCameraController& c, float seconds, int steps = 10)
{
    for (int i = 0; i < steps; ++i)
        c.Update(seconds / float(steps));
}

PMatrix View(const DCameraController& c)
{
    PMatrix v;
    c.GetViewMatrix(&v);
    return v;
}

// The view matrix must put the target straight ahead at the eye's distance, with the world's
// up (or the rolled up) on the screen's up.
void ExpectLooksAtTarget(const DCameraController& c)
{
    const PMatrix v = View(c);
    const PVector3 target = Apply(v, c.Target());
    const float d = Length({c.Eye().x - c.Target().x, c.Eye().y - c.Target().y, c.Eye().z - c.Target().z});
    EXPECT_TRUE(Near(target, {0, 0, d}, 1e-2f)) << "target in view space";
    EXPECT_TRUE(Near(Apply(v, c.Eye()), {0, 0, 0}, 1e-2f));
}

} // namespace

TEST(CameraController, SetFromPositionsAtRest)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    EXPECT_FALSE(c.orbit.running);
    EXPECT_FLOAT_EQ(c.Pitch(), 0.0f);
    EXPECT_FLOAT_EQ(c.Yaw(), 0.0f);
    EXPECT_FLOAT_EQ(c.Distance(), 10.0f);
    EXPECT_TRUE(Near(c.Eye(), {0, 0, 10}));
    ExpectLooksAtTarget(c);
    // Translation(-eye) x inverse(rotation) x RotationY(-pi): from +z looking toward -z, so
    // +x is on the screen's left.
    EXPECT_LT(Apply(View(c), {1, 0, 0}).x, 0.0f);
    EXPECT_GT(Apply(View(c), {0, 1, 0}).y, 0.0f);

    // Another direction: the angles go into the base, the eye is where it was asked.
    DCameraController d = Camera({3, 4, 12}, {1, 1, 0});
    EXPECT_TRUE(Near(d.Eye(), {3, 4, 12}));
    EXPECT_FLOAT_EQ(d.Pitch(), 0.0f); // folded into the base
    EXPECT_NEAR(d.Distance(), 12.5299641f, 1e-4f);
    ExpectLooksAtTarget(d);
    EXPECT_GT(Apply(View(d), {1, 10, 0}).y, 0.0f); // up stays up
    EXPECT_FALSE(d.flyMode);
}

TEST(CameraController, OrbitYawAndPitchOverTimeThenRebaseWithoutAJump)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    c.Orbit(1.0f, {0, kPi / 2, 0});
    EXPECT_TRUE(c.orbit.running);
    Advance(c, 0.5f, 5);
    const float r = Length(c.Eye());
    EXPECT_NEAR(r, 10.0f, 1e-3f);
    EXPECT_NEAR(c.Eye().y, 0.0f, 1e-4f);
    ExpectLooksAtTarget(c);
    // The last step ends the move: the angles go into the base, the eye does not move.
    Advance(c, 0.4f, 4);
    EXPECT_TRUE(c.orbit.running);
    c.Update(0.1f);
    EXPECT_FALSE(c.orbit.running);
    EXPECT_TRUE(Near(c.Eye(), {10, 0, 0}));
    EXPECT_FLOAT_EQ(c.Yaw(), 0.0f);
    EXPECT_TRUE(NearMatrix(c.base, c.rotation, 1e-6f));
    c.Update(0.1f);
    EXPECT_TRUE(Near(c.Eye(), {10, 0, 0}));
    ExpectLooksAtTarget(c);

    // Over the pole without horizon lock: pitch by pi lands on the far side, upside down.
    c.Orbit(1.0f, {kPi, 0, 0});
    Advance(c, 1.1f, 11);
    EXPECT_TRUE(Near(c.Eye(), {-10, 0, 0}, 2e-3f));
    const PMatrix v = View(c);
    EXPECT_LT(Apply(v, {0, 5, 0}).y, 0.0f); // the world's up is down on the screen
}

TEST(CameraController, HorizonLockClampsPitchAndNeverRebases)
{
    DCameraController c;
    c.minDistance = 1;
    c.maxDistance = 100;
    c.horizonLock = true;
    c.SetFromPositions({0, 0, 10}, {0, 0, 0}, 0.0f);
    c.Orbit(0.5f, {3.0f, 0.5f, 0});
    EXPECT_FLOAT_EQ(c.orbit.goalPosition.x, DCameraController::kPitchLimit);
    Advance(c, 1.0f);
    EXPECT_FLOAT_EQ(c.Pitch(), 1.553343f); // kept in the orbit, not folded into the base
    EXPECT_FLOAT_EQ(c.Yaw(), 0.5f);
    EXPECT_TRUE(PMatrixIsIdentity(&c.base));
    EXPECT_NEAR(c.Eye().y, 10.0f * std::sin(1.553343f), 1e-3f);
    c.Orbit(0.0f, {-10.0f, 0, 0});
    EXPECT_FLOAT_EQ(c.orbit.goalPosition.x, -1.553343f);
    c.Update(0.0f);
    ExpectLooksAtTarget(c);
    EXPECT_GT(Apply(View(c), {0.1f, 0, 0}).z, 0.0f); // looking up from below, still upright
}

TEST(CameraController, ZoomMultipliesTheDistanceWithinTheLimits)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0}, 5.0f, 30.0f);
    c.Orbit(0.0f, {0, 0, std::log(2.0f)});
    c.Update(0.0f);
    EXPECT_NEAR(c.Distance(), 20.0f, 1e-4f);
    c.Orbit(0.0f, {0, 0, std::log(2.0f)});
    c.Update(0.0f);
    EXPECT_FLOAT_EQ(c.Distance(), 30.0f); // clamped to the maximum
    c.Orbit(1.0f, {0, 0, -5.0f});
    EXPECT_FLOAT_EQ(c.orbit.goalPosition.z, 5.0f); // and to the minimum
    Advance(c, 1.0f);
    EXPECT_TRUE(Near(c.Eye(), {0, 0, 5}));
    // An orbit distance below the minimum (set from positions) is raised for the eye.
    DCameraController near = Camera({0, 0, 2}, {0, 0, 0}, 5.0f, 30.0f);
    EXPECT_TRUE(Near(near.Eye(), {0, 0, 5}));
}

TEST(CameraController, FlyToTurnsTheShortWayAndLeavesRollWhenAsked)
{
    DCameraController c;
    c.minDistance = 1;
    c.maxDistance = 1000;
    c.horizonLock = true; // angles stay in the orbit, where the test can read them
    c.SetFromPositions({0, 0, 10}, {0, 0, 0}, 0.3f);
    const float yaw = 350.0f * kPi / 180.0f;
    c.FlyTo(1.0f, {20 * std::sin(yaw), 0, 20 * std::cos(yaw)}, {0, 0, 0}, FLT_MAX, true);
    EXPECT_NEAR(c.orbit.goalPosition.y, -10.0f * kPi / 180.0f, 1e-4f);
    EXPECT_FLOAT_EQ(c.orbit.goalPosition.z, 20.0f);
    EXPECT_FALSE(c.roll.running);
    EXPECT_FLOAT_EQ(c.RollAngle(), 0.3f);
    Advance(c, 1.0f);
    EXPECT_TRUE(Near(c.Eye(), {20 * std::sin(yaw), 0, 20 * std::cos(yaw)}, 2e-3f));
    // With a roll: the short way too (from 0.3 to -3.0 through pi).
    c.FlyTo(1.0f, {0, 0, 10}, {0, 0, 0}, -3.0f, false);
    EXPECT_NEAR(c.roll.goalPosition.z, 2 * kPi - 3.0f, 1e-4f);
    Advance(c, 1.0f);
    ExpectLooksAtTarget(c);
}

TEST(CameraController, FlyToMovesTheTargetAndFoldsTheBase)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    c.Orbit(0.5f, {0.4f, 1.0f, 0});
    Advance(c, 0.6f, 6);
    ASSERT_FALSE(PMatrixIsIdentity(&c.base)); // the finished orbit went into the base
    const PVector3 eye = c.Eye();
    c.FlyTo(2.0f, {50, 10, 50}, {40, 0, 40}, 0.0f, true);
    EXPECT_TRUE(PMatrixIsIdentity(&c.base));
    EXPECT_TRUE(c.target.running);
    c.Update(0.0f);
    EXPECT_TRUE(Near(c.Eye(), eye, 2e-3f)); // folding the base moves nothing
    Advance(c, 2.2f, 11);
    EXPECT_TRUE(Near(c.Target(), {40, 0, 40}));
    EXPECT_TRUE(Near(c.Eye(), {50, 10, 50}, 2e-3f));
    ExpectLooksAtTarget(c);
    // Without moving the target only the angles and distance change.
    c.FlyTo(0.0f, {0, 0, 100}, {0, 0, 0}, 0.0f, false);
    c.Update(0.0f);
    EXPECT_TRUE(Near(c.Target(), {40, 0, 40}));
    EXPECT_NEAR(c.Distance(), 100.0f, 1e-3f);
}

TEST(CameraController, ViewsFromADirectionAndDegenerateRequests)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    c.horizonLock = true; // the base stays the world's: the view angles are absolute
    // FlyToView: 20 degrees above and 25 degrees beside the direction from "from".
    c.FlyToView(0.0f, {0, 0, 0}, 30.0f, {0, 0, -100}, 0.0f, true);
    Advance(c, 0.1f, 1);
    const float pitch = 0.34906587f, yaw = -0.43633232f;
    const PVector3 view = {30 * std::sin(yaw) * std::cos(pitch), 30 * std::sin(pitch),
                           30 * std::cos(yaw) * std::cos(pitch)};
    EXPECT_TRUE(Near(c.Eye(), view, 2e-3f));
    const PVector3 before = c.Eye();
    c.FlyToView(1.0f, {5, 5, 5}, 30.0f, {5, 5, 5}, 0.0f, true);
    c.OrbitToViewFrom(1.0f, c.Target());
    EXPECT_FALSE(c.orbit.running);
    EXPECT_FALSE(c.target.running);
    c.Update(0.5f);
    EXPECT_TRUE(Near(c.Eye(), before));
    // OrbitToViewFrom: the same view, keeping the distance and the target.
    c.OrbitToViewFrom(0.0f, {0, 0, 100});
    c.Update(0.0f);
    EXPECT_TRUE(Near(c.Eye(), {-view.x, view.y, -view.z}, 2e-3f)); // from the other side
    c.OrbitToViewFrom(1.0f, {0, 0, -100});
    Advance(c, 1.1f, 11);
    EXPECT_TRUE(Near(c.Eye(), before, 2e-3f));
    EXPECT_TRUE(Near(c.Target(), {0, 0, 0}));
    // A free camera takes "above" and "beside" in its base orientation (here the world's).
    DCameraController f = Camera({0, 0, 10}, {0, 0, 0});
    f.OrbitToViewFrom(0.0f, {0, 0, -100});
    f.Update(0.0f);
    EXPECT_TRUE(Near(f.Eye(), {10 * std::sin(yaw) * std::cos(pitch), 10 * std::sin(pitch),
                               10 * std::cos(yaw) * std::cos(pitch)}, 2e-3f));
    ExpectLooksAtTarget(f);
}

TEST(CameraController, RollTurnsTheViewAboutItsAxis)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    c.Roll(1.0f, kPi / 2);
    Advance(c, 1.1f, 11);
    EXPECT_TRUE(Near(c.Eye(), {0, 0, 10}));
    ExpectLooksAtTarget(c);
    // The world's up now lies across the screen.
    const PVector3 up = Apply(View(c), {0, 1, 0});
    EXPECT_NEAR(up.y, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(up.x), 1.0f, 1e-3f);
}

TEST(CameraController, TargetMovesTrackingAndFlyMode)
{
    DCameraController c = Camera({0, 0, 10}, {0, 0, 0});
    c.MoveTargetTo(1.0f, {10, 0, 0});
    Advance(c, 0.5f, 5);
    // A moving target followed: the goal shifts by the share of the move done (one half).
    c.TrackTarget({20, 0, 0});
    EXPECT_TRUE(Near(c.target.goalPosition, {15, 0, 0}));
    Advance(c, 0.6f, 6);
    EXPECT_TRUE(Near(c.Target(), {15, 0, 0}));
    EXPECT_TRUE(Near(c.Eye(), {15, 0, 10}));
    c.TrackTarget({1, 2, 3}); // at rest: placed at once
    EXPECT_TRUE(Near(c.Target(), {1, 2, 3}));

    // Tracking: the eye stays put and turns toward the target.
    DCameraController t = Camera({0, 0, 10}, {0, 0, 0});
    t.tracking = true;
    t.MoveTargetTo(1.0f, {10, 0, 0});
    Advance(t, 1.1f, 11);
    EXPECT_TRUE(Near(t.Eye(), {0, 0, 10}, 2e-3f));
    ExpectLooksAtTarget(t);

    // Keeping the eye: the target comes closer, the eye stays.
    DCameraController f = Camera({0, 0, 10}, {0, 0, 0}, 5.0f, 100.0f);
    f.SetDistanceKeepingEye(6.0f);
    f.Update(0.0f);
    EXPECT_TRUE(Near(f.Eye(), {0, 0, 10}));
    EXPECT_TRUE(Near(f.Target(), {0, 0, 4}));
    // Fly mode: 0.1 ahead, below the minimum distance; zoom moves the target.
    f.EnterFlyMode();
    EXPECT_TRUE(f.flyMode);
    f.Update(0.0f);
    EXPECT_TRUE(Near(f.Eye(), {0, 0, 10}));
    EXPECT_TRUE(Near(f.Target(), {0, 0, 9.9f}));
    f.Orbit(1.0f, {0, 0, 5.0f});
    Advance(f, 1.1f, 11);
    EXPECT_TRUE(Near(f.Target(), {0, 0, 4.9f}, 2e-3f));
    EXPECT_TRUE(Near(f.Eye(), {0, 0, 5.0f}, 2e-3f));
    f.MoveTargetTo(0.0f, {0, 0, 0});
    EXPECT_FALSE(f.flyMode);
}

TEST(CameraController, FromAViewMatrixAndBack)
{
    const PVector3 eye = {10, 20, -30}, at = {0, 5, 0}, up = {0, 1, 0};
    PMatrix view;
    PMatrixLookAtLH(&view, &eye, &at, &up);
    DCameraController c;
    c.minDistance = 1;
    c.maxDistance = 1000;
    c.SetFromViewMatrix(view, 15.0f);
    c.Update(0.0f);
    EXPECT_TRUE(Near(c.Eye(), eye, 2e-3f));
    EXPECT_NEAR(Length({c.Target().x - eye.x, c.Target().y - eye.y, c.Target().z - eye.z}), 15.0f, 1e-3f);
    EXPECT_TRUE(NearMatrix(View(c), view, 2e-3f));
}

// ---- The camera node ------------------------------------------------------------------------

namespace {

struct CameraNodeScene : ::testing::Test {
    NullSpace ns;
    DScene scene;
    void SetUp() override
    {
        ASSERT_TRUE(ns.Open(1, 800, 600));
        ASSERT_TRUE(scene.Init(nullptr, ns.space.get(), false));
    }
};

} // namespace

TEST_F(CameraNodeScene, InitSetsThePlanesAndTheRenderersAspect)
{
    auto* cam = new DCameraNode();
    ASSERT_TRUE(cam->Init(&scene, nullptr, NodeCamera));
    EXPECT_EQ(cam->typeCode, NodeCamera);
    EXPECT_EQ(cam->nearPlane, 1.0f);
    EXPECT_EQ(cam->farPlane, 100000.0f);
    EXPECT_EQ(cam->fieldOfView, 1.2217305f);
    EXPECT_FLOAT_EQ(cam->aspect, 800.0f / 600.0f);
    EXPECT_EQ(scene.nodes.count, 1);
}

TEST_F(CameraNodeScene, UpdateWritesTheScenesCamera)
{
    auto* cam = new DCameraNode();
    ASSERT_TRUE(cam->Init(&scene, nullptr, NodeCamera));
    PMatrix turn;
    const PVector3 pos = {5, 6, 7}, angles = {0.2f, 0.7f, 0.1f};
    MatrixFromAngles(&turn, &pos, &angles);
    cam->local = turn;
    scene.Update(0.02f);
    EXPECT_TRUE(Near(scene.cameraPosition, pos));
    PMatrix proj, inverse, translation;
    PMatrixPerspectiveFovLH(&proj, 1.2217305f, 800.0f / 600.0f, 1.0f, 100000.0f);
    EXPECT_TRUE(NearMatrix(scene.projection, proj, 1e-6f));
    PMatrixInverse(&inverse, nullptr, &turn);
    EXPECT_TRUE(NearMatrix(scene.view, inverse, 1e-5f));
    PMatrixTranslation(&translation, 5, 6, 7);
    EXPECT_TRUE(NearMatrix(scene.cameraTranslation, translation));

    // Planes that make no projection leave the scene's projection alone.
    cam->fieldOfView = 0.0f;
    PMatrixIdentity(&scene.projection);
    scene.Update(0.02f);
    EXPECT_TRUE(PMatrixIsIdentity(&scene.projection));
}

TEST_F(CameraNodeScene, LookAtNodeWithAndWithoutRoll)
{
    auto* cam = new DCameraNode();
    ASSERT_TRUE(cam->Init(&scene, nullptr, NodeCamera));
    auto* target = new DNode();
    target->Attach(&scene, nullptr, NodePlain);
    PMatrixTranslation(&target->local, 10, 0, 0);
    PMatrixTranslation(&cam->local, 0, 3, 0);
    cam->lookAt = target;
    // The camera updates before its target in list order: the target's position of the last
    // frame is used, as in any frame.
    scene.Update(0.0f);
    scene.Update(0.0f);
    PMatrix plain;
    const PVector3 eye = {0, 3, 0}, at = {10, 0, 0}, up = {0, 1, 0};
    PMatrixLookAtLH(&plain, &eye, &at, &up);
    EXPECT_TRUE(NearMatrix(scene.view, plain, 1e-6f));

    cam->roll = 0.5f;
    cam->dirty = true;
    scene.Update(0.0f);
    PMatrix rolled, r;
    PMatrixRotationZ(&r, 0.5f);
    PMatrixMultiply(&rolled, &plain, &r);
    EXPECT_TRUE(NearMatrix(scene.view, rolled, 1e-6f));
    // The target is still straight ahead; the up direction turned by 0.5 rad.
    const PVector3 ahead = Apply(scene.view, at);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
    PVector3 upInView;
    PVec3TransformNormal(&upInView, &up, &scene.view);
    PVector3 plainUp;
    PVec3TransformNormal(&plainUp, &up, &plain);
    EXPECT_NEAR(std::atan2(upInView.x, upInView.y) - std::atan2(plainUp.x, plainUp.y), -0.5f, 1e-4f);
}
