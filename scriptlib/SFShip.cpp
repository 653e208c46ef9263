// Ship position and movement built-ins: distances and range classes between objects, putting
// ships somewhere, simple movement orders, forced orientation, dodging, mesh animations and
// navigation points. A ship argument names a tactical ship; every call that acts on one
// needs the running battle and stops at its first argument that fails, leaving the later
// ones unevaluated.

#include "scriptlib/LibraryArgs.h"

#include "engine/Log.h"
#include "engine/DMath.h"
#include "strategy/UEntity.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cmath>
#include <cstring>

SCRIPT_BUILTIN_FILE(SFShip)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFdistance, "distance", 2, kAny, kAny)
SCRIPT_BUILTIN(SFrange, "range", 2, kAny, kAny)
SCRIPT_BUILTIN(SFppos, "ppos", 1, kAny)
SCRIPT_BUILTIN(SFselectShip, "selectShip", 1, kAny)
SCRIPT_BUILTIN(SFputShip, "putShip", 7, kAny, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFputShipRel, "putShipRel", 6, kAny, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcloseShip, "closeShip", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcloseAbs, "closeAbs", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFcloseOff, "closeOff", 1, kAny)
SCRIPT_BUILTIN(SFenableDodge, "enableDodge", 2, kAny, kAny)
SCRIPT_BUILTIN(SFforceOrient_4, "forceOrient", 4, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFforceOrient_3, "forceOrient", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFclearOrient, "clearOrient", 1, kAny)
SCRIPT_BUILTIN(SFanimateShip, "animateShip", 2, kAny, kAny)
SCRIPT_BUILTIN(SFplayShipAnim, "playShipAnim", 3, kAny, kName, kAny)
SCRIPT_BUILTIN(SFaddNavigPoint, "addNavigPoint", 7, kName, kAny, kAny, kAny, kAny, kAny, kAny)

namespace {

constexpr float kShipDegrees = 0.017453292f;

// The rotation triple that looks along d (a unit vector), banked by roll.
PVector3 FacingAngles(const PVector3& d, float roll)
{
    return {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), roll};
}

PVector3 UnitFromTo(const PVector3& from, const PVector3& to)
{
    PVector3 d = VecSub(to, from);
    PVector3 n = d;
    if (PVec3Length(&d) > 0.0f)
        PVec3Normalize(&n, &d);
    return n;
}

// Puts the ship there and updates its node tree at once, so that its world matrix and its
// parts follow before anything reads them.
void PlaceNow(TShip* ship, const PVector3& position, const PVector3& angles)
{
    ship->Place(position, angles);
    ship->UpdateTree(0.0f);
}

PVector3 WorldPosition(TShip* ship) { return {ship->world._41, ship->world._42, ship->world._43}; }

}  // namespace

float SFdistance::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* a = ObjectOf(Arg(call, 0, context));
    ScriptObject* b = a ? ObjectOf(Arg(call, 1, context)) : nullptr;
    if (!b)
        return 0.0f;
    PVector3 d = VecSub(a->GetPosition(), b->GetPosition());
    return PVec3Length(&d);
}

float SFrange::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* a = ObjectOf(Arg(call, 0, context));
    ScriptObject* b = a ? ObjectOf(Arg(call, 1, context)) : nullptr;
    if (!b || !g_universe)
        return 0.0f;
    PVector3 d = VecSub(a->GetPosition(), b->GetPosition());
    return static_cast<float>(g_universe->GetRangeCategory(PVec3Length(&d)));
}

// ppos(object): the object's name and position to the debug trace.
float SFppos::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* object = ObjectOf(Arg(call, 0, context));
    if (!object)
        return 0.0f;
    const PVector3 p = object->GetPosition();
    const char* name = object->GetName();
    DebugPrint("\"%s\" pos: (%.0f, %.0f, %.0f)", name ? name : "", p.x, p.y, p.z);
    return 1.0f;
}

// selectShip(ship): the ship alone is selected (when the player may select it).
float SFselectShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    Scene()->DeselectAll();
    ship->Select(true);
    return 1.0f;
}

// putShip(ship, x, y, z, heading, pitch, bank), angles in degrees.
float SFputShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const PVector3 at = {Arg(call, 1, context), Arg(call, 2, context), Arg(call, 3, context)};
    const float heading = Arg(call, 4, context);
    const float pitch = Arg(call, 5, context);
    const float bank = Arg(call, 6, context);
    PlaceNow(ship, at, {pitch * kShipDegrees, -heading * kShipDegrees, -bank * kShipDegrees});
    return 1.0f;
}

