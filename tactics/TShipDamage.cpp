// How a tactical ship takes damage: the hull's damage stages, the split of a hit between
// shields, hull and one device, internal damage, the energy-absorbing hull, impact effects,
// the wreck with its crew's evacuation, the explosion, the device alerts and the per-tick
// device repair.

#include "engine/DBeamCageNode.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DShieldHitNode.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEntity.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <cmath>
#include "platform/PRandom.h"

#include <cstdlib>
#include <vector>

namespace {

// The divisor fits a generator that yields 0 to 32767, so the result runs from 0 up to but not
// including 1. The index picks further down rely on the same range.
float Roll() { return float(PRand()) / 32768.0f; }

// Without a universe the callers get one shared default-built record, so they can read a setting
// without checking for null themselves.
const UEnergySettings& DamageEnergy()
{
    static const UEnergySettings none;
    return g_universe ? g_universe->energy : none;
}

void RaiseLocationEvent(TShip* ship, const char* name)
{
    const TScene* s = ship->TacticalScene();
    if (!s || !s->eventsEnabled)
        return;
    VarTree params;
    params.SetVar("location", ship->GetIdValue());
    SendUnitEvent(ship, &params, name, ship->GetRace());
}

} // namespace

// HPrecent counts damage upwards: 0 is an intact hull and HPmax a destroyed one. The stage only
// climbs here, and since the blocks run in ascending order one heavy hit can take a ship through
// several stages in a single call. Each block tests the stage first, so its one-time effects are
// not repeated.
void TShip::UpdateDamage()
{
    const UShip* e = ShipEntity();
    const UShipClass* cls = ShipClass();
    TScene* s = TacticalScene();
    if (!e || !cls)
        return;
    prevDamageRatio = damageRatio;
    damageRatio = cls->HPmax > 0.0f ? e->HPrecent / cls->HPmax : 0.0f;
    // The ratios above stay current during a movie, but no stage, load or warning follows from
    // them.
    if (s && s->movieMode)
        return;
    const int race = GetRace();
    const UCrewSettings* crew = g_universe ? &g_universe->crew : nullptr;

    if (damageRatio >= 0.5f && damageStage < 1)
        damageStage = 1;

    if (damageRatio >= UShip::kWreckDamage && damageStage < 2 && Can(CapSolid)) {
        // Morale shifts and the evacuation are for ships that belong to a race and fight in a
        // scene. Anything else solid skips them and simply becomes a wreck below.
        if (race >= 0 && e->Behaviour == kShip && s && crew) {
            ChangeOwnMoral(crew->OwnDestroyed);
            for (int other = 0; other < TScene::kRaceCount; ++other)
                if (other != race && s->AreHostile(race, other))
                    s->ChangeMoral(other, crew->EnemyDestroyed);
            Evacuate(nullptr);
        }
        SetObjectType(kWreck);
        damageStage = 2;
    }

    // This needs no earlier stage, so an object without CapSolid can explode without ever having
    // been a wreck. Stage 3 then keeps the race's ship count from being lowered twice for one
    // ship.
    if (damageRatio >= 1.0f && damageStage < 3) {
        LeaveAI();
        ForgetBy(-1);
        if (boatShot)
            boatShot->carriedUnits = 0;
        capability_[CapPickable] = capability_[CapSelectable] = capability_[CapTargetable] = 0;
        damageStage = 3;
        if (s)
            s->ShipsChanged(); // a wreck's push reaches further
        // The factor runs from 0.7 to 1.3, so a roll of 0.5 gives exactly FinalTime. A beam cage
        // receives the same timer and so goes with its ship.
        explosionTimer = (0.7f + 0.6f * Roll()) * cls->FinalTime;
        if (auto* cage = dynamic_cast<DBeamCageNode*>(beamCage))
            cage->Explode(explosionTimer);
        if (s && race >= 0 && race < TScene::kRaceCount && s->raceShipCount[race] > 0)
            --s->raceShipCount[race];
        // A class that collapses into a wreck class blasts its surroundings through a pooled
        // shot; any other ship raises the event of an ordinary explosion.
        if (cls->CollapseTo != 0 && s) {
            TShot* blast = s->shotPool.Acquire(s);
            // A blast that cannot be set up goes straight back to the pool; otherwise its slot
            // would stay taken.
            if (!blast->SetupBlast(this))
                blast->Release();
        } else if (cls->CollapseTo == 0) {
            RaiseLocationEvent(this, "Exploding");
        }
    }

    // The hull's damage loads the support system: the wreck threshold reaches the maximum.
    const float x = damageRatio * 1.1111112f;
    // The fourth power keeps light damage cheap: a ratio of 0.45 gives x = 0.5 and only a
    // sixteenth of the way from Generator[4] to the maximum, while 0.9 gives all of it. There is
    // no clamp, so above 0.9 the load goes on rising.
    energy.hullDamageLoad = cls->Generator[4] + x * x * x * x * (DamageEnergy().MaxHullDamageValue - cls->Generator[4]);

    // The player hears when one of the fleet's ships falls past half and past four fifths.
    if (e->Behaviour == kShip && TWarningSet::IsPlayers(this)) {
        // Comparing with the previous ratio makes a warning sound only on the update that crosses
        // the mark. A jump from 0.4 to 0.85 gives just the graver one, and a hull repaired below a
        // mark can trigger it again.
        int member = 0;
        if (damageRatio >= 0.8f && prevDamageRatio < 0.8f)
            member = TWarningSet::kHullVeryLow;
        else if (damageRatio >= 0.5f && prevDamageRatio < 0.5f)
            member = TWarningSet::kHullLow;
        if (TSpokenWarning* w = member ? TWarningSet::Of(s, member) : nullptr)
            w->Trigger(nullptr);
    }

    if (Can(CapSolid) && race >= 0)
        SetDamageLevel(0, damageRatio);
}

