// Shots: firing (hit roll, device choice, hit point), flight, impact and the scene's pool.

#include "tactics/TShot.h"

#include "engine/DConstants.h"
#include "engine/DEffectNode.h"
#include "tactics/TFormation.h"

#include "engine/DBlock.h"
#include "engine/DCollider.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DNodeFactory.h"
#include "engine/DStream.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <cmath>
#include "platform/PRandom.h"

#include <cstdlib>
#include <vector>

namespace {

// Dividing by 32768 maps a 15-bit PRand value to the range from 0 up to but not including 1, so a
// test like ShotRoll() < accuracy succeeds for certain at accuracy 1 and fails for certain at 0.
float ShotRoll() { return float(PRand()) / 32768.0f; }

// Scales the random value to 0..n-1: with n = 3 a draw of 20000 gives 60000 / 32768 = 1. An n of 0
// also yields 0, which is no valid index, so callers test for an empty list first.
int RandomIndex(size_t n) { return int(size_t(PRand()) * n / 32768u); }

PVector3 Transform(const PVector3& p, const PMatrix& m)
{
    PVector3 out;
    TransformPoint(&out, p, m);
    return out;
}

// Applies only the upper 3x3 part of the matrix, with v as a row vector. Translation must not
// enter, since v is a direction or a difference of positions; any scale in the matrix does carry
// over, and callers normalise where the length matters.
PVector3 TransformDirection(const PVector3& v, const PMatrix& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// A matrix that cannot be inverted yields the identity, so points then pass through unchanged
// instead of being multiplied by an unset result.
PMatrix ShotInverse(const PMatrix& m)
{
    PMatrix out;
    float det = 0.0f;
    if (!PMatrixInverse(&out, &det, &m))
        PMatrixIdentity(&out);
    return out;
}

// The DamageSet of a type: the Sets flags it prefers and its chance (the largest entry).
float DamageSetChance(const UDeviceType* type)
{
    // Entry 0 is left out here and in InDamageSet. A result of 0 means the type has no preferred
    // set, and callers test for exactly that.
    float chance = 0.0f;
    for (int n = 1; n < 20; ++n)
        chance = std::max(chance, type->DamageSet[n]);
    return chance;
}

bool InDamageSet(const UDeviceType* weaponType, const UDeviceType* deviceType)
{
    for (int n = 1; n < 20; ++n)
        if (weaponType->DamageSet[n] > 0.0f && deviceType->Sets[n])
            return true;
    return false;
}

// These values of end.a may fire without a target, and their ammunition travels in carriedUnits
// instead of being spent at launch.
bool IsLauncherKind(int kind) { return kind == 4 || kind == 5 || kind == 8 || kind == 9; }

// The race is range-checked here because GetRace results are passed in unfiltered. The signed cast
// makes a stored byte of 128 or more negative, so it counts as not known.
bool KnownTo(const TDevice* d, int race)
{
    return race >= 0 && race < 50 && d->entity && int8_t(d->entity->knownTo[race]) > 0;
}

} // namespace

// ---- Pool -------------------------------------------------------------------------------

ShotPool::~ShotPool()
{
    // The next pointer is read before the delete. Pooled shots went through Clear, so the Detach
    // in their destructor finds nothing to release.
    while (TShot* s = free) {
        free = s->poolNext;
        delete s;
    }
    count = 0;
}

// A reused shot comes back in the state Clear left it in, with a refCount of 0. count follows the
// shots waiting in the list, while made rises only when a new one has to be allocated.
TShot* ShotPool::Acquire(TScene*)
{
    if (TShot* s = free) {
        free = s->poolNext;
        s->poolNext = nullptr;
        --count;
        return s;
    }
    ++made;
    return new TShot();
}

void ShotPool::Push(TShot* shot)
{
    shot->poolNext = free;
    free = shot;
    ++count;
}

// ---- Shot -------------------------------------------------------------------------------

// A shot is deleted with its scene, whose nodes go in list order: the travel effect may be gone
// already, and goes with the scene in any case.
TShot::~TShot()
{
    travelEffect = nullptr;
    Detach();
}

// Gives back everything the shot holds on others: the effect reference, the craft, its place in
// the target's incomingShots and its place in the weapon's list. Each part resets its own marker,
// so a second call, as when the destructor follows Release, does nothing twice.
void TShot::Detach()
{
    ReleaseTravelEffect(true);
    FreeCraft();
    if (counted && target) {
        --target->incomingShots;
        counted = false;
    }
    if (weapon) {
        // Units still carried return to the weapon's stock. This has to come before weapon is set
        // to null, and carriedUnits is zeroed below so they cannot be credited again.
        if (carriedUnits > 0 && weapon->entity)
            weapon->entity->Count += carriedUnits;
        weapon->ForgetShot(this);
        weapon = nullptr;
    }
    carriedUnits = 0;
}

// Only drops the pointers; the weapon's list is not touched and carried units are not credited.
// With shooter null, the next Update releases the shot unless fromOutside is set.
void TShot::LoseWeapon()
{
    weapon = nullptr;
    shooter = nullptr;
    turret = nullptr;
}

// Cuts the pointers to a ship in whichever role it plays for this shot: craft, target or shooter.
// The shooter is dropped only when all is set, and the weapon goes with it, so a later Detach has
// no stock to return units to.
void TShot::ForgetShip(TShip* ship, bool all)
{
    if (craft == ship) {
        craft->boatShot = nullptr;
        craft = nullptr;
    }
    if (target == ship) {
        // The count is lowered only if this shot raised it, and counted is cleared before target
        // is lost, which keeps the increment in RecordAttack matched by one decrement.
        if (counted) {
            --ship->incomingShots;
            counted = false;
        }
        target = nullptr;
        targetDevice = nullptr;
    }
    if (shooter == ship && all) {
        shooter = nullptr;
        if (weapon)
            weapon->ForgetShot(this);
        weapon = nullptr;
    }
}

// Resets values without releasing anything, so Detach must have run first; otherwise references,
// the incomingShots count and the weapon's list entry would be lost track of.
void TShot::Clear()
{
    tacticalScene = nullptr;
    shooter = nullptr;
    weapon = nullptr;
    poolNext = nullptr;
    substance = 0;
    std::fill(std::begin(damageShield), std::end(damageShield), 0.0f);
    penetrateShield = damageHull = maxHullDam = damageDevice = ionizeDevice = crisisOut = 0.0f;
    start = travel = end = UDeviceType::Phase();
    approachStep = 0;
    target = nullptr;
    targetDevice = nullptr;
    hitPoint = {};
    accuracy = 0.0f;
    hit = false;
    multiplier = power = 0.0f;
    carriedUnits = 0;
    fromOutside = counted = false;
    launchActive = travelActive = impactActive = returnActive = travelStarted = false;
    muzzleFixed = false;
    muzzle = position = velocity = {};
    turret = nullptr;
    blocked = false;
    flightDuration = flightTime = 0.0f;
    shieldCrossed = false;
    chatterTimer = 0.0f;
    retargetTimer = 0.0f;
    craft = nullptr;
    targetFormation = nullptr;
    refCount = 0;
}

// When the last reference goes, the shot is detached, cleared and pooled, or deleted if it has no
// TScene. It may be reused or freed after that, so a caller must not touch it once Release has
// returned, which is why Update returns right after calling it.
int32_t TShot::Release()
{
    const int32_t left = --refCount;
    if (left > 0)
        return left;
    Detach();
    // The scene is looked up before DNode::Detach takes the node out of it, because the pool to
    // return to belongs to that scene.
    TScene* s = dynamic_cast<TScene*>(scene);
    DNode::Detach();
    Clear();
    if (s)
        s->shotPool.Push(this);
    else
        delete this;
    return left;
}

// hitPoint is kept in the target's box space, so the world point follows the target as it moves
// and turns. Without a target the shot's own position is returned, which makes the remaining
// distance zero for a shot already there.
PVector3 TShot::GetTargetPoint()
{
    if (!target)
        return position;
    return Transform(hitPoint, target->GetBoxWorld());
}

// Falls back step by step: the stored muzzle if it is fixed or the shooter is gone, then the
// chosen turret, then the weapon's visual, then the ship's centre. Apart from the stored one these
// are live, so the start of a beam or bolt moves with the shooter.
PVector3 TShot::GetMuzzle()
{
    if (muzzleFixed || !shooter)
        return muzzle;
    if (turret && weapon)
        return turret->GetFirePosition();
    if (weapon && weapon->visual)
        return weapon->visual->worldPosition;
    return shooter->GetCenter();
}

PVector3 TShot::GetDirection() { return VecUnit(VecSub(GetTargetPoint(), GetMuzzle())); }

// Returns the chance to hit, read from the weapon's range class and the attack and defence
// factors. It needs shooter, weapon and target set. Movie mode and a fixed precision bypass both
// the factors and the lower limit.
float TShot::Accuracy(const UDeviceType* type) const
{
    if (end.a == 3)
        return 1.0f;
    const bool movie = tacticalScene && tacticalScene->movieMode;
    if (movie || weapon->fixedPrecisionSet)
        return weapon->fixedPrecision;
    const int rc = weapon->rangeClass;
    if (rc < 1 || rc > 5)
        return 0.0f;
    const UShipClass* cls = shooter->ShipClass();
    float attack;
    // A positive RangeAttack[1] in the type is multiplied by the ship class's own entry 1,
    // whatever the range class is. Otherwise the entry for the current range class is weighted by
    // the shooter's factor for that class.
    if (type->RangeAttack[1] > 0.0f)
        attack = type->RangeAttack[1] * (cls ? cls->RangeAttack[1] : 0.0f);
    else
        attack = type->RangeAttack[rc] * shooter->attackFactor[rc];
    const float defence = target->defenceFactor[rc];
    float a;
    // Attack 30 against defence 60 gives 0.5, and an attack above the defence gives 1. A defence
    // of 0 is tested to avoid dividing by zero, so 0 against 0 is a sure miss.
    if (attack > defence)
        a = 1.0f;
    else
        a = defence > 0.0f ? attack / defence : 0.0f;
    const float limit = g_universe ? g_universe->energy.PrecisionLimit : 0.0f;
    // Values under PrecisionLimit drop to 0 instead of being raised to it: with a limit of 0.1, an
    // accuracy of 0.08 never hits.
    return a < limit ? 0.0f : a;
}

// Gathers the devices that can be struck from the shooter's side, then picks one at random and
// sets targetDevice and hitPoint together. If nothing is picked both stay as they were, and
// ChooseHitPoint then finds a place on the mesh.
void TShot::ChooseDevice(const UDeviceType* type, bool focus)
{
    struct Pair {
        TDevice* device;
        PVector3 point;
    };
    std::vector<Pair> general, preferred;
    const int race = shooter->GetRace();
    // The direction from the target to the shooter, in the target's model space.
    const PVector3 toShooter = VecUnit(TransformDirection(VecSub(shooter->GetCenter(), target->GetCenter()),
                                                          target->GetInverseWorld()));
    for (TDevice* d = target->devices.first; d; d = d->nextDevice) {
        const TMountSlot* slot = d->MountSlot();
        if (!slot)
            continue;
        int candidates[TMountSlot::kAims];
        int n = 0;
        // An aim counts only if it faces the shooter within about 45 degrees (cosine 0.707). A
        // device with no such aim is out of reach from this side; one with several gets a random
        // one of them.
        for (int i = 0; i < slot->aimCount && i < TMountSlot::kAims; ++i)
            if (VecDot(slot->aims[i].direction, toShooter) >= 0.707f)
                candidates[n++] = i;
        if (n == 0)
            continue;
        const Pair pair{d, slot->aims[candidates[RandomIndex(size_t(n))]].point};
        general.push_back(pair);
        const bool known = KnownTo(d, race);
        // Preferred devices must be known to the shooter's race; general ones need not be. Under
        // focus the race's own focus marks decide, otherwise the weapon's damage set does.
        if (known && (focus ? (race >= 0 && d->focus[race]) : InDamageSet(type, d->Type())))
            preferred.push_back(pair);
    }
    const bool hasSet = DamageSetChance(type) > 0.0f;
    const Pair* chosen = nullptr;
    // With a set chance of 0.3, a roll of 0.2 goes to the preferred devices and a roll of 0.6 to
    // the general ones. A roll for the preferred list does not fall back to the general list when
    // it is empty, so no device is chosen. Under focus, accuracy decides whether a marked device
    // is struck at all.
    if (!focus && (!hasSet || ShotRoll() >= DamageSetChance(type))) {
        if (!general.empty())
            chosen = &general[size_t(RandomIndex(general.size()))];
    } else if (!preferred.empty()) {
        if (!focus || ShotRoll() < accuracy)
            chosen = &preferred[size_t(RandomIndex(preferred.size()))];
    }
    if (chosen) {
        targetDevice = chosen->device;
        // Aim points are in the model's space; the inverse box matrix brings them into the box
        // space that GetTargetPoint expects.
        hitPoint = Transform(chosen->point, ShotInverse(target->boxMatrix));
    }
}

// Sets hitPoint for both outcomes of the hit roll, so hit, accuracy and targetDevice must be
// settled first. Aim calls it only when end.a is 1, 3 or 7; other shots normally head for the
// origin of the target's box, where Clear left hitPoint.
void TShot::ChooseHitPoint()
{
    const PVector3 toShooterWorld = VecSub(shooter->GetCenter(), target->GetCenter());
    if (hit) {
        if (targetDevice)
            return; // the device's hit point
        PVector3 p = {};
        const PVector3 toward = TransformDirection(toShooterWorld, target->GetInverseWorld());
        if (target->mesh)
            target->mesh->RandomSurfacePointFacing(&p, toward);
        hitPoint = Transform(p, ShotInverse(target->boxMatrix));
        return;
    }
    // A miss passes beside the target: a frame looking from the target at the shooter, an
    // angle around the line of sight after the shooter's motion, a distance off the centre.
    const PMatrix toBox = target->GetInverseBoxWorld();
    PVector3 los = VecUnit(TransformDirection(toShooterWorld, toBox));
    PVector3 up = UnitY;
    // If the line of sight is almost parallel to up, their cross product would be close to zero
    // and could not be normalised, so another axis takes over.
    if (std::fabs(VecDot(los, up)) > 0.999f)
        up = UnitX;
    const PVector3 side = VecUnit(VecCross(up, los));
    const PVector3 upright = VecCross(los, side);
    const PVector3 rel = VecSub(shooter->CurrentVelocity(), target->CurrentVelocity());
    float angle;
    // Without relative motion there is no preferred side, so the angle is drawn from the full
    // circle. Otherwise the miss lies along the shooter's relative motion as seen across the line
    // of sight, spread by up to 40 degrees either way.
    if (std::fabs(rel.x) < 0.0001f && std::fabs(rel.y) < 0.0001f && std::fabs(rel.z) < 0.0001f) {
        angle = ShotRoll() * 2.0f * kPi;
    } else {
        const PVector3 r = TransformDirection(rel, toBox);
        angle = std::atan2(VecDot(r, upright), VecDot(r, side)) + (ShotRoll() * 80.0f - 40.0f) * kPi / 180.0f;
    }
    // The factor runs from 1.5 at worst down towards 1.1: accuracy 0.5 and a roll of 0.5 give 1.5
    // - 0.75 * 0.4 = 1.2 times shieldScale. A better shot therefore misses more closely but stays
    // beyond shieldScale.
    const float distance = (1.5f - (accuracy + ShotRoll() * (1.0f - accuracy)) * 0.4f) * target->shieldScale;
    hitPoint = VecScale(VecAdd(VecScale(side, std::cos(angle)), VecScale(upright, std::sin(angle))), distance);
}

void TShot::SpawnAt(const UDeviceType::Phase& record, const PVector3& at, float scale)
{
    // The c field of a phase is its effect number; zero or less means the phase shows nothing.
    if (record.c <= 0 || !scene)
        return;
    const float where[3] = {at.x, at.y, at.z};
    scene->SpawnEffectByNumber(record.c, scale, where);
}

// Carries a fresh shot through aiming, launch and bookkeeping. When it fails after joining the
// scene and the weapon's list, nothing is undone here: the shot stays in both until it is detached
// or released.
bool TShot::Fire(TWeapon* w)
{
    if (!w || !w->ship || !w->entity || !w->Type())
        return false;
    TScene* s = w->tacticalScene;
    const UDeviceType* type = w->Type();
    // 1. Join the scene and the weapon's list; take the type's values.
    Attach(s, nullptr, NodeShot);
    tacticalScene = s;
    shooter = w->ship;
    weapon = w;
    w->AddShot(this);
    // The values are copied into the shot because shields can weaken them in flight and because
    // GetBlock and PutBlock store them with the shot, independent of the type.
    substance = type->Substance;
    for (int i = 1; i <= 2; ++i)
        damageShield[i] = type->DamageShield[i];
    penetrateShield = type->PenetrateShield;
    damageHull = type->DamageHull;
    maxHullDam = type->MaxHullDam;
    damageDevice = type->DamageDevice;
    ionizeDevice = type->IonizeDevice;
    crisisOut = type->CrisisOut;
    start = type->Start;
    travel = type->Travel;
    end = type->End;
    approachStep = -1;
    target = w->currentTarget;
    // A launcher may send escorts out without a target; every other shot needs one.
    const bool launcher = IsLauncherKind(end.a);
    if (!target && !launcher)
        return false;
    if (target && !Aim(w, type))
        return false;

    // 10. The travel effect, or the small craft that flies the shot.
    if (!muzzleFixed)
        muzzle = GetMuzzle();
    if (travel.a == 3 || travel.a == 4) {
        if (!CreateCraft())
            return false;
    } else if (travel.c > 0 && scene) {
        const float at[3] = {muzzle.x, muzzle.y, muzzle.z};
        if ((travelEffect = scene->SpawnEffectByNumber(travel.c, travel.d, at)) != nullptr) {
            // The shot takes its own reference besides the one from spawning, so the pointer stays
            // valid even if the effect finishes first. ReleaseTravelEffect gives it back.
            ++travelEffect->refCount;
            position = muzzle;
            PlaceTravelEffect();
        }
    }

    // 11. Flak at the player's bombers and transports is reported.
    if (type->Flak && target && (target->boatKind == 5 || target->boatKind == 6) && TWarningSet::IsPlayers(target))
        if (TSpokenWarning* w = TWarningSet::Of(tacticalScene, target->boatKind == 6 ? TWarningSet::kEnemyAATransport
                                                                                     : TWarningSet::kEnemyAA))
            w->TriggerEx(nullptr, nullptr);

    // 12. Launch.
    power = 1.0f;
    // power must be 1 before this call, because a beam passes the shields and strikes inside it.
    // For a beam, everything below runs after the damage has been dealt.
    if (!StartLaunch())
        return false;
    const int shooterRace = shooter->GetRace();
    // Tested again, since a launcher may have no target and a beam's impact during the launch may
    // have cost the shot its target.
    if (target)
        RecordAttack(w);

    // 15. Ammunition: a launcher's boat carries what it takes.
    const int used = std::min(w->entity->Count, type->CountDec);
    // At most what is in stock is taken: with 3 left and a CountDec of 5, used is 3 and the stock
    // ends at 0, not below. For a launcher the amount is kept in carriedUnits so that Detach can
    // return it.
    w->entity->Count -= used;
    if (launcher) {
        carriedUnits = used;
    } else if (shooter->sceneSlot > 0 && w->entity->Count == 0) {
        VarTree params;
        params.SetVar("location", w->GetIdValue());
        SendUnitEvent(shooter, &params, "WeaponEmpty", shooterRace);
    }
    chatterTimer = 3.0f + 3.0f * float(PSoundRand()) / 32768.0f; // the radio only sounds
    return true;
}

// Settles all that must be known before launch, in a fixed order: the final target, the range, the
// accuracy and hit roll, the device, the hit point and last the turret, which needs the hit point.
// False means the shot is not fired.
bool TShot::Aim(TWeapon* w, const UDeviceType* type)
{
    TScene* s = tacticalScene;
    const PVector3 from = shooter->GetCenter();
    const PVector3 to = target->GetCenter();
    // 2. Another ship in the line of fire blocks beams and projectiles; a formation's shield
    // bubble in the line takes the shot, which then goes for one of the ships inside.
    if (travel.a == 1 || travel.a == 2) {
        DCollider* blocker = nullptr;
        float t = 0.0f;
        // The ray spans shooter to target, so t below 1 means the collider lies in front of the
        // target. The two ships' own colliders are ignored.
        if (s->RayTest(from, VecSub(to, from), &blocker, &t) && t < 1.0f && blocker->owner != target &&
            blocker->owner != shooter) {
            if (dynamic_cast<TShip*>(blocker->owner))
                return false;
            if (auto* field = dynamic_cast<TFormation*>(blocker->owner)) {
                targetFormation = field;
                if (target->formation != field && field->memberCount > 0) {
                    // The walk stops at the last member even if memberCount is larger than the
                    // list, so m is null only for an empty list. A target already inside this
                    // formation is kept.
                    int pick = RandomIndex(size_t(field->memberCount));
                    TShip* m = field->firstMember;
                    while (m && m->nextInFormation && pick-- > 0)
                        m = m->nextInFormation;
                    if (m)
                        target = m;
                }
            }
        }
    }
    // 3. A Distant shooter fires from afar; a beam reaches only its length.
    const UShip* shooterEntity = shooter->ShipEntity();
    // Fixing the muzzle makes GetMuzzle return the stored point from now on, whatever the ship or
    // turret does. This branch also skips the beam's length check.
    if (shooterEntity && shooterEntity->Distant) {
        muzzle = VecAdd(from, to);
        muzzleFixed = true;
    } else if (travel.a == 1 && VecLength(VecSub(to, from)) > travel.b) {
        return false;
    }

    // 4.-6. The hit roll.
    accuracy = Accuracy(type);
    multiplier = 1.0f;
    const int shooterRace = shooter->GetRace();
    const int targetRace = target->GetRace();
    // Surprise helps only direct shots (end.a of 1), and it acts before the hit roll. The bonus
    // may lift accuracy above 1, which simply makes the hit certain.
    if (end.a == 1 && targetRace >= 0 && targetRace < 50 && shooter->surprise[targetRace] > 0.0f) {
        accuracy += g_universe ? g_universe->scanning.SurpriseBonus : 0.0f;
        multiplier = g_universe ? g_universe->scanning.SurpriseDamage : 1.0f;
        target->alerts.Set(14, 2, -1);
    }
    bool focus = false;
    // Focus needs Purpose[3], a type without a damage set and at least one device that the
    // shooter's race both knows and has marked.
    if (shooterRace >= 0 && type->Purpose[3] && DamageSetChance(type) <= 0.0f)
        for (TDevice* d = target->devices.first; d && !focus; d = d->nextDevice)
            focus = KnownTo(d, shooterRace) && d->focus[shooterRace];
    // A focused shot hits the ship for certain but pays in accuracy, which ChooseDevice then uses
    // for the marked device: 0.7 with a loss of 0.2 strikes it half the time and otherwise just
    // the hull.
    if (focus) {
        hit = true;
        accuracy -= g_universe ? g_universe->energy.PointPrecLoss : 0.0f;
    } else {
        hit = ShotRoll() < accuracy;
    }

    // 7. Which device the hit strikes.
    targetDevice = nullptr;
    // An unfocused shot needs a second accuracy roll to reach a device, so at accuracy 0.6 about
    // 0.36 of the shots get as far as choosing one. Targets without CapSolid and weapons without
    // device damage skip this.
    if (hit && target->Can(CapSolid) && damageDevice > 0.0f && (focus || ShotRoll() < accuracy)) {
        ChooseDevice(type, focus);
        if (focus && !targetDevice) {
            bool anyPreferred = false;
            for (TDevice* d = target->devices.first; d; d = d->nextDevice)
                anyPreferred = anyPreferred || (KnownTo(d, shooterRace) && d->focus[shooterRace]);
            if (!anyPreferred) {
                w->cooldown = 1.0f;
                return false;
            }
        }
    }
    // 8. Where it strikes (or passes).
    if (end.a == 1 || end.a == 3 || end.a == 7)
        ChooseHitPoint();

    // 9. A gun that cannot bear on the target does not fire.
    return ChooseTurret();
}

// Runs after the launch and needs a target. It feeds the target's attack records, the script event
// and the detection state that other code reads.
void TShot::RecordAttack(TWeapon* w)
{
    TScene* s = tacticalScene;
    const int shooterRace = shooter->GetRace();
    const int targetRace = target->GetRace();
    // 13. What the target records of the attack.
    if (end.a == 1 || end.a == 3) {
        if (!target->firstAttacker)
            target->firstAttacker = shooter;
        // counted remembers that this shot raised the number, so that Detach or ForgetShip lowers
        // it exactly once.
        ++target->incomingShots;
        counted = true;
    }
    if (end.a == 1 || end.a == 3 || end.a == 7) {
        if (shooterRace >= 0 && shooterRace < 50)
            target->lastAttackByRace[shooterRace] = s->time;
        const int slot = shooter->sceneSlot;
        if (slot > 0 && slot < 30) {
            // A stored time of 0 stands for no earlier shot from this slot, so the event must be
            // sent before the time is written below.
            if (s->eventsEnabled && target->sceneSlot > 0 && target->lastShotBySlot[slot] == 0.0f) {
                VarTree params;
                params.SetVar("location", target->GetIdValue());
                params.SetVar("shooter", shooter->GetIdValue());
                SendUnitEvent(shooter, &params, "FirstShot", shooterRace);
            }
            target->lastShotBySlot[slot] = s->time;
            const int typeIndex = w->entity->TypeIndex();
            // The table has 220 columns per shooter: higher type indices share the last.
            target->lastShotBySlotType.Record(slot, std::clamp(typeIndex, 0, TShotTimes::kTypes - 1), s->time);
            shooter->fired = true;
            if (target->sceneSlot > 0)
                target->shotAt = true;
        }
    }

    // 14. Firing gives the shooter away to a target that can sense.
    if (shooter->sceneSlot > 0 && target->Can(CapSenses) && targetRace >= 0 && targetRace < 50 &&
        targetRace != shooterRace && !shooter->frozen && !shooter->frozenFor[targetRace] &&
        !shooter->detectedBy[targetRace]) {
        // The weapon's entity becomes known along with the ship, which makes it pass KnownTo when
        // that race fires back and looks for preferred devices.
        shooter->detectedBy[targetRace] = 1;
        shooter->identifiedBy[targetRace] = 1;
        w->entity->knownTo[targetRace] = 1;
    }
}

// Returns whether the weapon can bear on the hit point. Only a start.a of 2 is checked; other
// shots pass with turret left null, and GetMuzzle then uses the weapon's visual or the ship.
bool TShot::ChooseTurret()
{
    turret = nullptr;
    if (start.a != 2)
        return true;
    const UDeviceType* type = weapon ? weapon->Type() : nullptr;
    if (!type || !shooter)
        return false;
    const PVector3 aimAt = GetTargetPoint();
    if (!weapon->firstTurret) {
        // Without turrets the whole ship has to point at the target, within an angle in radians
        // around its forward z axis. An angle of 0.5 requires a cosine of at least 0.878; zero or
        // less means no restriction.
        if (type->ShipMaxFireAng <= 0.0f)
            return true;
        PVector3 forward;
        const PVector3 z = {0, 0, 1};
        PVec3TransformNormal(&forward, &z, &shooter->world);
        const PVector3 line = VecUnit(VecSub(aimAt, shooter->GetCenter()));
        return VecDot(VecUnit(forward), line) >= std::cos(type->ShipMaxFireAng);
    }
    float best = 0.0f;
    const float limit = std::cos(type->CannonMaxFireAng);
    for (TWeaponTurret* t = weapon->firstTurret; t; t = t->nextTurret) {
        const PVector3 from = t->GetFirePosition();
        const PVector3 line = VecSub(aimAt, from);
        const float distance = VecLength(line);
        // The angle test is skipped at distance 0, where the line has no direction and the
        // division would fail. Among the turrets that bear, the one nearest to the hit point wins.
        if (distance > 0.0f && VecDot(t->GetFireDirection(), VecScale(line, 1.0f / distance)) < limit)
            continue;
        if (!turret || distance < best) {
            turret = t;
            best = distance;
        }
    }
    return turret != nullptr;
}

bool TShot::StartLaunch()
{
    position = GetMuzzle();
    if (start.a == 1) {
        // The boat waits inside its carrier until a dock point takes it out.
        if (!craft)
            return false;
        // The craft stays inactive and launchActive keeps the shot alive until UpdateLaunch has
        // finished the launch over later updates.
        craft->active = false;
        launchActive = true;
        return UpdateLaunch();
    }
    if (craft) {
        // A missile leaves the muzzle facing its target.
        const PVector3 d = GetDirection();
        // The clamp guards asin against a unit vector whose y exceeds 1 by rounding. Yaw is
        // measured from the z axis: a direction of (1, 0, 0) gives pitch 0 and yaw pi / 2. The
        // roll is random within a full turn.
        const float pitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
        const float yaw = std::atan2(d.x, d.z);
        craft->Place(position, PVector3{pitch, yaw, (ShotRoll() * 2.0f - 1.0f) * kPi});
        craft->followLauncher = 1;
        craft->UpdateTree(0.0f);
    }
    // A Distant ship shows no start effect.
    const UShip* e = shooter ? shooter->ShipEntity() : nullptr;
    if (!(e && e->Distant))
        SpawnAt(start, position, start.d);
    launchActive = false; // shots leave at once; the start effect runs on its own
    StartTravel();
    return true;
}

// With stop the effect ends now; without it only the shot's hold is dropped and the effect plays
// on.
void TShot::ReleaseTravelEffect(bool stop)
{
    DEffectNode* e = travelEffect;
    if (!e)
        return;
    // The member is cleared first so that a nested call finds nothing to release. The shot's own
    // reference keeps e valid through Finish until the Release below.
    travelEffect = nullptr;
    if (stop && !e->finished)
        e->Finish(); // drops the reference it was spawned with
    e->Release();
}

void TShot::PlaceTravelEffect()
{
    DEffectNode* e = travelEffect;
    if (!e)
        return;
    // A beam is stretched between muzzle and hit point and does not use position or velocity.
    if (travel.a == 1) {
        e->SetPosition(GetMuzzle());
        e->endPosition = GetTargetPoint();
        return;
    }
    e->SetPosition(position);
    const float speed = VecLength(velocity);
    const float trail = e->scale * e->definition.strip.length;
    // The tail lies one trail length behind along the flight path: at speed 200 and trail 50 it is
    // 0.25 of the velocity vector back. At rest both ends coincide, which also avoids dividing by
    // zero.
    e->endPosition = speed > 0.0f ? VecSub(position, VecScale(velocity, trail / speed)) : position;
    // The shot sets the position itself on every step, so the effect is given no motion of its
    // own.
    e->velocity = {};
}

// Starts the movement that travel.a selects. A beam runs its travel and impact to the end within
// this call, while the other kinds continue in UpdateTravel.
void TShot::StartTravel()
{
    travelActive = true;
    travelStarted = true;
    if (travel.a == 3) {
        SetCraftOrder(target, (end.a == 1 || end.a == 3) ? 1 : 2);
    } else if (travel.a == 4) {
        // The boat's travel runs in UpdateBoatTravel: the Travel value is its launch delay.
    } else if (travel.a == 1) {
        // A beam: a formation's shield bubble it met, else the target's shields, act where it
        // crosses them; then it strikes at once.
        if (targetFormation)
            AbsorbAtField(GetMuzzle(), GetTargetPoint());
        else if (hit && target) {
            const PVector3 crossing = target->ShieldCrossing(GetMuzzle(), GetTargetPoint());
            target->AbsorbShot(this, &crossing);
        }
        // Any loss of power at a shield marks the beam as blocked, even if part of it still gets
        // through.
        blocked = power < 1.0f;
        travelActive = false;
        // The effect has to be placed before it is released, because the release clears the
        // pointer that PlaceTravelEffect works on.
        PlaceTravelEffect();
        ReleaseTravelEffect(false); // the beam plays its short life out on its own
        StartImpact();
    } else {
        flightTime = 0.0f;
        const float speed = travel.b > 0.0f ? travel.b : 1.0f;
        // The flight time is fixed at launch: 1000 units at speed 250 take 4 seconds. UpdateTravel
        // then spreads the path to the moving target over this time, so the bolt arrives on
        // schedule however far the target has moved.
        flightDuration = VecLength(VecSub(GetTargetPoint(), GetMuzzle())) / speed;
    }
}

// Tests just the segment between the two points, with t from 0 to 1, and lets the formation absorb
// the shot where it crosses. False means no crossing, so UpdateTravel can try again with the next
// segment.
bool TShot::AbsorbAtField(const PVector3& from, const PVector3& to)
{
    const DCollider* field = targetFormation ? targetFormation->collider : nullptr;
    float t = 0.0f;
    if (!field || !field->RayHit(from, VecSub(to, from), &t) || t < 0.0f || t > 1.0f)
        return false;
    const PVector3 crossing = VecAdd(from, VecScale(VecSub(to, from), t));
    targetFormation->AbsorbShot(this, &crossing);
    return true;
}

// Returns false only when the shot should end without an impact; Update then releases it. An idle
// travel phase returns true so that the later phases still get their turn.
bool TShot::UpdateTravel(float dt)
{
    if (!travelActive)
        return true;
    if (travel.a == 3)
        return UpdateMissileTravel();
    if (travel.a == 4)
        return UpdateBoatTravel(dt);
    const PVector3 from = GetMuzzle();
    const PVector3 to = GetTargetPoint();
    // The fraction of the path already covered before this step, from which the start of the
    // segment tested against a formation's shield is taken. With no duration the shot arrives in
    // its first step.
    const float before = flightDuration > 0.0f ? std::min(flightTime / flightDuration, 1.0f) : 0.0f;
    flightTime += dt;
    const float f = flightDuration > 0.0f ? std::min(flightTime / flightDuration, 1.0f) : 1.0f;
    const PVector3 next = VecAdd(from, VecScale(VecSub(to, from), f));
    // Velocity comes from the distance really moved, so it includes the motion of both ships. A
    // zero step keeps the old value and avoids a division by zero.
    if (dt > 0.0f)
        velocity = VecScale(VecSub(next, position), 1.0f / dt);
    position = next;
    // The first crossing of a shown shield weakens the shot: a formation's bubble it met where
    // this step passes into it, else the target's own shields near the end of the flight.
    bool crossed = false;
    // Each shot is absorbed once at most in this phase. While a formation is set, only its bubble
    // is tested; otherwise the target's own shields act from 90 percent of the flight on, which is
    // 1.8 seconds into a flight of 2, and only for a hit.
    if (!shieldCrossed && targetFormation)
        crossed = AbsorbAtField(VecAdd(from, VecScale(VecSub(to, from), before)), next);
    else if (!shieldCrossed && hit && target && target->energy.shieldShown && f >= 0.9f) {
        const PVector3 crossing = target->ShieldCrossing(from, to);
        target->AbsorbShot(this, &crossing);
        crossed = true;
    }
    if (crossed) {
        shieldCrossed = true;
        // A fully absorbed shot ends here without end effect or damage.
        if (power <= 0.0f)
            return false;
        if (substance == 2 && power < 1.0f)
            flightTime = flightDuration; // a weakened particle stream ends its flight at once
    }
    PlaceTravelEffect();
    if (flightTime >= flightDuration) {
        travelActive = false;
        ReleaseTravelEffect(true); // the bolt ends where the impact begins
        StartImpact();
    }
    return true;
}

// Applies the effect of the shot where it arrived and closes the phase. Boats with other ends than
// 1, 3 or 7 return early with impactActive still set, which keeps the shot alive for UpdateImpact.
void TShot::StartImpact()
{
    impactActive = true;
    if (IsBoatShot() && end.a != 1 && end.a != 3 && end.a != 7) {
        // A boat at its destination: the boarding and the unloading are the ships' part.
        if (end.a == 4 && target && shooter) {
            const int race = shooter->GetRace();
            if (race >= 0 && race < 50 && tacticalScene)
                target->lastAttackByRace[race] = tacticalScene->time;
        }
        return;
    }
    // A missile's End effect showed where it detonated.
    const PVector3 at = travel.a == 3 ? position : GetTargetPoint();
    // Blast measures its distances from position, so this has to be set before the end effect and
    // the damage.
    position = at;
    // The effect shrinks with the power left after the shields, so a half absorbed shot shows half
    // the size.
    if (travel.a != 3)
        SpawnAt(end, at, power * end.d);
    // A miss still shows its end effect but deals no damage.
    if (end.a == 1) {
        if (hit && target && power > 0.0f)
            target->TakeShotDamage(this, &at);
    } else if (end.a == 3 || end.a == 7) {
        Blast(end.a == 7);
    } else if (end.a == 4 && target && shooter) {
        const int race = shooter->GetRace();
        if (race >= 0 && race < 50 && tacticalScene)
            target->lastAttackByRace[race] = tacticalScene->time;
    }
    // With no phase left active, Update releases the shot in the same step.
    impactActive = false; // the end effect plays on by itself
}

// Strikes the ships around position by distance, with no regard to race, so the shooter and its
// allies are struck too if near enough. A blinder only blinds and bypasses shields and damage.
void TShot::Blast(bool blinder)
{
    if (!tacticalScene)
        return;
    const float radius = end.b > 0.0f ? end.b : 1.0f;
    const UDeviceType* type = weapon ? weapon->Type() : nullptr;
    for (DNode* n = tacticalScene->nodes.first; n; n = n->next) {
        auto* ship = dynamic_cast<TShip*>(n);
        if (!ship || ship->damageStage >= 3)
            continue;
        const float d = VecLength(VecSub(ship->GetCenter(), position));
        // Full strength holds within the radius, then falls with the square of the distance: with
        // a radius of 100, a ship at 200 gets 0.25. Below 0.1 it is dropped, so the reach is about
        // 3.16 radii.
        const float q = std::max(1.0f, d / radius);
        const float falloff = 1.0f / (q * q);
        if (falloff < 0.1f)
            continue;
        if (blinder) {
            ship->Blind(falloff * (type ? type->Blinder : 0.0f));
            continue;
        }
        // power is set anew for each ship, since the shields of the previous one have changed it.
        power = falloff;
        ship->AbsorbShot(this, &position);
        if (!ship->Can(CapSolid))
            power *= 0.001f;
        if (power <= 0.0f)
            continue;
        // What this ship's shields let through applies in full to each of its one to three hits,
        // so it is restored before every one of them.
        const float restored = power;
        const int hits = 1 + int(PRand() * 3 / 32768);
        for (int h = 0; h < hits; ++h) {
            std::vector<TDevice*> pool;
            // Each hit rolls separately for the preferred set. Unlike in ChooseDevice, the devices
            // need not be known or face the blast.
            const bool preferSet = type && DamageSetChance(type) > 0.0f && ShotRoll() < DamageSetChance(type);
            for (TDevice* dev = ship->devices.first; dev; dev = dev->nextDevice)
                if (!preferSet || InDamageSet(type, dev->Type()))
                    pool.push_back(dev);
            targetDevice = pool.empty() ? nullptr : pool[size_t(RandomIndex(pool.size()))];
            power = restored;
            // The struck ship stands in as target while it takes damage. The original is put back
            // because the incomingShots count in Detach belongs to it.
            TShip* keep = target;
            target = ship;
            ship->TakeShotDamage(this, nullptr);
            target = keep;
        }
    }
    targetDevice = nullptr;
}

// Checks first whether the shot still has reason to exist, then runs the phases in order. Release
// may pool or delete the shot, so nothing may follow it.
void TShot::Update(float dt)
{
    DNode::Update(dt);
    if (!shooter && !fromOutside) {
        Release();
        return;
    }
    // A formation's bubble matters only while the target is inside it; once the target leaves or
    // the collider is gone, the target's own shields are tested again.
    if (targetFormation && (!target || target->formation != targetFormation || !targetFormation->collider))
        targetFormation = nullptr;
    // Commandos and bombers follow their launcher's mode; other shots need their target.
    if (IsBoatShot() && (end.a == 4 || end.a == 8 || end.a == 9)) {
        if (!AttackBoatUpdate(dt)) {
            Release();
            return;
        }
    } else if (IsBoatShot() && end.a == 5) {
        if (!EscortBoatUpdate(dt)) {
            Release();
            return;
        }
    } else if (!target) {
        Release();
        return;
    }
    // A craft flies by itself, so the shot takes its position from it before the phases run.
    if (craft) {
        position = craft->GetCenter();
        chatterTimer -= dt;
    }
    // The chain stops at the first phase that returns false. A phase begun by an earlier one can
    // run in the same step, and a shot with no active phase is finished.
    if (!UpdateLaunch() || !UpdateTravel(dt) || !UpdateImpact() || !UpdateReturn() ||
        (!launchActive && !travelActive && !impactActive && !returnActive))
        Release();
}

// ---- Save image ------------------------------------------------------------------------

void TShot::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    substance = b.I32(287);
    for (int i = 0; i < 3; ++i)
        damageShield[i] = b.F32(291 + 4 * i);
    penetrateShield = b.F32(303);
    damageHull = b.F32(307);
    maxHullDam = b.F32(311);
    damageDevice = b.F32(315);
    ionizeDevice = b.F32(319);
    crisisOut = b.F32(323);
    // Each phase record takes 16 bytes, so start lies at 327, travel at 343 and end at 359, and
    // the next field follows at 375.
    UDeviceType::Phase* records[3] = {&start, &travel, &end};
    for (int i = 0; i < 3; ++i) {
        const uint32_t at = 327 + 16 * uint32_t(i);
        *records[i] = {b.I32(at), b.F32(at + 4), b.I32(at + 8), b.F32(at + 12)};
    }
    approachStep = b.I32(375);
    hitPoint = b.Vec3(391);
    accuracy = b.F32(403);
    hit = b.Flag(407);
    multiplier = b.F32(415);
    power = b.F32(419);
    carriedUnits = b.I32(423);
    fromOutside = b.Flag(435);
    counted = b.Flag(436);
    launchActive = b.Flag(437);
    travelActive = b.Flag(438);
    impactActive = b.Flag(439);
    returnActive = b.Flag(440);
    travelStarted = b.Flag(441);
    muzzleFixed = b.Flag(456);
    muzzle = b.Vec3(471);
    position = b.Vec3(459);
    blocked = b.Flag(499);
    flightDuration = b.F32(503);
    flightTime = b.F32(507);
    velocity = b.Vec3(511);
    shieldCrossed = b.Flag(523);
    retargetTimer = b.F32(527);
    chatterTimer = b.F32(531);
}

