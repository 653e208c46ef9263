// What a pilot does with its requests at the end of the commander tick: weapon targets, then
// weapons, shields, orders, engines and energy, in that order.

#include "ai/AISettings.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEffect.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>

using namespace aisettings;

namespace {

float PlanDistance(const PVector3& a, const PVector3& b) { return VecLength(VecSub(a, b)); }

// Does nothing for a null device or one already in the wanted state, so callers may pass optional
// equipment and repeat the call every tick without setting the state again.
void Switch(TDevice* device, bool on)
{
    if (device && device->Active() != on)
        device->SetActive(on);
}

// The remaining hull of a ship.
float HullLeft(const TShip* s)
{
    // HPrecent is subtracted from HPmax, so it counts hull lost, not hull present. A missing ship,
    // class or entity gives 0, which callers take as no usable hull and never divide by.
    const UShipClass* c = s ? s->ShipClass() : nullptr;
    return c && s->entity ? c->HPmax - s->entity->HPrecent : 0.0f;
}

// Whether a ship shot at another within the last seconds.
bool ShotWithin(const TShip* victim, const TShip* shooter, float seconds, float now)
{
    // Slots from 1 to 29 are accepted; the test also keeps the index below within bounds when a
    // ship holds no scene slot.
    if (!victim || !shooter || shooter->sceneSlot <= 0 || shooter->sceneSlot >= 30)
        return false;
    const float last = victim->lastShotBySlot[shooter->sceneSlot];
    // A stored time of 0 means no shot was recorded, so it is rejected before the age test. With
    // now at 20 and a window of 3 s, a shot at 17.5 counts and one at 17 does not.
    return last > 0.0f && last > now - seconds;
}

} // namespace

// ---- the weapon-target update ---------------------------------------------------------------------

void ShipPilot::UpdateWeaponTargets()
{
    // scene and raceAI are dereferenced without further tests by the three update methods, so this
    // guard is what makes calling them valid.
    if (!active || unitState == kPassive || (forbid & kNoWeapons) || !shipAI || !raceAI || !scene)
        return;
    for (int i = 0; i < shipAI->weaponCount; ++i) {
        // The end type picks the method: 3 goes to blast weapons, 5 to bomber launchers, and 4, 7,
        // 8 and 9 get no target here. Everything else is treated as a direct weapon.
        const int end = shipAI->weapons[i]->Type()->End.a;
        if (end == 3)
            UpdateBlastWeapon(i);
        else if (end == 5)
            UpdateBomberLauncher(i);
        else if (end != 4 && end != 7 && end != 8 && end != 9)
            UpdateDirectWeapon(i);
    }
}

// Chooses one target for a direct weapon: the focus ship if it qualifies outright, otherwise the
// hostile ship with the highest product of win chance, current priority, expected effect and
// modifiers. With no candidate it leaves the weapon without a request.
void ShipPilot::UpdateDirectWeapon(int i)
{
    const UAISystem& ai = AI();
    const float now = scene->time;
    // Stays 0 unless the focus ship is at range class 2 or 3. A defensive unit also needs to have
    // been shot at by that ship in the last 3 s.
    int focusClass = 0;
    if (focus && focus->ship) {
        const int c = scene->RangeClass(slot, focus->slot);
        if ((c == 2 || c == 3) && (unitState != kDefensive || shipAI->ShotAtWithin(focus->slot, 3.0f)))
            focusClass = c;
    }
    if (focusClass && shipAI->reaches[i][focusClass]) {
        const float* e = shipAI->damageTable[0][i][focus->slot][ShipAI::ClassIndex(focusClass)];
        // The focus ship wins without comparison only where the shield entry exceeds the hull
        // entry. Otherwise it competes in the loop below like other hostile ships.
        if (e[ShipAI::kTabShield] > e[ShipAI::kTabHull]) {
            WeaponTarget(i, focus->ship, focus->currentPriority.value * e[ShipAI::kTabShield]);
            return;
        }
    }
    TShip* best = nullptr;
    float bestPriority = 0.0f;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        ShipAI* h = raceAI->shipAIs[s];
        if (!h || h->side != ShipAI::kHostile || !h->ship || targetFilter[s])
            continue;
        const int c = scene->RangeClass(slot, s);
        if ((c != 2 && c != 3) || !shipAI->reaches[i][c])
            continue;
        const float* e = shipAI->damageTable[0][i][s][ShipAI::ClassIndex(c)];
        // With both entries at zero the weapon would achieve nothing, so the ship is dropped
        // before the small constants below could give it a positive value.
        if (e[ShipAI::kTabShield] == 0.0f && e[ShipAI::kTabCombined] == 0.0f)
            continue;
        const bool isFireAt = fireAt.active && fireAt.ship == h->ship;
        // A defensive unit needs a recent shot from this ship. Beyond that, either both attitudes
        // exceed their limits or the ship's own valid flag is set. An explicit fire order on the
        // ship bypasses all of this.
        const bool mayAttack = (unitState != kDefensive || shipAI->ShotAtWithin(s, 3.0f)) &&
                               ((Attitude(4) > ai.UnkSeparLimit && Attitude(2) > ai.UnkAggrLimit) || h->valid);
        if (!isFireAt && !mayAttack)
            continue;
        const float hull = HullLeft(h->ship);
        float value = 0.0f;
        // Purposes 1 to 3 rate one kind of effect and add 0.001, so a ship on which that effect is
        // zero can still be ranked by the other factors. The default has no such floor and rates
        // combined damage as a share of remaining hull: 50 against 200 gives 0.25.
        switch (purpose) {
        case 1: value = e[ShipAI::kTabShield] + 0.001f; break;
        case 2: value = (hull > 0.0f ? e[ShipAI::kTabHull] / hull : 0.0f) + 0.001f; break;
        case 3: value = e[ShipAI::kTabDevice] + 0.001f; break;
        default: value = hull > 0.0f ? e[ShipAI::kTabCombined] / hull : 0.0f; break;
        }
        // The win chance is added to 1, so a chance of zero leaves the other factors as they are
        // instead of wiping out the priority.
        float priority = (1.0f + h->WinChance(shipAI, c)) * h->currentPriority.value * value;
        if (ship->lastShotBySlot[s] != 0.0f)
            priority *= ai.ShotByModifer;
        priority = TargetBonus(h->ship, priority);
        // Ships that shot at the guarded ship in the last 3 s gain weight. The factor grows as
        // attitude 1 falls and stops at 1: an attitude of 0.4 gives 1.6, and 1 or more gives 1,
        // before the formation modifier.
        if (guard.active && guard.ship && ShotWithin(guard.ship, h->ship, 3.0f, now))
            priority *= std::max(1.0f, 2.0f - Attitude(1)) * ai.FormationTargetModifier;
        // The strict comparison keeps the lower slot on a tie. The first candidate is taken even
        // with a priority of zero.
        if (!best || priority > bestPriority) {
            best = h->ship;
            bestPriority = priority;
        }
    }
    if (best)
        WeaponTarget(i, best, bestPriority);
}

