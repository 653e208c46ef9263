// What a ship's race knows of other ships and how well the ship fights at each range: the
// detection flags, blinding, the attack and defence factors by range class, and the small
// bridges the weapons and shots use (hostility, range class, detection).

#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "engine/DCollider.h"
#include "engine/DEffectNode.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/URace.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {
// GetRace is called from const methods here, so the const is cast away in this one place.
int GetRaceOf(const TShip* ship) { return const_cast<TShip*>(ship)->GetRace(); }
} // namespace

// Race numbers run from 0 to 49, the size of the per-race tables. A number outside that range is
// answered with true before the table is indexed.
bool TShip::DetectedBy(int race) const
{
    if (race < 0 || race >= 50)
        return true; // a ship without a race has no sensors to ask
    return detectedBy[race] != 0;
}

// A missing other ship or a missing scene counts as not hostile, so callers need no check of their
// own.
bool TShip::IsHostileTo(const TShip* other) const
{
    const TScene* s = TacticalScene();
    return other && s && s->AreHostile(GetRaceOf(this), GetRaceOf(other));
}

// Range classes run from 1 to 5, and 0 means that no class applies: no other ship, no universe to
// take the limits from, or a distance beyond the last limit.
int TShip::RangeClassTo(const TShip* other) const
{
    if (!other)
        return 0;
    const TScene* s = TacticalScene();
    // Slot numbers start at 1, so 0 marks a ship without a place in the scene's matrix. A matrix
    // entry of 0 falls through to the measured distance.
    if (s && sceneSlot > 0 && other->sceneSlot > 0) {
        const int rc = s->RangeClass(sceneSlot, other->sceneSlot);
        if (rc > 0)
            return rc;
    }
    // Without slots (or before the scene's matrix is filled): by the distance.
    if (!g_universe)
        return 0;
    auto* self = const_cast<TShip*>(this);
    auto* that = const_cast<TShip*>(other);
    const float d = VecLength(VecSub(self->GetCenter(), that->GetCenter()));
    // The first limit not below the distance wins, so the limits must rise with the class. With
    // limits 100 and 200 for classes 1 and 2, a distance of 100 gives class 1 and 150 gives class
    // 2.
    for (int k = 1; k <= 5; ++k)
        if (d <= g_universe->categories.ranges[k].upper)
            return k;
    return 0;
}

bool TShip::BoatLeavingCarrier() const { return boatShot && boatShot->launchActive; }

// With all false, boat shots keep their link to the ship and only the other shots forget it.
void TShip::ForgetShots(bool all)
{
    // The shots that hold a link to the ship (as shooter, target or craft), each once.
    std::vector<TShot*> shots;
    // A shot may hold several links to the same ship. The list is walked to its end before
    // ForgetShip is called, so a change of links there cannot upset this walk.
    for (TShipLink* link = m_linkedBy; link; link = link->m_next)
        if (TShot* shot = link->m_shot; shot && std::find(shots.begin(), shots.end(), shot) == shots.end())
            shots.push_back(shot);
    for (TShot* shot : shots)
        shot->ForgetShip(this, all || !shot->IsBoatShot());
    if (firstAttacker == this)
        firstAttacker = nullptr;
}

// The larger of the old and new blindness stays, so repeated hits do not add up; they only renew
// the effect. ResetSensors wears the values off and dims the sensors by them.
void TShip::Blind(float amount)
{
    if (!g_universe)
        return;
    const UScanSettings& scan = g_universe->scanning;
    blindness[0] = std::max(blindness[0], amount * scan.DetectBlind);
    blindness[1] = std::max(blindness[1], amount * scan.IdentBlind);
    blindness[2] = std::max(blindness[2], amount * scan.ScanBlind);
}

// The tables are filled bytewise, so their elements must stay one byte wide for each to read as 1.
// The prev copies are left alone; ResetSensors refreshes them.
void TShip::MakeFullyKnown()
{
    std::memset(detectedBy, 1, sizeof detectedBy);
    std::memset(identifiedBy, 1, sizeof identifiedBy);
    std::memset(scannedBy, 1, sizeof scannedBy);
    std::memset(surprise, 0, sizeof surprise);
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->entity)
            std::memset(d->entity->knownTo, 1, sizeof d->entity->knownTo);
}