// The shield works by lowering shot->power, which TakeShotDamage later multiplies into hull and
// device damage. It therefore has to act first; a power of 0 makes that method return at once.
void TShip::AbsorbShot(TShot* shot, const PVector3* position)
{
    if (!shot || !energy.shieldShown)
        return;
    float sum = 0.0f;
    float largest = 0.0f;
    int largestSubstance = 1;
    // Both shield substances that are up add to the drain, but only the stronger contribution
    // decides the size and look of the burst. Substances count from 1 here and from 0 in the
    // shield node, hence the subtractions.
    for (int i = 1; i <= 2; ++i) {
        if (energy.shieldStrength[i] <= 0.0f)
            continue;
        sum += shot->damageShield[i];
        if (shot->damageShield[i] > largest) {
            largest = shot->damageShield[i];
            largestSubstance = i;
        }
    }
    if (sum > 0.0f) {
        // The drain uses the power the shot arrived with, so it must be booked before the power is
        // cut below.
        energy.systems[TShipEnergy::Shields].drain += sum * shot->power;
        if (position && shield)
            shield->AddHitBurst(*position, largest * 0.05f, largestSubstance - 1);
    }
    if (shot->penetrateShield == 0.0f) {
        shot->power = 0.0f;
        return;
    }
    const int sub = shot->substance;
    const float strength = (sub == 1 || sub == 2) ? energy.shieldStrength[sub] : 0.0f;
    // A shot whose substance has no matching shield passes at full power. The test also keeps the
    // division below away from zero.
    if (strength < 0.001f)
        return;
    if (position && shield)
        shield->AddHit(*position, shot->penetrateShield * 0.003f, sub - 1);
    // With penetrateShield 30, strength 100 and power 1, t is 0.3 and the shot keeps 0.3 of its
    // power, or nothing if ShieldLimit is higher. Power counts twice: at 0.5, t is 0.15 and 0.075
    // remains.
    const float t = shot->penetrateShield / strength * shot->power;
    if (t >= 1.0f)
        return;
    shot->power = t < DamageEnergy().ShieldLimit ? 0.0f : shot->power * t;
}

