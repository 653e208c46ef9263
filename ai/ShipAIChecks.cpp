// The condition checks of the commander tick: each looks at the ship and its surroundings
// and raises the commander events whose conditions hold; the event objects decide whether
// the event really goes out on this tick. The pilot's own steps (engagement, help, territory,
// movement, weapon targets) run from here as well, in their fixed place.

#include "ai/AISettings.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>

using namespace aisettings;

// Runs the checks in a fixed order, with the pilot's own steps last. A step can end in the ship
// being destroyed, which deletes the pilot the later steps rely on, so a new step that raises
// events needs its own test of gone after it.
void ShipAI::CheckEvents()
{
    // Every step may reach scripts that make ships leave; a ship AI that went meanwhile
    // stops here (its memory is kept until the tick ends).
    DeviceCheck();
    if (gone)
        return;
    RequestedEventCheck();
    if (gone)
        return;
    for (int system : {TShipEnergy::Shields, TShipEnergy::Weapons, TShipEnergy::Engines}) {
        EnergyCheck(system);
        if (gone)
            return;
    }
    HullCheck();
    if (gone)
        return;
    RangeCheck();
    if (gone)
        return;
    BomberCheck();
    if (gone)
        return;
    BombersDestroyedCheck();
    if (gone)
        return;
    CallForHelp();
    if (pilot) {
        pilot->TerritoryStep();
        pilot->MovementStep();
        // The pilot is tested again because it may have been deleted during the two steps above.
        if (gone || !pilot)
            return;
        pilot->UpdateWeaponTargets();
    }
}

// Walks the device list once to gather counts and raises events only afterwards. With a pilot it
// also marks devices of the dominant system for repair and reports each damaged device. Without
// one, it reports active guns and flak instead.
void ShipAI::DeviceCheck()
{
    if (!analysed || !ship)
        return;
    // The dominant system is the one with the highest priority, provided no other shares its
    // whole-number part. Priorities 3.2, 2.9 and 1.0 make system 1 dominant; 2.7, 2.1 and 1.0
    // leave dominant at 0, because 2.7 and 2.1 both truncate to 2. Priorities that are all 0 or
    // less also leave 0.
    int dominant = 0;
    const bool marking = pilot && !(pilot->forbid & ShipPilot::kNoDominantSystem);
    if (marking) {
        float best = 0.0f;
        for (int k = 1; k <= 3; ++k)
            if (pilot->SystemPriority(k) > best) {
                best = pilot->SystemPriority(k);
                dominant = k;
            }
        for (int k = 1; k <= 3 && dominant; ++k)
            if (k != dominant && std::trunc(pilot->SystemPriority(k)) == std::trunc(best))
                dominant = 0;
    }
    int weaponsWorking = 0, servingPurpose = 0, shields = 0, enginesWorking = 0;
    int activeFlak = 0, activeGuns = 0, ammunition = 0;
    TDevice* damaged[TShip::kMountSlots];
    int damagedCount = 0;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        const UDeviceType* t = d->Type();
        if (!t)
            continue;
        if (d->damageState == 0) {
            if (d->kind == DeviceWeapon) {
                ++weaponsWorking;
                if (pilot && pilot->purpose > 0 && pilot->purpose <= 4 && t->Purpose[pilot->purpose])
                    ++servingPurpose;
                // Active weapons are split by the Flak value of their type, so a flak weapon never
                // counts as a gun.
                if (d->Active())
                    (t->Flak ? activeFlak : activeGuns) += 1;
                if ((t->End.a == 1 || t->End.a == 3) && t->CountDec != 0 && d->entity)
                    ammunition += d->entity->Count;
            } else if (d->kind == DeviceShield) {
                ++shields;
            } else if (d->kind == DeviceEngine) {
                ++enginesWorking;
            }
        } else if (pilot && damagedCount < TShip::kMountSlots) {
            // Damaged devices are collected first, because DeviceDisabled may reach scripts that
            // change the ship while its device list is still being walked. The bound keeps the
            // index inside the array.
            damaged[damagedCount++] = d;
        }
        if (marking)
            d->repairMark = d->kind == dominant;
    }
    for (int i = 0; i < damagedCount && !gone; ++i)
        events.DeviceDisabled(damaged[i]);
    if (gone)
        return;
    if (weaponsWorking == 0)
        events.WeaponsDisabled();
    if (pilot && pilot->purpose > 0 && servingPurpose == 0)
        events.PurposeDisabled();
    if (shields == 0)
        events.ShieldsDisabled();
    if (enginesWorking == 0)
        events.EnginesDisabled();
    if (!pilot) {
        if (activeGuns > 0)
            events.ChargingWeapons();
        if (activeFlak > 0)
            events.FlakActivated();
        return;
    }
    if (ammunition == 0)
        events.WeaponRunOut();
}