bool TShip::CanManoeuvre() const
{
    // A unit its object type sets drifting (a wreck, an asteroid) goes where it drifts,
    // whatever engines it still carries.
    if (simpleMotion || damageStage >= 2)
        return false;
    // One undamaged engine is enough, whether or not it is switched on.
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceEngine && d->damageState == 0)
            return true;
    return false;
}

// Fills defenceFactor and attackFactor for classes 1 to 5, and entrenchment, which ResetSensors
// later uses for stealth. In movie mode the old values stay.
void TShip::UpdateCombatFactors()
{
    const TScene* s = TacticalScene();
    if (s && s->movieMode)
        return;
    const UShipClass* cls = ShipClass();
    const UScanSettings* scan = g_universe ? &g_universe->scanning : nullptr;
    const float baseTarget = scan ? scan->BaseRangeTarget : 1.0f;
    const int race = GetRace();
    const URace* record = (g_universe && race >= 0) ? g_universe->RaceRecord(race) : nullptr;
    const float c3 = crewFactors[2];
    // Without a race record both skill and the attack base fall back to 1, and crew and readiness
    // then play no part.
    const float skill = record ? c3 * record->tactics.Target : 1.0f;
    const float f = record ? energy.readiness * c3 * record->tactics.Attack : 1.0f;
    const bool engineFactor = activeEngine && activeEngine->Active() && CurrentSpeed() > 0.0f;
    // This is the weight of the engines' range factors below: 0 when the active engine is off or
    // the ship stands still, so that engines then change nothing.
    const float b = engineFactor ? energy.enginePowerRatio * energy.systems[TShipEnergy::Engines].assigned : 0.0f;
    // Entrenchment: a small solid ship close to large ones shelters behind them.
    entrenchment = 0.0f;
    const float minRadius = scan ? scan->EntrenchMinRad : 0.0f;
    if (s && Can(CapSolid) && race >= 0 && radius <= minRadius) {
        const PVector3 here = GetCenter();
        // A large ship shelters only within (1 + EntrenchRange) x its radius: the scene's grid
        // of large ships names those near enough, each by its own radius, in node order.
        TScene* grid = const_cast<TScene*>(s);
        // The grid must know the size limit before Near is asked. Setting it changes the grid,
        // hence the cast from the const scene.
        grid->shipNodes.SetMinRadius(minRadius);
        const float entrench = scan ? scan->EntrenchRange : 0.0f;
        // The search reaches slightly further than the shelter does, so that rounding drops no
        // ship at the edge; the exact test on l follows for each one found.
        for (TShip* big : grid->shipNodes.Near(grid, here, 1.0f, false, std::max(1.0f + entrench, 1.0f) * 1.001f)) {
            if (big == this || big->radius <= minRadius)
                continue;
            const float range = entrench * big->radius;
            if (range <= 0.0f)
                continue;
            // Shelter falls from 1 at the large ship's radius to 0 at range beyond it. With a
            // large radius of 100, EntrenchRange 0.5 and a distance of 125, range is 50 and l is 1
            // - 25 / 50 = 0.5.
            const float l = 1.0f - (VecLength(VecSub(big->GetCenter(), here)) - big->radius) / range;
            // Nearer than the large ship's radius, l is held at 1. The smaller the ship beside the
            // large one, the more it gains: radius 20 against 100 with l at 0.5 adds 0.4. Several
            // large ships add up.
            if (l > 0.0f)
                entrenchment += std::min(l, 1.0f) * (1.0f - radius / big->radius);
        }
    }
    // Dark ships (no power, docked, or stilled by a script; see UpdateAmbience) neither
    // attack nor dodge.
    if (!lightsOn) {
        for (int k = 1; k <= 5; ++k) {
            defenceFactor[k] = (entrenchment + 1.0f) * baseTarget;
            attackFactor[k] = 0.0f;
        }
        return;
    }
    // Every range class in one walk of the devices, each class's factors multiplied in the
    // devices' order.
    float attack[6], product[6];
    // Index 0 stays unset, as range classes begin at 1; every loop over these arrays must start
    // there too.
    for (int k = 1; k <= 5; ++k) {
        attack[k] = f * (cls ? cls->RangeAttack[k] : 0.0f);
        product[k] = 1.0f;
    }
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (!d->Active())
            continue;
        const UDeviceType* t = d->Type();
        // Weapons change only the defence side here. Their RangeAttack is left out of the ship's
        // own attack factor.
        if (d->kind == DeviceWeapon) {
            for (int k = 1; k <= 5; ++k)
                product[k] *= t->RangeTarget[k];
        } else if (d->kind == DeviceEngine) {
            if (engineFactor)
                for (int k = 1; k <= 5; ++k) {
                    // The factor's distance from 1 is scaled by b: a RangeTarget of 1.5 with b at
                    // 0.5 multiplies by 1.25, and with b at 1 by the full 1.5.
                    product[k] *= 1.0f + (t->RangeTarget[k] - 1.0f) * b;
                    attack[k] *= 1.0f + (t->RangeAttack[k] - 1.0f) * b;
                }
        } else {
            for (int k = 1; k <= 5; ++k) {
                attack[k] *= t->RangeAttack[k];
                product[k] *= t->RangeTarget[k];
            }
        }
    }
    for (int k = 1; k <= 5; ++k) {
        if (maneuver) {
            product[k] *= maneuver->RangeTarget[k];
            attack[k] *= maneuver->RangeAttack[k];
        }
        // A solid ship whose devices and manoeuvre give no gain takes the plain base value,
        // without skill or class. A product of 0.8 gives baseTarget; a product of 1.2 gives skill
        // x 1.2 x the class's factor.
        const float base = (Can(CapSolid) && product[k] <= 1.0f) ? baseTarget
                                                                   : skill * product[k] * (cls ? cls->RangeTarget[k] : 0.0f);
        defenceFactor[k] = base * (entrenchment + 1.0f);
        attackFactor[k] = attack[k];
    }
}

