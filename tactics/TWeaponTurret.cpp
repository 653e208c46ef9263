/*
 * Gives a weapon's shots their muzzle position and direction, and turns the gun model towards the
 * target. Init joins the weapon's turret list and sets up either a mesh or, without one, a bare
 * mount on the hull. Update advances the aiming controller, poses the two parts, and sets a new
 * goal on scene ticks. The fire position and direction are worked out on request and cached, so
 * whatever moves the turret, its parts or its ship must invalidate them. After a load the weapon's
 * record, not the turret's, restores the link between the two.
 */
#include "tactics/TWeaponTurret.h"

#include "engine/DBlock.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DSettings.h"
#include "engine/DStream.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShipClass.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kHalfPi = 1.5707964f;

// Block offsets of the turret's own fields (after the model node's 1099 bytes).
constexpr uint32_t kAtNoModel = 1115;
// Matrices take 64 bytes and vectors 12, so the fields follow on: 1119 + 64 = 1183, and 1183 + 12
// = 1195.
constexpr uint32_t kAtInverseMount = 1119;
constexpr uint32_t kAtCenter = 1183;
constexpr uint32_t kAtFire = 1195;
constexpr uint32_t kAtPositionValid = 1207;
constexpr uint32_t kAtDirectionValid = 1208;
constexpr uint32_t kAtCachedPosition = 1211;
constexpr uint32_t kAtCachedDirection = 1223;
constexpr uint32_t kAtMountPosition = 1235;
constexpr uint32_t kAtMountDirection = 1247;
constexpr uint32_t kAtFixed = 1259;
constexpr uint32_t kAtMatrixValid = 1260;
constexpr uint32_t kAtWorldToTurret = 1263;
constexpr uint32_t kAtToCenter = 1327;
constexpr uint32_t kAtFromCenter = 1391;
constexpr uint32_t kAtAimPosition = 1455; // the aiming controller: position, goal, limit
constexpr uint32_t kAtAimGoal = 1467;
constexpr uint32_t kAtAimLimit = 1479;
constexpr uint32_t kAtAiming = 1735;

// The first point of the mesh's point set of that kind, false when there is none.
bool FindPoint(const DMesh* mesh, const char* kind, PVector3* out)
{
    // Groups and their helpers are searched in list order, ignoring case in the kind; a helper
    // without points is passed over. On failure the output is left untouched.
    for (const DMeshGroup* g = mesh->groups.first; g; g = g->next)
        for (const DMeshHelper* h = g->helpers.first; h; h = h->next)
            if (strcasecmp(h->kind, kind) == 0 && h->pointCount > 0) {
                *out = h->points[0];
                return true;
            }
    return false;
}

// Applies the matrix without its translation, as a direction needs.
PVector3 TransformNormal(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformNormal(&out, &v, &m);
    return out;
}

} // namespace

TWeaponTurret::~TWeaponTurret()
{
    // The camera riding the barrel leaves it.
    if (tacticalScene && tacticalScene->turretBarrel == this)
        tacticalScene->turretBarrel = nullptr;
    // The list is linked one way only, so the walk remembers the node before this one in order to
    // close the gap.
    if (weapon) {
        TWeaponTurret* before = nullptr;
        for (TWeaponTurret* t = weapon->firstTurret; t; before = t, t = t->nextTurret) {
            if (t != this)
                continue;
            (before ? before->nextTurret : weapon->firstTurret) = nextTurret;
            // If this was the only turret, before is null and the list ends up empty at both ends.
            if (weapon->lastTurret == this)
                weapon->lastTurret = before;
            --weapon->turretCount;
            break;
        }
        weapon = nullptr;
    }
}

