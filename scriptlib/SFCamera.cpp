// Camera and effect built-ins: short cut-scenes inside a running battle. They fly, orbit,
// roll and turn the battle camera, lock it in place, switch to the views that follow a
// target, a weapon or a boat, spawn effects, and read the three-screen display mode.
// Angles come in degrees; a roll argument is stored negated; the largest float as roll goal
// keeps the current roll. Outside a battle (all but "tripleHead") the result is 0.

#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "script/ScriptBuiltin.h"
#include "scriptlib/LibraryArgs.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <cfloat>

SCRIPT_BUILTIN_FILE(SFCamera)

using namespace scriptbuiltin;
using scriptlib::IntArg;

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kKeepRoll = FLT_MAX;

float RollGoal(float degrees) { return -degrees * kDegrees; }

PVector3 PointArgs(ExprNode* call, int first, ScriptObject* context)
{
    const float x = Arg(call, first, context);
    const float y = Arg(call, first + 1, context);
    const float z = Arg(call, first + 2, context);
    return {x, y, z};
}

// camOrient and its relatives: ship, yaw, pitch, [roll,] distance, time.
float Orient(ExprNode* call, ScriptObject* context, bool withRoll, bool absolute)
{
    TScene* scene = scriptlib::Scene();
    TShip* ship = scene ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!ship)
        return 0.0f;
    const float yaw = Arg(call, 1, context) * kDegrees;
    const float pitch = -Arg(call, 2, context) * kDegrees;
    int next = 3;
    const float roll = withRoll ? RollGoal(Arg(call, next++, context)) : kKeepRoll;
    const float distance = Arg(call, next++, context);
    const float time = Arg(call, next, context);
    scene->CameraOrient(ship, pitch, yaw, distance, roll, time, absolute);
    return 1.0f;
}

} // namespace

SCRIPT_BUILTIN(SFplayEfx, "playEfx", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtripleHead, "tripleHead", 0)
SCRIPT_BUILTIN(SFcamTripleMode, "camTripleMode", 1, kAny)
SCRIPT_BUILTIN(SFcamGoRound, "camGoRound", 1, kAny)
SCRIPT_BUILTIN(SFcamLookAt, "camLookAt", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcamShift, "camShift", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamRoll, "camRoll", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcamTurnTo, "camTurnTo", 2, kAny, kAny)
SCRIPT_BUILTIN(SFcamMoveTo, "camMoveTo", 8, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamMoveToShip, "camMoveToShip", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamMoveAndTurn, "camMoveAndTurn", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamOrient, "camOrient", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamOrientRoll, "camOrientRoll", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamOrientAbs, "camOrientAbs", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcamLockPos, "camLockPos", 1, kAny)
SCRIPT_BUILTIN(SFcamTargetView, "camTargetView", 1, kAny)
SCRIPT_BUILTIN(SFcamWeaponView, "camWeaponView", 1, kAny)
SCRIPT_BUILTIN(SFcamViewedWeapon, "camViewedWeapon", 0)
SCRIPT_BUILTIN(SFcamBoatView, "camBoatView", 1, kAny)
SCRIPT_BUILTIN(SFcamViewedBoat, "camViewedBoat", 0)

// playEfx(effect, scale, x, y, z): an effect of the table at the point; 1 even when none came.
float SFplayEfx::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const int effect = IntArg(call, 0, context);
    const float scale = Arg(call, 1, context);
    const PVector3 at = PointArgs(call, 2, context);
    const float position[3] = {at.x, at.y, at.z};
    scene->SpawnEffectByNumber(effect, scale, position);
    return 1.0f;
}

// tripleHead(): 2 when the picture spans three screens, 0 when off.
float SFtripleHead::Evaluate(ExprNode*, ScriptObject*)
{
    const DSpace* space = g_application ? g_application->space : nullptr;
    return space ? static_cast<float>(space->tripleHead) : 0.0f;
}

float SFcamTripleMode::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    scene->fixedViewport = IntArg(call, 0, context);
    return 1.0f;
}

// camGoRound(on): the camera keeps out of the focus ship, or goes through ships.
float SFcamGoRound::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    scene->goRound = Arg(call, 0, context) != 0.0f ? 1 : 0;
    return 1.0f;
}

// camLookAt(ship or 0, time): the camera turns to the ship and orbits it; 0 drops the focus.
float SFcamLookAt::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 0, context));
    TShip* ship = object ? object->GetTacticalObject() : nullptr;
    if (object && !ship)
        return 0.0f;
    scene->FocusCamera(ship, false, Arg(call, 1, context));
    return 1.0f;
}