// Works in two passes: the first finds the average hull damage over the hostile ships, which sets
// the bar, and the second rates each possible target by everything its blast would catch.
void ShipPilot::UpdateBlastWeapon(int i)
{
    TWeapon* w = shipAI->weapons[i];
    const UDeviceType* t = w->Type();
    if (unitState != kNormal || (forbid & kNoBlast) || w->GetCount() <= 0)
        return;
    const UAISystem& ai = AI();
    const int c3 = ShipAI::ClassIndex(3);
    int n = 0;
    float sum = 0.0f;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        const ShipAI* h = raceAI->shipAIs[s];
        if (h && h->side == ShipAI::kHostile) {
            ++n;
            sum += shipAI->damageTable[1][i][s][c3][ShipAI::kTabHull];
        }
    }
    // An empty hostile list gives a mean of 0 and ends the search, which also keeps n above zero
    // for the divisions that follow.
    const float mean = n > 0 ? sum / float(n) : 0.0f;
    if (mean <= 0.0f)
        return;
    // A target is worth a missile when its blast does at least an average hostile ship's hull
    // damage. With a missile for every hostile ship that is the whole bar; with fewer, the bar
    // rises with the share that has none (MissileNumberModifier) and with the other targets
    // the few left are to be kept for (MissileTargetModifier), so that the last missiles go
    // where they catch several ships at once. (Counting the shortage and the other targets
    // whole, as the raw counts, set a bar no blast could reach with the modifiers at 100 %.)
    const float ammo = float(w->GetCount());
    // With 4 hostile ships and 1 missile the shortage is 0.75. With both modifiers at 1 the
    // divisor is mean * (1 + 0.75 * (1 + 3)), or four times the mean. With 4 or more missiles the
    // shortage is 0 and the divisor is the mean itself.
    const float shortage = std::max(0.0f, float(n) - ammo) / float(n);
    const float divisor =
        mean * (1.0f + shortage * (ai.MissileNumberModifier + float(n - 1) * ai.MissileTargetModifier));
    if (divisor <= 0.0f)
        return;
    const float endRadius = t->End.b > 0.0f ? t->End.b : 1.0f;
    ShipAI* best = nullptr;
    float bestValue = 0.0f;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        ShipAI* target = raceAI->shipAIs[s];
        if (!target || target->side != ShipAI::kHostile || !target->ship || targetFilter[s])
            continue;
        const int c = scene->RangeClass(slot, s);
        if (c != 2 && c != 3)
            continue;
        // A target is skipped when too few missiles would be expected to get through from the
        // ship's present position.
        if (MissileSurvivalChance(raceAI, w, ship->Centre(), target) < missileReleaseChance)
            continue;
        // Sums over all ships near the target, the target included, so own ships in the blast can
        // pull the total below the bar or below zero.
        float splash = 0.0f;
        for (int j = 1; j < ShipAI::kSlots; ++j) {
            const ShipAI* other = raceAI->shipAIs[j];
            if (!other || !other->ship)
                continue;
            // Whole within the blast radius, half as much for every radius beyond it.
            const float d = scene->shipDistances[s][j];
            // At two radii the weight is 0.5 and at three 0.25. The cut at 0.1 falls a little
            // beyond 4.3 radii, so more distant ships are left out of the sum.
            const float weight = std::pow(2.0f, 1.0f - std::max(1.0f, d / endRadius));
            if (weight < 0.1f)
                continue;
            // The damage tables hold the enemies only: a ship of the race caught in the blast
            // counts as losing what an average enemy would.
            if (other->side == ShipAI::kHostile)
                splash += weight * shipAI->damageTable[1][i][j][c3][ShipAI::kTabHull];
            else if (other->side == ShipAI::kOwn)
                splash -= weight * mean;
        }
        // The first target must reach 1, the bar set by the divisor; later ones only have to beat
        // the best so far, which is already at or above it.
        const float value = splash / divisor;
        if (!best ? value >= 1.0f : value > bestValue) {
            best = target;
            bestValue = value;
        }
    }
    if (!best)
        return;
    const UShipClass* cls = best->ship->ShipClass();
    const float armor = cls ? cls->Armor : 1.0f;
    // The value is divided by the damage the weapon does per hit, with half the device damage
    // scaled by armour. This puts the resulting priority on a different scale from the 1.0 used
    // for bomber launchers, and a weight of zero requests nothing.
    const float weight = armor * t->DamageDevice * 0.5f + t->DamageHull;
    if (weight > 0.0f)
        WeaponTarget(i, best->ship, bestValue / weight);
}