// In box space the shield is a sphere of radius shieldScale, so the crossing is the nearer root of
// a quadratic along the path. From 10 units out towards the centre with radius 4, half is -1 and
// disc 0.16, so t is 0.6 and the point lies 4 units from the centre.
PVector3 TShip::ShieldCrossing(const PVector3& from, const PVector3& to)
{
    const PMatrix& boxWorld = GetBoxWorld();
    PMatrix toBox;
    PMatrixInverse(&toBox, nullptr, &boxWorld);
    PVector3 a, b, c;
    TransformPoint(&a, from, toBox);
    TransformPoint(&b, to, toBox);
    TransformPoint(&c, Centre(), toBox);
    const PVector3 d = VecSub(b, a);
    const PVector3 m = VecSub(a, c);
    const float dd = VecDot(d, d);
    const float r2 = shieldScale * shieldScale;
    // A path without length or one that starts inside the sphere has no entry point, so its start
    // is returned. This also guards the divisions by dd.
    if (dd <= 0.0f || VecDot(m, m) <= r2)
        return from;
    const float half = VecDot(m, d) / dd;
    const float disc = half * half - (VecDot(m, m) - r2) / dd;
    // A path that misses the sphere takes its point of closest approach instead; the clamp below
    // keeps either result between the two ends.
    const float t = disc >= 0.0f ? -half - std::sqrt(disc) : -half;
    PVector3 at;
    TransformPoint(&at, VecAdd(a, VecScale(d, std::clamp(t, 0.0f, 1.0f))), boxWorld);
    return at;
}

void TShip::TakeShotDamage(TShot* shot, const PVector3* position)
{
    if (!shot || shot->power == 0.0f)
        return;
    const UShipClass* cls = ShipClass();
    const UShip* e = ShipEntity();
    if (!cls || !e)
        return;
    float deviceDamage = 0.0f;
    if (shot->targetDevice)
        deviceDamage = shot->multiplier * shot->power * cls->Armor * shot->damageDevice;
    ReduceEnergy(shot->power * shot->crisisOut);
    float hull = shot->power * shot->damageHull * shot->multiplier;
    // The cap limits the hull's total damage, not the single hit. With maxHullDam 0.5 and HPmax
    // 1000, a hit of 200 on a hull at 450 is cut to 50, and on a hull at 600 to 0.
    if (shot->maxHullDam > 0.0f)
        hull = std::clamp(shot->maxHullDam * cls->HPmax - e->HPrecent, 0.0f, hull);
    TDevice* d = shot->targetDevice;
    // ApplyHit can drop or convert the hit without reporting it, so harm is judged by comparing
    // these values afterwards.
    const float hullBefore = e->HPrecent;
    const float deviceBefore = d && d->entity ? d->entity->HPrecent : 0.0f;
    ApplyHit(hull, d, deviceDamage, position, 1.0f);
    // The battle goes on while ships of different races harm each other: a shot that took
    // hull or a device's health from its target, not one that only flew or struck a shield.
    TScene* s = TacticalScene();
    const bool harmed = e->HPrecent > hullBefore || (d && d->entity && d->entity->HPrecent > deviceBefore);
    if (s && harmed && shot->shooter && shot->shooter->GetRace() != GetRace())
        s->lastAttackTime = s->time;
    // Ionizing sets a floor under the device's damage instead of adding to it, so repeated equal
    // hits do not pile up. Coming after the harm test, it does not by itself renew lastAttackTime.
    if (d && d->entity && shot->ionizeDevice > 0.0f)
        d->entity->HPrecent = std::max(d->entity->HPrecent, shot->ionizeDevice * d->HPmax() * shot->power);
}

