/*
 * Ties devices to a ship, refreshes their damage state and saves them. Init or Load connects a
 * device to its ship, its universe entity and an optional hull model, and the destructor undoes
 * these ties. On scene ticks outside a movie, Update turns the lost hit points held by the entity
 * into a ratio and a state, which drive the alerts, the automatic switch-off and the hull
 * animation. Repair and SetVar write only to the entity, so the ratio and state follow on the next
 * such tick.
 */
#include "tactics/TDevice.h"

#include "engine/DBlock.h"
#include "engine/DMath.h"
#include "engine/DModelNode.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DStream.h"
#include "script/NameKey.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include "platform/PRandom.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Block offsets of the device's own fields (pointers are stored as 4-byte placeholders that
// the load rebuilds from the references after the links).
constexpr uint32_t kAtKind = 279;
constexpr uint32_t kAtIonizer = 295;
// The fields are packed without gaps: 50 focus bytes fill 296..345, the repair mark is at 346, the
// ratio takes 347..350 and the state 351..354, which ends the block at kBlockSize, 355.
constexpr uint32_t kAtFocus = 296;
constexpr uint32_t kAtRepair = 346;
constexpr uint32_t kAtRatio = 347;
constexpr uint32_t kAtState = 351;

float DeviceRoll() { return float(PRand()) / 32768.0f; }

// What the ship's device walks and the device's update read lies in one cache line: a field
// put among it, or one that grows, must not push it into a second.
struct TDeviceLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr size_t kFirst = offsetof(TDevice, tacticalScene);
    static constexpr size_t kEnd = offsetof(TDevice, visual) + sizeof(TDevice::visual);
#pragma GCC diagnostic pop
    static_assert(alignof(TDevice) == kCacheLine && kFirst / kCacheLine == (kEnd - 1) / kCacheLine,
                  "the fields the device walks read lie in one cache line");
};

const UEnergySettings* Energy() { return g_universe ? &g_universe->energy : nullptr; }

// Sets an alert of the ship to 2 (unmuted) when it is still 0.
void RaiseIfClear(ShipAlerts& alerts, int index)
{
    if (alerts.level[index] == 0)
        alerts.Set(index, 2, 0);
}

} // namespace

// ---- Device list ------------------------------------------------------------------------

void TDeviceList::Append(TDevice* device)
{
    // The device must not be in a list already, since its next link is overwritten here. In an
    // empty list it becomes both first and last.
    device->nextDevice = nullptr;
    (last ? last->nextDevice : first) = device;
    last = device;
    ++count;
}

void TDeviceList::Remove(TDevice* device)
{
    // Trails one device behind the walk, so that removing the last device moves last back, and
    // removing the only one leaves first and last null.
    TDevice* before = nullptr;
    for (TDevice* d = first; d; before = d, d = d->nextDevice) {
        if (d != device)
            continue;
        (before ? before->nextDevice : first) = d->nextDevice;
        if (last == d)
            last = before;
        d->nextDevice = nullptr;
        --count;
        return;
    }
}

// ---- Device ----------------------------------------------------------------------------

TDevice::~TDevice()
{
    // The weapon view and the pick in the view that name the device let go of it.
    if (TScene* s = tacticalScene) {
        if (s->pendingFireDevice == this)
            s->pendingFireDevice = nullptr;
        if (s->watchedWeapon && static_cast<TDevice*>(s->watchedWeapon) == this)
            s->watchedWeapon = nullptr;
    }
    if (visual) {
        DModelNode* v = visual;
        // Cleared before the delete, so code reached from the model's destructor finds no visual
        // on this device.
        visual = nullptr;
        delete v; // leaves the ship's child list and the scene's node list
    }
    // A device whose Init failed at the attach has no ship yet and skips this; one that failed at
    // its model is already in the list and is unlinked here.
    if (ship) {
        ship->devices.Remove(this);
        if (ship->activeEngine == this)
            ship->activeEngine = nullptr;
        if (ship->previousEngine == this)
            ship->previousEngine = nullptr;
        ship = nullptr;
    }
}

UDeviceType* TDevice::Type() const { return entity ? entity->deviceType : nullptr; }

float TDevice::HPmax() const
{
    const UDeviceType* type = Type();
    return type ? type->HPmax : 0.0f;
}

bool TDevice::Active() const { return entity && entity->Active; }

bool TDevice::HasSet(int n) const
{
    const UDeviceType* type = Type();
    return type && n >= 0 && n < 20 && type->Sets[n];
}