// Keeps state between ticks in launcherMode and launcherTarget: mode 1 means an attack on the
// stored target, mode 0 means none. It first looks for reasons to call the craft back, then picks
// or confirms a target. PlanWeapons reads mode 0 as the signal to stand the launcher down.
void ShipPilot::UpdateBomberLauncher(int i)
{
    TWeapon* w = shipAI->weapons[i];
    const UDeviceType* t = w->Type();
    if (unitState != kNormal || (forbid & kNoBombers) || w->GetCount() <= 0 || !g_universe)
        return;
    const UShipClass* craftClass = g_universe->GetShipClass(t->Travel.c);
    const float craftHull = craftClass ? craftClass->HPmax : 0.0f;
    const int out = static_cast<int>(w->shots.size());
    const int aboard = w->entity ? w->entity->Count : 0;
    // The boats this build flies carry no hull of their own: each one out counts whole.
    const float strength = float(aboard) * craftHull + float(out) * craftHull;
    // The larger of bay capacity and current count is the full complement, so a count above the
    // capacity does not push the strength share past what the launcher actually has.
    const float maximum = float(std::max(w->bayCapacity, w->GetCount())) * craftHull;
    int& mode = launcherMode[i];
    TShip*& target = launcherTarget[i];
    // The target can be gone while the mode still says attack. The mode is reset and a new target
    // is sought only on the next call.
    if (mode == 1 && !target) {
        mode = 0;
        return;
    }
    bool recall = false;
    // One shot without a craft, or with a craft that has no armed weapon, is enough to recall the
    // whole group.
    for (const TShot* s : w->shots)
        recall = recall || !(s->craft && s->craft->HasArmedWeapon(false));
    // With a complement of 10 and 4 left the share is 0.4, so a call limit of 0.5 recalls them. A
    // craft class without hull makes maximum zero and skips the test.
    if (maximum > 0.0f && strength / maximum < bomberCallLimit)
        recall = true;
    if (recall) {
        mode = 0;
        target = nullptr;
        return;
    }
    if (mode == 1) {
        // Craft still choosing their aim points go on without a new order.
        for (const TShot* s : w->shots)
            if (s->approachStep < 2) {
                WeaponTarget(i, target, 1.0f);
                return;
            }
        const int ts = target->sceneSlot;
        ShipAI* current = ts > 0 && ts < ShipAI::kSlots ? raceAI->shipAIs[ts] : nullptr;
        // The flak expected on the way is set against the group's strength: 300 against 1000
        // leaves 0.7, and the attack is broken off if that is below the call chance.
        const float x = current ? FlakOnPath(raceAI, w, ship->Centre(), current) : 0.0f;
        if (strength > 0.0f && 1.0f - x / strength < bomberCallChance) {
            mode = 0;
            target = nullptr;
            return;
        }
    }
    // During an attack the path to a new target is measured from the current one, where the craft
    // are heading, and not from the mother ship.
    const PVector3 from = mode == 1 && target ? target->Centre() : ship->Centre();
    TShip* kept = nullptr;
    float keptRank = 0.0f;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        ShipAI* h = raceAI->shipAIs[s];
        if (!h || h->side != ShipAI::kHostile || !h->ship || targetFilter[s])
            continue;
        const int c = scene->RangeClass(slot, s);
        if (c < 2 || c > 4)
            continue;
        // The current target is exempt from the release test because it has already been judged by
        // the call chance above. A new one must pass the release chance.
        if (h->ship != target) {
            const float x = FlakOnPath(raceAI, w, from, h);
            if (strength <= 0.0f || 1.0f - x / strength < bomberReleaseChance)
                continue;
        }
        const float hull = HullLeft(h->ship);
        const float damage = shipAI->damageTable[1][i][s][0][ShipAI::kTabHull];
        const float rank = TargetBonus(h->ship, hull > 0.0f ? damage / hull : 0.0f);
        if (!kept || rank > keptRank) {
            kept = h->ship;
            keptRank = rank;
        }
    }
    // If no candidate qualifies, mode and target stay as they were, so an attack under way
    // continues on its old target.
    if (kept) {
        mode = 1;
        target = kept;
    }
    if (mode == 1 && target)
        WeaponTarget(i, target, 1.0f);
}

// Returns the given priority plus two shares of it: one if the target is under this pilot's fire
// order, one if the formation leader is involved with it. Both scale with the priority, so a
// priority of zero stays zero.
float ShipPilot::TargetBonus(TShip* target, float priority) const
{
    const UAISystem& ai = AI();
    // A lower attitude 4 makes orders and the leader's example weigh more. At 0.5 the factor is
    // 1.5; with a modifier of 1 and an order priority of 0.8, a priority of 10 gains 12 and
    // becomes 22.
    const float restraint = 2.0f - Attitude(4);
    float b1 = 0.0f, b2 = 0.0f;
    if (fireAt.active && fireAt.ship == target)
        b1 = restraint * ai.FireToModifier * fireAt.priority * priority;
    if (IsFollower() && target && target->sceneSlot > 0 && formation.leaderAI && formation.leaderAI->pilot) {
        const ShipPilot& leader = *formation.leaderAI->pilot;
        float share = 0.0f;
        // The leader's formation mode decides what counts. Mode 1 looks at its fire order and its
        // active direct weapons, modes 1 and 2 at who has shot at it, and other modes add nothing.
        if (leader.formation.leader) {
            const int mode = leader.formation.mode;
            if (mode == 1) {
                if (leader.fireAt.active && leader.fireAt.ship == target)
                    share += formation.followThreshold * leader.fireAt.priority;
                const ShipAI* l = formation.leaderAI;
                for (int j = 0; j < l->weaponCount; ++j) {
                    const TWeapon* w = l->weapons[j];
                    const int end = w->Type()->End.a;
                    const bool direct = end != 3 && end != 4 && end != 5 && end != 7 && end != 8 && end != 9;
                    // One matching weapon is enough, so a leader with many guns on the target
                    // gives no larger share than a leader with one.
                    if (direct && w->Active() && w->designatedTarget == target) {
                        share += formation.followThreshold;
                        break;
                    }
                }
            }
            // A target that shot at the leader in the last 10 s sets the share to the threshold,
            // replacing what was gathered above instead of adding to it.
            if ((mode == 1 || mode == 2) && scene && ShotWithin(formation.leaderAI->ship, target, 10.0f, scene->time))
                share = formation.followThreshold;
            share *= ai.FormationTargetModifier;
        }
        b2 = priority * restraint * share;
    }
    return priority + b1 + b2;
}

