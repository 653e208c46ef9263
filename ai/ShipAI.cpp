/*
 * Reckons, from one race's point of view, what a single ship in a battle can do: which side it is
 * on, which devices are known and usable, how much damage it can deal to each enemy and which
 * hostile ship threatens it most. Init ties the object to a scene slot, and UpdateSide gives a
 * pilot to the race's own ships alone. UpdateEnemies must run before Analyse, because the weapon
 * list, estimates and enemy flags it sets feed the damage tables. Analyse turns those into
 * affordable damage per target, which WinChance compares for both ships and ComputeThreat ranks.
 * RankWeapons reads the devices directly and gives the general unit values.
 */
#include "ai/ShipAI.h"
#include "ai/AISettings.h"

#include "ai/RaceAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <bit>
#include <cmath>

using namespace aisettings;

namespace {

// Gives null for a missing ship too, so callers need to test the class alone.
const UShipClass* ClassOf(const TShip* ship) { return ship ? ship->ShipClass() : nullptr; }

// Charge / EnergyIn of a weapon type (the fraction of a full load one shot takes), 0 without
// an energy input.
float ChargeShare(const UDeviceType* t) { return t && t->EnergyIn > 0.0f ? t->Charge / t->EnergyIn : 0.0f; }

// Entry of the damage tables that holds a damage kind.
int EntryOfKind(int kind)
{
    // Kinds without a column of their own, kCombined among them, read the combined column.
    switch (kind) {
    case ShipAI::kShield: return ShipAI::kTabShield;
    case ShipAI::kHull: return ShipAI::kTabHull;
    case ShipAI::kDevice: return ShipAI::kTabDevice;
    default: return ShipAI::kTabCombined;
    }
}

// Keeps the best four of a list, greatest first; an equal value goes after those listed.
struct BestFour {
    // values[i] belongs to types[i], and only the first count entries are filled.
    const UDeviceType* types[4] = {};
    float values[4] = {};
    int count = 0;
    void Offer(const UDeviceType* t, float v)
    {
        // The search runs up from the end and passes only strictly smaller values. With 9, 7, 7, 4
        // listed, a new 7 stops at index 3, behind its equals, and pushes the 4 out.
        int at = count;
        while (at > 0 && values[at - 1] < v)
            --at;
        if (at >= 4)
            return;
        // Starting at index 3 at the latest drops the last entry of a full list instead of writing
        // past the arrays.
        for (int i = std::min(count, 3); i > at; --i) {
            types[i] = types[i - 1];
            values[i] = values[i - 1];
        }
        types[at] = t;
        values[at] = v;
        count = std::min(count + 1, 4);
    }
};

// The length of the segment a..b inside the sphere around c.
float LengthInside(const PVector3& a, const PVector3& b, const PVector3& c, float radius)
{
    // Projects the centre onto the line, takes half the chord by Pythagoras and cuts the chord to
    // the segment's ends. From (0,0,0) to (10,0,0) with centre (4,3,0) and radius 5: along is 4,
    // off2 is 9, half is 4, so the part from 0 to 8 is inside and the result is 8.
    const PVector3 d = VecSub(b, a);
    const float len = VecLength(d);
    if (len <= 0.0f)
        return 0.0f;
    const PVector3 u = VecScale(d, 1.0f / len);
    const PVector3 ac = VecSub(c, a);
    const float along = VecDot(ac, u);
    const float off2 = VecDot(ac, ac) - along * along;
    const float r2 = radius * radius;
    if (off2 >= r2)
        return 0.0f;
    const float half = std::sqrt(r2 - off2);
    const float t0 = std::max(along - half, 0.0f);
    const float t1 = std::min(along + half, len);
    // When the whole sphere lies before a or beyond b, t1 falls below t0, and the floor turns that
    // into 0.
    return std::max(t1 - t0, 0.0f);
}

} // namespace

ShipAI::ShipAI() = default;

// Defined here, where ShipPilot is a complete type, because the unique_ptr that owns the pilot
// needs that to delete it.
ShipAI::~ShipAI() = default;

// Accepts slots 1 to kSlots - 1 only. The identity fields are set first because UpdateSide reads
// ship, race and raceAI. The owner's table entry is made before UpdateSide runs and stays when
// that fails; Destroy takes it out again.
bool ShipAI::Init(RaceAI* owner, TShip* described)
{
    if (!owner || !described || described->sceneSlot <= 0 || described->sceneSlot >= kSlots)
        return false;
    raceAI = owner;
    scene = owner->scene;
    race = owner->race;
    ship = described;
    slot = described->sceneSlot;
    events.Bind(race, this);
    owner->shipAIs[slot] = this;
    if (!UpdateSide())
        return false;
    // A ship without an entity gets the neutral priority 1. All three priorities start equal;
    // UpdateEnemies later refreshes the current one from the tactic one.
    basePriority = ship->entity ? ship->entity->Priority : 1.0f;
    tacticPriority.value = currentPriority.value = basePriority;
    if (pilot) {
        if (g_universe && race == g_universe->PlayersRace())
            pilot->EnterPlayerMode();
        // Only ships that got a pilot add to the race's starting hull, which is why this waits
        // until UpdateSide has settled the side.
        owner->initialOwnHull += Hull();
    }
    return true;
}

// Detaches the ship AI from everything that points at it but does not free the object itself. The
// formation is cleared and the pilot unlinked while the pilot still exists. While a tick runs,
// release() hands ownership of the pilot to the race AI; otherwise the pilot is deleted at once.
void ShipAI::Destroy()
{
    if (pilot) {
        ClearFormation();
        pilot->Unlink();
        pilot->gone = true;
        if (raceAI && raceAI->Busy())
            raceAI->Bury(pilot.release());
        else
            pilot.reset();
    }
    // Both back pointers are cleared only if they still name this object, so that destroying an
    // old ship AI cannot wipe the entry of another one that has taken its place.
    if (ship && ship->shipAI == this)
        ship->shipAI = nullptr;
    if (raceAI && slot >= 0 && slot < kSlots && raceAI->shipAIs[slot] == this)
        raceAI->shipAIs[slot] = nullptr;
    gone = true;
}

// ---- simple values --------------------------------------------------------------------------

