// What a ship's race knows of other ships and how well the ship fights at each range: the
// detection flags, blinding, the attack and defence factors by range class, and the small
// bridges the weapons and shots use (hostility, range class, detection).

#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/URace.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cstring>

namespace {
int GetRaceOf(const TShip* ship) { return const_cast<TShip*>(ship)->GetRace(); }
} // namespace

bool TShip::DetectedBy(int race) const
{
    if (race < 0 || race >= 50)
        return true; // a ship without a race has no sensors to ask
    return detectedBy[race] != 0;
}

bool TShip::IsHostileTo(const TShip* other) const
{
    const TScene* s = TacticalScene();
    return other && s && s->AreHostile(GetRaceOf(this), GetRaceOf(other));
}

int TShip::RangeClassTo(const TShip* other) const
{
    if (!other)
        return 0;
    const TScene* s = TacticalScene();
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
    for (int k = 1; k <= 5; ++k)
        if (d <= g_universe->categories.ranges[k].upper)
            return k;
    return 0;
}

bool TShip::BoatLeavingCarrier() const { return boatShot && boatShot->launchActive; }

void TShip::ForgetShots(bool all)
{
    TScene* s = TacticalScene();
    if (!s)
        return;
    for (DNode* n = s->nodes.first; n; n = n->next)
        if (auto* shot = dynamic_cast<TShot*>(n))
            shot->ForgetShip(this, all || !shot->IsBoatShot());
    if (firstAttacker == this)
        firstAttacker = nullptr;
}

void TShip::Blind(float amount)
{
    if (!g_universe)
        return;
    const UScanSettings& scan = g_universe->scanning;
    blindness[0] = std::max(blindness[0], amount * scan.DetectBlind);
    blindness[1] = std::max(blindness[1], amount * scan.IdentBlind);
    blindness[2] = std::max(blindness[2], amount * scan.ScanBlind);
}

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
    if (damageStage >= 2)
        return false;
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceEngine && d->damageState == 0)
            return true;
    return false;
}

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
    const float skill = record ? c3 * record->tactics.Target : 1.0f;
    const float f = record ? energy.readiness * c3 * record->tactics.Attack : 1.0f;
    const bool engineFactor = activeEngine && activeEngine->Active() && speed > 0.0f;
    const float b = engineFactor ? energy.enginePowerRatio * energy.systems[TShipEnergy::Engines].assigned : 0.0f;
    const float entrenchment = 0.0f; // large ships sheltering small ones: not yet figured in
    for (int k = 1; k <= 5; ++k) {
        float attack = f * (cls ? cls->RangeAttack[k] : 0.0f);
        float product = 1.0f;
        for (TDevice* d = devices.first; d; d = d->nextDevice) {
            if (!d->Active())
                continue;
            const UDeviceType* t = d->Type();
            if (d->kind == DeviceWeapon) {
                product *= t->RangeTarget[k];
            } else if (d->kind == DeviceEngine) {
                if (engineFactor) {
                    product *= 1.0f + (t->RangeTarget[k] - 1.0f) * b;
                    attack *= 1.0f + (t->RangeAttack[k] - 1.0f) * b;
                }
            } else {
                attack *= t->RangeAttack[k];
                product *= t->RangeTarget[k];
            }
        }
        if (maneuver) {
            product *= maneuver->RangeTarget[k];
            attack *= maneuver->RangeAttack[k];
        }
        const float base = (Can(CapSolid) && product <= 1.0f) ? baseTarget
                                                                : skill * product * (cls ? cls->RangeTarget[k] : 0.0f);
        defenceFactor[k] = base * (entrenchment + 1.0f);
        attackFactor[k] = attack;
    }
}