// ---- the plan ---------------------------------------------------------------------------------------

void ShipPilot::Plan()
{
    if (gone || !ship || !shipAI || !active || unitState == kPassive)
        return;
    if (!(forbid & kNoWeapons))
        PlanWeapons();
    if (!(forbid & kNoShields))
        PlanShields();
    // Runs even when orders are forbidden, because it decides itself whether the old ones are
    // cleared. It must come before PlanEngines, which picks an engine from the ship's order list.
    PlanOrders();
    PlanEngines();
    // Comes last because it weighs the system requests made by the weapon, shield and engine
    // steps.
    if (!(forbid & kNoEnergy))
        PlanEnergy();
}

// Asks for more weapon energy if the targeted weapons need it, then switches weapons on in order
// of priority until the energy budget is used up, and turns off the rest. Flak is handled
// separately at the end.
void ShipPilot::PlanWeapons()
{
    const float maxOver = Energy().MaxOver;
    const TEnergySystem& weaponsSystem = ship->energy.systems[TShipEnergy::Weapons];
    float wanted = 0.0f;
    for (int i = 0; i < shipAI->weaponCount; ++i)
        if (weaponTargets[i].used && weaponTargets[i].target)
            wanted += shipAI->weapons[i]->Type()->Charge;
    if (wanted > weaponsSystem.generated) {
        // The wanted share lies between half of maxOver at attitude 0 and three quarters of it at
        // attitude 1. Only the part above the present share is requested.
        const float b = (Attitude(2) * 0.5f + 1.0f) * maxOver * 0.5f;
        if (b > weaponsSystem.share)
            SystemRequest(TShipEnergy::Weapons, b - weaponsSystem.share);
    }

    bool taken[kMaxWeapons] = {};
    bool switchedOn[kMaxWeapons] = {};
    float charges = 0.0f;
    // Craft once launched cannot be called back before they have flown: in a battle the view
    // runs, a race that has not yet heard the rules' start (AIInit: the mission may tell it to
    // lie still) sends none out. Its guns may turn on a target meanwhile; the rules' orders
    // replace that.
    const bool launchersWait = raceAI && raceAI->aiInitPending && scene && scene->awaitsAIInit;
    for (;;) {
        int best = -1;
        for (int i = 0; i < shipAI->weaponCount; ++i)
            if (!taken[i] && weaponTargets[i].used && weaponTargets[i].target &&
                (best < 0 || weaponTargets[i].priority > weaponTargets[best].priority))
                best = i;
        if (best < 0)
            break;
        taken[best] = true;
        TWeapon* w = shipAI->weapons[best];
        // The charge is added before the test, so the first weapon over the budget ends the loop
        // even if a cheaper one would still fit. With a budget of 10 and charges of 6, 5 and 2 in
        // order of priority, only the first comes on.
        charges += w->Type()->Charge;
        if (charges > shipAI->energyBudget)
            break;
        switchedOn[best] = true;
        if (w->IsLauncher()) {
            // The launcher stays marked as switched on, so the clean-up below leaves it alone; its
            // mode and target are unchanged, and its charge still counts against the budget.
            if (launchersWait)
                continue;
            w->mode = 1;
        } else {
            Switch(w, true);
        }
        w->designatedTarget = weaponTargets[best].target;
    }
    for (int i = 0; i < shipAI->weaponCount; ++i) {
        TWeapon* w = shipAI->weapons[i];
        if (switchedOn[i] || w->Type()->Flak)
            continue;
        if (w->IsLauncher()) {
            // A bomber launcher is stood down only once its attack mode is 0. Being short of
            // energy for one tick therefore does not cancel an attack under way, and launchers of
            // other end types keep their state.
            if (w->Type()->End.a == 5 && launcherMode[i] == 0) {
                w->mode = 0;
                w->designatedTarget = nullptr;
            }
        } else {
            Switch(w, false);
        }
    }
    if (shipAI->flakCount > 0) {
        const ShipAI& a = *shipAI;
        // Flak goes on when any craft counts at index 2 and off when both counts are clear. With
        // bombers or commandos only at index 3 it is left as it is.
        const bool near = a.craftMissiles[2] + a.craftBombers[2] + a.craftCommandos[2] + a.craftTransports[2] > 0;
        const bool middle = a.craftBombers[3] + a.craftCommandos[3] > 0;
        if (!middle || near)
            for (int i = 0; i < a.weaponCount; ++i)
                if (a.weapons[i]->Type()->Flak)
                    Switch(a.weapons[i], near);
    }
}