// ---- Detection, identification and scanning ---------------------------------------------

namespace {

float SensorRoll() { return float(PRand()) / 32768.0f; }

// Without a universe the default-built settings stand in, so the sensor code can read them without
// a null check.
const UScanSettings& Scan()
{
    static const UScanSettings none;
    return g_universe ? g_universe->scanning : none;
}

// Sends the event only while the scene has events enabled. The identlevel parameter is added just
// for callers that ask for it.
void RaiseRaceEvent(TShip* ship, const char* name, int race, float identLevel, bool withLevel)
{
    const TScene* s = ship->TacticalScene();
    if (!s || !s->eventsEnabled)
        return;
    VarTree params;
    params.SetVar("location", ship->GetIdValue());
    params.SetVar("race", float(race));
    if (withLevel)
        params.SetVar("identlevel", identLevel);
    SendUnitEvent(ship, &params, name, race);
}

} // namespace

// Opens a sensor round: it saves the old knowledge, clears the sightings and works out the sensor
// values. SenseTarget relies on these values and RaiseDetectionEvents on the saved copies, so it
// has to come before both.
void TShip::ResetSensors()
{
    const UScanSettings& scan = Scan();
    std::memset(seenThisTick, 0, sizeof seenThisTick);
    std::memcpy(prevDetectedBy, detectedBy, sizeof detectedBy);
    std::memcpy(prevIdentifiedBy, identifiedBy, sizeof identifiedBy);
    std::memcpy(prevScannedBy, scannedBy, sizeof scannedBy);

    const float r = radiationLevel;
    const UShipClass* cls = ShipClass();
    // Radiation weakens the ship's own sensors and also hides it. At a level of 0.2, detector and
    // scanner start at 0.8, while stealth and scanResistance are raised by a factor of 1.2.
    detector = 1.0f - r;
    identFactor = 1.0f;
    scanResistance = 1.0f + r;
    prevStealth = stealth;
    // Higher stealth means harder to detect. Entrenchment counts half: 0.4 raises stealth by a
    // factor of 1.2.
    stealth = (entrenchment * 0.5f + 1.0f) * (cls ? cls->DetectBase : 1.0f) * (1.0f + r);
    scanner = 1.0f - r;
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (!d->Active())
            continue;
        const UDeviceType* t = d->Type();
        detector *= t->Detector;
        stealth *= t->Detected;
        scanner *= t->Scanner;
        scanResistance *= t->Scanned;
    }

    // Blinding wears off by the period and dims the matching sensor value.
    const float blinds[3] = {scan.DetectBlind, scan.IdentBlind, scan.ScanBlind};
    float* dimmed[3] = {&detector, &identFactor, &scanner};
    for (int i = 0; i < 3; ++i) {
        if (blindness[i] <= 0.0f)
            continue;
        // The wear comes first and the dimming uses what is left. With blindness 3, Period 1 and a
        // span of 4, 2 remains and the sensor works at 0.5.
        blindness[i] = std::max(blindness[i] - scan.Period, 0.0f);
        const float span = scan.BlindDecay * blinds[i];
        const float factor = span > 0.0f ? std::clamp(1.0f - blindness[i] / span, 0.0f, 1.0f) : 1.0f;
        *dimmed[i] *= factor;
    }

    // A frozen ship keeps its detection flags, though its sensor values above are still brought up
    // to date.
    if (frozen)
        return;
    const bool seenByAll = stealth <= scan.DetectLimit;
    // A sudden rise in stealth since the last round also shakes off every race not frozen, even
    // below the fixed limit. The low DetectLimit is tested first and wins.
    const bool hiddenFromAll = stealth > scan.UndetectLimit || stealth - prevStealth >= scan.UndetectDelta;
    for (int race = 0; race < 50; ++race) {
        if (frozenFor[race])
            continue;
        if (seenByAll)
            detectedBy[race] = 1;
        else if (hiddenFromAll)
            detectedBy[race] = 0;
    }
}