float ShipAI::HullMax() const
{
    const UShipClass* c = ClassOf(ship);
    return c ? c->HPmax : 0.0f;
}

float ShipAI::Hull() const
{
    // HPrecent counts the points lost, not those left: with HPmax 200 and HPrecent 50 the hull is
    // 150. A ship without a class or an entity counts as 0.
    const UShipClass* c = ClassOf(ship);
    if (!c || !ship->entity)
        return 0.0f;
    return c->HPmax - ship->entity->HPrecent;
}

float ShipAI::Generator(int system) const
{
    const UShipClass* c = ClassOf(ship);
    return c && system >= 0 && system <= 4 ? c->Generator[system] : 0.0f;
}

bool ShipAI::ShotAtWithin(int fromSlot, float seconds) const
{
    if (!ship || !scene || fromSlot <= 0 || fromSlot >= kSlots)
        return false;
    // A stored time of 0 or less counts as no shot. The limit is strict: at scene time 100 with 3
    // seconds, a shot at 98 counts and one at 97 does not.
    const float last = ship->lastShotBySlot[fromSlot];
    return last > 0.0f && last > scene->time - seconds;
}

bool ShipAI::DetectedByRace() const
{
    // A race's own ships count as detected whatever the detection state says.
    return ship && (ship->RaceIndex() == race || ship->DetectedBy(race));
}

bool ShipAI::IdentifiedByRace() const
{
    // The range test on race guards the index into identifiedBy; a race outside 0 to 49 can
    // identify only a ship of its own index.
    return ship && (ship->RaceIndex() == race || (race >= 0 && race < 50 && ship->identifiedBy[race] > 0));
}

float ShipAI::DamageAgainst(int targetSlot, int rangeClass, int kind) const
{
    // The result is as old as the last FillPerTargetTable run. The combined kind already includes
    // the target's current priority, so it is a weighted value and not plain damage.
    const int ci = ClassIndex(rangeClass);
    if (ci < 0 || targetSlot <= 0 || targetSlot >= kSlots || kind < 0 || kind > 3)
        return 0.0f;
    return perTarget[targetSlot][ci][kind];
}

float ShipAI::WeaponCharge(int index) const
{
    // Type() needs no test here, because AnalyseDevices lists only devices that have a type.
    return index >= 0 && index < weaponCount ? weapons[index]->Type()->Charge : 0.0f;
}

int ShipAI::FindWeaponIndex(const TDevice* weapon) const
{
    // The index holds only until the next AnalyseDevices, which rebuilds the list and may order it
    // differently.
    for (int i = 0; i < weaponCount; ++i)
        if (weapons[i] == weapon)
            return i;
    return -1;
}

// ---- side and enemies -------------------------------------------------------------------------

bool ShipAI::UpdateSide()
{
    // Settles the side anew from race, object type, detection, identification and damage. A
    // foreign ship takes the race's relation code directly as its side, so the side values and the
    // relation codes must keep the same numbering. One that is not both detected and identified
    // stays neutral.
    if (!ship || !raceAI)
        return false;
    const int shipRace = ship->RaceIndex();
    if (shipRace == race)
        side = ship->ObjectTypeOf() == TShip::kShip ? kOwn : kNeutral;
    else if (shipRace >= 0 && shipRace < RaceAI::kRaces && ship->DetectedBy(race) && IdentifiedByRace())
        // A ship burning out, or the hulk it leaves, fights no more: no one engages it, keeps
        // away from it or counts it among the forces, whatever colours it still shows.
        side = ship->ObjectTypeOf() == TShip::kWreck || ship->damageStage >= 2 ? int32_t(kNeutral) : raceAI->relations[shipRace];
    else
        side = kNeutral;

    // A ship that is no longer the race's own, for example after changing race or ceasing to be of
    // type kShip, loses its pilot here. The formation goes first, then the link in the pilot list,
    // then the object.
    if (side != kOwn) {
        if (pilot) {
            ClearFormation();
            pilot->Unlink();
            pilot->gone = true;
            if (raceAI->Busy())
                raceAI->Bury(pilot.release());
            else
                pilot.reset();
        }
        // Ship AIs of several races can describe the same ship, but its shipAI pointer belongs to
        // the one that sees it as its own. Another race's ship AI must therefore leave a foreign
        // pointer alone.
        if (ship->shipAI == this)
            ship->shipAI = nullptr;
        return true;
    }
    // An existing pilot is kept, so repeated calls do not lose its orders. If a new pilot fails to
    // initialise, it is unlinked before it is freed, so that no list is left pointing at it.
    if (!pilot) {
        pilot = std::make_unique<ShipPilot>();
        if (!pilot->Init(this)) {
            pilot->Unlink();
            pilot.reset();
            return false;
        }
    }
    ship->shipAI = this;
    return true;
}

void ShipAI::UpdateEnemies()
{
    // Enmity is seen from the race and is mutual. With an own ship in slot 3, a hostile one in 7
    // and an ally in 9, slots 3 and 7 mark each other and 9 marks nobody. The sides of all ship
    // AIs must be up to date before this runs.
    currentPriority.RefreshFrom(tacticPriority.value);
    analysed = side == kOwn || side == kHostile;
    for (int s = 0; s < kSlots; ++s) {
        const ShipAI* other = raceAI ? raceAI->shipAIs[s] : nullptr;
        enemy[s] = false;
        if (!other || other == this)
            continue;
        if (side == kOwn)
            enemy[s] = other->side == kHostile;
        else if (side == kHostile)
            enemy[s] = other->side == kOwn;
    }
    // Comes after analysed is set, because AnalyseDevices fills the range and shield values only
    // for analysed ships.
    AnalyseDevices();
    if (pilot)
        pilot->TickReset();
}

