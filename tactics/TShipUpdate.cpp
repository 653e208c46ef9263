// The ship's per-frame update: command tactics, explosion, movement, the feed of the drawn
// node, the scene-tick work, effects, hull fires and the attack memory, in this fixed order
// (later steps read what earlier ones wrote; the explosion may delete the ship).

#include "tactics/TShip.h"

#include "engine/DGridSphereNode.h"
#include "tactics/TShot.h"

#include "effects/DEfxBase.h"
#include "engine/DBeamCageNode.h"
#include "engine/DEffectNode.h"
#include "engine/DFireNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEffect.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float UpdateRandUnit() { return static_cast<float>(PRand()) / 32768.0f; }
float UpdateRandRange(float a, float b) { return a + (b - a) * UpdateRandUnit(); }
// For what only shows (the small blasts of an explosion, the flames of the hull fires): from
// the generator of looks, so that the battle goes the same whatever is drawn.
float LookRandRange(float a, float b) { return a + (b - a) * static_cast<float>(PLookRand()) / 32768.0f; }

PVector3 FromArray(const float v[3]) { return {v[0], v[1], v[2]}; }
void ToArray(float out[3], const PVector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

} // namespace

void TShip::AskAhead(int stage) const
{
    const auto span = [](const void* from, const void* to) {
        const auto* a = static_cast<const char*>(from);
        const auto* b = static_cast<const char*>(to);
        if (a < b)
            DAskAhead(a, size_t(b - a));
    };
    DShipNode::AskAhead(stage);
    if (stage == 0) {
        // The ship's own fields lie together up to the large tables, of which the update reads
        // the first entries.
        span(&inArea, &steering.spheres[4]);
        span(&steering.baseVelocity, &orders[4]);
        span(&dockPoints[0], &dockPoints[2]);
    } else {
        if (const UShip* e = entity) {
            DAskAhead(&e->Position, sizeof e->Position);
            DAskAhead(&e->HPrecent, sizeof e->HPrecent);
        }
        for (int i = 0; i < aheadHintCount && i < kAheadHints; ++i)
            DAskAhead(aheadHints[i].at, aheadHints[i].bytes);
    }
}

