/*
 * Switches a ship's engine device on and off and answers script queries about it. Setting up tags
 * the device as an engine node once the base class has accepted it. Switching then splits by
 * device type: a jump type spends energy and triggers the ship's short jump at once, while another
 * type takes over the ship's active engine slot after the previous holder has been switched off.
 */
#include "tactics/TEngine.h"

#include "engine/DNodeFactory.h"
#include "script/NameKey.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

bool TEngine::Init(TShip* owner, UDevice* deviceEntity)
{
    if (!TDevice::Init(owner, deviceEntity))
        return false;
    typeCode = NodeEngine;
    return true;
}

void TEngine::SetActive(bool on)
{
    if (!entity || !ship)
        return;
    // An unchanged state returns here, so the crisis energy is spent only on a real switch.
    if ((entity->Active != 0) == on)
        return;
    if (on) {
        if (!ship->Can(CapJump) || ship->damageStage >= 2 || damageState > 0)
            return;
        ship->alerts.Set(11, 0, 0);
    }
    const UDeviceType* type = entity->deviceType;
    const TScene* s = tacticalScene;
    const bool movie = s && s->movieMode;
    if (type->Jump) {
        // A jump engine charges the jump and asks the motion for it; it never becomes the drive.
        if (on && ship->CanJump(this)) {
            ship->ReduceEnergy(type->Crisis);
            ship->energy.systems[TShipEnergy::Engines].drain += type->EnergyIn;
            ship->jumpRequested = true;
            ship->ShortJump();
            ship->jumpRequested = false;
        }
        // Active is left unwritten for a jump engine, so the next switch-on request passes the
        // no-change test again.
        return;
    }
    TDevice* old = ship->activeEngine;
    ship->previousEngine = old;
    if (on) {
        if (old && old != this)
            old->SetActive(false); // clears the active engine
        // Written again because the nested switch-off above may have set it.
        ship->previousEngine = old;
        ship->activeEngine = this;
        if (!movie) {
            ship->ReduceEnergy(type->Crisis);
            ship->motionDirty = true;
        }
    } else {
        ship->activeEngine = nullptr;
    }
    entity->Active = on ? 1 : 0;
}

bool TEngine::GetVar(float* out, const char* name)
{
    if (TDevice::GetVar(out, name))
        return true;
    if (!out || !name)
        return false;
    if (NameEquals(name, "engine"))
        *out = 1.0f;
    else if (NameEquals(name, "main"))
        *out = HasSet(11);
    else if (NameEquals(name, "secondary"))
        *out = HasSet(12);
    else if (NameEquals(name, "combat"))
        *out = HasSet(13);
    else if (NameEquals(name, "stealth"))
        *out = HasSet(14);
    else
        return false;
    return true;
}