bool TWeaponTurret::Init(TWeapon* w, const PMatrix& mount)
{
    // Failures up to the linking below leave the turret outside the weapon's list, and the caller
    // must then delete it.
    if (!w || !w->ship || !w->Type())
        return false;
    const UDeviceType* type = w->Type();
    const UShipClass* cls = w->ship->ShipClass();
    const char* meshName = "";
    // The ship class may replace the type's mesh but cannot supply one: if the type names no mesh,
    // the turret has no model whatever the class says.
    if (!type->Mesh.empty())
        meshName = (cls && !cls->CannonMesh.empty()) ? cls->CannonMesh.c_str() : type->Mesh.c_str();
    if (*meshName) {
        if (!DModelNode::Init(w->ship->DNode::scene, w->ship, meshName, true, kTypeCode))
            return false;
    } else {
        Attach(w->ship->DNode::scene, w->ship, kTypeCode);
        noModel = true;
        worldOnDemand = true; // its shots leave from the mount on the hull, by the ship's matrix
    }
    fixed = type->CannonRotVel == 0.0f;
    // A turning gun needs exactly two frames, since PoseParts turns the first part as the base and
    // the second as the barrel.
    if (!noModel && !fixed && (!mesh || mesh->frames.count != 2))
        return false;

    tacticalScene = w->tacticalScene;
    ship = w->ship;
    weapon = w;
    (w->lastTurret ? w->lastTurret->nextTurret : w->firstTurret) = this;
    w->lastTurret = this;
    ++w->turretCount;
    local = mount;
    dirty = true;

    if (noModel) {
        // The mount's translation is the muzzle, and its z axis is the direction, both in the
        // ship's space. With no rotation and a translation of (5, 0, 0), the tip is (5, 0, 1) and
        // the direction (0, 0, 1).
        mountPosition = {mount._41, mount._42, mount._43};
        PVector3 z = {0, 0, 1}, tip;
        TransformPoint(&tip, z, mount);
        mountDirection = VecSub(tip, mountPosition);
        return true;
    }

    followParent = true;
    inheritOpacity = true;
    if (!fixed) {
        float det = 0.0f;
        PMatrixInverse(&inverseMount, &det, &mount);
        for (DMeshFrame* f = mesh->frames.first; f; f = f->next)
            f->animated = false; // the aiming poses the two frames
    }
    // The hull's box takes the gun in.
    const PVector3 half = VecScale(VecSub(boxMax, boxMin), 0.5f);
    const PVector3 mid = VecScale(VecAdd(boxMax, boxMin), 0.5f);
    // Scaling comes before the shift to the middle, and the mount last. For a box from 0 to 4,
    // half and mid are both 2, so -1 and 1 land on 0 and 4.
    ship->ExtendBoxByCube(MatrixMultiply(MatrixMultiply(MatrixScaling(half), MatrixTranslation(mid.x, mid.y, mid.z)), mount));

    // Both points are required: center is the pivot and the start of the firing line, fire is its
    // end. A failure here comes after the linking, so the turret stays in the weapon's list.
    if (!FindPoint(mesh, "center", &center) || !FindPoint(mesh, "fire", &fire))
        return false;
    if (!fixed) {
        toCenter = MatrixTranslation(center.x, center.y, center.z);
        fromCenter = MatrixTranslation(-center.x, -center.y, -center.z);
        aim.accelerationLimit = type->CannonRotVel;
        // The gun starts at rest, at its lowest pitch and a yaw of 0. The controller holds the
        // pitch less a quarter turn, so each reader and writer of its x must apply the same
        // offset.
        aim.Reset({type->CannonMinPitch - kHalfPi, 0.0f, 0.0f}, ZeroVector, ZeroVector);
        aim.MoveToAngles(0.01f, {type->CannonMinPitch - kHalfPi, 0.0f, 0.0f}, ZeroVector, ZeroVector);
    }
    return true;
}

