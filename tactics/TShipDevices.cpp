// The tactical ship's device operations: creating devices from the entity's device slots and
// finding them.

#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "tactics/TEngine.h"
#include "tactics/TScene.h"
#include "tactics/TShield.h"
#include "engine/DNodeFactory.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"



const UShipClass* TShip::ShipClass() const
{
    const UShip* ship = ShipEntity();
    return ship ? ship->shipClass : nullptr;
}

TScene* TShip::TacticalScene() const
{
    // The battle the ship was made for, while the node is still in its scene; otherwise ask.
    if (tscene && static_cast<DScene*>(tscene) == DNode::scene)
        return tscene;
    return dynamic_cast<TScene*>(DNode::scene);
}

TDevice* TShip::CreateDevice(UDevice* deviceEntity)
{
    UShip* own = ShipEntity();
    if (!deviceEntity || !own || deviceEntity->parent != own || !deviceEntity->deviceType)
        return nullptr;
    TDevice* device;
    switch (deviceEntity->deviceType->Category) {
    case DeviceWeapon: device = new TWeapon(); break;
    case DeviceShield: device = new TShield(); break;
    case DeviceEngine: device = new TEngine(); break;
    default: device = new TDevice(); break;
    }
    if (!device->Init(this, deviceEntity)) {
        delete device; // leaves the ship's list and the scene with it
        return nullptr;
    }
    if (deviceEntity->Active) {
        deviceEntity->Active = 0;
        device->SetActive(true);
    }
    return device;
}

TDevice* TShip::FindDeviceOfKind(int kind, bool skipDamaged)
{
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->kind == kind && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

TDevice* TShip::FindDeviceOfType(int type, bool skipDamaged)
{
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->entity && d->entity->TypeIndex() == type && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

TDevice* TShip::FindDeviceOfEntity(const UDevice* deviceEntity)
{
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->entity == deviceEntity)
            return d;
    return nullptr;
}

bool TShip::CanJump(TDevice* engine)
{
    const TScene* s = TacticalScene();
    const UDeviceType* type = engine ? engine->Type() : nullptr;
    if (!s || s->movieMode || s->conduit || !type || !type->Jump || CurrentSpeed() <= 0.0f)
        return false;
    const TEnergySystem& engines = energy.systems[TShipEnergy::Engines];
    return engines.present && engines.stored >= type->EnergyIn;
}

void TShip::ForgetInShipSystems()
{
    TScene* s = TacticalScene();
    if (s && sceneSlot > 0 && sceneSlot < TScene::kSlots && s->slotShips[sceneSlot] == this)
        s->slotShips[sceneSlot] = nullptr;
    // The weapons that aim at the ship, the ships it attacked or was ordered at and the boats
    // it carries hold links to it: those let go (the shots' links are ForgetShots').
    for (TShipLink* link = m_linkedBy; link;) {
        TShipLink* next = link->m_next;
        if (!link->m_shot)
            link->Set(nullptr);
        link = next;
    }
}

PVector3 TShip::CurrentVelocity()
{
    if (simpleMotion && entity)
        return {entity->ConstVel[0], entity->ConstVel[1], entity->ConstVel[2]};
    return positionMover.GetVelocity();
}

float TShip::CurrentSpeed() { return VecLength(CurrentVelocity()); }