// Serves one-shot requests. Each is cleared before its event is raised, so a script that renews
// the request from within the event does not have it wiped afterwards. Only the critical damage
// request works without a pilot.
void ShipAI::RequestedEventCheck()
{
    if (!ship || !scene)
        return;
    const float hpMax = HullMax();
    // With criticalDamage 0.25 and a full hull of 400, the event is raised once HPrecent reaches
    // 100.
    if (criticalDamage > 0.0f && hpMax > 0.0f && ship->entity && criticalDamage <= ship->entity->HPrecent / hpMax) {
        criticalDamage = 0.0f;
        events.CriticalDamage();
    }
    if (!pilot || gone)
        return;
    if (detectionRequested) {
        for (int s = 1; s < kSlots; ++s)
            if (ShotAtWithin(s, 3.0f)) {
                detectionRequested = false;
                events.Detected();
                // One recent shooter is enough, so several of them still raise a single event.
                break;
            }
    }
    if (overforceRatio > 0.0f && !gone) {
        // Starting at 1 also keeps the division below defined. Three hostile ships against this
        // ship and one other own ship give 3 / 2 = 1.5, which meets a requested ratio of 1.5 or
        // less. Allies and neutrals count for neither side.
        int own = 1, hostile = 0; // this ship counts as its own side
        for (int s = 1; s < kSlots; ++s) {
            const ShipAI* other = raceAI->shipAIs[s];
            if (!other || other == this)
                continue;
            const int c = scene->RangeClass(slot, s);
            if (c < 1 || c > 3)
                continue;
            if (other->side == kOwn)
                ++own;
            else if (other->side == kHostile)
                ++hostile;
        }
        if (overforceRatio <= float(hostile) / float(own)) {
            overforceRatio = 0.0f;
            events.Overforce();
        }
    }
}

// Compares one energy system's store and consumption with the settings, then adjusts attitudes,
// files requests with the pilot and raises events. The reference p is valid only while the pilot
// exists, hence the test of gone after events and before further use of p.
void ShipAI::EnergyCheck(int k)
{
    if (!pilot || !ship || !ship->Can(CapPowered))
        return;
    const TEnergySystem& system = ship->energy.systems[k];
    if (!system.present)
        return;
    // Shields that are not raised, and engines without an active engine or any order, are not
    // judged.
    if (k == TShipEnergy::Shields && !ship->energy.shieldsRaised)
        return;
    if (k == TShipEnergy::Engines && (!ship->activeEngine || ship->orderCount <= 0))
        return;
    const UAISystem& ai = AI();
    ShipPilot& p = *pilot;
    const float generator = Generator(k);
    const float level = generator > 0.0f ? system.stored / generator : 0.0f;
    const float share = system.share;
    // The part by which use exceeds generation: 150 used against 100 generated gives 0.5. It is
    // negative while generation covers the use.
    const float drain = system.generatedTotal > 0.0f ? (system.usedTotal - system.generatedTotal) / system.generatedTotal : 0.0f;

    if (k == TShipEnergy::Shields) {
        // With the shield down, attitude 0 drops by 0.0001 per unit of Generator(2), so 5000 costs
        // 0.5, and the level and drain tests are skipped.
        if (!ship->energy.shieldShown) {
            p.current.attitudeFactor[0] -= 0.0001f * Generator(2);
            events.ShieldDown();
            return;
        }
        events.ShieldUp();
        if (gone)
            return;
    }
    // With a share of 0.8, a level below 0.4 arms the event and a level of 0.8 or more raises it.
    // Between the two nothing happens, which keeps small swings around the share from arming it
    // again.
    if (share * 0.5f > level)
        events.ArmEnergyOnMax(k);
    else if (share <= level)
        events.EnergyOnMax(k);
    if (gone)
        return;

    // Shields request energy whenever they are not full, weapons and engines only at or below
    // their low limit. A level of 0.1 with a limit of 0.3 changes the attitude by -0.2 and
    // requests 0.9.
    switch (k) {
    case TShipEnergy::Shields:
        if (level > ai.ShieldLow) {
            if (level < 1.0f)
                p.SystemRequest(k, 1.0f - level);
        } else {
            p.current.attitudeFactor[0] += level - ai.ShieldLow;
            p.SystemRequest(k, 1.0f - level);
            events.EnergyLow(k);
        }
        break;
    case TShipEnergy::Weapons:
        if (level <= ai.WeaponsLow) {
            p.SystemRequest(k, 1.0f - level);
            events.EnergyLow(k);
        }
        break;
    default:
        if (level <= ai.EngineLow) {
            p.current.attitudeFactor[3] += level - ai.EngineLow;
            p.SystemRequest(k, 1.0f - level);
            events.EnergyLow(k);
        }
        break;
    }
    if (gone)
        return;
    const float threshold = k == TShipEnergy::Shields ? ai.ShieldDrain : k == TShipEnergy::Weapons ? ai.WeaponsDrain : ai.EngineDrain;
    // The second condition matters when the threshold is 0 or less: drain is set to 0 when nothing
    // was generated and would otherwise pass.
    if (drain >= threshold && system.generatedTotal > 0.0f) {
        p.SystemRequest(k, drain);
        events.EnergyDrain(k);
    }
}