// Offsets and types must match GetBlock field by field; a change in one needs the same change in
// the other. Pointers are not part of the block and go through Save and Load.
void TShot::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutI32(287, substance);
    for (int i = 0; i < 3; ++i)
        b.PutF32(291 + 4 * i, damageShield[i]);
    b.PutF32(303, penetrateShield);
    b.PutF32(307, damageHull);
    b.PutF32(311, maxHullDam);
    b.PutF32(315, damageDevice);
    b.PutF32(319, ionizeDevice);
    b.PutF32(323, crisisOut);
    const UDeviceType::Phase* records[3] = {&start, &travel, &end};
    for (int i = 0; i < 3; ++i) {
        const uint32_t at = 327 + 16 * uint32_t(i);
        b.PutI32(at, records[i]->a);
        b.PutF32(at + 4, records[i]->b);
        b.PutI32(at + 8, records[i]->c);
        b.PutF32(at + 12, records[i]->d);
    }
    b.PutI32(375, approachStep);
    b.PutVec3(391, hitPoint);
    b.PutF32(403, accuracy);
    b.PutFlag(407, hit);
    b.PutF32(415, multiplier);
    b.PutF32(419, power);
    b.PutI32(423, carriedUnits);
    b.PutFlag(435, fromOutside);
    b.PutFlag(436, counted);
    b.PutFlag(437, launchActive);
    b.PutFlag(438, travelActive);
    b.PutFlag(439, impactActive);
    b.PutFlag(440, returnActive);
    b.PutFlag(441, travelStarted);
    b.PutFlag(456, muzzleFixed);
    b.PutVec3(459, position);
    b.PutVec3(471, muzzle);
    b.PutFlag(499, blocked);
    b.PutF32(503, flightDuration);
    b.PutF32(507, flightTime);
    b.PutVec3(511, velocity);
    b.PutFlag(523, shieldCrossed);
    b.PutF32(527, retargetTimer);
    b.PutF32(531, chatterTimer);
}