// putShipRel(ship, reference, dx, dy, dz, mode): a point in the reference's own frame;
// mode 1 faces the reference, 2 faces away, others take the reference's heading and pitch.
float SFputShipRel::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* reference = ship ? ShipArg(call, 1, context) : nullptr;
    if (!reference)
        return 0.0f;
    const PVector3 local = {Arg(call, 2, context), Arg(call, 3, context), Arg(call, 4, context)};
    const int mode = IntArg(call, 5, context);
    PVector3 at;
    PVec3TransformCoord(&at, &local, &reference->world);
    PVector3 angles;
    if (mode == 1) {
        angles = FacingAngles(UnitFromTo(at, reference->GetCenter()), 0.0f);
    } else if (mode == 2) {
        angles = FacingAngles(UnitFromTo(reference->GetCenter(), at), 0.0f);
    } else {
        const UShip* e = reference->ShipEntity();
        angles = {e ? e->Orientation[0] : 0.0f, e ? e->Orientation[1] : 0.0f, 0.0f};
    }
    PlaceNow(ship, at, angles);
    return 1.0f;
}

// closeShip(ship, target, range class 1..5): one close-on order.
float SFcloseShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TShip* target = ship ? ShipArg(call, 1, context) : nullptr;
    if (!target)
        return 0.0f;
    const int rangeClass = IntArg(call, 2, context);
    if (rangeClass < 1 || rangeClass > 5)
        return 0.0f;
    ship->CloseOn(target, rangeClass, 2);
    return 1.0f;
}

float SFcloseAbs::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const PVector3 point = {Arg(call, 1, context), Arg(call, 2, context), Arg(call, 3, context)};
    ship->MoveTo(point);
    return 1.0f;
}

float SFcloseOff::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->ClearOrders();
    return 1.0f;
}

float SFenableDodge::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->dodgeEnabled = Arg(call, 1, context) != 0.0f ? 1 : 0;
    return 1.0f;
}

// forceOrient(ship, heading, pitch, bank): the same angles as putShip, held until
// clearOrient.
float SFforceOrient_4::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const float heading = Arg(call, 1, context);
    const float pitch = Arg(call, 2, context);
    const float bank = Arg(call, 3, context);
    ship->forcedAngles = {pitch * kShipDegrees, -heading * kShipDegrees, -bank * kShipDegrees};
    ship->forcedOrientation = 1;
    return 1.0f;
}

// forceOrient(ship, object, roll): the ship keeps facing the object; roll in radians.
float SFforceOrient_3::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    ScriptObject* object = ship ? ObjectOf(Arg(call, 1, context)) : nullptr;
    if (!object)
        return 0.0f;
    const float roll = Arg(call, 2, context);
    ship->forcedAngles = FacingAngles(UnitFromTo(WorldPosition(ship), object->GetPosition()), roll);
    ship->forcedOrientation = 1;
    return 1.0f;
}

float SFclearOrient::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->forcedOrientation = 0;
    return 1.0f;
}

float SFanimateShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->visualAnimation = Arg(call, 1, context) != 0.0f;
    return 1.0f;
}

// playShipAnim(ship, name, reverse): 1 also when the mesh has no such animation.
float SFplayShipAnim::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    const char* name = ArgName(call, 1);
    const bool reverse = Arg(call, 2, context) != 0.0f;
    if (name)
        ship->PlayAnimationByName(name, reverse, false, 0.0f);
    return 1.0f;
}

// addNavigPoint(name, x, y, z, red, green, blue): a coloured marker ship at the point, known
// to every race; its id, or 0.
float SFaddNavigPoint::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene || !scene->location)
        return 0.0f;
    auto* entity = new UShip();
    if (!entity->Init()) {
        delete entity;
        return 0.0f;
    }
    // From here on the entity belongs to the location, also when a later step fails.
    entity->SetParent(scene->location, 0);
    if (!entity->SetClass(0))
        return 0.0f;
    const char* name = ArgName(call, 0);
    entity->SetName(name ? name : "");
    entity->Position[0] = Arg(call, 1, context);
    entity->Position[1] = Arg(call, 2, context);
    entity->Position[2] = Arg(call, 3, context);
    entity->hasColor = 1;
    entity->Color[0] = Arg(call, 4, context);
    entity->Color[1] = Arg(call, 5, context);
    entity->Color[2] = Arg(call, 6, context);
    entity->Color[3] = 1.0f;
    TShip* ship = scene->AppearShip(entity, 0);
    if (!ship)
        return 0.0f;
    ship->ownsEntity = 1;
    ship->MakeFullyKnown();
    return ship->GetIdValue();
}
