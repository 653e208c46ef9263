// The ship's energy system: four systems (weapons, shields, engines, support) share the
// ship's power by their shares; each scene tick the generators charge them, the weapons
// draw their charge, the shields take their strength, the active engine runs, and the crew's
// health and readiness follow the loads.

#include "engine/DShieldHitNode.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>

namespace {

// Callers can read the settings without testing for a universe: with none, they get a
// default-constructed record.
const UEnergySettings& Settings()
{
    // Static, because the function returns a reference and the record must outlive the call.
    static const UEnergySettings none;
    return g_universe ? g_universe->energy : none;
}

// Without a class every system counts as having no generator, so callers that divide by the result
// test for zero first. The index is not checked here; callers pass 1 to 4.
float Generator(const UShipClass* c, int system) { return c ? c->Generator[system] : 0.0f; }

} // namespace

// Starts from a fresh record, so a second call leaves nothing of the earlier state behind.
// ShipClass may be null: nothing absorbs and nothing is stored then.
void TShipEnergy::Init(const UShipClass* shipClass, bool hasShield, bool hasEngine)
{
    *this = TShipEnergy();
    // Indexed by system number, so entry 0 is a filler. Systems 1 and 4 are present on every ship,
    // which keeps systemCount at 2 or more after Init.
    const bool present[5] = {false, true, hasShield, hasEngine, true};
    for (int i = 1; i <= 4; ++i) {
        TEnergySystem& sys = systems[i];
        sys.present = present[i];
        if (!sys.present)
            continue;
        ++systemCount;
        sys.absorbs = shipClass && shipClass->AbsorbEnergy[i];
        if (sys.absorbs)
            ++absorbingCount;
        // A system starts with its generator's full value, but one marked NoCharge starts empty,
        // and UpdateEnergy never charges it either.
        sys.stored = (shipClass && !shipClass->NoCharge[i]) ? shipClass->Generator[i] : 0.0f;
        // Equal to stored, so the first rate worked out in UpdateEnergy measures only that tick's
        // change.
        sys.previous = sys.stored;
    }
}

void TShip::InitEnergy(bool hasShield, bool hasEngine) { energy.Init(ShipClass(), hasShield, hasEngine); }

// Lowers the power level by a fraction that a higher Emergency softens: a crisis of 0.5 with
// Emergency 1 multiplies the level by 1 - 0.5 / 2 = 0.75. The assigned power follows at the next
// DistributeEnergy, and UpdateEnergy brings the level back up over time.
void TShip::ReduceEnergy(float crisis)
{
    if (!Can(CapPowered))
        return;
    const UShip* e = ShipEntity();
    const float emergency = float(e ? e->Emergency : 0);
    energy.level *= 1.0f - crisis / (emergency + 1.0f);
}

// Support is served first through loadRatio, and systems 1 to 3 split the rest by share. With four
// systems, level 1 and loadRatio 1, the total is 4 and 3 is free, so a share of 1 is assigned 3 /
// 3 * 1 = 1. At level 0.75 only 2 is free and the same share gets 0.67.
void TShip::DistributeEnergy()
{
    // The count check also protects the division by systemCount - 1 below.
    if (!Can(CapPowered) || energy.systemCount < 2)
        return;
    const float total = float(energy.systemCount) * energy.level;
    float free = total - energy.loadRatio;
    // Support wants more than the ship has: its ratio is cut to the total and the other systems
    // get nothing. UpdateEnergy works out the support demand from this reduced ratio.
    if (free < 0.0f) {
        energy.loadRatio = total;
        free = 0.0f;
    }
    for (int i = 1; i <= 3; ++i)
        if (energy.systems[i].present)
            energy.systems[i].assigned = free / float(energy.systemCount - 1) * energy.systems[i].share;
}