void TWeaponTurret::PoseParts()
{
    DMeshPartNode* base = firstPart;
    DMeshPartNode* barrel = base ? base->nextPart : nullptr;
    const PVector3 a = aim.position; // pitch - pi/2, yaw, 0
    if (base) {
        PMatrix r;
        PMatrixRotationY(&r, -a.y);
        // The pivot is moved to the origin, the turn applied, and the pivot moved back; without
        // the two shifts the part would swing around the model's origin.
        base->local = MatrixMultiply(MatrixMultiply(fromCenter, r), toCenter);
        // A node that follows its parent takes the parent's matrix unchanged, so the pose in local
        // would have no effect.
        base->worldFollowsParent = false;
        base->dirty = true;
    }
    if (barrel) {
        PMatrix r;
        // Adding the quarter turn restores the true pitch: a stored 0 turns the barrel by minus a
        // quarter turn.
        PMatrixRotationX(&r, -(a.x + kHalfPi));
        barrel->local = MatrixMultiply(MatrixMultiply(fromCenter, r), toCenter);
        barrel->worldFollowsParent = false;
        barrel->dirty = true;
    }
    // The muzzle has moved with the parts, so the cached position and direction no longer hold.
    Invalidate();
}

void TWeaponTurret::AskAhead(int stage) const
{
    // The turret's transform, links and model switch; a turret without a model reads no more.
    DModelNode::AskAhead(stage);
    if (stage == 0 && !worldOnDemand)
        DAskAhead(&tacticalScene, size_t(reinterpret_cast<const char*>(&noModel + 1) -
                                         reinterpret_cast<const char*>(&tacticalScene)));
}

void TWeaponTurret::Update(float dt)
{
    if (worldOnDemand) {
        // Only a turret without a model (and without children) is computed on demand; it
        // hangs under its ship, and its update reads its first line alone.
        DNode::Update(dt);
        // The parent is checked as well because this turret's own matrix is not kept up to date
        // here, while its muzzle still moves with the ship.
        if (worldChanged || (parent && parent->worldChanged))
            Invalidate();
        return;
    }
    // Reached by a loaded turret that has no model but does have children, for which GetBlock
    // leaves worldOnDemand off.
    if (noModel) {
        DNode::Update(dt);
        if (worldChanged || (ship && ship->worldChanged))
            Invalidate();
        return;
    }
    // Set once, while the factor still has the value 1: a turret of radius 5 on a ship of radius
    // 100 gets 0.05.
    if (sizeFactor == 1.0f && ship && ship->radius > 0.0f)
        sizeFactor = radius / ship->radius;
    if (!fixed) {
        // The controller may stop within this update. The earlier state is kept so that the final
        // step is posed too; otherwise the parts would stay short of their goal.
        const bool wasRunning = aim.running;
        aim.Update(dt);
        if (aim.running || wasRunning)
            PoseParts();
    }
    const TScene* s = tacticalScene;
    if (s && s->tick && weapon) {
        const bool play = ship && ship->visualAnimation && weapon->Active();
        if (play)
            PlayAnimationByName("def", false, true, 0.0f);
        else
            StopAnimationByName("def", 0.0f);
    }
    // Comes after the posing, so that the parts' new matrices are used in this same step.
    DModelNode::Update(dt);
    if (worldChanged)
        Invalidate();

    // Aiming on scene ticks: towards the weapon's current target, or back to rest.
    if (!fixed && s && s->tick && weapon && ship && (weapon->currentTarget || aiming)) {
        const UDeviceType* type = weapon->Type();
        if (!Valid(kMatrixValid)) {
            PMatrix inverseShip;
            float det = 0.0f;
            PMatrixInverse(&inverseShip, &det, &ship->world);
            // Takes a world point into the ship's space and then into the mount's. The product is
            // kept until the valid bit is cleared, which saves inverting the ship's matrix on each
            // tick.
            worldToTurret = MatrixMultiply(inverseShip, inverseMount);
            SetValid(kMatrixValid);
        }
        float pitch = type->CannonMinPitch, yaw = 0.0f;
        if (TShip* target = weapon->currentTarget) {
            PVector3 p;
            TransformPoint(&p, target->GetCenter(), worldToTurret);
            const PVector3 d = VecUnit(VecSub(p, center));
            // Pitch is measured from straight up: a target overhead gives 0, a level one a quarter
            // turn. The clamp keeps rounding just past 1 from making acos return NaN.
            pitch = std::acos(std::clamp(d.y, -1.0f, 1.0f));
            // The sign is reversed here and again in PoseParts. A target along positive x gives a
            // yaw of minus a quarter turn, and the base is turned by plus a quarter.
            yaw = -std::atan2(d.x, d.z);
            // Only the pitch is limited; the yaw may take any value.
            pitch = std::clamp(pitch, type->CannonMinPitch, type->CannonMaxPitch);
        }
        aim.MoveToAngles(0.0f, {pitch - kHalfPi, yaw, 0.0f}, ZeroVector, ZeroVector);
        // When the target is lost, the old value lets this block run once more to send the gun to
        // rest; then it turns false and the goal is not set again.
        aiming = weapon->currentTarget != nullptr;
    }
    if (DNode::scene)
        envPass = !DNode::scene->envPass;
}

