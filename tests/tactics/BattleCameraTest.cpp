// The battle camera when the battle view opens again while a scripted move is under way.

#include "BattleFixture.h"

#include "engine/DCameraController.h"
#include "engine/DMath.h"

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