// Bit r stays set when race r knows every device that has an entity. The loop ends early once no
// race is left, and a ship without such devices returns all 50 bits.
uint64_t TShip::DevicesKnownBy() const
{
    uint64_t all = (uint64_t(1) << 50) - 1;
    for (const TDevice* dev = devices.first; dev && all; dev = dev->nextDevice) {
        if (!dev->entity)
            continue;
        // The byte is read as signed, so a stored -1 counts as not known, just like 0.
        for (int r = 0; r < 50; ++r)
            if (int8_t(dev->entity->knownTo[r]) <= 0)
                all &= ~(uint64_t(1) << r);
    }
    return all;
}

// One ship looks at one target for its race: line of sight, detection, identification, then
// scanning, each step needing the ones before it except that scanning works without
// identification. The knownBy mask must come from the target's DevicesKnownBy.
void TShip::SenseTarget(TShip* target, uint8_t identifyTable[50], uint64_t knownBy)
{
    const int p = GetRace();
    if (!target || p < 0 || p >= 50 || detector <= 0.0f)
        return;
    TScene* s = TacticalScene();
    const PVector3 from = GetCenter();
    const PVector3 to = target->GetCenter();
    const PVector3 line = VecSub(to, from);
    // A multi-part object between the two hides the target.
    if (s && target->GetRace() >= 0) {
        // Only targets that have a race can be hidden this way; for others the walk is skipped.
        for (TShip* other : s->sensorOccluders) {
            if (other == this || other == target || !other->collider)
                continue;
            float t = 0.0f;
            if (other->collider->RayHit(from, line, &t) && t < 1.0f)
                return;
        }
    }
    const UScanSettings& scan = Scan();
    // Set before the roll, so it records a clear line of sight rather than success. A target
    // already detected stays so through RaiseDetectionEvents because of this mark.
    target->seenThisTick[p] = 1;
    const float d = scan.DetectRange > 0.0f ? VecLength(line) / scan.DetectRange : 0.0f;
    const float roll = float(scan.DetectRoll) / 32768.0f;

    if (!target->detectedBy[p]) {
        if (target->frozenFor[p])
            return;
        // The margin must beat a random number scaled by DetectRoll. With DetectBase 0.5, detector
        // 1, stealth 0.8 and d 0.3, the margin is 0.4, so any roll below 0.4 detects.
        if (scan.DetectBase + detector - target->stealth - d > float(PRand()) * roll)
            target->detectedBy[p] = 1;
        else
            return;
    }

    // Identification: one ship per race and tick.
    if (identifyTable[p] && target->identifiedBy[p] <= 0) {
        float mystery = 0.5f;
        const URace* targetRace = g_universe ? g_universe->RaceRecord(target->GetRace()) : nullptr;
        if (g_universe && p == g_universe->PlayersRace() && targetRace && targetRace->civilization)
            mystery = targetRace->civilization->GetMystery();
        // The chance grows with the rounds the target has been detected, as counted in
        // RaiseDetectionEvents. A count of 10 with Period 1 and IdentTime 20 gives 0.5, so the
        // chance is multiplied by 1.5.
        const float time = scan.IdentTime > 0.0f ? float(target->detectionCount[p]) * scan.Period / scan.IdentTime : 0.0f;
        if ((time + 1.0f) * identFactor * scan.IdentMystery * scan.IdentBase * mystery > float(PRand()) * roll) {
            if (target->misidentify) {
                target->identifiedBy[p] = -1;
            } else {
                target->identifiedBy[p] = 1;
                if (UShip* e = target->ShipEntity())
                    e->SetKnownTo(p);
            }
            // Only a success uses up the race's turn; after a failed roll the next target may
            // still be identified in the same tick.
            identifyTable[p] = 0;
        }
    }

    // Scanning, device by device.
    if (!target->Can(CapScanned) || VecLength(line) > scan.ScanMaxDist)
        return;
    // Every device already known: nothing left to roll for.
    if (knownBy & (uint64_t(1) << p)) {
        target->scannedBy[p] = 1;
        return;
    }
    float power = scanner;
    // A false identification of -1 earns the scan bonus as well, since only 0 is excluded.
    if (target->identifiedBy[p] != 0)
        power *= scan.ScanIdentified;
    bool all = true;
    for (TDevice* dev = target->devices.first; dev; dev = dev->nextDevice) {
        if (!dev->entity || int8_t(dev->entity->knownTo[p]) > 0)
            continue;
        // With power 1, ScanActive 1.5, ScanBase 0.3, scanResistance 1 and d 0.2, a running device
        // gets 1.5 + 0.3 - 1 - 0.2 = 0.6 and an idle one 0.1.
        const float chance = power * (dev->active && dev->Active() ? scan.ScanActive : 1.0f) + scan.ScanBase -
                             target->scanResistance - d;
        // Two separate rolls are made against the same chance. This one can leave the mark at -1,
        // and a success in the next one replaces it with 1.
        if (SensorRoll() < chance)
            dev->entity->knownTo[p] = uint8_t(int8_t(-1));
        if (float(PRand()) * roll < chance)
            dev->entity->knownTo[p] = 1;
        else
            all = false;
    }
    if (all)
        target->scannedBy[p] = 1;
}