void ShipAI::AnalyseDevices()
{
    // Everything is cleared before the early returns, so a ship the race has not detected or
    // identified ends with empty weapon and engine lists and valid false.
    weaponCount = flakCount = engineCount = 0;
    std::fill(std::begin(weapons), std::end(weapons), nullptr);
    std::fill(std::begin(engines), std::end(engines), nullptr);
    shieldDefense1 = shieldDefense2 = stealthShield = nullptr;
    dodgeEngine = fastestEngine = rangeEngine = stealthEngine = nullptr;
    detectedFlag = identified = valid = false;
    visibility = 0.0f;
    std::fill(std::begin(rangeTarget), std::end(rangeTarget), 0.0f);
    std::fill(std::begin(rangeAttack), std::end(rangeAttack), 0.0f);
    std::fill(std::begin(shieldValue), std::end(shieldValue), 0.0f);
    if (!ship)
        return;
    if (!pilot) {
        detectedFlag = DetectedByRace();
        if (!detectedFlag)
            return;
        identified = IdentifiedByRace();
        if (!identified)
            return;
    }

    float bestD1 = 0.0f, bestD2 = 0.0f, bestStealth = 0.0f;
    float bestDodge = 0.0f, bestSpeed = 0.0f, bestRange = 0.0f, bestDetected = 0.0f;
    int all = 0, known = 0;
    // Both counters advance before the damage test, so visibility measures what the race knows and
    // not what still works. An untyped device counts in all but never in known.
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        ++all;
        const UDeviceType* t = d->Type();
        if (!t)
            continue;
        // Foreign devices are used only if the race knows them; the pilot's own ship shows all of
        // its typed devices.
        if (!pilot && !(d->entity && race >= 0 && race < 50 && d->entity->knownTo[race] > 0))
            continue;
        ++known;
        if (d->damageState != 0)
            continue;
        if (d->kind == DeviceWeapon) {
            auto* w = static_cast<TWeapon*>(d);
            // A pilot purpose from 1 to 4 keeps out weapons not made for it. Flak is let through
            // regardless, since it serves defence, and a purpose outside that range filters
            // nothing.
            const bool servesPurpose =
                t->Flak || !pilot || pilot->purpose <= 0 || pilot->purpose > 4 || t->Purpose[pilot->purpose];
            if (weaponCount < kMaxWeapons && w->GetCount() > 0 && servesPurpose) {
                weapons[weaponCount++] = w;
                if (t->Flak)
                    ++flakCount;
            }
        } else if (d->kind == DeviceShield) {
            // Each shield competes in one group only. A Detected value above 1 makes it a stealth
            // candidate and keeps it out of the defence picks; the rest go by their stronger
            // defence, with a tie going to the second group.
            if (t->Detected > 1.0f) {
                if (!stealthShield || t->Detected > bestStealth) {
                    stealthShield = d;
                    bestStealth = t->Detected;
                }
            } else if (t->Defense[1] > t->Defense[2]) {
                if (!shieldDefense1 || t->Defense[1] > bestD1) {
                    shieldDefense1 = d;
                    bestD1 = t->Defense[1];
                }
            } else if (!shieldDefense2 || t->Defense[2] > bestD2) {
                shieldDefense2 = d;
                bestD2 = t->Defense[2];
            }
        } else if (d->kind == DeviceEngine && !t->Jump) {
            // A jump engine never drives the ship: it is no engine the pilot may choose.
            if (engineCount < kMaxEngines)
                engines[engineCount++] = d;
            // The dodge pick needs a Dodge value above 0, whereas the three picks after it accept
            // the first engine whatever its values. All of them look at every usable engine, even
            // when the engine list is full.
            if (t->Dodge > 0.0f && (!dodgeEngine || t->Dodge > bestDodge)) {
                dodgeEngine = d;
                bestDodge = t->Dodge;
            }
            if (!fastestEngine || t->VelocityFactor > bestSpeed) {
                fastestEngine = d;
                bestSpeed = t->VelocityFactor;
            }
            if (!rangeEngine || t->RangeTarget[2] > bestRange) {
                rangeEngine = d;
                bestRange = t->RangeTarget[2];
            }
            if (!stealthEngine || t->Detected > bestDetected) {
                stealthEngine = d;
                bestDetected = t->Detected;
            }
        }
    }

    if (pilot) {
        valid = identified = detectedFlag = true;
        visibility = 1.0f;
    } else {
        // With 6 of 8 devices known this gives 0.75, and the ship is valid if ReconStatus is at
        // most that. A ship without devices hides nothing and counts as fully visible.
        visibility = all > 0 ? float(known) / float(all) : 1.0f;
        valid = visibility >= AI().ReconStatus;
    }

    if (!analysed)
        return;
    for (int k = 1; k <= 5; ++k) {
        rangeTarget[k] = ship->defenceFactor[k];
        rangeAttack[k] = ship->attackFactor[k];
    }
    // Estimates the ship as if it flew on its dodge engine: the active engine's effect is divided
    // out and the dodge engine's multiplied in. Each factor f counts as s * (f - 1) + 1. With s
    // 0.5, defence 2.4, active factor 1.4 and dodge factor 1.8, this is 2.4 / 1.2 * 1.4 = 2.8.
    if (dodgeEngine && g_universe) {
        const float s = ship->energy.enginePowerRatio * ship->energy.systems[TShipEnergy::Engines].assigned;
        const UDeviceType* active = ship->activeEngine ? ship->activeEngine->Type() : nullptr;
        const UDeviceType* dodge = dodgeEngine->Type();
        for (int k = 1; k <= 5; ++k) {
            if (!g_universe->categories.ranges[k].fight)
                continue;
            if (active) {
                const float target = s * (active->RangeTarget[k] - 1.0f) + 1.0f;
                const float attack = s * (active->RangeAttack[k] - 1.0f) + 1.0f;
                // A factor of 0 cannot be divided out, so the value is then left as it is.
                if (target != 0.0f)
                    rangeTarget[k] /= target;
                if (attack != 0.0f)
                    rangeAttack[k] /= attack;
            }
            rangeTarget[k] *= s * (dodge->RangeTarget[k] - 1.0f) + 1.0f;
            rangeAttack[k] *= s * (dodge->RangeAttack[k] - 1.0f) + 1.0f;
        }
    }
    // Averages the defence of the picked shields and scales it by the stored shield energy:
    // defences of 30 and 10 with 0.5 stored give 10. With only one pick the divisor is 1, and the
    // stealth shield takes no part.
    const float stored = ship->energy.systems[TShipEnergy::Shields].stored;
    for (int sub = 1; sub <= 2; ++sub) {
        float sum = 0.0f;
        int n = 0;
        for (const TDevice* pick : {shieldDefense1, shieldDefense2})
            if (pick && pick->Type()) {
                sum += pick->Type()->Defense[sub];
                ++n;
            }
        shieldValue[sub] = n > 0 ? sum / float(n) * stored : 0.0f;
    }
}