void ShipPilot::PlanShields()
{
    ShipAI& a = *shipAI;
    // The stealth shield follows the mode alone: on in modes 1 and 2, off in others. Mode 1 then
    // leaves the defence shields untouched.
    if (a.stealthShield)
        Switch(a.stealthShield, shieldMode == 1 || shieldMode == 2);
    if (shieldMode == 1 || (forbid & kNoShieldChoice))
        return;
    TDevice* s1 = a.shieldDefense1;
    TDevice* s2 = a.shieldDefense2;
    if (!s1 && !s2)
        return;
    const UEnergySettings& energy = Energy();
    const UAISystem& ai = AI();
    const float now = scene ? scene->time : 0.0f;
    const float stored = ship->energy.systems[TShipEnergy::Shields].stored;
    const UShipClass* cls = ship->ShipClass();
    const float armor = cls ? cls->Armor : 1.0f;

    // Expected damage by substance, and what recent attacks would bring through each choice.
    float damage[3] = {};
    float through1 = 0.0f, through2 = 0.0f, throughBoth = 0.0f;
    bool recent = false;
    for (int s = 1; s < ShipAI::kSlots; ++s) {
        const ShipAI* h = raceAI->shipAIs[s];
        if (!h || h->side != ShipAI::kHostile || !h->ship)
            continue;
        const int c = scene->RangeClass(slot, s);
        if (c != 2 && c != 3)
            continue;
        for (int i = 0; i < h->weaponCount; ++i) {
            const UDeviceType* t = h->weapons[i]->Type();
            const float attack = t->RangeAttack[c] * h->rangeAttack[c];
            const float target = a.rangeTarget[c];
            // The hit chance is the ratio of attack to target value: 2 against 4 gives 0.5. An
            // attack above the target value, or a target value of zero, gives 1.
            const float hit = attack <= 0.0f ? 0.0f : target > 0.0f && attack <= target ? attack / target : 1.0f;
            // This also rejects weapons with no energy intake, which the next line divides by.
            if (hit < energy.PrecisionLimit || t->EnergyIn <= 0.0f)
                continue;
            const float d = t->Charge / t->EnergyIn * (hit * t->DamageDevice * armor + t->DamageHull) * hit;
            const int sub = std::clamp(t->Substance, 1, 2);
            damage[sub] += d / Period();
            const int type = std::clamp(t->id, 0, 219);
            const float last = ship->lastShotBySlotType[s][type];
            if (last > 0.0f && last > now - 10.0f) {
                recent = true;
                // Damage passes in proportion to penetration over shield value: penetration 30
                // against 100 lets 15 of 50 through. A shield value of zero, or penetration at or
                // above it, lets all of it through.
                auto through = [&](float value) {
                    return value > 0.0f && t->PenetrateShield / value < 1.0f ? d * t->PenetrateShield / value : d;
                };
                const float v1 = s1 && s1->Type() ? s1->Type()->Defense[sub] * stored : 0.0f;
                const float v2 = s2 && s2->Type() ? s2->Type()->Defense[sub] * stored : 0.0f;
                through1 += through(v1);
                through2 += through(v2);
                // Both shields together count at the average of their values; with only one
                // fitted, that one's value is used.
                throughBoth += through(s1 && s2 ? (v1 + v2) * 0.5f : s1 ? v1 : v2);
            }
        }
    }

    bool on1 = false, on2 = false;
    auto pick = [&](int substance) {
        // The shield against the substance, or the other one when that pick is missing.
        if (substance == 1)
            (s1 ? on1 : on2) = true;
        else
            (s2 ? on2 : on1) = true;
    };
    if (recent) {
        // Both are worthwhile against mixed substances. Take two hits of 50 with penetration 30,
        // each met at 100 by one shield and 0 by the other: either shield alone lets 15 + 50 = 65
        // through, while both at 50 let 30 + 30 = 60 through.
        if (throughBoth < std::min(through1, through2)) {
            on1 = on2 = true;
        } else if (through1 == through2) {
            pick(damage[1] > damage[2] ? 1 : 2);
        } else {
            pick(through1 < through2 ? 1 : 2);
        }
    } else {
        // Without recent hits, a shield goes up only when the expected damage of its substance
        // reaches a set share of the hull. Both substances may qualify, which raises both shields.
        const float danger = ai.ShieldDangerDamage * a.Hull();
        for (int sub = 1; sub <= 2; ++sub)
            if (damage[sub] > 0.0f && damage[sub] >= danger)
                pick(sub);
    }

    bool craftForced = false;
    // Craft nearby raise the second shield in addition to any choice above, and the docking step
    // may then not lower it.
    if (a.craftMissiles[2] + a.craftMissiles[3] + a.craftBombers[2] > 0) {
        (s2 ? on2 : on1) = true;
        craftForced = true;
    }
    bool dockingStep = true;
    // Enemy commandos near a ship with dock points keep at least one shield up, and the docking
    // step is skipped.
    if (a.craftCommandos[2] > 0 && a.otherDockPoints > 0) {
        if (!on1 && !on2)
            (s1 ? on1 : on2) = true;
        dockingStep = false;
    }
    if (dockingStep && !craftForced && a.dockPoints > 0) {
        const float hull = a.Hull();
        const int boats = craftComingHome + craftAboard + transportsArriving;
        const int n = std::min(a.dockPoints, boats);
        if (hull > 0.0f && n > 0) {
            // The share of hull lost while one round of boats docks, divided by the boats served
            // at once. Damage of 20 in a period of 2 over a docking time of 5 is 50; on a hull of
            // 500 with 2 boats that is 0.05. Shields drop if any waiting group accepts that
            // figure.
            const float f = incomingDamage / Period() * float(ai.DockingTime) / hull / float(n);
            if ((craftComingHome > 0 && f <= ai.BomberAdmitDamage) || (craftAboard > 0 && f <= ai.BomberReleaseDamage) ||
                (transportsArriving > 0 && f <= ai.TransportAdmitDamage))
                on1 = on2 = false;
        }
    }

    // A shield that came on less than 10 s ago stays on.
    if (s1) {
        // This comes after the docking step, so it also holds up a shield that docking wanted to
        // lower.
        if (s1->Active() && !on1 && now - a.shield1OnTime < 10.0f)
            on1 = true;
        // The time must be stamped before Switch, while Active() still shows the old state, and
        // only on the change from off to on. Stamping it every tick would keep the shield up for
        // good.
        if (on1 && !s1->Active())
            a.shield1OnTime = now;
        Switch(s1, on1);
    }
    if (s2) {
        if (s2->Active() && !on2 && now - a.shield2OnTime < 10.0f)
            on2 = true;
        if (on2 && !s2->Active())
            a.shield2OnTime = now;
        Switch(s2, on2);
    }

    bool attacked = false;
    for (int s = 1; s < ShipAI::kSlots && !attacked; ++s)
        attacked = a.ShotAtWithin(s, 3.0f);
    if ((on1 || on2) && attacked) {
        const float share = ship->energy.systems[TShipEnergy::Shields].share;
        // The wanted share rises as attitude 1 falls: three quarters of maxOver at attitude 1, all
        // of it at 0. It is requested only if a shield is on and some ship fired in the last 3 s.
        const float wanted = ((2.0f - Attitude(1)) * 0.5f + 1.0f) * energy.MaxOver * 0.5f;
        if (wanted > share)
            SystemRequest(TShipEnergy::Shields, wanted - share);
    }
}