// camShift(yaw, pitch, zoom, time): orbits by the angles; the distance grows by e^zoom.
float SFcamShift::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const float yaw = Arg(call, 0, context) * kDegrees;
    const float pitch = -Arg(call, 1, context) * kDegrees;
    const float zoom = Arg(call, 2, context);
    scene->camera.Orbit(Arg(call, 3, context), PVector3{pitch, yaw, zoom});
    return 1.0f;
}

float SFcamRoll::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const float angle = RollGoal(Arg(call, 0, context));
    scene->camera.Roll(Arg(call, 1, context), angle);
    return 1.0f;
}

// camTurnTo(ship, time): the camera looks across its target toward the ship.
float SFcamTurnTo::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    TShip* ship = scene ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!ship)
        return 0.0f;
    scene->CameraTurnTo(ship->GetPosition(), Arg(call, 1, context));
    return 1.0f;
}

// camMoveTo(x, y, z, tx, ty, tz, roll, time): the eye to the point, looking at the other.
float SFcamMoveTo::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const PVector3 eye = PointArgs(call, 0, context);
    const PVector3 lookAt = PointArgs(call, 3, context);
    const float roll = RollGoal(Arg(call, 6, context));
    scene->CameraMoveTo(eye, lookAt, roll, Arg(call, 7, context));
    return 1.0f;
}

// camMoveToShip(x, y, z, ship, roll, time): the eye to the point, looking at the ship.
float SFcamMoveToShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const PVector3 eye = PointArgs(call, 0, context);
    TShip* ship = scriptlib::ShipArg(call, 3, context);
    if (!ship)
        return 0.0f;
    const float roll = RollGoal(Arg(call, 4, context));
    scene->CameraMoveToShip(eye, ship, roll, Arg(call, 5, context));
    return 1.0f;
}

// camMoveAndTurn(ship, distance, object, roll, time): the camera looks across the ship
// toward the object.
float SFcamMoveAndTurn::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    TShip* ship = scene ? scriptlib::ShipArg(call, 0, context) : nullptr;
    if (!ship)
        return 0.0f;
    const float distance = Arg(call, 1, context);
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 2, context));
    if (!object)
        return 0.0f;
    const float roll = RollGoal(Arg(call, 3, context));
    scene->CameraMoveAndTurn(ship, distance, object->GetPosition(), roll, Arg(call, 4, context));
    return 1.0f;
}

float SFcamOrient::Evaluate(ExprNode* call, ScriptObject* context) { return Orient(call, context, false, false); }
float SFcamOrientRoll::Evaluate(ExprNode* call, ScriptObject* context) { return Orient(call, context, true, false); }
float SFcamOrientAbs::Evaluate(ExprNode* call, ScriptObject* context) { return Orient(call, context, true, true); }

// camLockPos(on): the eye stays where it is and keeps aiming at the moving target.
float SFcamLockPos::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    scene->camera.Update(0.0f);
    scene->camera.tracking = Arg(call, 0, context) != 0.0f;
    return 1.0f;
}

// camTargetView(object or 0): the camera looks across its target toward the object.
float SFcamTargetView::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    scene->targetViewObject = scriptlib::ObjectOf(Arg(call, 0, context));
    return 1.0f;
}

// camWeaponView(weapon or 0): the view from the weapon's turret toward its target.
float SFcamWeaponView::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    ScriptObject* object = scriptlib::ObjectOf(Arg(call, 0, context));
    TWeapon* weapon = object ? object->GetWeapon() : nullptr;
    if (object && !weapon)
        return 0.0f;
    scene->watchedWeapon = weapon;
    return 1.0f;
}

float SFcamViewedWeapon::Evaluate(ExprNode*, ScriptObject*)
{
    TScene* scene = scriptlib::Scene();
    return scene ? scriptlib::IdOf(scene->watchedWeapon) : 0.0f;
}

// camBoatView(boat or 0): the camera rides with a boat in flight toward its target; 0 first
// clears the weapon and boat views.
float SFcamBoatView::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = scriptlib::Scene();
    if (!scene)
        return 0.0f;
    const float value = Arg(call, 0, context);
    if (value == 0.0f) {
        scene->watchedWeapon = nullptr;
        scene->turretBarrel = nullptr;
        scene->chaseShip = nullptr;
        scene->chaseTarget = nullptr;
    }
    TShip* boat = scriptlib::ShipOf(value);
    TShip* target = boat && boat->boatShot ? boat->boatShot->target : nullptr;
    if (!target)
        return 0.0f;
    scene->watchedWeapon = nullptr;
    scene->chaseShip = boat;
    scene->chaseTarget = target;
    return 1.0f;
}

float SFcamViewedBoat::Evaluate(ExprNode*, ScriptObject*)
{
    TScene* scene = scriptlib::Scene();
    return scene ? scriptlib::IdOf(scene->chaseShip) : 0.0f;
}
