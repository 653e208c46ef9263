/*
 * Runs a ship's weapon, either as a gun or as a launcher of boats. Update derives the current
 * target from the designated one, then hands over to UpdateGun, which may pick its own target and
 * fires once charged, or to UpdateLauncher, which follows the mode. Both take shots from the
 * scene's pool after telling the turrets that the ship moved. The shots list feeds the count,
 * decides when a launcher may refill, and is emptied before the weapon goes. Saving and loading
 * must keep the same order.
 */
#include "tactics/TWeapon.h"

#include "engine/DBlock.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DStream.h"
#include "script/EventDispatch.h"
#include "script/NameKey.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeaponTurret.h"

#include <algorithm>
#include <cstddef>

namespace {

// Byte offsets into the saved block, shared by GetBlock and PutBlock; moving one makes blocks
// written earlier read wrongly.
constexpr uint32_t kAtBay = 359;
constexpr uint32_t kAtContFire = 363;
constexpr uint32_t kAtFiredEvent = 364;
constexpr uint32_t kAtCharge = 367;
constexpr uint32_t kAtMode = 371;
constexpr uint32_t kAtCooldown = 379;
constexpr uint32_t kAtRangeClass = 387;
constexpr uint32_t kAtPrecisionSet = 391;
constexpr uint32_t kAtPrecision = 395;

bool IsLaunchKind(int kind) { return kind == 4 || kind == 5 || kind == 8 || kind == 9; }

// The weapon's fields its update reads in every sub-step (the charge, the cooldown, the
// designated target and the current target's ship, the first field of its link) lie in one
// cache line: a field put among them must not push the last into the next line.
struct TWeaponLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr size_t kFirst = offsetof(TWeapon, charge);
    static constexpr size_t kEnd = offsetof(TWeapon, currentTarget) + sizeof(TShip*);
#pragma GCC diagnostic pop
    // The last byte is kEnd - 1, hence the subtraction: with 64-byte lines, fields filling 128 to
    // 191 give 2 on both sides, while kEnd itself, 192, would give 3 and fail.
    static_assert(alignof(TWeapon) == kCacheLine && kFirst / kCacheLine == (kEnd - 1) / kCacheLine,
                  "the fields the weapon's update reads lie in one cache line");
};

} // namespace

TWeapon::~TWeapon()
{
    // The shots in flight lose their shooter and end on their next update.
    for (TShot* s : shots)
        s->LoseWeapon();
    shots.clear();
    // The loop ends because each turret's destructor moves firstTurret on to its successor. It
    // does so only through the turret's own weapon link, so every listed turret must have that
    // link set.
    while (TWeaponTurret* t = firstTurret)
        delete t; // leaves the list
}

bool TWeapon::IsLauncher() const
{
    const UDeviceType* type = Type();
    return type && IsLaunchKind(type->End.a);
}

// With 3 in the entity and 2 shots out the count is 5, so a launcher with an empty bay still
// counts its boats in flight.
int TWeapon::GetCount() const { return (entity ? entity->Count : 0) + int(shots.size()); }

void TWeapon::AddShot(TShot* shot) { shots.push_back(shot); }

void TWeapon::ForgetShot(TShot* shot)
{
    // A shot that is not in the list is ignored, and erasing keeps the others in order.
    auto it = std::find(shots.begin(), shots.end(), shot);
    if (it != shots.end())
        shots.erase(it);
}

bool TWeapon::Init(TShip* owner, UDevice* deviceEntity)
{
    if (!TDevice::Init(owner, deviceEntity))
        return false;
    typeCode = NodeWeapon;
    const UDeviceType* type = deviceEntity->deviceType;
    // Type() must already work here, so this follows the base Init. A GroupFire of 0 counts as 1:
    // with a CountDec of 4 the bay holds 4.
    if (IsLauncher())
        bayCapacity = std::max(type->GroupFire, 1) * type->CountDec;
    continuousFire = type->Crisis == 0.0f && type->Blinder == 0.0f;
    // One turret per fire frame of the mount slot.
    if (const TMountSlot* slot = MountSlot()) {
        for (int i = 0; i < slot->frameCount && i < TMountSlot::kFrames; ++i) {
            auto* turret = new TWeaponTurret();
            if (!turret->Init(this, slot->frames[i])) {
                // The turret's Init sets its weapon link partway through. If it fails earlier, no
                // list holds the turret and it must be deleted here; if it fails later, the
                // weapon's destructor deletes it.
                if (turret->weapon != this)
                    delete turret; // never joined the list
                return false;      // the ones made go with the weapon
            }
        }
    }
    return true;
}