// Fills the order for the territory and returns false for an unknown kind. The caller must have
// checked that territory.centre is set, since it is read at once.
bool ShipPilot::TerritoryOrder(TOrder* order)
{
    const PVector3 centre = territory.centre->GetPosition();
    const PVector3 here = ship->Centre();
    order->priority = territory.threshold;
    order->source = PilotRequest::kTerritory;
    auto stay = [&]() {
        order->kind = TOrder::kStayNear;
        order->object = territory.centre;
        order->innerRadius = territory.inner;
        order->outerRadius = territory.middle;
    };
    switch (territory.kind) {
    case 0: {
        // A plain band: from outside it, to its nearest point a little inside; within it, stay.
        const float d = PlanDistance(here, centre);
        if (d >= territory.inner && d <= territory.middle) {
            stay();
            return true;
        }
        // The margin is half the band, at most 100. For a band of 1000 to 1100 it is 50, so the
        // goal is 1050 from either side; for 1000 to 3000 it is 2900 from outside and 1100 from
        // inside.
        const float margin = std::clamp((territory.middle - territory.inner) * 0.5f, 0.0f, 100.0f);
        const float radius = d > territory.middle ? territory.middle - margin : territory.inner + margin;
        // A ship exactly at the centre has no direction away from it, so a random one is used.
        const PVector3 away = d > 0.0f ? VecUnit(VecSub(here, centre)) : RandomDirection();
        order->kind = TOrder::kGoTo;
        order->point = VecAdd(centre, VecScale(away, radius));
        return true;
    }
    case 1:
    case 4:
        // Outside the inner radius the goal lies on the ship's own bearing, 100 beyond that
        // radius: with an inner radius of 500, a ship at 2000 heads for 600.
        if (PlanDistance(here, centre) > territory.inner) {
            order->kind = TOrder::kGoTo;
            order->point = VecAdd(centre, VecScale(VecUnit(VecSub(here, centre)), territory.inner + 100.0f));
        } else {
            stay();
        }
        return true;
    case 2: {
        // Looks for a cover point first, then for a radiation area the ship can stand within the
        // band, and otherwise stays near the centre.
        const float t = RadiationTolerance(territory.threshold * (2.0f - Attitude(4)));
        PVector3 point;
        if (FindCoverPoint(t, true, false, &point)) {
            order->kind = TOrder::kGoTo;
            order->point = point;
            return true;
        }
        if (t != 0.0f && scene) {
            bool found = false;
            float strongest = 0.0f, nearest = 0.0f;
            for (int i = 0; i < scene->areaEffectCount; ++i) {
                UEffect* e = scene->areaEffects[i];
                if (!e || e->Category != 2)
                    continue;
                const float radius = e->GetRadiusForStrength(t);
                if (radius < 0.0f)
                    continue;
                const PVector3 c = {e->Center[0], e->Center[1], e->Center[2]};
                PVector3 candidate = c;
                float strength = e->Strength;
                // A positive radius gives the nearest point at which the effect has strength t. A
                // radius of 0 keeps the effect's centre and its full strength.
                if (radius > 0.0f) {
                    PVector3 toward = VecSub(here, c);
                    toward = VecLength(toward) > 0.0f ? VecUnit(toward) : RandomDirection();
                    candidate = VecAdd(c, VecScale(toward, radius));
                    strength = t;
                }
                const float band = PlanDistance(candidate, centre);
                if (band < territory.inner || band > territory.middle)
                    continue;
                const float d = PlanDistance(candidate, here);
                // The strongest spot wins, and distance from the ship decides between equal
                // strengths.
                if (!found || strength > strongest || (strength == strongest && d < nearest)) {
                    found = true;
                    strongest = strength;
                    nearest = d;
                    point = candidate;
                }
            }
            if (found) {
                order->kind = TOrder::kGoTo;
                order->point = point;
                return true;
            }
        }
        stay();
        return true;
    }
    case 3:
        order->kind = TOrder::kGoTo;
        order->point = territory.patrolPoint;
        return true;
    default: return false;
    }
}