void TShip::Update(float dt)
{
    TScene* s = tscene;
    if (command)
        command->Tick(dt);
    if (damageStage == 3 && UpdateExplosion(dt))
        return;
    if (!s) {
        DShipNode::Update(dt);
        return;
    }
    if (jumpGate && s->focusShip == this)
        s->FocusCamera(nullptr, false, 0.5f);

    // Movement.
    PVector3 pull = ZeroVector;
    bool hasPull = false;
    if (!s->movieMode) {
        const bool gravity = activeEngine && activeEngine->Type() && activeEngine->Type()->Gravity;
        if (s->conduit && !boatShot && !gravity) {
            pull = VecScale(conduitPull, dt);
            hasPull = !IsNearZeroVector(pull);
        }
        if (simpleMotion) {
            if (entity) {
                PVector3 position = VecAdd(FromArray(entity->Position), VecAdd(VecScale(FromArray(entity->ConstVel), dt), pull));
                PVector3 angles = VecAdd(FromArray(entity->Orientation), VecScale(FromArray(entity->ConstRot), dt));
                ToArray(entity->Position, position);
                ToArray(entity->Orientation, angles);
                RebuildLocal(position, angles, ZeroVector);
                positionMover.Reset(position, ZeroVector, ZeroVector);
            }
        } else {
            if (hasPull) {
                steering.position = VecAdd(steering.position, pull);
                positionMover.Translate(pull);
            }
            const bool wasRunning = positionMover.running || orientationMover.running || tiltMover.running;
            const bool dirtyBefore = ordersDirty != 0;
            // The steering flies the ship while it is free or approaching a carrier; inside a
            // carrier the movers alone carry it.
            if (motionState == kFree || motionState == kApproaching)
                steering.Step(dt);
            positionMover.Update(dt);
            orientationMover.Update(dt);
            tiltMover.Update(dt);
            UpdateMotion(dt);
            const bool running = positionMover.running || orientationMover.running || tiltMover.running;
            if (hasPull || wasRunning || running || dirtyBefore) {
                if (entity) {
                    ToArray(entity->Position, positionMover.position);
                    ToArray(entity->Orientation, orientationMover.position);
                }
                RebuildLocal(positionMover.position, orientationMover.position, tiltMover.position);
            }
        }
    }

    // The drawn node's motion: what the boosters measure their thrust by.
    if (!madeInMovie) {
        PVector3 v = simpleMotion && entity ? FromArray(entity->ConstVel) : positionMover.GetVelocity();
        PVector3 a = simpleMotion ? ZeroVector : positionMover.GetAcceleration();
        const bool gravity = activeEngine && activeEngine->Type() && activeEngine->Type()->Gravity;
        // A gravity drive rides the conduit's pull: the boosters see the ship's speed against it.
        if (s->conduit && gravity)
            v = VecSub(v, conduitPull);
        if (carrier && parent == carrier) {
            // A boat inside its carrier: its movers work in the carrier's frame.
            PVector3 vw, aw;
            PVec3TransformNormal(&vw, &v, &carrier->world);
            PVec3TransformNormal(&aw, &a, &carrier->world);
            v = vw;
            a = aw;
        }
        // Over a city the engines also hold the ship up against the planet's gravity.
        if (s->city)
            a.y += 45.0f;
        trackMotion = false;
        DBoosterModelNode::velocity = v;
        acceleration = a;
        velocity = v;
    }

    // Engine visuals: the engine that governs the motion shows its flames while the ship
    // flies free or approaches a carrier.
    TDevice* shown = previousEngine ? previousEngine : activeEngine;
    flameDefinition = nullptr;
    engineDefinition = nullptr;
    const bool flying = motionState == kFree || motionState == kApproaching;
    if (shown && shown->Type() && motionState != kDocked) {
        const UDeviceType* type = shown->Type();
        // Engines of group 30 burn clean: the nozzles that always flame leave no smoke trail
        // behind them; every other engine's do.
        trailEnabled = type->Group != 30;
        if (madeInMovie && ShipClass()) {
            const float maxOver = g_universe ? g_universe->energy.MaxOver : 1.0f;
            boosterReferenceSpeed = ShipClass()->Velocity * type->VelocityFactor * maxOver * 0.1f;
        }
        if (s->effects) {
            if (type->Efx.id > 0 && type->Efx.id < DEfxBase::DefinitionCount) {
                flameDefinition = &s->effects->definitions[type->Efx.id];
                flameSize = type->Efx.value;
            }
            if (type->SoundEfx.id > 0 && type->SoundEfx.id < DEfxBase::DefinitionCount) {
                engineDefinition = &s->effects->definitions[type->SoundEfx.id];
                engineSize = type->SoundEfx.value;
            }
        }
        // A gravity engine keeps a drive funnel around the ship; the funnel's level drives
        // the engine's glow and sound.
        if (type->Gravity) {
            if (!driveFunnel) {
                auto* funnel = new DGridSphereNode();
                if (!funnel->Init(this) || !funnel->Prepare())
                    delete funnel;
            }
            if (driveFunnel)
                thrustDemand = std::max(thrustDemand, driveFunnel->level);
        } else if (driveFunnel) {
            delete driveFunnel;
        }
    }
    referenceSpeed = flying ? boosterReferenceSpeed : 0.0f;

    // Shake and the node's own update.
    if (shakeAmplitude > 0.0f)
        dirty = true;
    postTransformRequested = jumpGate != nullptr;
    DShipNode::Update(dt);
    if (shakeAmplitude > 0.0f) {
        PMatrix jolt;
        PMatrixRotationYawPitchRoll(&jolt, UpdateRandRange(-shakeAmplitude, shakeAmplitude),
                                    UpdateRandRange(-shakeAmplitude, shakeAmplitude),
                                    UpdateRandRange(-shakeAmplitude, shakeAmplitude));
        world = MatrixMultiply(jolt, world);
    }
    s->shipNodes.Moved(this);
    s->shipList.Moved(this);
    UpdateChannelEffects(dt);

    // Scene-tick work.
    if (s->tick) {
        UpdateEnvironment();
        UpdateDamage();
        UpdateEnergy();
        UpdateCombatFactors();
        UpdateShields();
        UpdateAmbience(); // animations, glow, then the dock doors
        UpdateAreas();
        UpdateCrew();
        CheckDevices();
        UpdateDockedCommandos();
        if (!s->movieMode && s->conduit) {
            radiationLevel = s->StarRadiation(Centre(), &conduitPull);
            if (damageStage < 3 && UpdateRandUnit() < radiationLevel)
                InternalDamage(radiationLevel * radiationLevel * Radius() * 0.002f);
            // The exhaust drifts off with the conduit's stream.
            trailDrift = VecScale(conduitPull, 2.0f);
        }
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        if (player >= 0 && RaceIndex() == player && alerts.summary == 3) {
            if (!redAlertMarker) {
                const PVector3 c = Centre();
                redAlertMarker = s->SpawnEffectByNumber(8, 1.0f, &c.x);
                if (redAlertMarker)
                    ++redAlertMarker->refCount;
            }
        } else if (redAlertMarker) {
            redAlertMarker->Release();
            redAlertMarker = nullptr;
        }
    }

    if (s->coTick)
        UpdateAlerts();

    const PVector3 centre = Centre();
    if (redAlertMarker)
        redAlertMarker->worldPosition = centre;
    if (attackedSound)
        attackedSound->worldPosition = centre;

    UpdateHullFires(dt);

    // The hull lights follow the ship's lights switch, and the hull's own glow comes up over
    // two seconds while they are on and dies away as slowly when they go off.
    blinksEnabled = lightsOn != 0;
    colourScale = blinksEnabled ? std::min(1.0f, colourScale + 0.5f * dt) : std::max(0.0f, colourScale - 0.5f * dt);

    if (!s->movieMode) {
        UpdateVisibilityFade(dt);
        // The attack memory: 15 s after the last shot at the ship its attacker is forgotten.
        if (shotUnderWay) {
            attackCountdown = 15.0f;
        } else if (attackCountdown > 0.0f) {
            attackCountdown -= dt;
            if (attackCountdown <= 0.0f) {
                attackCountdown = 0.0f;
                lastAttacker = nullptr;
            }
        }
        UpdateBoarding(dt);
    }

    // A beam cage glows with the ship's energy (the cage works its intensity out of the
    // visibility and the camera's distance).
    if (auto* cage = dynamic_cast<DBeamCageNode*>(beamCage)) {
        cage->spinMultiplier = energy.level;
        cage->visibility = (damageStage == 3 ? 0.8f : energy.level * energy.level) * opacity;
    }
    EmitExhaust(dt);

    if (!s->movieMode)
        deviceAccumulator = 0.0f;
    NoteAheadHints();
}