// Sets one share and rescales the others to make room for it. A value of zero or more is taken as
// the new share; a negative value means that delta is added to the present one. Support has no
// share, hence the range 1 to 3.
void TShip::SetSystemLevel(int a, float delta, float value)
{
    if (!Can(CapPowered) || !Can(CapEnergyShares) || a < 1 || a > 3 || !energy.systems[a].present)
        return;
    const float maxOver = Settings().MaxOver;
    const float sum = float(energy.systemCount - 1);
    float& own = energy.systems[a].share;
    own = value >= 0.0f ? value : own + delta;
    // The shares of systems 1 to 3 always add up to the system count - 1.
    own = std::clamp(own, 0.0f, std::min(maxOver, sum));

    int others[3];
    int n = 0;
    float otherSum = 0.0f;
    for (int i = 1; i <= 3; ++i)
        if (i != a && energy.systems[i].present) {
            others[n++] = i;
            otherSum += energy.systems[i].share;
        }
    // With no other system to give to or take from, this one must hold the whole sum.
    if (n == 0) {
        own = sum;
    } else if (otherSum <= 0.0f) {
        // Nothing to scale: the others split what is left evenly.
        for (int k = 0; k < n; ++k)
            energy.systems[others[k]].share = (sum - own) / float(n);
    } else {
        // Scaling keeps the others' proportions. With three systems at 1 each and this one raised
        // to 2, k = (3 - 2) / 2 = 0.5, so the others drop to 0.5 each.
        const float k = (sum - own) / otherSum;
        float carry = 0.0f;
        for (int j = 0; j < n; ++j) {
            float& s = energy.systems[others[j]].share;
            s = k * s + carry;
            carry = 0.0f;
            // What exceeds the limit moves on to the next system. With maxOver 2, scaled shares of
            // 2.25 and 0.75 become 2 and 1, and their sum is unchanged.
            if (s > maxOver) {
                carry = s - maxOver;
                s = maxOver;
            }
        }
        // The last system's excess had no successor in the first pass, so it is offered to the
        // others again from the start.
        for (int j = 0; j < n && carry > 0.0f; ++j) {
            float& s = energy.systems[others[j]].share;
            s += carry;
            carry = 0.0f;
            if (s > maxOver) {
                carry = s - maxOver;
                s = maxOver;
            }
        }
        // Whatever the others cannot hold comes back to this system, so that no part of the sum is
        // lost.
        own += carry;
    }
    DistributeEnergy();
}

// A share of 1 for each present system adds up to systemCount - 1, the sum that SetSystemLevel
// also keeps.
void TShip::EqualizeSystemLevels()
{
    if (!Can(CapPowered))
        return;
    for (int i = 1; i <= 3; ++i)
        if (energy.systems[i].present)
            energy.systems[i].share = 1.0f;
    DistributeEnergy();
}

// Starts a new counting period for the totals that UpdateEnergy adds to on each run.
void TShip::ResetEnergyTotals()
{
    if (!Can(CapPowered))
        return;
    for (TEnergySystem& sys : energy.systems)
        if (sys.present)
            sys.generatedTotal = sys.usedTotal = 0.0f;
}

// Only writes the entity's HPrecent. The ship object is not deleted here, so callers can still use
// it on return.
void TShip::Terminate()
{
    UShip* e = ShipEntity();
    if (e && e->shipClass)
        e->HPrecent = e->shipClass->HPmax;
}