void TWeapon::SetActive(bool on)
{
    if (IsLauncher())
        return;
    TDevice::SetActive(on);
    // In movie mode only the plain device switch above takes effect: no energy is spent, and
    // charge and targets stay.
    const TScene* s = tacticalScene;
    if (s && s->movieMode)
        return;
    if (on) {
        // Active() is asked again after the base call, so the energy is taken only if the device
        // really ended up on.
        if (ship && Active())
            ship->ReduceEnergy(Type()->Crisis);
    } else {
        charge = 0.0f;
        designatedTarget = nullptr;
        currentTarget = nullptr;
    }
}

void TWeapon::SetVar(const char* name, float value)
{
    if (!name)
        return;
    if (NameEquals(name, "contfire")) {
        continuousFire = value != 0.0f;
    } else if (NameEquals(name, "mode")) {
        mode = int32_t(value);
    } else if (NameEquals(name, "target")) {
        // An id that finds nothing clears the target, while an object that is not a ship leaves
        // the previous target in place.
        ScriptObject* object = ScriptObject::FindById(value);
        float isShip = 0.0f;
        if (!object)
            designatedTarget = nullptr;
        else if (object->GetVar(&isShip, "ship") && isShip != 0.0f)
            designatedTarget = object->GetTacticalObject();
    } else {
        TDevice::SetVar(name, value);
    }
}

bool TWeapon::GetVar(float* out, const char* name)
{
    // The base answers first, so a name it knows never reaches the list below.
    if (TDevice::GetVar(out, name))
        return true;
    if (!out || !name)
        return false;
    const UDeviceType* type = Type();
    auto purpose = [&](int n) { return type && type->Purpose[n] ? 1.0f : 0.0f; };
    if (NameEquals(name, "weapon"))
        *out = 1.0f;
    else if (NameEquals(name, "contfire"))
        *out = continuousFire;
    else if (NameEquals(name, "ammo"))
        *out = float(entity ? entity->Count : 0);
    else if (NameEquals(name, "count"))
        *out = float(GetCount());
    else if (NameEquals(name, "mode"))
        *out = float(mode);
    else if (NameEquals(name, "target"))
        *out = designatedTarget ? designatedTarget->GetIdValue() : 0.0f;
    else if (NameEquals(name, "hullvalue"))
        *out = purpose(2);
    else if (NameEquals(name, "devicevalue"))
        *out = purpose(3);
    else if (NameEquals(name, "shieldvalue"))
        *out = purpose(1);
    else if (NameEquals(name, "tactical"))
        *out = HasSet(1);
    else if (NameEquals(name, "heavy"))
        *out = HasSet(4);
    else if (NameEquals(name, "artillery"))
        *out = HasSet(5);
    else if (NameEquals(name, "flak"))
        *out = HasSet(7);
    else
        return false;
    return true;
}

bool TWeapon::LauncherTargetOk()
{
    if (!currentTarget || GetCount() <= 0 || !tacticalScene)
        return false;
    const int rc = tacticalScene->RangeClass(ship->sceneSlot, currentTarget->sceneSlot);
    // The bounds are tested first because rc indexes RangeAttack. A target in class 3 is refused
    // when RangeAttack[3] is 0.
    return rc >= 1 && rc <= 5 && Type()->RangeAttack[rc] > 0.0f;
}

