// The battle camera when the battle view opens again while a scripted move is under way.

#include "BattleFixture.h"

#include "engine/DCameraController.h"
#include "engine/DMath.h"
#include "tactics/SceneGate.h"

#include <cmath>

#include <gtest/gtest.h>

// The placement runs the scripted move to its end and makes it again over its whole time from
// where the placement leaves the camera: a quarter of the way through a four-second move, the
// camera takes four seconds more, and ends where the script sent it.
TEST_F(BattleFixture, AScriptedMoveIsMadeAgainOverItsWholeTimeWhenTheViewOpens)
{
    ASSERT_NE(Build(), nullptr);
    scene->PlaceCamera();
    Run(3.0f);
    const PVector3 eye = {1500.0f, 2500.0f, -4000.0f};
    const PVector3 look = {200.0f, 0.0f, 300.0f};
    scene->CameraMoveTo(eye, look, 0.0f, 4.0f);
    ASSERT_EQ(scene->keepCamera, 1);
    Run(1.0f);
    ASSERT_TRUE(scene->camera.orbit.running);

    scene->PlaceCamera();
    EXPECT_NEAR(scene->camera.orbit.duration, 4.0f, 1e-4f);
    ASSERT_TRUE(scene->camera.orbit.running);
    Run(3.0f);
    EXPECT_TRUE(scene->camera.orbit.running) << "a quarter of the move is still to come";
    Run(1.2f);
    EXPECT_FALSE(scene->camera.orbit.running);
    EXPECT_LT(VecLength(VecSub(scene->camera.Eye(), eye)), 1.0f);
    EXPECT_LT(VecLength(VecSub(scene->camera.Target(), look)), 1.0f);
}

// The battle opens on the gate the player's ships came through, seen from beside its axis. A
// gate whose direction is lost (no length, or not a number) still gives a place to look from:
// the view opens, and the camera's flight ends at a finite point.
TEST_F(BattleFixture, TheCameraOpensOnAnArrivalGateWhateverItsDirection)
{
    ASSERT_NE(Build(), nullptr);
    const float nan = std::nanf("");
    const PVector3 directions[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {nan, nan, nan}};
    for (const PVector3& direction : directions) {
        SCOPED_TRACE(testing::Message() << "direction " << direction.x << " " << direction.y << " " << direction.z);
        auto* gate = new SceneGate();
        ASSERT_TRUE(gate->Init(scene.get(), SceneGate::kJumpPoint, nullptr));
        gate->PlaceAt({3000.0f, 0.0f, -2000.0f}, {0.0f, 0.0f, 1.0f});
        gate->direction = direction;
        scene->arrivalGate = gate;
        scene->keepCamera = 0;
        scene->PlaceCamera();
        EXPECT_EQ(scene->arrivalGate, nullptr);
        Run(2.5f);
        const PVector3 eye = scene->camera.Eye();
        EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
        EXPECT_LT(VecLength(VecSub(scene->camera.Target(), gate->position)), 2500.0f);
    }
}