// The order of the steps matters: the shares need the support load, charging needs the shares, and
// weapons and engine draw on what was just charged. It also works hand in hand with UpdateShields,
// which writes the shieldsRaised read here and reads the stored energy and shieldsCollapsed set
// here.
void TShip::UpdateEnergy()
{
    const TScene* s = TacticalScene();
    if (!Can(CapPowered) || (s && s->movieMode))
        return;
    const UEnergySettings& cfg = Settings();
    const UShipClass* cls = ShipClass();
    const UShip* e = ShipEntity();
    const float emergency = float(e ? e->Emergency : 0);
    TShipEnergy& en = energy;

    // 1. Crisis recovery; a ship that lives on absorbed energy collapses when it runs dry.
    if (en.level < 1.0f) {
        // Tested before the recovery, so a level under the limit ends the ship instead of climbing
        // back. The rest of the tick is skipped.
        if (en.absorbingCount > 0 && en.level < cfg.CollapseLimit) {
            Terminate();
            return;
        }
        // With CrisisDecay 0.01 and Emergency 1 the level regains 0.02 a tick, so 0.75 is back at
        // 1 after 13 ticks.
        en.level = std::min(en.level + (emergency + 1.0f) * cfg.CrisisDecay, 1.0f);
    }

    // 2.-4. The support system's load, then the shares.
    en.supportLoad = 0.0f;
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceSupport && d->Active())
            en.supportLoad += d->Type()->EnergyIn;
    const float gen4 = Generator(cls, 4);
    const float load = en.hullDamageLoad + en.radiationLoad + en.supportLoad;
    // Without a support generator there is nothing to divide by: any load counts as the full
    // overload, no load as the normal ratio of 1.
    const float ratio = gen4 > 0.0f ? load / gen4 : (load > 0.0f ? cfg.MaxOver : 1.0f);
    // Support takes at least 1 even when idle. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    en.loadRatio = std::clamp(ratio, 1.0f, std::max(cfg.MaxOver, 1.0f));
    DistributeEnergy();

    // 5. The support demand and its rate.
    const float demand = gen4 * en.loadRatio;
    // Must follow DistributeEnergy, which may have lowered loadRatio. The rate is the change as a
    // fraction of the generator: from 10 to 15 with a generator of 10 gives 0.5.
    en.supportRate = gen4 > 0.0f ? (demand - en.prevSupportDemand) / gen4 : 0.0f;
    en.prevSupportDemand = en.supportDemand = demand;

    // 7. Charging the three systems.
    for (int i = 1; i <= 3; ++i) {
        TEnergySystem& sys = en.systems[i];
        if (!sys.present)
            continue;
        const float capacity = Generator(cls, i) * sys.assigned;
        sys.generated = capacity * cfg.Charge[i];
        // After a share was cut, the surplus drains away gradually instead of vanishing. With
        // capacity 60 and Uncharge 0.1, a store of 100 goes to 90, then 81, and stops at 60.
        if (sys.stored > capacity)
            sys.stored = std::max(sys.stored - sys.stored * cfg.Uncharge, capacity);
        else if (!(cls && cls->NoCharge[i]))
            sys.stored = std::min(sys.stored + sys.generated, capacity);
        // The drain is booked in full even if the store holds less, then cleared so that the next
        // tick does not take it again.
        sys.used = sys.drain;
        sys.stored = std::max(sys.stored - sys.drain, 0.0f);
        sys.drain = 0.0f;
    }

    // 8. The weapons draw their charge.
    {
        TEnergySystem& sys = en.systems[TShipEnergy::Weapons];
        float demandW = 0.0f;
        for (TDevice* d = devices.first; d; d = d->nextDevice) {
            auto* w = AsWeapon(d);
            // Weapons that are already full ask for nothing; one that is nearly full still asks
            // for its whole Charge step.
            if (w && w->Active() && w->Type()->Maneuver == 0 && w->charge < w->Type()->EnergyIn)
                demandW += w->Type()->Charge;
        }
        if (demandW > 0.0f) {
            sys.used += demandW;
            float factor = 1.0f;
            if (demandW > sys.stored) {
                // A shortage hits all charging weapons alike: a demand of 20 with 5 stored gives
                // each a quarter of its step.
                factor = sys.stored / demandW;
                sys.stored = 0.0f;
            } else {
                sys.stored -= demandW;
            }
            for (TDevice* d = devices.first; d; d = d->nextDevice) {
                auto* w = AsWeapon(d);
                if (w && w->Active() && w->Type()->Maneuver == 0)
                    w->charge = std::min(w->charge + factor * w->Type()->Charge, w->Type()->EnergyIn);
            }
        }
        alerts.Set(4, sys.stored == 0.0f ? 1 : 0, 0);
    }

    // 9. Shields collapse below ShieldCollapse and build up again at ShieldBuild.
    {
        // Two thresholds keep the shields from flickering. With a generator of 100, ShieldCollapse
        // 0.1 and ShieldBuild 0.3, they fall below 10, stay down at 20 and return at 30. In
        // between, the former state holds.
        const TEnergySystem& sys = en.systems[TShipEnergy::Shields];
        const float gen2 = Generator(cls, 2);
        if (!sys.present || !en.shieldsRaised)
            en.shieldsCollapsed = false;
        else if (sys.stored < cfg.ShieldCollapse * gen2)
            en.shieldsCollapsed = true;
        else if (sys.stored >= cfg.ShieldBuild * gen2)
            en.shieldsCollapsed = false;
        alerts.Set(6, en.shieldsCollapsed ? 2 : 0, 0);
    }

    // 10. The active engine runs from system 3.
    {
        TEnergySystem& sys = en.systems[TShipEnergy::Engines];
        if (activeEngine && activeEngine->Type() && sys.present) {
            float need = activeEngine->Type()->EnergyIn;
            if (maneuver)
                need *= maneuver->EngineEnergy;
            if (need <= sys.stored) {
                en.enginePowerRatio = 1.0f;
                en.engineEnergy = need;
            } else {
                // The engine runs on what there is: a need of 8 with 2 stored gives a ratio of
                // 0.25.
                en.enginePowerRatio = need > 0.0f ? sys.stored / need : 1.0f;
                en.engineEnergy = sys.stored;
            }
            // A ship at rest spends nothing, though the power ratio above is still worked out for
            // it.
            if (CurrentSpeed() > 0.0f) {
                sys.used += need;
                sys.stored = std::max(sys.stored - en.engineEnergy, 0.0f);
            }
        } else {
            en.enginePowerRatio = 0.0f;
            en.engineEnergy = 0.0f;
        }
        if (sys.present)
            alerts.Set(5, sys.stored == 0.0f ? 1 : 0, 0);
    }

    // 11. Totals since the AI's last tick and the rates.
    for (int i = 1; i <= 4; ++i) {
        TEnergySystem& sys = en.systems[i];
        if (!sys.present)
            continue;
        sys.generatedTotal += sys.generated;
        sys.usedTotal += sys.used;
        const float gen = Generator(cls, i);
        // The change since the last tick as a fraction of the generator: 40 to 50 with a generator
        // of 100 gives 0.1. It has to be taken before previous is overwritten.
        sys.rate = gen > 0.0f ? (sys.stored - sys.previous) / gen : 0.0f;
        sys.previous = sys.stored;
    }
}