// Called from Update only after ship, entity and type were found present. Launches happen on scene
// ticks, one boat at a time, while the mode and target are checked in every sub-step.
void TWeapon::UpdateLauncher()
{
    const UDeviceType* type = Type();
    const bool tick = tacticalScene && tacticalScene->tick;
    const int launch = type->End.a;
    // Kinds other than 5 know only mode 1 and drop their target in any other mode. Kind 5 also has
    // mode 2, which launches without needing a target.
    if (launch != 5) {
        if (mode != 1) {
            currentTarget = nullptr;
        } else if (!LauncherTargetOk()) {
            mode = 0;
            currentTarget = nullptr;
        } else if (tick) {
            FireOne();
        }
    } else if (mode == 2) {
        if (GetCount() <= 0)
            mode = 0;
        else if (tick)
            FireOne();
    } else if (mode == 1) {
        // The check counts boats in flight too, so an attack goes on after the bay has run empty.
        if (!LauncherTargetOk()) {
            mode = 0;
            currentTarget = nullptr;
        } else if (tick) {
            if (entity->Count > 0) {
                FireOne();
            } else {
                // With the bay empty the attack lasts only while some boat outside still reports
                // an armed weapon; otherwise the launcher goes idle and forgets its target.
                bool armed = false;
                for (TShot* s : shots)
                    armed = armed || (s->craft && s->craft->HasArmedWeapon(true));
                if (!armed) {
                    mode = 0;
                    currentTarget = nullptr;
                }
            }
        }
    } else {
        currentTarget = nullptr;
    }
    if (tick)
        Restock();
}

void TWeapon::AskAhead(int stage) const
{
    TDevice::AskAhead(stage);
    // The span runs from charge to the end of currentTarget, so it depends on the order in which
    // the fields are declared.
    if (stage == 0)
        DAskAhead(&charge, size_t(reinterpret_cast<const char*>(&currentTarget + 1) - reinterpret_cast<const char*>(&charge)));
}

void TWeapon::Update(float dt)
{
    // UpdateGun and UpdateLauncher use ship, entity and type without testing them, so this guard
    // has to come before both.
    if (!ship || !entity || !entity->deviceType) {
        DNode::Update(dt);
        return;
    }
    // The designated target counts only while the ship's race has it detected.
    currentTarget = designatedTarget && designatedTarget->DetectedBy(ship->GetRace()) ? designatedTarget.Get() : nullptr;
    if (IsLauncher()) {
        DNode::Update(dt);
        UpdateLauncher();
        return;
    }
    TDevice::Update(dt);
    UpdateGun(dt);
}

void TWeapon::UpdateGun(float dt)
{
    TScene* s = tacticalScene;
    const UDeviceType* type = Type();
    if (!s || s->movieMode || ship->damageStage >= 2 || damageState > 0)
        return;
    if (Active() && (ship->energy.cloaked || entity->Count == 0))
        SetActive(false);
    // Only the current target is dropped. The designated one stays, and Update tries it again in
    // the next sub-step.
    if (currentTarget && !currentTarget->Can(CapSolid))
        currentTarget = nullptr;
    // The cooldown runs in every sub-step, not just on ticks, and the step that uses it up still
    // returns. From 0.25 with a dt of 0.1, three updates pass and the fourth goes on.
    if (cooldown > 0.0f) {
        cooldown -= dt;
        return;
    }
    if (!s->tick)
        return;

    // A flak weapon that fails one of these tests falls through to the attack order branch if its
    // AutoDistance is above 0.
    if (type->Flak && Active() && ship->GetRace() >= 0 && (ship->motionState == 0 || ship->motionState == 1)) {
        // Flak takes the nearest hostile boat within AutoDistance.
        TShip* best = nullptr;
        // The comparison below is strict, so a boat at exactly this distance is left out. With 500
        // here and boats at 500, 400 and 300, the one at 300 wins.
        float bestDistance = type->AutoDistance;
        const PVector3 here = ship->GetCenter();
        for (TShip* boat : s->shipNodes.Crafts(s)) {
            if (!boat || boat == ship || !boat->IsBoat() || !boat->active || boat->damageStage >= 3)
                continue;
            if (!(boat->motionState == 0 || boat->motionState == 1) || boat->BoatLeavingCarrier())
                continue;
            if (!ship->IsHostileTo(boat))
                continue;
            const float d = VecLength(VecSub(boat->GetCenter(), here));
            if (d < bestDistance) {
                bestDistance = d;
                best = boat;
            }
        }
        // When no boat qualifies, best is null and both targets are cleared, including one set by
        // script.
        designatedTarget = best;
        currentTarget = best;
    } else if (type->AutoDistance > 0.0f) {
        TShip* target = ship->AttackOrderTarget();
        if (target && target->GetRace() != ship->GetRace()) {
            // A multi-part object is engaged out to the long range class.
            const float reach = target->attachedParts && g_universe ? g_universe->categories.ranges[4].upper
                                                                    : type->AutoDistance;
            if (VecLength(VecSub(target->GetCenter(), ship->GetCenter())) <= reach) {
                SetActive(true);
                designatedTarget = target;
                currentTarget = target;
            } else {
                // Switching off also empties the charge and clears both targets, so the gun starts
                // charging from zero when a target comes within reach.
                SetActive(false);
            }
        } else {
            SetActive(false);
        }
    }

    // The comparison is exact, so whatever fills the charge must end on EnergyIn itself and not
    // merely near it.
    if (Active() && currentTarget && charge == type->EnergyIn) {
        const UShip* e = ship->ShipEntity();
        // A ship whose entity is Distant uses class 3 whatever its real distance. The result is
        // also kept in the field, which is saved.
        rangeClass = (e && e->Distant) ? 3 : ship->RangeClassTo(currentTarget);
        if (rangeClass >= 1 && rangeClass <= 5 && type->RangeAttack[rangeClass] > 0.0f)
            FireSalvo(1);
    }
}