void ShipAI::HullCheck()
{
    if (!pilot)
        return;
    const float hpMax = HullMax();
    if (hpMax <= 0.0f)
        return;
    const float h = Hull() / hpMax;
    const float limit = AI().HullLow;
    // The difference is zero or negative here, so both attitudes fall further as the hull does:
    // 0.3 left with a limit of 0.5 takes 0.2 from each.
    if (h <= limit) {
        pilot->current.attitudeFactor[0] += h - limit;
        pilot->current.attitudeFactor[1] += h - limit;
        events.HullLow();
    }
}

// Counts the detected ships by range class, lets the pilot react to each one, then uses the totals
// for attitudes and the request for an empty range.
void ShipAI::RangeCheck()
{
    if (!pilot || !scene || !raceAI)
        return;
    int own[6] = {}, hostile[6] = {}, unknown[6] = {};
    for (int s = 1; s < kSlots && !gone; ++s) {
        ShipAI* other = raceAI->shipAIs[s];
        if (!other || other == this || !other->detectedFlag || !other->ship)
            continue;
        const int c = scene->RangeClass(slot, s);
        if (c < 1 || c > 5)
            continue;
        const bool isOwn = other->side == kOwn;
        const bool isHostile = other->side == kHostile;
        // This is independent of the side, so one ship can count as both hostile and unknown.
        const bool isUnknown = !other->identified;
        own[c] += isOwn;
        hostile[c] += isHostile;
        unknown[c] += isUnknown;
        if (shipInRangeKind != 0 && c <= shipInRangeClass) {
            const bool fits = (shipInRangeKind == 1 && isOwn) || (shipInRangeKind == 2 && isHostile) ||
                              (shipInRangeKind == 3 && (isHostile || isUnknown));
            if (fits) {
                shipInRangeKind = 0;
                events.ShipInRange(other->ship);
                // The event may have removed this ship or its pilot, and EngageStep below needs
                // both.
                if (gone || !pilot)
                    return;
            }
        }
        pilot->EngageStep(other, c);
    }
    if (gone)
        return;
    // Turns the counts for classes 3 to 5 into sums from class 2 up to that class. Going downwards
    // matters, since the lower entries must still be single counts: 1, 2 and 1 ships at classes 2,
    // 3 and 4 give 4 for class 4, whereas going upwards would count class 2 twice.
    for (int c = 5; c >= 3; --c)
        for (int below = 2; below < c; ++below) {
            own[c] += own[below];
            hostile[c] += hostile[below];
            unknown[c] += unknown[below];
        }
    if (own[3] > 0) {
        pilot->current.attitudeFactor[0] += 0.1f * float(own[3]);
    } else {
        pilot->current.attitudeFactor[0] -= 0.25f;
        pilot->current.attitudeFactor[3] += 0.25f;
    }
    if (noShipsInRangeKind != 0) {
        // The class comes from a script request, so it is clamped to stay within the arrays.
        const int c = std::clamp(noShipsInRangeClass, 1, 5);
        int count = 0;
        if (noShipsInRangeKind == 1)
            count = own[c];
        else if (noShipsInRangeKind == 2)
            count = hostile[c];
        else
            count = hostile[c] + unknown[c];
        if (count == 0) {
            noShipsInRangeKind = 0;
            events.NoShipsInRange();
        }
    }
}