void TShip::NoteAheadHints()
{
    int n = 0;
    auto note = [&](const void* from, const void* to) {
        if (n < kAheadHints)
            aheadHints[n++] = {from, uint32_t(static_cast<const char*>(to) - static_cast<const char*>(from))};
    };
    for (const TDevice* d = devices.first; d; d = d->nextDevice) {
        note(&d->tacticalScene, &d->visual + 1);
        if (const UDevice* e = d->entity) {
            note(&e->deviceType, &e->HPrecent + 1);
            if (d->kind == DeviceWeapon) {
                const auto* w = static_cast<const TWeapon*>(d);
                note(&w->charge, &w->charge + 1);
            }
        }
    }
    aheadHintCount = n;
}

void TShip::UpdateEnvironment()
{
    if (!tscene)
        return;
    if (!capability_[CapSolid]) {
        lightLevel = 0.0f;
        return;
    }
    PlaceShadowAreas();
    lightLevel = tscene->EnvironmentLevel(worldPosition, 1);
    radiationLevel = tscene->EnvironmentLevel(worldPosition, 2);
    const float multiplier = g_universe ? g_universe->energy.RadiationMultiplier : 0.0f;
    radiationDose = radiationLevel * multiplier;
}

void TShip::PlaceShadowAreas()
{
    const PVector3 centre = Centre();
    for (int i = 0; i < shadowAreaCount; ++i)
        if (shadowAreas[i])
            ToArray(shadowAreas[i]->Center, VecAdd(centre, shadowOffsets[i]));
}