void TWeaponTurret::Cull()
{
    // Hiding the turret does not stop it firing, because the muzzle is worked out by WorldNow,
    // which does not look at visible.
    if (noModel || !(g_Settings.flags & DSettings::FlagTurrets)) {
        visible = false;
        return;
    }
    DModelNode::Cull();
}

// Multiplies the local matrices from the node up to the ship, whose world matrix ends the climb.
// It does not use the matrices stored in the nodes between, which may lag behind a ship that has
// already moved in this step.
PMatrix TWeaponTurret::WorldNow(const DNode* node) const
{
    if (!node) {
        PMatrix identity;
        PMatrixIdentity(&identity);
        return identity;
    }
    if (ship && node == static_cast<const DNode*>(ship))
        return ship->world;
    if (!node->parent) {
        if (!node->worldFollowsParent)
            return node->local;
        PMatrix identity;
        PMatrixIdentity(&identity);
        return identity;
    }
    const PMatrix up = WorldNow(node->parent);
    if (node->worldFollowsParent)
        return up;
    PMatrix out;
    PMatrixMultiply(&out, &node->local, &up);
    return out;
}

void TWeaponTurret::FollowShip()
{
    if (ship && ship->worldChanged)
        Invalidate();
}

PVector3 TWeaponTurret::GetFirePosition()
{
    if (Valid(kPositionValid))
        return cachedPosition;
    if (noModel) {
        // Without a ship the last cached position is returned.
        if (ship)
            TransformPoint(&cachedPosition, mountPosition, ship->world);
    } else {
        // The barrel is the second part; a model with one part uses that one, and a model with
        // none uses the turret itself.
        const DMeshPartNode* barrel = firstPart && firstPart->nextPart ? firstPart->nextPart : firstPart;
        TransformPoint(&cachedPosition, fire, WorldNow(barrel ? static_cast<const DNode*>(barrel) : this));
    }
    SetValid(kPositionValid);
    return cachedPosition;
}

PVector3 TWeaponTurret::GetFireDirection()
{
    if (Valid(kDirectionValid))
        return cachedDirection;
    if (noModel) {
        cachedDirection = ship ? VecUnit(TransformNormal(mountDirection, ship->world)) : VecUnit(mountDirection);
    } else {
        const DMeshPartNode* barrel = firstPart && firstPart->nextPart ? firstPart->nextPart : firstPart;
        PVector3 c;
        // The center must go through the same matrix as the fire point, or the line between them
        // would not follow the barrel. With center (0, 1, 0) and fire (0, 1, 3), an unmoved barrel
        // points along (0, 0, 1).
        TransformPoint(&c, center, WorldNow(barrel ? static_cast<const DNode*>(barrel) : this));
        cachedDirection = VecUnit(VecSub(GetFirePosition(), c));
    }
    SetValid(kDirectionValid);
    return cachedDirection;
}

