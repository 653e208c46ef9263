/*
 * Turns the shield device's switch into effects on its ship. Switching flips the entity's active
 * flag, marks the ship's shields as changed and spawns the type's on or off effect at the ship's
 * centre. Updating runs the shimmer of a ship hidden by its shield, a ramp in cloakFade that
 * scales down the ship's opacity. The block methods carry that ramp along after the base device's
 * own fields.
 */
#include "tactics/TShield.h"

#include "engine/DBlock.h"
#include "engine/DNodeFactory.h"
#include "script/NameKey.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cmath>
#include "platform/PRandom.h"

#include <cstdlib>

namespace {
constexpr uint32_t kAtCloakFade = 355;
}

bool TShield::Init(TShip* owner, UDevice* deviceEntity)
{
    if (!TDevice::Init(owner, deviceEntity))
        return false;
    typeCode = NodeShield;
    return true;
}

void TShield::SetActive(bool on)
{
    if (!entity || !ship)
        return;
    if ((entity->Active != 0) == on)
        return;
    // Switching on is refused from damage stage 2 of the ship or with any damage to the device;
    // switching off passes whatever the damage.
    if (on && (ship->damageStage >= 2 || damageState > 0))
        return;
    entity->Active = on ? 1 : 0;
    ship->energy.shieldsChanged = true;
    const UDeviceType* type = entity->deviceType;
    const UEffectRef& efx = on ? type->OnEfx : type->OffEfx;
    if (efx.id > 0 && DNode::scene) {
        const PVector3 centre = ship->GetCenter();
        const float at[3] = {centre.x, centre.y, centre.z};
        DNode::scene->SpawnEffectByNumber(efx.id, efx.value, at);
    }
}

bool TShield::GetVar(float* out, const char* name)
{
    // The base device answers first, so a name it knows does not reach the shield's own names.
    if (TDevice::GetVar(out, name))
        return true;
    if (!out || !name)
        return false;
    if (NameEquals(name, "shield"))
        *out = 1.0f;
    else if (NameEquals(name, "energy"))
        *out = HasSet(8);
    else if (NameEquals(name, "particle"))
        *out = HasSet(9);
    else if (NameEquals(name, "forth"))
        *out = HasSet(19);
    else
        return false;
    return true;
}

void TShield::Update(float dt)
{
    TDevice::Update(dt);
    const UDeviceType* type = Type();
    if (!ship || !type || type->Detected <= 1.0f || !g_universe || ship->GetRace() != g_universe->PlayersRace())
        return;
    // A shield that hides its ship makes the player's own ship shimmer while it is on.
    if (!entity->Active || !ship->energy.shieldShown) {
        // Back to zero, so that the next switching on fades in from the start.
        cloakFade = 0.0f;
        return;
    }
    cloakFade = std::fmin(cloakFade + 0.4f * dt, 1.0f);
    // Detected 1.5 gives 0.5 cubed, 0.125, and from 2 up d is 0. At full fade, noise aside, the
    // opacity is then multiplied by 0.3 and 0.2.
    const float d = type->Detected <= 2.0f ? std::pow(2.0f - type->Detected, 3.0f) : 0.0f;
    // From the game's generator, though it is a shimmer: the opacity it leaves decides whether
    // other ships steer round the ship (they pass through one at one half or less).
    const float noise = float(PRand()) * (0.14f / 32768.0f) - 0.07f;
    ship->opacity *= 1.0f - (1.0f - (noise + d)) * cloakFade * 0.8f;
}

void TShield::GetBlock(const DBlock& block)
{
    TDevice::GetBlock(block);
    cloakFade = block.F32(kAtCloakFade);
}

void TShield::PutBlock(DBlock& block) const
{
    TDevice::PutBlock(block);
    block.PutF32(kAtCloakFade, cloakFade);
}