void TShip::ReportSighting(bool identified)
{
    const TScene* s = TacticalScene();
    const int own = GetRace();
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    int member = TWarningSet::kObjectDetected;
    if (identified)
        member = own >= 0 && player >= 0 && s && s->AreHostile(player, own) ? TWarningSet::kEnemyIdentified
                                                                           : TWarningSet::kShipIdentified;
    if (TSpokenWarning* w = TWarningSet::Of(s, member))
        w->TriggerEx(nullptr, nullptr);
}

// Closes the sensor round by comparing the flags with the copies ResetSensors saved, and reports
// each difference. Races without an AI entry in the scene and the ship's own race are passed over.
void TShip::RaiseDetectionEvents()
{
    const TScene* s = TacticalScene();
    if (!s)
        return;
    const int own = GetRace();
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    for (int i = 0; i < 50; ++i) {
        if (i == own || !s->raceAIs[i])
            continue;
        // Even a ship that ResetSensors showed to everyone is lost again to a race that had no
        // clear line to it this tick, unless that race's view is frozen.
        if (!frozenFor[i] && !seenThisTick[i])
            detectedBy[i] = 0;
        // The player hears of other races' ships coming and going.
        const bool toPlayer = player >= 0 && i == player && own != player;
        if (detectedBy[i]) {
            ++detectionCount[i];
            if (!prevDetectedBy[i]) {
                if (toPlayer)
                    ReportSighting(identifiedBy[i] == 1);
                RaiseRaceEvent(this, "Detected", i, 0.0f, false);
            }
        } else if (prevDetectedBy[i]) {
            ForgetBy(i);
            if (toPlayer) {
                const bool enemy = own >= 0 && s->AreHostile(i, own);
                if (TSpokenWarning* w = TWarningSet::Of(s, enemy ? TWarningSet::kEnemyUndetected
                                                                 : TWarningSet::kShipUndetected))
                    enemy ? w->Trigger(this) : w->TriggerEx(nullptr, nullptr);
            }
            RaiseRaceEvent(this, "Undetected", i, 0.0f, false);
        }
        if (identifiedBy[i] == 1)
            AssignGroupNumber(i);
        if (identifiedBy[i] != prevIdentifiedBy[i]) {
            if (toPlayer && identifiedBy[i] == 1)
                ReportSighting(true);
            RaiseRaceEvent(this, "Identified", i, float(identifiedBy[i]), true);
        }
        if (scannedBy[i] != prevScannedBy[i])
            RaiseRaceEvent(this, "Scanned", i, 0.0f, false);
    }
}