void TWeaponTurret::GetBlock(const DBlock& b)
{
    DModelNode::GetBlock(b);
    noModel = b.Flag(kAtNoModel);
    // Worked out again instead of read, since a turret with children needs its matrix computed in
    // the normal way.
    worldOnDemand = noModel && !children.first;
    inverseMount = b.Matrix(kAtInverseMount);
    center = b.Vec3(kAtCenter);
    fire = b.Vec3(kAtFire);
    classBits = 0; // the caches are rebuilt after a load
    cachedPosition = b.Vec3(kAtCachedPosition);
    cachedDirection = b.Vec3(kAtCachedDirection);
    mountPosition = b.Vec3(kAtMountPosition);
    mountDirection = b.Vec3(kAtMountDirection);
    fixed = b.Flag(kAtFixed);
    worldToTurret = b.Matrix(kAtWorldToTurret);
    toCenter = b.Matrix(kAtToCenter);
    fromCenter = b.Matrix(kAtFromCenter);
    const PVector3 angles = b.Vec3(kAtAimPosition);
    aim.accelerationLimit = b.F32(kAtAimLimit);
    // The controller restarts at the saved angles with no speed, as no velocity is stored; the
    // move is then started again if the goal differs in pitch or yaw.
    aim.Reset(angles, ZeroVector, ZeroVector);
    const PVector3 goal = b.Vec3(kAtAimGoal);
    if (goal.x != angles.x || goal.y != angles.y)
        aim.MoveToAngles(0.0f, goal, ZeroVector, ZeroVector);
    aiming = b.Flag(kAtAiming);
}

void TWeaponTurret::PutBlock(DBlock& b) const
{
    DModelNode::PutBlock(b);
    b.PutFlag(kAtNoModel, noModel);
    b.PutMatrix(kAtInverseMount, inverseMount);
    b.PutVec3(kAtCenter, center);
    b.PutVec3(kAtFire, fire);
    // The valid flags are written as false to agree with GetBlock, which clears the bits whatever
    // the block says.
    b.PutFlag(kAtPositionValid, false);
    b.PutFlag(kAtDirectionValid, false);
    b.PutVec3(kAtCachedPosition, cachedPosition);
    b.PutVec3(kAtCachedDirection, cachedDirection);
    b.PutVec3(kAtMountPosition, mountPosition);
    b.PutVec3(kAtMountDirection, mountDirection);
    b.PutFlag(kAtFixed, fixed);
    b.PutFlag(kAtMatrixValid, false);
    b.PutMatrix(kAtWorldToTurret, worldToTurret);
    b.PutMatrix(kAtToCenter, toCenter);
    b.PutMatrix(kAtFromCenter, fromCenter);
    b.PutVec3(kAtAimPosition, aim.position);
    b.PutVec3(kAtAimGoal, aim.goalPosition);
    b.PutF32(kAtAimLimit, aim.accelerationLimit);
    b.PutFlag(kAtAiming, aiming);
}

bool TWeaponTurret::Save(DStream* stream)
{
    if (!DModelNode::Save(stream))
        return false;
    // Load reads these three references in the same order.
    WriteNodeRef(stream, ship);
    WriteNodeRef(stream, weapon);
    WriteNodeRef(stream, nextTurret);
    return true;
}

bool TWeaponTurret::Load(DStream* stream)
{
    if (!DModelNode::Load(stream))
        return false;
    bool ok = true;
    auto* owner = dynamic_cast<TShip*>(ReadNodeRef(stream, DNode::scene, &ok));
    auto* w = dynamic_cast<TWeapon*>(ReadNodeRef(stream, DNode::scene, &ok));
    ReadNodeRef(stream, DNode::scene, &ok); // the next turret: the weapon's record lists them
    // The weapon reference must resolve, although it is only checked and not stored.
    if (!ok || !owner || !w)
        return false;
    tacticalScene = dynamic_cast<TScene*>(DNode::scene);
    ship = owner;
    // The weapon's own record lists its turrets and binds them; a turret no weapon lists
    // stays unbound, so nothing refers to a weapon that does not know it.
    return true;
}