// Shots and internal damage both end here. The hit either feeds the absorbing systems or damages
// hull and device, and then shows as a cage flash or an impact effect. A ship under formation
// cover skips all of it.
void TShip::ApplyHit(float hull, TDevice* device, float deviceDamage, const PVector3* position, float effectScale)
{
    if (formationCover)
        return;
    UShip* e = ShipEntity();
    const UShipClass* cls = ShipClass();
    if (!e || !cls)
        return;
    // The energy is shared evenly, so absorbingCount has to match the systems flagged below. A hit
    // of 100 with a factor of 0.5 and two absorbers stores 25 in each, and hull and device stay
    // untouched.
    if (energy.absorbingCount > 0) {
        // An absorbing hull turns the hit into energy.
        for (int i = 1; i <= 4; ++i)
            if (energy.systems[i].present && energy.systems[i].absorbs)
                energy.systems[i].stored += hull * DamageEnergy().AbsorbFactor / float(energy.absorbingCount);
    } else {
        if (!undamageable) {
            // Remembering whether the hull still held reports a boat's loss once, not again for
            // every later hit.
            const bool whole = e->HPrecent < cls->HPmax;
            e->HPrecent = std::min(e->HPrecent + hull, cls->HPmax);
            if (whole && e->HPrecent >= cls->HPmax && IsBoat())
                ReportBoatLost();
        }
        // A hit worth 5% of HPmax adds 0.5, so one of 10% already reaches the limit.
        if (cls->HPmax > 0.0f)
            combustion = std::min(combustion + hull * 10.0f / cls->HPmax, 1.0f);
        if (device) {
            // A charged weapon releases its charge into its own damage, so this must precede the
            // write to HPrecent.
            if (auto* w = AsWeapon(device); w && w->active) {
                deviceDamage += w->charge * DamageEnergy().DeviceDamage;
                w->charge = 0.0f;
            }
            if (!undamageable && device->entity)
                device->entity->HPrecent = std::min(device->entity->HPrecent + deviceDamage, device->HPmax());
            if (device->kind == DeviceShield && device->Active() && shield)
                shield->glow = std::min(std::max(shield->glow, deviceDamage * 0.2f), 2.0f);
        } else {
            // InternalDamage passes a device share even when it picked no device; clearing it
            // keeps it from enlarging the impact effect.
            deviceDamage = 0.0f;
        }
    }
    if (auto* cage = dynamic_cast<DBeamCageNode*>(beamCage)) {
        if (cage->size > 0.0f)
            cage->Flash(5.0f / cage->size * hull);
        return;
    }
    impactScaleLast = 0.0f;
    TScene* s = TacticalScene();
    if (position && cls->ImpactEfx.id > 0 && s) {
        // The small exponent flattens the range: 1000 points of damage give 1, and a single point
        // still gives about 0.13.
        const float base = std::pow((hull + deviceDamage * 0.3f) * 0.001f, 0.3f);
        const float scale = std::min(base * cls->ImpactEfx.value * effectScale, 2.0f);
        const float at[3] = {position->x, position->y, position->z};
        if (DEffectNode* effect = s->SpawnEffectByNumber(cls->ImpactEfx.id, scale, at)) {
            impactScaleLast = scale;
            effect->velocity = CurrentVelocity();
            if (s->conduit)
                effect->velocity = VecAdd(effect->velocity, VecScale(conduitPull, 4.0f));
            effect->color = DColor{raceColors[0], raceColors[1], raceColors[2], 1.0f};
        }
    }
}

// Only boat kinds 5 and 6 are announced. A launcher count of 1 means the last of the squadron,
// which holds only while the lost boat is still counted.
void TShip::ReportBoatLost()
{
    TScene* s = TacticalScene();
    const bool players = TWarningSet::IsPlayers(this);
    int member = 0;
    if (boatKind == 5) {
        const TWeapon* launcher = boatShot ? boatShot->weapon : nullptr;
        const bool last = launcher && launcher->GetCount() == 1;
        if (last)
            member = players ? TWarningSet::kSquadronDestroyed : TWarningSet::kEnemySquadronDestroyed;
        else
            member = players ? TWarningSet::kBomberDestroyed : TWarningSet::kEnemyBomberDestroyed;
    } else if (boatKind == 6 && players) {
        if (TSpokenWarning* w = TWarningSet::Of(s, TWarningSet::kTransportDestroyed))
            w->Trigger(this);
        return;
    }
    if (TSpokenWarning* w = member ? TWarningSet::Of(s, member) : nullptr)
        w->Trigger(nullptr);
}