// Turns requests into ship orders, highest priority first, merging requests about the same object
// so that they do not contradict each other. The territory takes part once as a request at its
// threshold. Radiation areas are added at the end.
void ShipPilot::PlanOrders()
{
    // For the player's race the existing orders are left standing; for others they are cleared.
    if (forbid & kNoOrders) {
        if (!IsPlayerRace())
            ship->ClearOrders();
        return;
    }
    const bool territoryPresent = territory.centre && !(forbid & kNoTerritory);
    if (shipAI->engineCount == 0 || (!territoryPresent && requestCount == 0)) {
        ship->ClearOrders();
        return;
    }
    ship->ClearOrders();
    const int limit = std::max(AI().MaxSimMotions, 0);
    bool engageOrdered = false;
    for (int n = 0; n < limit; ++n) {
        PilotRequest* best = nullptr;
        for (int i = 0; i < requestCount; ++i)
            if (!requests[i].used && (!best || requests[i].priority > best->priority))
                best = &requests[i];
        const bool territoryOpen = territoryPresent && !territory.done;
        if (!territoryOpen && !best)
            break;
        // On equal priority the territory goes first. Each pass uses up one of the allowed
        // motions, whether or not it yields an order.
        if (best && (!territoryOpen || best->priority > territory.threshold)) {
            best->used = true;
            TOrder order;
            // The kind is copied as a number and later compared with TOrder::kKeepOut, so requests
            // and orders must use the same values for their kinds.
            order.kind = best->kind;
            order.priority = best->priority;
            order.target = best->object;
            order.rangeClass = best->rangeClass;
            order.point = best->point;
            order.source = best->source;
            bool give = true;
            if (best->kind == PilotRequest::kEngage) {
                for (int i = 0; i < requestCount; ++i) {
                    PilotRequest& r = requests[i];
                    if (r.used || r.object != best->object)
                        continue;
                    // An engagement overrides weaker requests on the same ship that it would
                    // break: other engagements, avoiding the very class it wants, and keeping out
                    // of that class or a farther one.
                    if (r.kind == PilotRequest::kEngage || (r.kind == PilotRequest::kAvoid && r.rangeClass == best->rangeClass) ||
                        (r.kind == PilotRequest::kKeepOut && r.rangeClass >= best->rangeClass))
                        r.used = true;
                }
                // Only the first engagement becomes an order; later ones are used up without
                // effect.
                give = !engageOrdered;
                engageOrdered = true;
            } else if (best->kind == PilotRequest::kKeepOut || best->kind == PilotRequest::kAvoid) {
                // Collects the range classes ruled out for this object: an avoid request marks one
                // class, a keep-out request its class and all nearer ones.
                bool forbidden[6] = {};
                auto mark = [&](const PilotRequest& r) {
                    if (r.kind == PilotRequest::kAvoid) {
                        forbidden[std::clamp(r.rangeClass, 0, 5)] = true;
                    } else {
                        for (int c = 0; c <= std::clamp(r.rangeClass, 0, 5); ++c)
                            forbidden[c] = true;
                    }
                };
                mark(*best);
                for (int i = 0; i < requestCount; ++i) {
                    PilotRequest& r = requests[i];
                    if (!r.used && r.object == best->object && (r.kind == PilotRequest::kKeepOut || r.kind == PilotRequest::kAvoid)) {
                        r.used = true;
                        mark(r);
                    }
                }
                // Avoid requests that together close every class from 2 up to the best one's class
                // become a single keep-out. Avoiding 4 first, with 2 and 3 also avoided, gives
                // keep-out at 4; if 3 is open, the order stays an avoid.
                bool all = best->rangeClass > 2;
                for (int c = 2; c <= best->rangeClass && c <= 5 && all; ++c)
                    all = forbidden[c];
                if (all)
                    order.kind = TOrder::kKeepOut;
                // Keeping out makes engagements at that class or nearer impossible, so they are
                // used up here.
                if (order.kind == TOrder::kKeepOut)
                    for (int i = 0; i < requestCount; ++i) {
                        PilotRequest& r = requests[i];
                        if (!r.used && r.object == best->object && r.kind == PilotRequest::kEngage && r.rangeClass <= order.rangeClass)
                            r.used = true;
                    }
            }
            if (give)
                ship->AddOrder(order);
        } else {
            TOrder order;
            if (TerritoryOrder(&order))
                ship->AddOrder(order);
            // Set even if no order came of it; otherwise the loop would choose the territory again
            // on each remaining pass.
            territory.done = true;
        }
    }
    // Keep away from radiation the ship cannot stand at the priority of its first order.
    if (!scene)
        return;
    // Without orders the tolerance is 0.
    const float tolerance = ship->orderCount > 0 ? RadiationTolerance(ship->orders[0].priority) : 0.0f;
    for (int i = 0; i < scene->areaEffectCount; ++i) {
        UEffect* e = scene->areaEffects[i];
        if (!e || e->Category != 2)
            continue;
        const float radius = e->GetRadiusForStrength(tolerance);
        if (radius <= 0.0f)
            continue;
        TOrder order;
        order.kind = TOrder::kKeepAway;
        order.object = e;
        // The order keeps the ship outside five sixths of the computed radius: 1200 gives about
        // 1000.
        order.outerRadius = radius * 0.8333333f;
        order.priority = 1.0f;
        ship->AddOrder(order); // a full list drops the rest
    }
}