const TMountSlot* TDevice::MountSlot() const
{
    // Slot 0 stands for no slot, so the first record of the mounts array is not handed out.
    if (!ship || mountSlot < 1 || mountSlot >= TShip::kMountSlots)
        return nullptr;
    return &ship->mounts[mountSlot];
}

const char* TDevice::GetName()
{
    const UDeviceType* type = Type();
    return type ? type->Name : ScriptObject::GetName();
}

bool TDevice::Init(TShip* owner, UDevice* deviceEntity)
{
    if (!owner || !deviceEntity || !deviceEntity->deviceType)
        return false;
    // Attaching comes before the list entry: if it fails, ship is still null and the ship's list
    // is untouched.
    if (!Attach(owner->DNode::scene, owner, NodeDevice))
        return false;
    tacticalScene = owner->TacticalScene();
    ship = owner;
    owner->devices.Append(this);
    entity = deviceEntity;
    const UDeviceType* type = deviceEntity->deviceType;
    kind = type->Category;
    mountSlot = deviceEntity->index;

    const TMountSlot* slot = MountSlot();
    // Weapons get no model from this method, and a device without a mesh name or mount frame still
    // joins the ship, just without a visual.
    if (kind != DeviceWeapon && !type->Mesh.empty() && slot && slot->frameCount != 0) {
        auto* model = new DModelNode();
        if (!model->InitByName(owner->DNode::scene, type->Mesh.c_str(), owner, NodeModel)) {
            delete model;
            return false;
        }
        visual = model;
        model->followParent = true;
        model->inheritOpacity = true;
        model->local = slot->frames[0];
        model->dirty = true;
        // The hull's box takes the device's box in: the unit cube scaled to the model's box,
        // moved to it and placed by the mount frame.
        const PVector3 half = VecScale(VecSub(model->boxMax, model->boxMin), 0.5f);
        // For a box from 0 to 4 along x, half and mid are both 2, so the cube's -1 lands on 0 and
        // its +1 on 4.
        const PVector3 mid = VecScale(VecAdd(model->boxMax, model->boxMin), 0.5f);
        const PMatrix cube = MatrixMultiply(MatrixMultiply(MatrixScaling(half), MatrixTranslation(mid.x, mid.y, mid.z)),
                                            slot->frames[0]);
        owner->ExtendBoxByCube(cube);
    }
    ionizer = type->Ionizer[2] > 0.0f || type->Ionizer[3] > 0.0f || type->Ionizer[4] > 0.0f;
    return true;
}

void TDevice::SetActive(bool on)
{
    if (!entity)
        return;
    // damageState is the value of the last tick, so damage set through SetVar since then does not
    // block switching on yet.
    if (on && ((ship && ship->damageStage >= 2) || damageState != 0))
        return;
    entity->Active = on ? 1 : 0;
}

int TDevice::StateOfRatio(float ratio)
{
    // With LightDamage 0.3 and SeriousDamage 0.7, a ratio of 0.2 gives state 0, 0.5 gives 1, 0.8
    // gives 2 and 1.0 gives 3. A ratio equal to a threshold belongs to the higher state.
    const UEnergySettings* e = Energy();
    const float light = e ? e->LightDamage : 0.0f;
    const float serious = e ? e->SeriousDamage : 0.0f;
    if (ratio < light)
        return 0;
    if (ratio < serious)
        return 1;
    return ratio < 1.0f ? 2 : 3;
}

void TDevice::AskAhead(int stage) const
{
    DNode::AskAhead(stage);
    if (stage == 0) {
        // Covers the span from tacticalScene through visual, which the layout check keeps in one
        // cache line. The later stage reads the entity pointer from that span to ask for the
        // entity's own fields.
        DAskAhead(&tacticalScene, size_t(reinterpret_cast<const char*>(&visual + 1) -
                                         reinterpret_cast<const char*>(&tacticalScene)));
    } else if (const UDevice* e = entity) {
        DAskAhead(&e->deviceType, sizeof e->deviceType);
        DAskAhead(&e->HPrecent, sizeof e->HPrecent);
    }
}