// The amount is a fraction of HPmax: 0.1 on a hull of 1000 does 70 to 130 damage. A device, hit
// about half the time, takes 0.5 to 1 times that on top.
void TShip::InternalDamage(float amount)
{
    const UShipClass* cls = ShipClass();
    if (amount <= 0.0f || !cls)
        return;
    TDevice* device = nullptr;
    if (Roll() < 0.5f && devices.count > 0) {
        int pick = int(PRand() * devices.count / 32768);
        device = devices.first;
        while (pick-- > 0 && device->nextDevice)
            device = device->nextDevice;
    }
    // The point starts at zero, so a ship without a mesh takes the hit at its own origin.
    PVector3 local = {};
    if (device && device->visual && device->visual->mesh) {
        device->visual->mesh->RandomSurfacePoint(&local);
        TransformPoint(&local, local, device->visual->world);
    } else {
        if (mesh)
            mesh->RandomSurfacePoint(&local);
        TransformPoint(&local, local, world);
    }
    const float hull = amount * (0.7f + 0.6f * Roll()) * cls->HPmax;
    const float deviceDamage = (0.5f + float(PRand()) / 65536.0f) * hull;
    ApplyHit(hull, device, deviceDamage, &local, 0.2f);
}

void TShip::TickEffects()
{
    if (!Can(CapSolid) || ionization <= 0.0f)
        return;
    // The crackle of an ionized hull only shows: drawn from the generator of looks.
    TScene* s = TacticalScene();
    // The chance per call is a hundred times the ionization: 0.002 sparks about one call in five,
    // and 0.01 or more every call. Drawing from PRand here would shift the rolls that decide
    // damage.
    if (!s || !(float(PLookRand()) / 32768.0f < ionization * 100.0f))
        return;
    PVector3 p = {};
    if (mesh)
        mesh->RandomSurfacePoint(&p, PLookRand);
    TransformPoint(&p, p, world);
    const float at[3] = {p.x, p.y, p.z};
    s->SpawnEffectByNumber(20, (0.5f + float(PLookRand()) / 65536.0f) * radius * ionization, at);
}

// Rebuilds the table of working device kinds, lowers the alerts it disproves and spends one unit
// of repair. Marked devices split that unit evenly, a third each for three; with none marked, the
// most damaged device gets it all.
void TShip::CheckDevices()
{
    std::fill(std::begin(workingDevices), std::end(workingDevices), uint8_t(0));
    int marked = 0;
    TDevice* worst = nullptr;
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->damageState == 0 && d->kind >= 0 && d->kind <= 4)
            workingDevices[d->kind] = 1;
        if (d->damageRatio > 0.0f && d->damageState < 2) {
            if (d->repairMark)
                ++marked;
            if (!worst || d->damageRatio > worst->damageRatio)
                worst = d;
        }
    }
    if (workingDevices[DeviceWeapon])
        alerts.Set(7, 0, 0);
    if (energy.systems[TShipEnergy::Shields].present && workingDevices[DeviceShield] && alerts.level[8] != 0)
        alerts.Set(8, 0, 0);
    if (energy.systems[TShipEnergy::Engines].present && workingDevices[DeviceEngine])
        alerts.Set(10, 0, 0);
    if (marked > 0) {
        // This condition must match the one that counted the marks, or the shares would no longer
        // add up to one.
        for (TDevice* d = devices.first; d; d = d->nextDevice)
            if (d->repairMark && d->damageRatio > 0.0f && d->damageState < 2)
                d->Repair(1.0f / float(marked));
    } else if (worst) {
        worst->Repair(1.0f);
    }
}

void TShip::Evacuate(TShip* rescue)
{
    const int race = GetRace();
    if (race < 0)
        return;
    UShip* e = ShipEntity();
    const UShipClass* cls = ShipClass();
    // The number of escape transports: the characters aboard and a share of the crew.
    int n = 0;
    const URace* raceRecord = g_universe ? g_universe->RaceRecord(race) : nullptr;
    if (e && cls && !cls->NoCrew && raceRecord && raceRecord->tactics.transportCount > 0) {
        EntityList npcs;
        e->CollectIsKind(400, &npcs);
        // With a crew factor of 1 and a radius of 400 the crew adds 10 transports to the
        // characters' own; fractions are dropped.
        n = npcs.Count() + int((e->GetCrewFactor() + 1.0f) * radius * 0.0125f);
        n = std::min(n, 15);
    }
    escapeTransports = n;
    abandoned = true;
    SetObjectType(kWreck);
    RaiseLocationEvent(this, "FatalDamaged");
    if (n > 0)
        BlowHatches();
    LaunchEscapeTransports(n, rescue);
    UpdateCrewFactors();
}