// ---- Ambience -------------------------------------------------------------------------------

void TShip::UpdateAmbience()
{
    // lightsOn is decided here and read by UpdateCombatFactors and by the hull lights in Update.
    const bool on = visualAnimation && Can(CapPowered) && motionState != kDocked;
    lightsOn = on ? 1 : 0;
    if (on != ambienceAnimating) {
        if (on)
            PlayAnimationByName("def", false, true, 10.0f);
        else
            StopAnimationByName("def", 10.0f);
        ambienceAnimating = on;
    }

    // The class's glow fades in while the ship is powered and out when it is not.
    const UShipClass* cls = ShipClass();
    TScene* s = TacticalScene();
    if (on && !ambienceEffect && cls && cls->Efx.id > 0 && s) {
        const PVector3 c = GetCenter();
        ambienceEffect = s->SpawnEffectByNumber(cls->Efx.id, cls->Efx.value * radius * 0.0025f, &c.x);
        if (ambienceEffect) {
            // The ship holds its own reference to the glow, so the pointer stays valid until the
            // Release below gives it back.
            ++ambienceEffect->refCount;
            ambienceEffect->intensity = 0.0f;
        }
    }
    if (ambienceEffect) {
        // Each call adds 0.05 or takes 0.02, so a full fade in takes about 20 calls and a full
        // fade out about 50.
        ambienceEffect->intensity = on ? std::min(ambienceEffect->intensity + 0.05f, 1.0f)
                                       : std::max(ambienceEffect->intensity - 0.02f, 0.0f);
        ambienceEffect->opacity = opacity;
        ambienceEffect->worldPosition = GetCenter();
        if (!on && ambienceEffect->intensity <= 0.0f) {
            ambienceEffect->Release();
            ambienceEffect = nullptr;
        }
    }

    // Under attack the hull shows it.
    const int8_t attacked = on ? (firstAttacker ? 1 : -1) : 0;
    if (attacked != attackedAnimation) {
        if (attacked == 0) {
            StopAnimationByName("attacked", 2.0f);
            StopAnimationByName("attackedloop", 2.0f);
        } else {
            PlayAnimationByName("attacked", attacked < 0, false, 2.0f);
            if (attacked > 0)
                PlayAnimationByName("attackedloop", false, true, 2.0f);
            else
                StopAnimationByName("attackedloop", 2.0f);
        }
        attackedAnimation = attacked;
    }

    UpdateDockDoors();
}

// ---- Boarding -------------------------------------------------------------------------------

namespace {

// Units x RangeAttack[2] of the boat's launcher weapon type.
float BoatStrength(const TShip* boat)
{
    const TShot* shot = boat->boatShot;
    const UDeviceType* type = shot && shot->weapon ? shot->weapon->Type() : nullptr;
    return shot && type ? float(shot->carriedUnits) * type->RangeAttack[2] : 0.0f;
}

// The boats of the given kinds that broke through at one of the ship's breach points.
template <class F>
void ForEachBreachingBoat(TShip* ship, std::initializer_list<int> kinds, F visit)
{
    TScene* s = ship->TacticalScene();
    if (!s)
        return;
    // A boat that broke through holds one of the ship's breach points.
    if (!ship->DockPointHeld(0))
        return;
    for (TShip* boat : s->shipList.Crafts(s)) {
        if (boat == ship || boat->carrier != ship || !boat->dockPoint || boat->dockPoint->kind != 0 ||
            boat->motionState != TShip::kDocked || !boat->boatShot)
            continue;
        for (int k : kinds)
            if (boat->boatKind == k) {
                visit(boat);
                break;
            }
    }
}

} // namespace