void TDevice::Update(float dt)
{
    DNode::Update(dt);
    TScene* s = tacticalScene;
    // A factor of 1 is taken as not yet computed. A model of radius 5 on a ship of radius 50 gets
    // 0.1, and later updates leave it alone.
    if (visual && visual->sizeFactor == 1.0f && ship && ship->radius > 0.0f)
        visual->sizeFactor = visual->radius / ship->radius;
    if (s && s->tick && !s->movieMode && ship && entity && entity->deviceType) {
        const UDeviceType* type = entity->deviceType;
        const float hp = type->HPmax;

        // Ionization burns devices out at random.
        if (DeviceRoll() < ship->ionization) {
            // With an HPmax of 200, a second roll of 0.5 gives 0.8 x 200 = 160 lost points. The
            // maximum keeps worse damage: a device that has already lost 190 stays at 190.
            const float burnt = (0.7f + 0.2f * DeviceRoll()) * hp;
            entity->HPrecent = std::max(entity->HPrecent, burnt);
        }

        damageRatio = hp > 0.0f ? entity->HPrecent / hp : 0.0f;
        const int before = damageState;
        const int state = StateOfRatio(damageRatio);
        // Focus marks are dropped only on the step from below state 2 to 2 or above, so staying
        // there does not wipe them again.
        if (state >= 2 && before < 2)
            std::memset(focus, 0, sizeof focus);
        if (state == 3)
            ship->deviceDestroyed = true;
        damageState = state;

        // The kind indexes the four-entry tables, so support devices, kind 4, must stay out; entry
        // 0 is only a filler.
        if (damageState > 0 && kind >= DeviceWeapon && kind <= DeviceEngine) {
            static const int kLostActive[4] = {0, 13, 12, 11}; // an active one lost, others work
            static const int kLostAll[4] = {0, 7, 8, 10};      // no device of the kind works
            // This has to come before the switch-off below. Active is still on in the tick the
            // damage appears, so an engine lost while others work sets alert 11 then, and not
            // again once it is off.
            if (entity->Active && ship->workingDevices[kind])
                ship->alerts.Set(kLostActive[kind], 2, 0);
            if (!ship->workingDevices[kind])
                RaiseIfClear(ship->alerts, kLostAll[kind]);
        }

        if (entity->Active) {
            // Any damage state above 0 switches the device off, light damage included. A type tied
            // to a maneuver also goes off once the ship runs no maneuver or one with another id.
            bool off = ship->damageStage >= 2 || damageState > 0;
            if (!off && type->Maneuver != 0)
                off = !ship->maneuver || ship->maneuver->id != type->Maneuver;
            if (off) {
                SetActive(false);
                s->devicesChanged = true;
            }
        }

        if (visual) {
            const bool play = ship->visualAnimation && entity->Active;
            // The animation is started or stopped only when the wanted state changes, not on every
            // tick.
            if (play != m_animating) {
                if (play)
                    visual->PlayAnimationByName("def", false, true, 5.0f);
                else
                    visual->StopAnimationByName("def", 5.0f);
                m_animating = play;
            }
        }

        // An active ionizer charges the ships of other races with ionization by range class.
        if (ionizer && entity->Active && ship->sceneSlot > 0) {
            const int race = ship->GetRace();
            for (int i = 1; i < TScene::kSlots; ++i) {
                // Slots may be empty, and the ship itself and its own race are passed over. The
                // charge adds up tick by tick, and the target's devices roll against it in their
                // own Update.
                TShip* other = s->slotShips[i];
                if (!other || other == ship || other->GetRace() == race)
                    continue;
                const int rc = s->RangeClass(ship->sceneSlot, i);
                if (rc >= 1 && rc <= 5)
                    other->ionization += type->Ionizer[rc];
            }
        }
    }
    if (visual && DNode::scene)
        visual->envPass = !DNode::scene->envPass;
}

void TDevice::Repair(float share)
{
    if (!entity || !ship)
        return;
    const UEnergySettings* e = Energy();
    const float repair = e ? e->Repair : 0.0f;
    // HPrecent counts lost points, so repairing subtracts. Readiness 0.5, HPmax 200, Repair 0.1
    // and share 1 give back 10 points.
    entity->HPrecent -= ship->energy.readiness * HPmax() * repair * share;
    if (entity->HPrecent < 0.0f)
        entity->HPrecent = 0.0f;
}

void TDevice::SetVar(const char* name, float value)
{
    if (!name || !entity)
        return;
    if (NameEquals(name, "damage")) {
        const float percent = std::clamp(value, 0.0f, 100.0f);
        // 25 percent of an HPmax of 200 stores 50 lost points. GetVar reports the old percentage
        // until the next tick refreshes damageRatio.
        entity->HPrecent = percent * HPmax() * 0.01f;
    } else if (NameEquals(name, "active")) {
        SetActive(value != 0.0f);
    }
}