void TShip::BlowHatches()
{
    const UShipClass* cls = ShipClass();
    TScene* s = TacticalScene();
    for (int i = 0; i < dockPointCount; ++i) {
        TDockPoint& dock = dockPoints[i];
        if (cls && cls->ImpactEfx.id > 0 && s) {
            PVector3 inner, outer;
            TransformPoint(&inner, dock.inner, world);
            TransformPoint(&outer, dock.outer, world);
            const float at[3] = {outer.x, outer.y, outer.z};
            // The debris flies outwards along the hatch's axis at 100, on top of the ship's own
            // motion.
            if (DEffectNode* effect = s->SpawnEffectByNumber(cls->ImpactEfx.id, cls->ImpactEfx.value * 0.4f, at))
                effect->velocity = VecAdd(VecScale(VecUnit(VecSub(outer, inner)), 100.0f), CurrentVelocity());
        }
        if (dock.name[0])
            SetAnimationPoseByName(dock.name, true);
        dock.open = 1;
    }
}

// Ships that carry the device are preferred, and any other candidate serves only when
// onlyWithDevice is off. A given ship is the sole candidate and skips the race and wreck tests;
// null means nobody qualified.
TShip* TShip::PickFriendlyShip(TShip* given, int deviceType, bool onlyWithDevice)
{
    std::vector<TShip*> general, withDevice;
    auto consider = [&](TShip* c) {
        if (!onlyWithDevice)
            general.push_back(c);
        if (deviceType > 0 && c->FindDeviceOfType(deviceType, false))
            withDevice.push_back(c);
    };
    if (given) {
        consider(given);
    } else if (TScene* s = TacticalScene()) {
        const int race = GetRace();
        for (DNode* node = s->nodes.first; node; node = node->next) {
            auto* c = dynamic_cast<TShip*>(node);
            const UShip* ce = c ? c->ShipEntity() : nullptr;
            if (!c || c == this || !ce || c->GetRace() != race || ce->Behaviour != 0 || c->damageStage >= 2)
                continue;
            consider(c);
        }
    }
    // Needs a list that is not empty, which both calls below check first.
    auto pick = [](const std::vector<TShip*>& v) { return v[size_t(PRand()) * v.size() / 32768u]; };
    if (!withDevice.empty())
        return pick(withDevice);
    if (!general.empty())
        return pick(general);
    return nullptr;
}

void TShip::UpdateAlerts()
{
    alerts.Set(14, firstAttacker ? 2 : 0, -1);
    int missiles = 0, bombers = 0, commandos = 0;
    if (TScene* s = TacticalScene()) {
        for (TShip* boat : s->shipList.Crafts(s)) {
            const TShot* shot = boat->boatShot;
            if (!shot || shot->target != this)
                continue;
            switch (boat->boatKind) {
            case 3: ++missiles; break;
            case 5: bombers += shot->weapon && shot->weapon->mode == 1; break;
            case 4:
            case 8:
            case 9: ++commandos; break;
            default: break;
            }
        }
    }
    alerts.Set(15, missiles ? 2 : 0, 0);
    // The old alert level has to be read before it is set below. That way the warning sounds when
    // bombers first appear, and again only after the alert has dropped to 0.
    if (bombers && alerts.level[16] == 0 && TWarningSet::IsPlayers(this))
        if (TSpokenWarning* w = TWarningSet::Of(TacticalScene(), TWarningSet::kIncomingBombers))
            w->Trigger(nullptr);
    alerts.Set(16, bombers ? 2 : 0, 0);
    alerts.Set(17, commandos ? 2 : 0, 0);
}