void TWeapon::TurretsFollowShip()
{
    if (!ship || !ship->worldChanged)
        return;
    for (TWeaponTurret* t = firstTurret; t; t = t->nextTurret)
        t->FollowShip();
}

void TWeapon::FireSalvo(int count)
{
    if (IsLauncher() || !currentTarget || !tacticalScene)
        return;
    TurretsFollowShip();
    const UDeviceType* type = Type();
    // A GroupFire of 4 with a count of 2 makes 8 shots; a GroupFire of 0 is taken as 1.
    const int n = std::max(type->GroupFire, 1) * count;
    for (int i = 0; i < n; ++i) {
        // Only an exact zero stops the salvo here, whereas FireOne also refuses a negative Count.
        if (entity->Count == 0)
            break;
        TShot* shot = tacticalScene->shotPool.Acquire(tacticalScene);
        // A refused shot goes back to the pool and ends the call before the charge is spent, so
        // the gun stays charged and switched on.
        if (!shot->Fire(this)) {
            shot->Release();
            return;
        }
    }
    charge = 0.0f;
    // Besides switching off, this clears the targets, so a gun without continuous fire needs a new
    // target for its next salvo.
    if (!continuousFire)
        SetActive(false);
    if (tacticalScene->eventsEnabled && firedEventRequest) {
        VarTree params;
        params.SetVar("location", GetIdValue());
        SendUnitEvent(ship, &params, "Fired", ship->GetRace());
    }
}

// Needs no current target, which mode 2 of a launcher relies on, and leaves the charge alone.
void TWeapon::FireOne()
{
    if (!entity || entity->Count <= 0 || !tacticalScene)
        return;
    TurretsFollowShip();
    TShot* shot = tacticalScene->shotPool.Acquire(tacticalScene);
    if (!shot->Fire(this))
        shot->Release();
}

void TWeapon::Restock()
{
    if (!IsLauncher() || !AllBoatsHome() || !entity)
        return;
    UShip* carrier = ship ? ship->ShipEntity() : nullptr;
    if (!carrier || !carrier->cargo)
        return;
    // Spare devices sit in the cargo after the 200 ship classes.
    const int type = entity->TypeIndex();
    // Type 0 has no spare slot, and the upper bound keeps the index below inside the cargo array.
    if (type <= 0 || 200 + type >= UShip::kCargo)
        return;
    int32_t& spare = carrier->cargo[200 + type];
    // With a capacity of 8, a Count of 3 and 2 spares, 2 are taken, leaving 5 in the bay and none
    // in the cargo. A full bay gives 0 or less and nothing moves.
    const int take = std::min(bayCapacity - entity->Count, spare);
    if (take <= 0)
        return;
    spare -= take;
    entity->Count += take;
}