// Chooses an engine by mode or to suit the first order, then decides whether to ask for more
// engine energy. Followers near their slot and leaders waiting for followers make no request.
void ShipPilot::PlanEngines()
{
    ShipAI& a = *shipAI;
    if (a.engineCount == 0)
        return;
    const UAISystem& ai = AI();
    const float maxOver = Energy().MaxOver;
    const TEnergySystem& engines = ship->energy.systems[TShipEnergy::Engines];
    const TOrder* first = nullptr;
    for (int i = 0; i < ship->orderCount && !first; ++i)
        if (ship->orders[i].kind != TOrder::kNone)
            first = &ship->orders[i];
    // Whether the first order engages a ship of another race that is at the order's class.
    const bool engaging = first && first->kind == TOrder::kEngage && first->target &&
                          first->target->RaceIndex() != ship->RaceIndex() &&
                          ship->RangeClassTo(first->target) == first->rangeClass;
    bool examined = false;
    if (!(forbid & kNoEngineChoice)) {
        TDevice* chosen = nullptr;
        switch (engineMode) {
        case 1: chosen = a.fastestEngine; break;
        case 2: chosen = a.rangeEngine; break;
        case 3: chosen = a.stealthEngine; break;
        default: break;
        }
        if (engineMode >= 1 && engineMode <= 3) {
            // A missing engine of the chosen kind is ignored by Switch, and the present engine
            // stays.
            Switch(chosen, true);
        } else if (!(forbid & kNoAutoEngine)) {
            if (ship->orderCount == 0 && !ship->activeEngine && ship->firstAttacker) {
                ship->SelectEngine();
            } else if (first) {
                examined = true;
                const int c = std::clamp(first->rangeClass, 1, 5);
                // The value an engine should come closest to. While engaging it is compared with
                // the engine's range target for the order's class, otherwise with its velocity
                // factor.
                const float wanted = engaging ? SystemPriority(3) * first->priority + ai.NeedForDodge
                                              : ai.NeedForSpeed + first->priority + 2.0f;
                const UShipClass* cls = ship->ShipClass();
                const float affordable = (cls ? cls->Generator[3] : 0.0f) * ai.UsedEngOver * Attitude(4) * wanted + engines.generated;
                // Engines are tried from the closest match outward until one fits the affordable
                // energy. With 3 wanted and values of 1, 2.5 and 5, the second is tried first and
                // then the first, as the lower index wins a tie. If none fits, nothing is
                // switched.
                bool tried[ShipAI::kMaxEngines] = {};
                for (int n = 0; n < a.engineCount; ++n) {
                    int pick = -1;
                    float pickGap = 0.0f;
                    for (int e = 0; e < a.engineCount; ++e) {
                        if (tried[e])
                            continue;
                        const UDeviceType* t = a.engines[e]->Type();
                        const float value = engaging ? t->RangeTarget[c] : t->VelocityFactor;
                        const float gap = std::fabs(value - wanted);
                        if (pick < 0 || gap < pickGap) {
                            pick = e;
                            pickGap = gap;
                        }
                    }
                    tried[pick] = true;
                    if (a.engines[pick]->Type()->EnergyIn <= affordable) {
                        Switch(a.engines[pick], true);
                        break;
                    }
                }
            }
        }
    }

    if ((forbid & kNoEnergy) || !ship->activeEngine || ship->orderCount == 0 || engines.share >= maxOver)
        return;
    float r = (maxOver - engines.share) * Attitude(4);
    if (engaging)
        r *= 0.5f * a.rangeTarget[std::clamp(first->rangeClass, 1, 5)];
    // The distance covered at cruise speed in one COPeriod, used as the measure of being near the
    // formation slot.
    const float stride = ship->cruiseSpeed * ai.COPeriod;
    if (IsFollower() && examined) {
        // Safe to compute from first, because examined is set only when there is a first order. A
        // follower with further orders is not held back here.
        bool laterEmpty = true;
        for (int i = int(first - ship->orders) + 1; i < ship->orderCount; ++i)
            laterEmpty = laterEmpty && ship->orders[i].kind == TOrder::kNone;
        // With a stride of 200, a follower 150 from its slot asks for nothing more, and at 80 it
        // also gives up 0.05 of its share if it has more than that.
        if (laterEmpty && formation.slotDistance < stride) {
            if (engines.share > 0.05f && formation.slotDistance < 0.5f * stride)
                ship->SetSystemLevel(TShipEnergy::Engines, -0.05f, -1.0f);
            return;
        }
    }
    if (formation.leader) {
        for (int i = 0; i < formation.followerCount; ++i) {
            const ShipAI* f = formation.followers[i];
            if (!f || !f->pilot)
                continue;
            const PilotFormation& ff = f->pilot->formation;
            // A follower far behind but closing in makes the leader hold its request, so that it
            // does not run away from it. One that is not closing in does not hold the leader back.
            if (ff.slotDistance > 2.0f * ship->cruiseSpeed && ff.slotDistance < ff.previousSlotDistance)
                return;
        }
    }
    if (r > 0.0f)
        SystemRequest(TShipEnergy::Engines, r);
}

// Raises one system by a step of 0.05 per call: the one the requests favour, or without requests
// the one furthest below what the attitudes call for.
void ShipPilot::PlanEnergy()
{
    const float maxOver = Energy().MaxOver;
    const TShipEnergy& e = ship->energy;
    int first = 0, second = 0;
    for (int k = 1; k <= 3; ++k) {
        if (systemRequests[k] <= 0.0f)
            continue;
        if (!first || systemRequests[k] > systemRequests[first]) {
            second = first;
            first = k;
        } else if (!second || systemRequests[k] > systemRequests[second]) {
            second = k;
        }
    }
    int chosen = 0;
    if (first && second) {
        // The gap between the two largest requests, capped at half of maxOver, is the lead the
        // first should have. With requests of 0.6 and 0.2 and shares of 0.5 and 0.3, the lead is
        // 0.2 against a wanted 0.4, so the first is raised. At an exact match nothing changes.
        const float h = std::min(maxOver * 0.5f, systemRequests[first] - systemRequests[second]);
        const float lead = e.systems[first].share - e.systems[second].share;
        if (lead > h)
            chosen = second;
        else if (lead < h)
            chosen = first;
    } else if (first) {
        chosen = first;
    } else {
        float desire[4] = {};
        desire[1] = std::max(0.0f, Attitude(2) - e.systems[1].share) * SystemPriority(1);
        if (e.systems[2].present)
            desire[2] = std::max(0.0f, 2.0f - Attitude(1) - e.systems[2].share) * SystemPriority(2);
        const float engines = std::max(0.0f, Attitude(4) - e.systems[3].share);
        // A follower's value is zero or negative and cannot exceed the starting best of 0, so
        // without a request its engines are not raised.
        desire[3] = IsFollower() ? engines * -2.0f : engines * SystemPriority(3);
        float best = 0.0f;
        for (int k = 1; k <= 3; ++k)
            if (desire[k] > best) {
                best = desire[k];
                chosen = k;
            }
    }
    if (chosen)
        ship->SetSystemLevel(chosen, 0.05f, -1.0f);
}