// Writes 14 node references in a fixed order, and Load picks them by index. The null entries keep
// the later ones in place, so turret stays at index 13.
bool TShot::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, shooter);
    WriteNodeRef(stream, weapon);
    WriteNodeRef(stream, nullptr); // previous
    WriteNodeRef(stream, nullptr); // next
    WriteNodeRef(stream, targetFormation);
    WriteNodeRef(stream, target);
    WriteNodeRef(stream, targetDevice);
    WriteNodeRef(stream, craft);
    WriteNodeRef(stream, travelEffect);
    for (int i = 0; i < 4; ++i) // the other effects play out by themselves
        WriteNodeRef(stream, nullptr);
    WriteNodeRef(stream, turret);
    return true;
}

bool TShot::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    bool ok = true;
    // All references are read before any is used, so a failed read leaves the shot's pointers
    // untouched. Each is then cast to its type, and a node of another type becomes null.
    DNode* refs[14];
    for (DNode*& r : refs)
        r = ReadNodeRef(stream, scene, &ok);
    if (!ok)
        return false;
    tacticalScene = dynamic_cast<TScene*>(scene);
    shooter = dynamic_cast<TShip*>(refs[0]);
    weapon = dynamic_cast<TWeapon*>(refs[1]);
    target = dynamic_cast<TShip*>(refs[5]);
    targetDevice = dynamic_cast<TDevice*>(refs[6]);
    targetFormation = dynamic_cast<TFormation*>(refs[4]);
    turret = dynamic_cast<TWeaponTurret*>(refs[13]);
    // The reference the shot held is part of the effect's saved count.
    travelEffect = refs[8] && refs[8]->typeCode == DEffectNode::TypeCode ? dynamic_cast<DEffectNode*>(refs[8]) : nullptr;
    // The boat comes back under this shot's control (both ends must agree on it).
    craft = dynamic_cast<TShip*>(refs[7]);
    if (craft) {
        // A craft already claimed by another shot is left to that one, so two shots never steer
        // the same craft.
        if (craft->boatShot && craft->boatShot != this)
            craft = nullptr;
        else
            craft->boatShot = this;
        if (craft && craft->tscene)
            craft->tscene->ShipsChanged(); // the grids' crafts
    }
    if (turret && turret->weapon != weapon)
        turret = nullptr; // only its own weapon's turret
    // A shot whose weapon is gone ends (a transport has none: its carrier launches it); one
    // with a weapon joins its list.
    if (!weapon) {
        // Clearing shooter makes the next Update release the shot, unless it is marked
        // fromOutside.
        if (!(IsBoatShot() && end.a == 6))
            shooter = nullptr;
    } else if (std::find(weapon->shots.begin(), weapon->shots.end(), this) == weapon->shots.end())
        weapon->AddShot(this);
    // Without a target there is no count to lower; a mark left standing could take one off a later
    // target that was never counted.
    if (counted && !target)
        counted = false;
    return true;
}