void TWeapon::GetBlock(const DBlock& block)
{
    TDevice::GetBlock(block);
    bayCapacity = block.I32(kAtBay);
    continuousFire = block.Flag(kAtContFire);
    firedEventRequest = block.Flag(kAtFiredEvent);
    charge = block.F32(kAtCharge);
    mode = block.I32(kAtMode);
    cooldown = block.F32(kAtCooldown);
    rangeClass = block.I32(kAtRangeClass);
    fixedPrecisionSet = block.Flag(kAtPrecisionSet);
    fixedPrecision = block.F32(kAtPrecision);
}

void TWeapon::PutBlock(DBlock& block) const
{
    TDevice::PutBlock(block);
    block.PutI32(kAtBay, bayCapacity);
    block.PutFlag(kAtContFire, continuousFire);
    block.PutFlag(kAtFiredEvent, firedEventRequest);
    block.PutF32(kAtCharge, charge);
    block.PutI32(kAtMode, mode);
    block.PutF32(kAtCooldown, cooldown);
    block.PutI32(kAtRangeClass, rangeClass);
    block.PutFlag(kAtPrecisionSet, fixedPrecisionSet);
    block.PutF32(kAtPrecision, fixedPrecision);
}

bool TWeapon::Save(DStream* stream)
{
    if (!TDevice::Save(stream))
        return false;
    // Load reads exactly this many references, so turretCount must match the length of the list or
    // everything after it is misread.
    WriteI32(stream, turretCount);
    for (TWeaponTurret* t = firstTurret; t; t = t->nextTurret)
        WriteNodeRef(stream, t);
    WriteNodeRef(stream, designatedTarget);
    WriteNodeRef(stream, currentTarget);
    WriteI32(stream, int32_t(shots.size()));
    for (TShot* s : shots)
        WriteNodeRef(stream, s);
    return true;
}

bool TWeapon::Load(DStream* stream)
{
    if (!TDevice::Load(stream))
        return false;
    int32_t turrets = 0;
    // The limit is the same one Init keeps to when it makes one turret per mount frame.
    if (!ReadI32(stream, &turrets) || turrets < 0 || turrets > TMountSlot::kFrames)
        return false;
    firstTurret = lastTurret = nullptr;
    turretCount = 0;
    for (int32_t i = 0; i < turrets; ++i) {
        auto* t = dynamic_cast<TWeaponTurret*>(ReadNodeRef(stream, DNode::scene));
        // A turret with a successor, or one that is the current tail, has already been linked;
        // linking it again could close the list into a ring.
        if (!t || t->nextTurret || t == lastTurret)
            return false; // missing, or listed twice
        for (TWeaponTurret* u = firstTurret; u; u = u->nextTurret)
            if (u == t)
                return false;
        if (t->weapon && t->weapon != this)
            return false; // another weapon's
        // The turret's own Load leaves this link unset, so the binding is made here, together with
        // its place in the list.
        t->weapon = this;
        (lastTurret ? lastTurret->nextTurret : firstTurret) = t;
        lastTurret = t;
        ++turretCount;
    }
    // A target may be null, so the reads report failure through ok; a null turret or shot, by
    // contrast, fails the load.
    bool ok = true;
    designatedTarget = dynamic_cast<TShip*>(ReadNodeRef(stream, DNode::scene, &ok));
    currentTarget = dynamic_cast<TShip*>(ReadNodeRef(stream, DNode::scene, &ok));
    int32_t count = 0;
    if (!ok || !ReadI32(stream, &count) || count < 0 || count > 10000)
        return false;
    // Each shot's own record names its weapon and joins that weapon's list, so the list
    // always matches the shots' links; here the ids are only checked.
    for (int32_t i = 0; i < count; ++i)
        if (!dynamic_cast<TShot*>(ReadNodeRef(stream, DNode::scene)))
            return false;
    return true;
}
