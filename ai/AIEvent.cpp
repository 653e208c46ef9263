/*
 * Turns conditions that the battle AI reports tick by tick into script events, sent at the start
 * of a run of ticks rather than on each one. A ShipAIEvents wrapper with parameters first fills
 * the event's pool and picks the system or slot, then calls Raise with the set's tick count. Raise
 * reads that state through ShouldFire and hands the pool to SendUnitEvent. Bind has to come
 * earlier, because Raise takes the ship and, for many events, the target race from it.
 */
#include "ai/AIEvent.h"

#include "ai/ShipAI.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "tactics/TDevice.h"
#include "tactics/TShip.h"

#include <algorithm>

AIEvent::AIEvent(bool tickZero) : firesOnTickZero(tickZero), m_params(std::make_unique<VarTree>()) {}

AIEvent::~AIEvent() = default;

bool AIEvent::ShouldFire(int32_t) { return true; }

bool AIEvent::Edge(int32_t& last, int32_t tick)
{
    // With reports on ticks 5, 6, 7 and 9, ticks 5 and 9 pass (7 < 8), while 6 and 7 do not (5 < 5
    // is false). A second report within one tick fails as well, since last already equals the
    // tick.
    const int32_t previous = last;
    last = tick;
    return previous < tick - 1;
}

void AIEvent::Bind(int32_t boundRace, ShipAI* boundOwner)
{
    race = boundRace;
    owner = boundOwner;
    m_params->SetVar("race", static_cast<float>(boundRace));
}

void AIEvent::Raise(int32_t tick)
{
    if (!ShouldFire(tick))
        return;
    // The edge state is updated even on tick 0, so a condition that holds from the start
    // does not fire on tick 1 either.
    if (tick == 0 && !firesOnTickZero)
        return;
    // The pool lives as long as the event: a handler that stopped the last delivery with
    // "off" must not stop this one.
    float off = 0.0f;
    if (m_params->GetVar(&off, "off") && off != 0.0f)
        m_params->SetVar("off", 0.0f);
    TShip* unit = owner ? owner->ship : nullptr;
    SendUnitEvent(unit, m_params.get(), GetName(), TargetRace(), nullptr);
}

bool AISystemEvent::ShouldFire(int32_t tick)
{
    // currentSystem can come straight from a saved record, so the clamp keeps the index inside the
    // five ticks.
    const int s = std::clamp(currentSystem, 0, 4);
    return Edge(lastTicks[s], tick);
}

// Starting at -2 lets even tick 0 pass Edge (-2 < -1); the false given to AIEvent is what holds
// that tick back in Raise.
CO_DeviceDisabled::CO_DeviceDisabled() : AIEvent(false) { std::fill(std::begin(lastTicks), std::end(lastTicks), -2); }

bool CO_DeviceDisabled::ShouldFire(int32_t tick)
{
    const int s = std::clamp(currentSlot, 0, 29);
    return Edge(lastTicks[s], tick);
}

// ---- the commander event set ----------------------------------------------------------------

AIEvent* ShipAIEvents::Event(int index)
{
    // This is also the order of the saved records, which carry no name, so moving an entry makes
    // an existing save load into the wrong events.
    AIEvent* const all[kEventCount] = {
        &energyLow,        &energyDrain,     &energyOnMax,      &hullLow,          &shieldDown,
        &shieldUp,         &missileAlert,    &bomberAlert,      &weaponsDisabled,  &purposeDisabled,
        &shieldsDisabled,  &enginesDisabled, &deviceDisabled,   &flakActivated,    &chargingWeapons,
        &targetReached,    &detected,        &overforce,        &weaponRunOut,     &bombersDestroyed,
        &shipInRange,      &noShipsInRange,  &criticalDamage,
    };
    return index >= 0 && index < kEventCount ? all[index] : nullptr;
}

void ShipAIEvents::Bind(int32_t race, ShipAI* owner)
{
    for (int i = 0; i < kEventCount; ++i)
        Event(i)->Bind(race, owner);
}

void ShipAIEvents::EnergyLow(int system)
{
    if (system < 1 || system > 4)
        return;
    energyLow.Params()->SetVar("system", static_cast<float>(system));
    energyLow.currentSystem = system;
    energyLow.Raise(tickCount);
}

void ShipAIEvents::EnergyDrain(int system)
{
    if (system < 1 || system > 4)
        return;
    energyDrain.Params()->SetVar("system", static_cast<float>(system));
    energyDrain.currentSystem = system;
    energyDrain.Raise(tickCount);
}

void ShipAIEvents::ArmEnergyOnMax(int system)
{
    if (system >= 1 && system <= 4)
        energyOnMax.armed[system] = true;
}

void ShipAIEvents::EnergyOnMax(int system)
{
    if (system < 1 || system > 4 || !energyOnMax.armed[system])
        return;
    // The arming is spent before Raise decides, so a report on tick 0, which Raise refuses for
    // this event, uses it up too.
    energyOnMax.armed[system] = false;
    energyOnMax.Params()->SetVar("system", static_cast<float>(system));
    energyOnMax.currentSystem = system;
    energyOnMax.Raise(tickCount);
}

void ShipAIEvents::DeviceDisabled(TDevice* device)
{
    if (!device)
        return;
    deviceDisabled.currentSlot = std::clamp(device->mountSlot, 0, 29);
    deviceDisabled.Params()->SetVar("device", device->GetIdValue());
    const int type = device->entity ? device->entity->TypeIndex() : 0;
    deviceDisabled.Params()->SetVar("devtype", static_cast<float>(type));
    deviceDisabled.Raise(tickCount);
}

void ShipAIEvents::ShipInRange(TShip* ship)
{
    shipInRange.Params()->SetVar("shipinrange", ship ? ship->GetIdValue() : 0.0f);
    shipInRange.Raise(tickCount);
}
