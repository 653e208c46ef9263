// The camera built-ins on a small battle: where each move leaves the battle camera once its
// time has run, the focus and the follow views they set or clear, and the calls that fail
// outside a battle or with an object of the wrong kind.

#include "_game/AIViewScene.h"

#include "engine/DMath.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "scriptlib/ScriptEval.h"

#include <cmath>

namespace {

using scripttest::Eval;

void ExpectNear(const PVector3& a, const PVector3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

class CameraBuiltins : public AIViewScene {
protected:
    void SetUp() override
    {
        AIViewScene::SetUp();
        ship = Slotted(0, {Gun, Screen, Drive}, {1000, 0, 0});
        other = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
        scene->camera.minDistance = 1.0f;
        scene->camera.maxDistance = 1e6f;
        names.SetVar("ship", ship->GetIdValue());
        names.SetVar("other", other->GetIdValue());
        names.SetVar("plain", plain.GetIdValue());
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceWeapon)
                names.SetVar("gun", d->GetIdValue());
        PushPool(&names, 'D');
    }
    void TearDown() override
    {
        ClearPools();
        AIViewScene::TearDown();
    }
    // Runs the camera past the end of its moves.
    void Settle(float seconds)
    {
        for (float t = 0; t < seconds + 0.5f; t += 0.25f)
            scene->camera.Update(0.25f);
    }
    TShip* ship = nullptr;
    TShip* other = nullptr;
    VarTree names;
    VarTree plain;
};

TEST_F(CameraBuiltins, MovesEndWhereTheArgumentsSay)
{
    // Roll: the goal 90 degrees further in the negative sense (once there, the camera folds
    // the angle into its base orientation).
    const float roll = scene->camera.roll.goalPosition.z;
    ASSERT_EQ(Eval("camRoll(90, 1)", &names), 1.0f);
    EXPECT_NEAR(scene->camera.roll.goalPosition.z, roll - 1.5707964f, 1e-5f);
    Settle(1);
    ASSERT_EQ(Eval("camMoveTo(0, 500, -2000, 0, 0, 0, 0, 1)", &names), 1.0f);
    Settle(1);
    ExpectNear(scene->camera.Eye(), {0, 500, -2000}, 1.0f, "camMoveTo");
    ExpectNear(scene->camera.Target(), {0, 0, 0}, 1.0f, "camMoveTo target");
    EXPECT_EQ(scene->focusShip, nullptr);

    ASSERT_EQ(Eval("camOrientAbs(D.ship, 90, 0, 0, 500, 3)", &names), 1.0f);
    Settle(3);
    ExpectNear(scene->camera.Eye(), VecAdd(ship->Centre(), {500, 0, 0}), 2.0f, "camOrientAbs");
    EXPECT_EQ(scene->focusShip, ship);

    // Own axes: the ship is not turned, so its +Z is the world's.
    ASSERT_EQ(Eval("camOrient(D.ship, 0, 0, 1000, 2)", &names), 1.0f);
    Settle(2);
    ExpectNear(scene->camera.Eye(), VecAdd(ship->Centre(), {0, 0, 1000}), 2.0f, "camOrient");

    // Zoom by ln 2 doubles the orbit distance.
    const float before = scene->camera.Distance();
    ASSERT_EQ(Eval("camShift(0, 0, 0.6931472, 2)", &names), 1.0f);
    Settle(2);
    EXPECT_NEAR(scene->camera.Distance(), 2.0f * before, before * 0.01f);

}

TEST_F(CameraBuiltins, FocusAndViewsAreSetAndCleared)
{
    EXPECT_EQ(Eval("camTargetView(D.plain)", &names), 1.0f); // any object
    EXPECT_EQ(scene->targetViewObject, &plain);
    EXPECT_EQ(Eval("camWeaponView(D.ship)", &names), 0.0f);  // not a weapon
    EXPECT_EQ(Eval("camWeaponView(D.gun)", &names), 1.0f);
    EXPECT_EQ(Eval("camViewedWeapon() = D.gun", &names), 1.0f);
    EXPECT_EQ(Eval("camWeaponView(0)", &names), 1.0f);
    EXPECT_EQ(Eval("camViewedWeapon()", &names), 0.0f);
    EXPECT_EQ(Eval("camWeaponView(D.gun)", &names), 1.0f);
    // Not a flying boat: nothing changes; 0 clears the weapon and boat views and still gives 0.
    EXPECT_EQ(Eval("camBoatView(D.ship)", &names), 0.0f);
    EXPECT_NE(scene->watchedWeapon, nullptr);
    EXPECT_EQ(Eval("camBoatView(0)", &names), 0.0f);
    EXPECT_EQ(scene->watchedWeapon, nullptr);
    EXPECT_EQ(Eval("camViewedBoat()", &names), 0.0f);

    EXPECT_EQ(Eval("camLookAt(D.plain, 1)", &names), 0.0f);
    EXPECT_EQ(Eval("camLookAt(D.ship, 1)", &names), 1.0f);
    EXPECT_EQ(scene->focusShip, ship);
    EXPECT_EQ(scene->targetViewObject, nullptr); // the focus clears the views
    EXPECT_EQ(Eval("camLookAt(0, 1)", &names), 1.0f);
    EXPECT_EQ(scene->focusShip, nullptr);

    EXPECT_EQ(Eval("camGoRound(1)", &names), 1.0f);
    EXPECT_EQ(scene->goRound, 1);
    EXPECT_EQ(Eval("camGoRound(0)", &names), 1.0f);
    EXPECT_EQ(scene->goRound, 0);
    EXPECT_EQ(Eval("camTripleMode(3)", &names), 1.0f);
    EXPECT_EQ(scene->fixedViewport, 3);
    EXPECT_EQ(Eval("camLockPos(1)", &names), 1.0f);
    EXPECT_TRUE(scene->camera.tracking);
    EXPECT_EQ(Eval("camLockPos(0)", &names), 1.0f);
    EXPECT_FALSE(scene->camera.tracking);
    EXPECT_EQ(Eval("camMoveAndTurn(D.ship, 800, D.nothing, 0, 1)", &names), 0.0f);
    EXPECT_EQ(Eval("camMoveAndTurn(D.ship, 800, D.other, 0, 1)", &names), 1.0f);
    EXPECT_EQ(scene->focusShip, ship);
    EXPECT_EQ(Eval("camTurnTo(D.plain, 1)", &names), 0.0f);
    EXPECT_EQ(Eval("camMoveToShip(0, 0, 0, D.plain, 0, 1)", &names), 0.0f);

    // Outside a battle only tripleHead answers.
    view.tactical = nullptr;
    for (const char* call : {"camGoRound(1)", "camLookAt(D.ship, 1)", "camMoveTo(0, 0, 0, 1, 1, 1, 0, 1)",
                             "camOrient(D.ship, 0, 0, 100, 1)", "playEfx(1, 1, 0, 0, 0)", "camViewedWeapon()"})
        EXPECT_EQ(Eval(call, &names), 0.0f) << call;
    EXPECT_EQ(scene->goRound, 0);
    EXPECT_EQ(Eval("tripleHead()", &names), 0.0f);
}