bool TDevice::GetVar(float* out, const char* name)
{
    if (!out || !name)
        return false;
    const UDeviceType* type = Type();
    const UEnergySettings* e = Energy();
    // Conditions come out as 1 or 0. An unknown name returns false and leaves the caller's value
    // untouched.
    float v;
    if (NameEquals(name, "device"))
        v = 1.0f;
    else if (NameEquals(name, "support"))
        v = kind == DeviceSupport;
    else if (NameEquals(name, "devtype"))
        v = float(entity ? entity->TypeIndex() : 0);
    else if (NameEquals(name, "owner"))
        v = ship ? ship->GetIdValue() : 0.0f;
    else if (NameEquals(name, "damage"))
        v = damageRatio * 100.0f;
    else if (NameEquals(name, "active"))
        v = Active();
    else if (NameEquals(name, "devgroup"))
        v = float(type ? type->Group : 0);
    else if (NameEquals(name, "working"))
        v = damageState == 0;
    else if (NameEquals(name, "destroyed"))
        v = damageRatio >= (e ? e->SeriousDamage : 0.0f);
    else if (NameEquals(name, "ecm"))
        v = HasSet(16);
    else if (NameEquals(name, "eccm"))
        v = HasSet(17);
    else if (NameEquals(name, "scanner"))
        v = HasSet(18);
    else if (NameEquals(name, "notarget"))
        v = type && type->NoTarget;
    else
        return false;
    *out = v;
    return true;
}

// ---- Save image --------------------------------------------------------------------------

void TDevice::GetBlock(const DBlock& block)
{
    // Offsets and field types here must match PutBlock, or saved devices load with shifted values.
    DNode::GetBlock(block);
    kind = block.I32(kAtKind);
    ionizer = block.Flag(kAtIonizer);
    std::memcpy(focus, block.Data() + kAtFocus, sizeof focus);
    repairMark = block.Flag(kAtRepair);
    damageRatio = block.F32(kAtRatio);
    damageState = block.I32(kAtState);
}

void TDevice::PutBlock(DBlock& block) const
{
    DNode::PutBlock(block);
    block.PutI32(kAtKind, kind);
    block.PutFlag(kAtIonizer, ionizer);
    std::memcpy(block.Data() + kAtFocus, focus, sizeof focus);
    block.PutFlag(kAtRepair, repairMark);
    block.PutF32(kAtRatio, damageRatio);
    block.PutI32(kAtState, damageState);
}

bool TDevice::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    // Load reads these values back in exactly this order, so a change here needs the same change
    // there.
    WriteU32(stream, GetId());
    WriteNodeRef(stream, ship);
    WriteNodeRef(stream, nextDevice);
    WriteEntityRef(stream, entity);
    WriteI32(stream, mountSlot);
    WriteNodeRef(stream, visual);
    return true;
}

bool TDevice::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    uint32_t scriptId = 0;
    if (!ReadU32(stream, &scriptId))
        return false;
    SetId(scriptId);
    bool ok = true;
    auto* owner = dynamic_cast<TShip*>(ReadNodeRef(stream, DNode::scene, &ok));
    auto* next = dynamic_cast<TDevice*>(ReadNodeRef(stream, DNode::scene, &ok));
    auto* deviceEntity = dynamic_cast<UDevice*>(ReadEntityRef(stream, &ok));
    int32_t slot = 0;
    if (!ok || !ReadI32(stream, &slot))
        return false;
    auto* model = dynamic_cast<DModelNode*>(ReadNodeRef(stream, DNode::scene, &ok));
    // The ship and the entity are required, while the next device and the model may be null.
    if (!ok || !owner || !deviceEntity)
        return false;
    // Members are assigned only after every read has passed, so a failed load of a new device
    // leaves ship null and its destructor touches no list.
    tacticalScene = dynamic_cast<TScene*>(DNode::scene);
    ship = owner;
    nextDevice = next;
    entity = deviceEntity;
    // A slot outside the ship's range becomes 0, for which MountSlot returns null.
    mountSlot = (slot >= 1 && slot < TShip::kMountSlots) ? slot : 0;
    visual = model;
    // The ship's device list is the chain of next links; the ship's own load sets its list
    // record from the first device, so nothing is appended here.
    return true;
}