bool TShip::UpdateExplosion(float dt)
{
    explosionClock += dt;
    const UShipClass* shipClass = ShipClass();
    if (explosionClock < explosionTimer) {
        if (shipClass && shipClass->ImpactEfx.id > 0 && tscene) {
            nextSmallExplosion -= dt;
            if (nextSmallExplosion <= 0.0f) {
                nextSmallExplosion = LookRandRange(0.2f, 0.4f);
                PVector3 point = ZeroVector;
                if (mesh)
                    mesh->RandomSurfacePoint(&point, PLookRand);
                PVector3 at;
                TransformPoint(&at, point, world);
                const float size = LookRandRange(1.6f, 2.4f) * (explosionClock / explosionTimer) *
                                   shipClass->ImpactEfx.value * Radius() / 600.0f;
                if (DEffectNode* effect = tscene->SpawnEffectByNumber(shipClass->ImpactEfx.id, size, &at.x))
                    effect->velocity = positionMover.GetVelocity();
            }
        }
        return false;
    }
    TScene* s = tscene;
    if (shipClass && shipClass->CollapseTo > 0 && s && entity) {
        TShip* wreck = s->CreateShip(shipClass->CollapseTo, RaceIndex(), entity->Parent(), false);
        if (!wreck)
            return false; // tried again on the next update
        wreck->InheritState(this, ZeroVector);
        wreck->damageStage = 0;
        wreck->simpleMotion = 0;
        wreck->UpdateTree(0.0f);
        wreck->SetObjectType(kWreck);
        removalReason = kRemovedCollapsed;
        if (s->sceneLive) {
            VarTree params;
            params.SetVar("location", GetIdValue());
            params.SetVar("wreck", wreck->GetIdValue());
            SendUnitEvent(this, &params, "Collapsed", -1, nullptr);
        }
    } else if (s) {
        // The final blast of the explosion.
        TShot* blast = s->shotPool.Acquire(s);
        if (!blast->SetupBlast(this))
            blast->Release();
    }
    ownsEntity = 1;
    delete this;
    return true;
}

void TShip::UpdateHullFires(float dt)
{
    if (!tscene || !capability_[CapSolid] || RaceIndex() < 0)
        return;
    combustion = std::max(combustion - 0.01f * dt, 0.0f);
    if (std::fabs(combustion - firesArrangedAt) >= 0.04f) {
        firesArrangedAt = combustion;
        const float d = (combustion - 0.3f) / 0.7f;
        const int wanted = std::clamp(1 + static_cast<int>(d * 5.0f), 0, kMaxHullFires);
        while (hullFireCount < wanted) {
            auto* fire = new DFireNode();
            if (!fire->Init(tscene)) {
                delete fire;
                break;
            }
            PVector3 point = ZeroVector;
            for (int tries = 0; tries < 8 && mesh; ++tries) {
                mesh->RandomSurfacePoint(&point, PLookRand);
                if (point.x != 0.0f || point.y != 0.0f)
                    break;
            }
            hullFires[hullFireCount] = fire;
            hullFirePoints[hullFireCount] = point;
            ++hullFireCount;
        }
        while (hullFireCount > wanted) {
            // The weakest goes first.
            int weakest = 0;
            for (int i = 1; i < hullFireCount; ++i)
                if (hullFireSizes[i] < hullFireSizes[weakest])
                    weakest = i;
            delete hullFires[weakest];
            for (int i = weakest; i + 1 < hullFireCount; ++i) {
                hullFires[i] = hullFires[i + 1];
                hullFirePoints[i] = hullFirePoints[i + 1];
                hullFireSizes[i] = hullFireSizes[i + 1];
            }
            --hullFireCount;
            hullFires[hullFireCount] = nullptr;
        }
        float left = std::max(d, 0.0f);
        for (int i = 0; i < hullFireCount; ++i) {
            const float share = i + 1 < hullFireCount ? left * LookRandRange(0.2f, 0.7f) : left;
            left -= share;
            hullFireSizes[i] = (share * 800.0f + 700.0f) * Radius() * 0.0012f;
            hullFires[i]->size = hullFireSizes[i];
        }
    }
    const PVector3 velocity = simpleMotion && entity ? FromArray(entity->ConstVel) : positionMover.GetVelocity();
    for (int i = 0; i < hullFireCount; ++i) {
        DFireNode* fire = hullFires[i];
        TransformPoint(&fire->worldPosition, hullFirePoints[i], world);
        PVector3 direction;
        PVec3TransformNormal(&direction, &hullFirePoints[i], &world);
        fire->direction = VecUnit(direction);
        fire->velocity = velocity;
        fire->rate = apparentSize >= 0.3f ? 1.0f : 0.1f;
    }
}