// ---- analysis ------------------------------------------------------------------------------------

void ShipAI::Analyse()
{
    if (!ship || !raceAI)
        return;
    // 1. The ships the pilot may attack.
    if (pilot) {
        // True means forbidden, and one broken rule is enough. An empty slot fails each of the
        // three rules, and kOnlyFireAt without an active fire order forbids every slot.
        const ShipPilot& p = *pilot;
        for (int s = 0; s < kSlots; ++s) {
            const ShipAI* other = raceAI->shipAIs[s];
            const TShip* target = other ? other->ship : nullptr;
            bool forbidden = false;
            if ((p.forbid & ShipPilot::kOnlyFireAt) && !(p.fireAt.active && target && target == p.fireAt.ship))
                forbidden = true;
            if ((p.forbid & ShipPilot::kOnlyPriority) && (!other || other->currentPriority.value <= 1.0f))
                forbidden = true;
            if ((p.forbid & ShipPilot::kOnlyAttackers) && (!other || !ShotAtWithin(s, 10.0f)))
                forbidden = true;
            pilot->targetFilter[s] = forbidden;
        }
    }
    // 2. Hostile craft around the ship.
    CountCraft();
    // 3. to 5. The pilot's dock points, bombers and boats.
    if (pilot) {
        dockPoints = otherDockPoints = 0;
        for (const TDockPoint& d : ship->dockPoints)
            (d.kind == 1 ? dockPoints : otherDockPoints) += 1;
        CountPilotCraft();
    }
    // 6. The damage tables.
    FillDamageTables();
    // FillDamageTables has to run before this return, because it also clears the old rows of a
    // ship that is no longer analysed.
    if (!analysed)
        return;
    // 7. The weapons energy the ship can spend in one period.
    const TEnergySystem& weaponsSystem = ship->energy.systems[TShipEnergy::Weapons];
    // The budget must be ready before FillPerTargetTable spends it. Charge already held in active
    // weapons counts as available, while one full shot per active flak weapon is held back. With
    // 10 generated, 30 held and a flak Charge of 8, the budget is 32 plus the generator part.
    const float e = std::min(Generator(1), weaponsSystem.stored);
    energyBudget = weaponsSystem.generated + Period() * e * 0.045454547f;
    for (int i = 0; i < weaponCount; ++i)
        if (weapons[i]->Active())
            energyBudget += weapons[i]->charge;
    if (flakCount > 0)
        for (int i = 0; i < weaponCount; ++i)
            if (weapons[i]->Active() && weapons[i]->Type()->Flak)
                energyBudget -= weapons[i]->Type()->Charge;
    // 8. and 9.
    FillPerTargetTable();
    // Must come last, since the win chances behind the threat read the table just filled.
    ComputeThreat();
}

TShip* ShipAI::NextCraft(int i) const
{
    // Returns null past the last craft, which ends the callers' loops. Without the list each call
    // walks the scene from its first ship, and i counts down on boats only, so i = 2 gives the
    // third boat.
    if (raceAI->craftListed)
        return i < raceAI->craftCount ? raceAI->craft[i] : nullptr;
    // No list of this tick: the i-th boat of the scene.
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->IsBoat() && i-- == 0)
            return s;
    return nullptr;
}

void ShipAI::CountCraft()
{
    // The counters are cleared before the early return, so a ship that is not analysed reports no
    // craft.
    for (int k = 0; k < 6; ++k)
        craftMissiles[k] = craftBombers[k] = craftCommandos[k] = craftTransports[k] = 0;
    craftAtShortRange = 0;
    if (!analysed || !scene || !raceAI)
        return;
    for (int i = 0;; ++i) {
        TShip* craft = NextCraft(i);
        if (!craft)
            break;
        // Leaves out craft that are inactive, badly damaged or still following their launcher, and
        // below also those not in free or approaching motion or not hostile to this ship.
        if (!craft->IsBoat() || !craft->active || craft->damageStage >= 3 || craft->followLauncher)
            continue;
        if (craft->motionState != TShip::kFree && craft->motionState != TShip::kApproaching)
            continue;
        if (!craft->IsHostileTo(ship))
            continue;
        // The clamp keeps the class within the six counters of each kind. The count at class 2 is
        // kept separately because FlakRate divides the ship's flak among those craft.
        const int c = std::clamp(ship->RangeClassTo(craft), 0, 5);
        if (c == 2)
            ++craftAtShortRange;
        switch (craft->boatKind) {
        case 3:
            ++craftMissiles[c];
            // The event is raised once for each missile at class 2 or 3, so several missiles in
            // one pass raise it several times.
            if (pilot && (c == 2 || c == 3))
                events.MissileAlert();
            break;
        case 5: ++craftBombers[c]; break;
        case 6: ++craftTransports[c]; break;
        case 4:
        case 8:
        case 9: ++craftCommandos[c]; break;
        default: break;
        }
    }
}

void ShipAI::CountPilotCraft()
{
    ShipPilot& p = *pilot;
    p.bomberCraft = p.bomberCraftOut = p.bomberAmmo = 0;
    p.craftComingHome = p.craftAboard = p.transportsArriving = 0;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        // Launchers are recognised by End.a equal to 5, the same test RankWeapons uses for
        // bombers. A launcher without an entity adds no ammunition.
        if (d->kind != DeviceWeapon || !d->Type() || d->Type()->End.a != 5)
            continue;
        auto* w = static_cast<TWeapon*>(d);
        p.bomberCraft += w->GetCount();
        p.bomberCraftOut += static_cast<int32_t>(w->shots.size());
        p.bomberAmmo += w->entity ? w->entity->Count : 0;
    }
    if (!scene || !raceAI)
        return;
    for (int i = 0;; ++i) {
        TShip* craft = NextCraft(i);
        if (!craft)
            break;
        const int kind = craft->boatKind;
        // Keeps craft of kinds 4, 5, 6, 8 and 9 whose shot was fired by this very ship.
        if (kind < 4 || kind > 9 || kind == 7 || !craft->boatShot || craft->boatShot->shooter != ship)
            continue;
        const bool flying = craft->motionState == TShip::kFree || craft->motionState == TShip::kApproaching;
        const int c = ship->RangeClassTo(craft);
        const bool near = c >= 1 && c <= 2;
        if (kind == 6) {
            // An inactive transport, or one flying at class 1 or 2 with this ship as its target,
            // counts as arriving. The continue keeps transports out of the aboard and homecoming
            // counts.
            if (!craft->active || (craft->boatShot->target == ship && flying && near))
                ++p.transportsArriving;
            continue;
        }
        if (!craft->active) {
            ++p.craftAboard;
        } else {
            const TWeapon* launcher = craft->boatShot->weapon;
            if (launcher && launcher->mode == 0 && flying && near)
                ++p.craftComingHome;
        }
    }
}