// Weighs approaching craft against the ship's flak. Three bombers at class 2 give x = 3: without
// flak y is 1.5 - 1/4 = 1.25, with one flak weapon 0.5, and with two it is negative, so no cover
// is called.
void ShipAI::BomberCheck()
{
    if (!pilot)
        return;
    const float x = float(craftBombers[2] + craftCommandos[2]) + 0.5f * float(craftBombers[3]);
    if (x <= 0.0f)
        return;
    const float y = 1.5f - (3.0f * float(flakCount) + 1.0f) / (x + 1.0f);
    if (y <= 0.0f)
        return;
    pilot->CallForCover(y);
    events.BomberAlert();
}

void ShipAI::BombersDestroyedCheck()
{
    // No earlier count is remembered, so this is raised at every check while the count is 0.
    if (pilot && pilot->bomberCraft == 0)
        events.BombersDestroyed();
}

void ShipAI::FocusTargetStep()
{
    if (side != kHostile || !valid || !ship || !ship->energy.shieldShown || !raceAI || !scene)
        return;
    float total = 0.0f;
    for (ShipPilot* p = raceAI->firstPilot; p; p = p->next) {
        const ShipAI* own = p->shipAI;
        if (!own || p->gone)
            continue;
        const int c = scene->RangeClass(own->slot, slot);
        const int ci = ClassIndex(c);
        // Pilots whose ships are at neither class 2 nor class 3 add nothing to the total.
        if (ci < 0)
            continue;
        // Its weapons that hurt the shields more than the hull, best shield damage first,
        // within the pilot's energy budget.
        total += own->SumWithinBudget(0, slot, ci, kTabShield, kTabShield, [&](int i) {
            const float* e = own->damageTable[0][i][slot][ci];
            return !own->reaches[i][c] || e[kTabShield] <= e[kTabHull];
        });
    }
    if (total <= 0.0f)
        return;
    const float generated = ship->energy.systems[TShipEnergy::Shields].generated;
    // The surplus over shield generation: 300 damage against 100 generated gives 2. The floor of
    // 0.001 avoids dividing by zero.
    const float value = total / std::max(generated, 0.001f) - 1.0f;
    if (value < AI().Penetration)
        return;
    // Every remaining pilot is told, including those that were out of range for the sum.
    for (ShipPilot* p = raceAI->firstPilot; p; p = p->next)
        if (!p->gone)
            p->FocusTarget(this, value);
}

// When the threat reaches its limit, looks for the own ship with the best chance against the
// threatening ship at either fighting range class.
void ShipAI::CallForHelp()
{
    if (!pilot || !threatAI || threat < AI().ThreatLimit || !raceAI)
        return;
    ShipAI* best = nullptr;
    float bestChance = 0.0f;
    for (int s = 1; s < kSlots; ++s) {
        ShipAI* friendAI = raceAI->shipAIs[s];
        if (!friendAI || friendAI == this || friendAI->side != kOwn || !friendAI->ship)
            continue;
        const float chance = std::max(friendAI->WinChance(threatAI, 2), friendAI->WinChance(threatAI, 3));
        // The first candidate is taken whatever its chance, so a helper is found if any other own
        // ship exists. On a tie the lower slot stays.
        if (!best || chance > bestChance) {
            best = friendAI;
            bestChance = chance;
        }
    }
    // The request goes to this ship's own pilot and names the chosen helper's ship.
    if (best)
        pilot->Engage(best->ship, 2, threat, PilotRequest::kOwn, true);
}