// Rebuilds the shield record from the active devices on each call, so a device switched off simply
// no longer counts.
void TShip::UpdateShields()
{
    if (!Can(CapPowered) || !energy.systems[TShipEnergy::Shields].present)
        return;
    TShipEnergy& en = energy;
    en.shieldStrength[0] = en.shieldStrength[1] = en.shieldStrength[2] = 0.0f;
    en.shieldsRaised = false;
    en.cloaked = false;
    en.shieldShown = false;
    int count = 0;
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->kind != DeviceShield || !d->Active() || d->Type()->Maneuver != 0)
            continue;
        const UDeviceType* type = d->Type();
        // Set even while the shields are collapsed: UpdateEnergy ends a collapse as soon as
        // shieldsRaised is false, so a collapse would otherwise not last until ShieldBuild.
        en.shieldsRaised = true;
        if (!en.shieldsCollapsed) {
            en.shieldStrength[1] += type->Defense[1];
            en.shieldStrength[2] += type->Defense[2];
            ++count;
        }
        if (type->Detected > 1.0f)
            en.cloaked = true;
    }
    const UShipClass* cls = ShipClass();
    const float gen2 = cls ? cls->Generator[2] : 0.0f;
    if (count > 0) {
        const float stored = en.systems[TShipEnergy::Shields].stored;
        // The devices' Defense is averaged, not added up: values of 1 and 0.5 with 80 stored give
        // 80 * 1.5 / 2 = 60. A second device therefore adds no strength by its number alone.
        for (int s = 1; s <= 2; ++s)
            en.shieldStrength[s] = stored * (en.shieldStrength[s] / float(count));
        en.shieldShown = true;
    }
    // The bubble mirrors the record: shown with the shields, glowing with their strength.
    if (shield) {
        shield->shown = en.shieldShown;
        if (en.shieldShown && gen2 > 0.0f)
            shield->glow = std::min(std::max(en.shieldStrength[1], en.shieldStrength[2]) * 0.5f / gen2, 2.0f);
        if (en.shieldsChanged && en.shieldShown)
            shield->fade = 1.0f; // builds up again
    }
    // Cleared even when there is no bubble or it is not shown, so an old change cannot restart the
    // build-up later.
    en.shieldsChanged = false;

    // Boats still approaching or entering a dock of the ship are pushed back out while its
    // shields are up.
    // (A boat on its way in holds one of the ship's dock points.)
    const bool held = en.shieldShown && DockPointHeld();
    // The scene's ships are searched only when a dock point is held, which spares the walk through
    // the list otherwise.
    if (TScene* scene = held ? TacticalScene() : nullptr)
        for (TShip* boat = scene->firstShip; boat; boat = boat->nextShip)
            if (boat != this && boat->carrier == this &&
                (boat->motionState == kApproaching || boat->motionState == kEntering))
                boat->Undock();
}