void ShipAI::FillDamageTables()
{
    for (int i = 0; i < kMaxWeapons; ++i)
        reaches[i][2] = reaches[i][3] = false;
    // Only the rows of the weapons of the last fill can hold values, and of them only the
    // slots it wrote.
    const int rows = std::clamp(damageRows, 0, int32_t(kMaxWeapons));
    for (int i = 0; i < rows; ++i) {
        // Visits only the set bits: countr_zero gives the lowest slot and held &= held - 1 removes
        // it, so 0b10100 yields slots 2 and 4. Each table then clears its two classes of four
        // entries in one stretch.
        for (uint32_t held = damageSlots[i] & kAllSlots; held != 0; held &= held - 1) {
            const int s = std::countr_zero(held);
            for (auto& table : damageTable)
                std::fill_n(&table[i][s][0][0], 2 * 4, 0.0f);
        }
        damageSlots[i] = 0;
    }
    damageRows = 0;
    if (!analysed || !raceAI)
        return;
    // Set before filling, so that the next call knows how many rows to clear.
    damageRows = std::clamp(weaponCount, 0, int32_t(kMaxWeapons));
    const bool noBlast = pilot && (pilot->forbid & ShipPilot::kNoBlast);

    // The targets, with what the tables read of them, looked up once for all weapons: the
    // enemy slots the pilot may fire at, in slot order.
    struct Target {
        int slot;
        const ShipAI* ai;
        float armor;
        float generator;        // the class's shield generator, for a target the race knows too little of
        bool valid;
        float defence[2];       // actual defence at classes 2 and 3
        float estimate[2];      // the race's estimate of it
        float shield[2][3];     // by substance: actual (table 0) and estimated (table 1)
    };
    Target targets[kSlots];
    int targetCount = 0;
    // Slots the pilot's filter forbids never enter the list. Their entries stay 0, and so does
    // their damage per target.
    for (int s = 1; s < kSlots; ++s) {
        const ShipAI* target = raceAI->shipAIs[s];
        if (!enemy[s] || !target || !target->ship || (pilot && pilot->targetFilter[s]))
            continue;
        Target& o = targets[targetCount++];
        const UShipClass* targetClass = ClassOf(target->ship);
        o.slot = s;
        o.ai = target;
        o.armor = targetClass ? targetClass->Armor : 1.0f;
        o.generator = targetClass ? targetClass->Generator[2] : 0.0f;
        o.valid = target->valid;
        for (int ci = 0; ci < 2; ++ci) {
            o.defence[ci] = target->ship->defenceFactor[ci + 2];
            o.estimate[ci] = target->rangeTarget[ci + 2];
        }
        for (int sub = 0; sub < 3; ++sub) {
            o.shield[0][sub] = target->ship->energy.shieldStrength[sub];
            o.shield[1][sub] = target->shieldValue[sub];
        }
    }
    const float precision = Energy().PrecisionLimit;
    float survival[kSlots];
    // The rows depend on the weapon's type alone: a weapon of a type filled before (a ship's
    // batteries are mostly alike) takes that weapon's rows.
    const UDeviceType* filledType[kMaxWeapons] = {};
    for (int i = 0; i < damageRows; ++i) {
        const TWeapon* w = weapons[i];
        const UDeviceType* t = w->Type();
        if (t->Flak || (t->End.a != 1 && t->End.a != 3))
            continue;
        // An empty weapon is skipped before its type is recorded below. Otherwise a loaded weapon
        // of the same type would copy the empty one's blank row.
        if (t->CountDec != 0 && w->entity && w->entity->Count <= 0)
            continue;
        if (t->End.a == 3 && noBlast)
            continue;
        filledType[i] = t;
        // Finds the first earlier row of the same type; a result equal to i means there is none.
        // Rows that were skipped hold null and never match.
        const int same = int(std::find(filledType, filledType + i, t) - filledType);
        if (same < i) {
            reaches[i][2] = reaches[same][2];
            reaches[i][3] = reaches[same][3];
            // The row is clear: only the slots the other weapon's row holds are copied.
            damageSlots[i] = damageSlots[same];
            for (uint32_t held = damageSlots[same]; held != 0; held &= held - 1) {
                const int s = std::countr_zero(held);
                for (auto& table : damageTable)
                    std::copy_n(&table[same][s][0][0], 2 * 4, &table[i][s][0][0]);
            }
            continue;
        }
        // The hit factor: the weapon's attack over the target's defence at the class (1 for a
        // blast), 0 below the precision limit, else times the weapon's charge share. Table 0
        // takes the actual values, tables 1 and 2 the race's estimate (so they share it).
        const bool blast = t->End.a == 3;
        const float share = ChargeShare(t);
        // With attack 3, defence 4 and a charge share of 0.5 the ratio 0.75 gives 0.375, provided
        // the precision limit is not above 0.75. An attack above the defence, or a defence of 0
        // against a positive attack, counts as a full ratio of 1.
        const auto hitOf = [&](float a, float v) {
            if (blast)
                return 1.0f;
            const float hit = v > 0.0f && a <= v ? a / v : (a > 0.0f ? 1.0f : 0.0f);
            return hit < precision ? 0.0f : hit * share;
        };
        // The shield damage by which of the target's substances count (bit 0 substance 1,
        // bit 1 substance 2), added in substance order.
        float shieldSum[4];
        // With shield damage 10 for substance 1 and 6 for substance 2, the four sums are 0, 10, 6
        // and 16.
        for (int mask = 0; mask < 4; ++mask) {
            float sum = 0.0f;
            for (int sub = 1; sub <= 2; ++sub)
                if (mask & (1 << (sub - 1)))
                    sum += t->DamageShield[sub];
            shieldSum[mask] = sum;
        }
        const int substance = std::clamp(t->Substance, 1, 2);
        // A missile's chance to come through the flak on its path does not depend on the
        // range class: worked out once per target.
        const bool missile = t->Travel.a == 3;
        if (missile)
            for (int k = 0; k < targetCount; ++k)
                survival[k] = -1.0f;
        for (int c = 2; c <= 3; ++c) {
            if (t->RangeAttack[c] <= 0.0f)
                continue;
            reaches[i][c] = true;
            const int ci = ClassIndex(c);
            const float actualAttack = t->RangeAttack[c] * ship->attackFactor[c];
            const float estimatedAttack = t->RangeAttack[c] * rangeAttack[c];
            for (int k = 0; k < targetCount; ++k) {
                const Target& o = targets[k];
                // The bit must be set before entries are written, because the next clearing and
                // the copying of equal weapons visit marked slots only.
                damageSlots[i] |= 1u << o.slot;
                float hitSurvival = 1.0f;
                if (missile) {
                    if (survival[k] < 0.0f)
                        survival[k] = MissileSurvivalChance(raceAI, w, ship->Centre(), o.ai) * AI().MissileDamage;
                    hitSurvival = survival[k];
                }
                const float actualHit = hitOf(actualAttack, o.defence[ci]);
                const float estimatedHit = hitOf(estimatedAttack, o.estimate[ci]);
                // Table 2 uses the same estimated hit as table 1 but ignores shields, so its hull
                // and device entries are not weakened and its shield entry stays 0.
                for (int m = 0; m < 3; ++m) {
                    float hit = m == 0 ? actualHit : estimatedHit;
                    if (hit <= 0.0f)
                        continue;
                    float* entry = damageTable[m][i][o.slot][ci];
                    if (m < 2) {
                        // Shield values by substance: the target's actual shields (table 0)
                        // or what the race estimates (table 1); both count when the race
                        // knows too little of the target.
                        const float* shield = o.shield[m];
                        const int counted = o.valid ? (shield[1] > 0.0f ? 1 : 0) | (shield[2] > 0.0f ? 2 : 0) : 3;
                        entry[kTabShield] = hit * shieldSum[counted];
                        // The shield entry above uses the full hit; only hull and device damage
                        // are weakened by what the shield stops. Penetration 20 against strength
                        // 50 leaves 0.4 of the hit, while penetration at or above the strength, or
                        // a strength of 0, leaves it whole.
                        const float q = o.valid ? shield[substance] : o.generator;
                        if (q > 0.0f && t->PenetrateShield / q < 1.0f)
                            hit *= t->PenetrateShield / q;
                    }
                    entry[kTabHull] = hit * t->DamageHull * hitSurvival;
                    entry[kTabDevice] = hit * o.armor * t->DamageDevice;
                    // Device damage counts half: hull 8 and device 6 give 11. The missile's
                    // survival reaches this value through the hull part only.
                    entry[kTabCombined] = entry[kTabHull] + 0.5f * entry[kTabDevice];
                }
            }
        }
    }
}