bool TShip::BoardedByEnemy()
{
    bool enemy = false;
    const int race = GetRace();
    ForEachBreachingBoat(this, {4}, [&](TShip* boat) { enemy = enemy || boat->GetRace() != race; });
    return enemy;
}

// Fights one round of boarding each CommandoPeriod: gathers the boats, then captures the ship
// outright or lets both sides lose strength.
void TShip::UpdateBoarding(float dt)
{
    if (!entity || entity->Behaviour != kShip)
        return;
    boardingTimer -= dt;
    if (boardingTimer > 0.0f)
        return;
    const UCrewSettings* crew = g_universe ? &g_universe->crew : nullptr;
    boardingTimer = crew ? crew->CommandoPeriod : 1.0f;

    std::vector<TShip*> party;
    float strength = 0.0f;
    int boarders = -1;
    ForEachBreachingBoat(this, {4}, [&](TShip* boat) {
        party.push_back(boat);
        strength += BoatStrength(boat) * boat->energy.crewHealth;
        boarders = boat->GetRace();
    });
    // Stored before the early return, so the value drops to 0 once no boarders remain.
    boardingStrength = strength;
    if (party.empty() || boarders == GetRace() || strength <= 0.0f)
        return;

    const UShipClass* cls = ShipClass();
    const float minimal = crew ? crew->MinimalCrew : 0.0f;
    // A ship without crew, or one whose readiness is below the minimum, is captured without a
    // fight.
    if ((cls && cls->NoCrew) || energy.readiness < minimal) {
        Capture(g_universe ? g_universe->RaceRecord(boarders) : nullptr);
        return;
    }
    const int race = GetRace();
    const URace* record = (g_universe && race >= 0) ? g_universe->RaceRecord(race) : nullptr;
    // Without a class or a race record this part is 0, and only the units of the matching weapon
    // devices below defend the ship.
    float defence = (cls ? cls->Security : 0.0f) * (record ? record->tactics.Security : 0.0f) * energy.readiness;
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceWeapon && d->Type()->End.a == 4 && d->entity)
            defence += float(d->entity->Count) * d->Type()->RangeAttack[2];
    const float attack = (1.0f + SensorRoll()) * strength;
    const float before = strength;
    // Each side loses by the ratio of the other's force to its own. With strength 10, a roll of
    // 0.5 and defence 30, attack is 15: the boarders lose 0.02 and crewHealth 0.005. With no
    // defence the boarders lose nothing and crewHealth falls to 0.
    const float after = defence > 0.0f ? std::max(strength - 0.01f * defence / attack, 0.0f) : strength;
    energy.crewHealth = defence > 0.0f ? std::max(energy.crewHealth - 0.01f * attack / defence, 0.0f) : 0.0f;
    boardingStrength = after;
    // Losses are shared in proportion and rounded to whole units: 40 units with strength falling
    // from 10 to 9 become 36. Strength is above 0 here, so the division holds.
    for (TShip* boat : party)
        boat->boatShot->carriedUnits = int32_t(float(boat->boatShot->carriedUnits) * after / before + 0.5f);
    if (after <= 0.0f)
        for (TShip* boat : party)
            boat->Terminate();
}

void TShip::UpdateDockedCommandos()
{
    const TScene* s = TacticalScene();
    if ((s && s->movieMode) || damageStage >= 3)
        return;
    float total = 0.0f, raid = 0.0f;
    // Kind 8 boats add to the sabotage and kind 9 boats to the raid on the crew.
    ForEachBreachingBoat(this, {8, 9}, [&](TShip* boat) {
        (boat->boatKind == 8 ? total : raid) += BoatStrength(boat);
    });
    if (total > 0.0f) {
        sabotageLevel = total * 0.2f;
        const float b = total * 0.03f;
        // The same number sets both chance and damage: a total of 10 gives b = 0.3, so a roll
        // below 0.3 does damage of 0.09.
        if (SensorRoll() < b)
            InternalDamage(b * b);
    } else {
        sabotageLevel = 0.0f;
    }
    // A raid strength of 100 takes 1 percent of the present crewHealth on each call, so the loss
    // shrinks as health falls.
    if (raid > 0.0f)
        energy.crewHealth *= 1.0f - raid * 0.0001f;
}
