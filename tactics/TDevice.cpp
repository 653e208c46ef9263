#include "tactics/TDevice.h"

#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

TDevice::~TDevice()
{
    if (ship)
        ship->RemoveDevice(this);
}

bool TDevice::Init(TShip* owner, UDevice* deviceEntity)
{
    if (!owner || !deviceEntity || !deviceEntity->deviceType || !deviceEntity->deviceType->IsDefined())
        return false;
    entity = deviceEntity;
    type = deviceEntity->deviceType;
    // The node type code of the class that the category chose.
    static const int32_t codes[] = {kTypeCode, 102, 103, 104};
    int category = type->Category;
    if (!Attach(owner->scene, owner, category >= 1 && category <= 3 ? codes[category] : kTypeCode))
        return false;
    owner->AppendDevice(this);
    return true;
}

void TDevice::SetActive(bool active)
{
    on = active ? 1 : 0;
    if (entity)
        entity->Active = on;
}

int TDevice::Category() const { return type ? type->Category : 0; }