void ShipAI::FillPerTargetTable()
{
    for (auto& target : perTarget)
        for (auto& cls : target)
            std::fill(std::begin(cls), std::end(cls), 0.0f);
    if (!raceAI)
        return;
    // Which damage kinds each weapon is made for, and its charge, looked up once.
    const int n = std::clamp(weaponCount, 0, int32_t(kMaxWeapons));
    // Kind 0 is not looked up, because the combined sum takes weapons of any purpose.
    bool madeFor[kMaxWeapons][4] = {};
    float charge[kMaxWeapons] = {};
    for (int i = 0; i < n; ++i) {
        for (int kind = 1; kind < 4; ++kind)
            madeFor[i][kind] = weapons[i]->Type()->Purpose[kind] != 0;
        charge[i] = WeaponCharge(i);
    }
    for (int s = 1; s < kSlots; ++s) {
        const ShipAI* target = raceAI->shipAIs[s];
        if (!enemy[s] || !target)
            continue;
        for (int ci = 0; ci < 2; ++ci) {
            // Every kind takes the weapons best first by their combined damage: one stable
            // order of all of them, from which each kind leaves out the weapons not made for it.
            int order[kMaxWeapons];
            // An insertion sort with a strict comparison, so equal weapons keep their list order:
            // values 5, 9, 5 give the order 1, 0, 2.
            for (int i = 0; i < n; ++i) {
                const float v = damageTable[0][i][s][ci][kTabCombined];
                int at = i;
                while (at > 0 && damageTable[0][order[at - 1]][s][ci][kTabCombined] < v) {
                    order[at] = order[at - 1];
                    --at;
                }
                order[at] = i;
            }
            for (int kind = 0; kind < 4; ++kind) {
                const int entry = EntryOfKind(kind);
                float sum = 0.0f, charges = 0.0f;
                for (int j = 0; j < n; ++j) {
                    const int i = order[j];
                    if (kind > 0 && !madeFor[i][kind])
                        continue;
                    // The first weapon that no longer fits ends the sum, even if a cheaper one
                    // follows. With a budget of 10 and charges 6, 5 and 3, only the first is
                    // counted.
                    if (charges + charge[i] > energyBudget)
                        break;
                    charges += charge[i];
                    sum += damageTable[0][i][s][ci][entry];
                }
                // Only the combined value carries the target's priority; the other kinds stay
                // plain damage sums.
                perTarget[s][ci][kind] = kind == kCombined ? sum * target->currentPriority.value : sum;
            }
        }
    }
}