void TShip::UpdateCrew()
{
    const TScene* s = TacticalScene();
    if (!Can(CapPowered) || (s && s->movieMode))
        return;
    const UShipClass* cls = ShipClass();
    const UShip* e = ShipEntity();
    const int race = GetRace();
    const UCrewSettings* crew = g_universe ? &g_universe->crew : nullptr;
    const float minimal = crew ? crew->MinimalCrew : 0.0f;
    TShipEnergy& en = energy;
    // Comes before the race check, so a crewless ship is fully ready whatever its race, and
    // neither wears down nor abandons ship.
    if (cls && cls->NoCrew) {
        en.readiness = 1.0f;
        return;
    }
    const bool solid = Can(CapSolid);
    if (race < 0 || (solid && e && e->Behaviour != 0)) {
        en.readiness = 0.0f;
        return;
    }

    // Overload and radiation wear the crew down while the ship is out in space.
    if (motionState == 0 || motionState == 1) {
        // Only load beyond what support covers does harm. With a demand of 15, radiation 5, hull
        // damage 8 and support load 4 leave an excess of 2 for a solid ship.
        float excess = en.radiationLoad - en.supportDemand;
        if (solid)
            excess += en.hullDamageLoad + en.supportLoad;
        const bool radiation = en.radiationLoad > 0.0f;
        if (excess > 0.1f) {
            const float period = g_universe ? g_universe->energy.Period : 0.0f;
            const float effect = (s ? s->healthEffect : 1.0f) * (crew ? crew->HealthEffect : 0.0f) * period;
            en.crewHealth = std::max(en.crewHealth - excess * effect * 0.001f, 0.0f);
            if (radiation)
                alerts.Set(3, 3, 0);
        } else {
            alerts.Set(3, radiation ? 2 : 0, 0);
        }
    }

    if (solid) {
        UShip* own = ShipEntity();
        float r = own ? own->GetCrewFactor() : 0.0f;
        // A negative race has already returned above, so only the upper bound needs checking
        // before the index.
        r *= (s && race < TScene::kRaceCount) ? s->crewFactor[race] : 1.0f;
        r *= en.crewHealth * crewFactors[3];
        if (own)
            r *= own->Experience * own->ActionMoral;
        en.readiness = std::clamp(r, 0.0f, crew ? crew->MaximalCrew : 1.0f);
        // An undermanned crew abandons ship, unless boarders are already aboard: they take
        // the ship at their next boarding cycle instead.
        if (en.readiness < minimal && damageStage < 2 && !abandoned && !BoardedByEnemy()) {
            // Set before evacuating, so that the moral change and the evacuation happen once and
            // not on each later tick.
            abandoned = true;
            if (TScene* scene = TacticalScene())
                scene->ChangeMoral(race, crew ? crew->OwnDestroyed : 0.0f);
            Evacuate(nullptr);
        }
        // With a minimum of 0.2, readiness under 0.4 raises level 3, under 0.6 level 2, and
        // anything higher clears the alert.
        alerts.Set(0, en.readiness < 2.0f * minimal ? 3 : en.readiness < 3.0f * minimal ? 2 : 0, 0);
    } else {
        // Without CapSolid, health alone decides, and too little of it ends the ship directly
        // instead of through an evacuation.
        en.readiness = en.crewHealth;
        if (en.readiness < minimal)
            Terminate();
    }
}