void ShipAI::ComputeThreat()
{
    threat = 0.0f;
    threatAI = nullptr;
    if (!raceAI)
        return;
    const UAISystem& ai = AI();
    // Without a usable engine or a class the speed is 0, so any hostile ship known to move counts
    // as faster.
    const float ownSpeed = fastestEngine && ClassOf(ship) ? fastestEngine->Type()->VelocityFactor * ClassOf(ship)->Velocity : 0.0f;
    for (int s = 1; s < kSlots; ++s) {
        ShipAI* h = raceAI->shipAIs[s];
        if (!h || h == this || h->side != kHostile)
            continue;
        // Takes the range class that suits this ship better: win chances 0.3 and 0.6 give a threat
        // of 0.4. Attitudes can lift a win chance above 1, so the result is floored at 0 before
        // the modifiers apply.
        float t = std::max(1.0f - std::max(WinChance(h, 2), WinChance(h, 3)), 0.0f);
        if (ShotAtWithin(s, 3.0f))
            t *= ai.ThreatModifierAttacking;
        const UShipClass* hc = ClassOf(h->ship);
        const float theirSpeed = h->fastestEngine && hc ? h->fastestEngine->Type()->VelocityFactor * hc->Velocity : 0.0f;
        if (theirSpeed > ownSpeed)
            t *= ai.ThreatModifierSpeed;
        // The first hostile ship is taken even with a threat of 0, so threatAI is null only when
        // no other ship AI is hostile.
        if (!threatAI || t > threat) {
            threat = t;
            threatAI = h;
        }
    }
}

// ---- unit properties --------------------------------------------------------------------------

void ShipAI::RankWeapons()
{
    // Cleared first, so a ship without a class keeps no old values. Only undamaged devices count,
    // and for a ship without a pilot only those the race knows.
    classNumber = 0;
    velocity = damage = power = flak = detector = detected = 0.0f;
    missiles = bombers = commandos = 0;
    std::fill(std::begin(unitAttack), std::end(unitAttack), 0.0f);
    std::fill(std::begin(unitTarget), std::end(unitTarget), 0.0f);
    const UShipClass* cls = ClassOf(ship);
    if (!cls)
        return;
    classNumber = cls->id;

    BestFour byDamage, byPower, byRange[4];
    float engineTarget[4] = {};
    float flakSum = 0.0f;
    float detectorProduct = 1.0f;
    float bestShieldDetector = 0.0f, bestShieldDetected = 0.0f, bestEngineDetected = 0.0f;
    bool shieldSeen = false, stealthShieldSeen = false, engineSeen = false;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        const UDeviceType* t = d->Type();
        if (!t || d->damageState != 0)
            continue;
        if (!pilot && !(d->entity && race >= 0 && race < 50 && d->entity->knownTo[race] > 0))
            continue;
        switch (d->kind) {
        case DeviceWeapon: {
            auto* w = static_cast<TWeapon*>(d);
            if (t->Flak) {
                flakSum += ChargeShare(t) * t->DamageHull;
            } else if (t->End.a == 1) {
                // Shield damage counts a third, device damage half and hull damage in full: 60
                // over both substances, 10 and 15 give 20 + 5 + 15 = 40.
                byDamage.Offer(t, (t->DamageShield[1] + t->DamageShield[2]) * 0.33333334f + t->DamageDevice * 0.5f + t->DamageHull);
                byPower.Offer(t, t->PenetrateShield);
                byRange[2].Offer(t, t->RangeAttack[2]);
                byRange[3].Offer(t, t->RangeAttack[3]);
            }
            // Blast weapons count by remaining ammunition, kinds 4 and 5 by their launchers' own
            // count.
            if (t->End.a == 3)
                missiles += w->entity ? w->entity->Count : 0;
            else if (t->End.a == 4)
                commandos += w->GetCount();
            else if (t->End.a == 5)
                bombers += w->GetCount();
            break;
        }
        case DeviceShield:
            if (!shieldSeen || t->Detector > bestShieldDetector)
                bestShieldDetector = t->Detector;
            shieldSeen = true;
            if (t->Detected > 1.0f && (!stealthShieldSeen || t->Detected > bestShieldDetected)) {
                bestShieldDetected = t->Detected;
                stealthShieldSeen = true;
            }
            break;
        case DeviceEngine:
            velocity = std::max(velocity, t->VelocityFactor * cls->Velocity);
            for (int k = 2; k <= 3; ++k)
                engineTarget[k] = std::max(engineTarget[k], t->RangeTarget[k]);
            if (!engineSeen || t->Detected > bestEngineDetected)
                bestEngineDetected = t->Detected;
            engineSeen = true;
            break;
        case DeviceSupport: detectorProduct *= t->Detector; break;
        default: break;
        }
    }
    for (int k = 2; k <= 3; ++k) {
        // The best engine's factor scales the class value, and 1 stands in when no engine has one.
        // The attack value is the mean of up to four best weapons, divided by the number actually
        // found.
        unitTarget[k] = (engineTarget[k] > 0.0f ? engineTarget[k] : 1.0f) * cls->RangeTarget[k];
        float sum = 0.0f;
        for (int i = 0; i < byRange[k].count; ++i)
            sum += byRange[k].values[i];
        unitAttack[k] = byRange[k].count > 0 ? sum / float(byRange[k].count) * cls->RangeAttack[k] : 0.0f;
    }
    float chargeSum = 0.0f;
    for (int i = 0; i < byDamage.count; ++i) {
        const UDeviceType* t = byDamage.types[i];
        if (t->EnergyIn > 0.0f)
            damage += byDamage.values[i] * t->Charge / (Period() * t->EnergyIn);
        chargeSum += t->Charge;
    }
    // The summed damage assumes every listed weapon can be charged. If together they need 40 and
    // the generator affords 20, the damage is halved. An affordable value of 0 skips the cut.
    const float affordable = cls->Generator[1] * Energy().Charge[1];
    if (affordable > 0.0f && chargeSum > affordable)
        damage /= chargeSum / affordable;
    float penetration = 0.0f;
    for (int i = 0; i < byPower.count; ++i)
        penetration += byPower.values[i];
    power = byPower.count > 0 ? penetration / float(byPower.count) : 0.0f;
    flak = flakSum;
    // Support devices multiply their detector factors together, while of the shields only the best
    // one counts. Missing parts leave the factor at 1.
    detector = detectorProduct * (shieldSeen ? bestShieldDetector : 1.0f);
    detected = cls->DetectBase * (stealthShieldSeen ? bestShieldDetected : 1.0f) * (engineSeen ? bestEngineDetected : 1.0f);
}

float ShipAI::WinChance(const ShipAI* other, int rangeClass) const
{
    if (!other)
        return 0.0f;
    const int otherClass = rangeClass == 2 ? 3 : 2;
    const float ownHull = Hull(), theirHull = other->Hull();
    // Three shares in 0 to 1 are weighed together; hull and generator fall back to an even 0.5
    // when both ships have none, damage to 0. Hulls 300 and 100, equal generators, damage 20
    // against 60 and weights 1, 1, 2 give (0.75 + 0.5 + 0.5) / 4 = 0.4375.
    const float h = ownHull + theirHull > 0.0f ? ownHull / (ownHull + theirHull) : 0.5f;
    const float ownGen = Generator(1), theirGen = other->Generator(1);
    const float g = ownGen + theirGen > 0.0f ? ownGen / (ownGen + theirGen) : 0.5f;
    const float d = std::max(DamageAgainst(other->slot, rangeClass), 0.0f);
    const float e = std::max(other->DamageAgainst(slot, rangeClass), 0.0f);
    const float f = d + e > 0.0f ? d / (d + e) : 0.0f;
    const UAISystem& ai = AI();
    const float wh = float(ai.ChanceHullWeight), ws = float(ai.ChanceShotWeight), wg = float(ai.ChanceGainWeight);
    const float sum = wh + ws + wg;
    float result = sum != 0.0f ? (wh * h + ws * g + wg * f) / sum : (h + g + f) / 3.0f;
    if (pilot) {
        // Aggression above 1 raises the chance at the class where this ship hits harder. Courage
        // below 1 counts twice where the other ship hits harder, so 0.8 becomes 0.64 there, and
        // once elsewhere. The result is not capped at 1.
        const float courage = pilot->Attitude(1), aggression = pilot->Attitude(2);
        if (aggression > 1.0f && d > DamageAgainst(other->slot, otherClass))
            result *= aggression;
        if (courage < 1.0f && e > other->DamageAgainst(slot, otherClass))
            result *= courage;
        result *= courage;
    }
    return result;
}

// ---- missiles and flak --------------------------------------------------------------------------

namespace {

// The flak rate of a ship AI against missiles of a class: what its usable flak weapons take
// off such missiles per second.
float FlakRate(const ShipAI* a, const UShipClass* missileClass)
{
    const UShipClass* cls = ClassOf(a->ship);
    if (!cls)
        return 0.0f;
    const float precision = Energy().PrecisionLimit;
    const float targetValue = missileClass ? missileClass->RangeTarget[1] : 1.0f;
    float sum = 0.0f;
    for (int i = 0; i < a->weaponCount; ++i) {
        const UDeviceType* t = a->weapons[i]->Type();
        if (!t->Flak || t->RangeAttack[1] <= 0.0f)
            continue;
        const float attack = t->RangeAttack[1] * cls->RangeAttack[1];
        // Works like the hit factor of the damage tables, but for range class 1 and the missile
        // class's own target value. Without a missile class that value is 1.
        float p = attack > targetValue || targetValue <= 0.0f ? 1.0f : attack / targetValue;
        if (p < precision)
            p = 0.0f;
        sum += ChargeShare(t) * t->DamageHull * p;
    }
    // The flak is shared with the other craft close by: two craft at short range halve the rate.
    // Dividing by the period turns it into a rate per second.
    return sum / (0.5f * float(a->craftAtShortRange) + 1.0f) / Period();
}

} // namespace

float FlakOnPath(const RaceAI* raceAI, const TWeapon* weapon, const PVector3& from, const ShipAI* target)
{
    if (!raceAI || !weapon || !target || !target->ship || !g_universe || !raceAI->scene)
        return 0.0f;
    const UDeviceType* t = weapon->Type();
    const UShipClass* missileClass = g_universe->GetShipClass(t->Travel.c);
    // The class velocity comes first, then the weapon type's own travel value, and at last 1, so
    // the division below never meets 0.
    float speed = missileClass && missileClass->Velocity > 0.0f ? missileClass->Velocity : t->Travel.b;
    if (speed <= 0.0f)
        speed = 1.0f;
    const float bound = g_universe->categories.ranges[2].upper;
    const PVector3 to = target->ship->Centre();
    float flak = 0.0f;
    // The missile meets the flak of the target and of the other ships hostile to the race
    // that fires it.
    for (const ShipAI* a : raceAI->shipAIs) {
        // The target's flak counts even if its side is not hostile, and each ship is visited once.
        if (!a || !a->ship || (a != target && a->side != ShipAI::kHostile))
            continue;
        const float inside = LengthInside(from, to, a->ship->Centre(), bound);
        // Time spent within the flak's reach times its rate: 400 units at speed 200 under a rate
        // of 15 add 30.
        if (inside > 0.0f)
            flak += inside / speed * FlakRate(a, missileClass);
    }
    return flak;
}

float MissileSurvivalChance(const RaceAI* raceAI, const TWeapon* weapon, const PVector3& from, const ShipAI* target)
{
    if (!weapon || !g_universe)
        return 1.0f;
    const UShipClass* missileClass = g_universe->GetShipClass(weapon->Type()->Travel.c);
    const float h = missileClass ? missileClass->HPmax : 0.0f;
    const float x = FlakOnPath(raceAI, weapon, from, target);
    // Weighs the missile's hull against the flak it meets: 60 hull points against 30 give 0.67.
    // With neither hull nor flak the chance is 1, and a missile of unknown class that meets flak
    // gets 0.
    return h + x > 0.0f ? h / (h + x) : 1.0f;
}

void ShipAI::PilotEnterPlayerMode()
{
    if (pilot)
        pilot->EnterPlayerMode();
}

bool ShipAI::PilotHasDirection() const
{
    // One active move, fire or guard order, or a territory centre, is enough; without a pilot the
    // answer is false.
    return pilot && (pilot->move.active || pilot->fireAt.active || pilot->guard.active || pilot->territory.centre);
}
