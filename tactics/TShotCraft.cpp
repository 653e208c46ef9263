// Small craft: missiles, boats and transports are ships of their own, steered by the shot
// that made them. The shot creates the craft, launches it from its carrier's dock (or from
// beyond the scene), keeps its orders on the target, brings it home and lets it go.

#include "tactics/TShot.h"

#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "platform/PRandom.h"
#include "strategy/UDevice.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Divides a PRand draw by 32768, so a draw of 16384 gives 0.5. The picks further down scale by the
// same divisor to get a list index.
float CraftRoll() { return float(PRand()) / 32768.0f; }

float RollRange(float lo, float hi) { return lo + (hi - lo) * CraftRoll(); }

bool IsCommandoKind(int kind) { return kind == 4 || kind == 8 || kind == 9; }

// Gates the docking steps below, so they run on scene ticks and not on every update. A shot
// without a scene never ticks.
bool Tick(const TScene* s) { return s && s->tick; }

// The weapon's mode falls back to idle and it drops its targets.
void IdleWeapon(TWeapon* w)
{
    // The shot's weapon link can already be null here, for example after Reassign, so null is
    // accepted.
    if (!w)
        return;
    w->mode = 0;
    w->designatedTarget = nullptr;
    w->currentTarget = nullptr;
}

} // namespace

// ---- Creation and launch ----------------------------------------------------------------

bool TShot::CreateCraft()
{
    TScene* s = tacticalScene;
    // A shot flies one craft at a time, and only travel kinds 3 and 4 have one. A second call
    // while a craft exists fails and leaves that craft alone.
    if (!s || craft || !(travel.a == 3 || travel.a == 4))
        return false;
    auto* entity = new UShip();
    bool ok = entity->Init();
    // A failed SetParent counts as an error only when the scene has a location to hang the entity
    // under.
    if (ok)
        ok = entity->SetParent(s->location, 0) || !s->location;
    ok = ok && entity->SetClass(travel.c) && entity->shipClass && entity->EquipDefaultDevices(true);
    // No ship owns the entity yet, so it has to be deleted here.
    if (!ok) {
        delete entity;
        return false;
    }
    entity->Behaviour = 3;
    // Switches on the first engine found and stops there. The search starts at slot 1.
    for (int i = 1; i < UShip::kSlots; ++i)
        if (UDevice* d = entity->slots[i]; d && d->deviceType && d->deviceType->Category == DeviceEngine) {
            d->Active = 1;
            break;
        }
    auto* ship = new TShip();
    // The ship owns the entity from here on: a failed Init deletes both.
    if (!ship->Init(s, entity, true, 0) || !ship->PrepareTree()) {
        delete ship;
        return false;
    }
    // The back link from ship to shot. Detonate and FreeCraft clear it together with craft before
    // they let the ship go.
    ship->boatShot = this;
    s->ShipsChanged(); // the grids' crafts
    // A copy of the end kind, so code that changes end.a later must change this too, as Reassign
    // does.
    ship->boatKind = end.a;
    if (shooter) {
        // A negative race means none, and the entity then keeps what it has. The colours are
        // copied either way.
        const int race = shooter->GetRace();
        if (race >= 0)
            entity->SetRace(race);
        std::memcpy(ship->raceColors, shooter->raceColors, sizeof(ship->raceColors));
    }
    craft = ship;
    return true;
}

// Builds a transport shot without a weapon by filling in the three phase records by hand. The shot
// is attached to the scene before the steps that can fail, so after a false return the caller must
// release it, as LaunchTransport does.
bool TShot::LaunchBoat(TShip* carrier, TShip* destination, int shipClass)
{
    if (!destination || !destination->tscene || craft)
        return false;
    TScene* s = destination->tscene;
    Attach(s, nullptr, NodeShot);
    tacticalScene = s;
    shooter = carrier;
    fromOutside = carrier == nullptr;
    target = destination;
    // Start kind 1 makes UpdateLaunch wait for the carrier's dock, travel kind 4 is a boat of the
    // given class, and end kind 6 makes it a transport.
    start = {1, 0.0f, 0, 1.0f};
    travel = {4, 0.0f, shipClass, 1.0f};
    end = {6, 0.0f, 0, 1.0f};
    approachStep = -1;
    power = multiplier = accuracy = 1.0f;
    if (!CreateCraft())
        return false;
    if (carrier) {
        if (!StartLaunch())
            return false;
    } else {
        // From beyond the scene: a random point around the destination.
        if (destination->GetRace() >= 0)
            craft->ShipEntity()->SetRace(destination->GetRace());
        const float elevation = RollRange(-0.5f * kPi, 0.5f * kPi);
        const float azimuth = RollRange(-kPi, kPi);
        const float near = 1.5f * destination->Radius();
        // Never below near, so the range cannot turn round. With a radius of 100, near is 150; if
        // the upper limit were 120, far would also be 150 and the distance exactly 150.
        const float far = std::max(near, g_universe ? g_universe->categories.ranges[4].upper : near);
        const float distance = RollRange(near, far);
        // A unit vector from the two angles: both zero gives +z, an elevation of half pi gives +y.
        const PVector3 direction = {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                                    std::cos(elevation) * std::cos(azimuth)};
        const PVector3 at = VecAdd(destination->GetCenter(), VecScale(direction, distance));
        craft->Place(at, PVector3{RollRange(-0.5f * kPi, 0.5f * kPi), RollRange(-kPi, kPi), RollRange(-kPi, kPi)});
        craft->UpdateTree(0.0f);
        position = at;
        // There is no dock to leave, so the launch phase is skipped.
        StartTravel();
    }
    // Gives 3 to 6 seconds; a draw of 16384 gives 4.5. PSoundRand is used so that the draw takes
    // nothing from the PRand sequence.
    chatterTimer = 3.0f + 3.0f * float(PSoundRand()) / 32768.0f; // the radio only sounds
    return true;
}

// Returns true while waiting as well as when done; false means that the craft is gone. Travel
// starts in the same call that ends the launch.
bool TShot::UpdateLaunch()
{
    if (!launchActive)
        return true;
    if (start.a != 1) {
        launchActive = false;
        StartTravel();
        return true;
    }
    if (!craft)
        return false;
    if (!craft->active) {
        // On a scene tick the boat takes a dock point inside its carrier and shows itself.
        if (Tick(tacticalScene) && shooter) {
            craft->ParkIn(shooter);
            // Parking may not succeed. The craft then stays inactive and tries again on the next
            // tick.
            if (craft->carrier == shooter)
                craft->active = true;
        }
        return true;
    }
    if (craft->motionState != TShip::kFree)
        return true; // the carrier's dock lets it out
    launchActive = false;
    // Other boats keep their shooter, because UpdateReturn needs it as the home to fly back to.
    if (end.a == 6) {
        // A transport is on its own once it has left.
        shooter = nullptr;
        fromOutside = true;
    }
    StartTravel();
    return true;
}

// ---- Orders -----------------------------------------------------------------------------

void TShot::SetCraftOrder(TShip* ship, int mode)
{
    if (!craft)
        return;
    // A null ship means no order at all, which FlyToDock uses to let the craft go in through an
    // open hatch.
    if (!ship) {
        if (craft->orderCount > 0)
            craft->ClearOrders();
        return;
    }
    // FlyToDock asks for the same order on update after update. Without this test the order would
    // be cleared and rebuilt each time.
    const TOrder& first = craft->orders[0];
    if (craft->orderCount == 1 && first.kind == TOrder::kEngage && first.target == ship && first.rangeClass == mode)
        return; // kept as it is
    craft->ClearOrders();
    TOrder order;
    order.kind = TOrder::kEngage;
    order.priority = 1.0f;
    order.target = ship;
    order.rangeClass = mode;
    craft->AddOrder(order);
    // An attack order needs a running engine, so one is selected if none is active.
    if (!craft->activeEngine)
        craft->SelectEngine();
}

void TShot::SetCraftFlak(bool on)
{
    if (!craft)
        return;
    // Only weapons whose type is marked Flak are switched; the craft's other devices keep their
    // state.
    for (TDevice* d = craft->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceWeapon && d->Type() && d->Type()->Flak)
            d->SetActive(on);
}

// Clears the other phases first, so that UpdateLaunch and UpdateImpact have nothing left to do and
// the boat does not board and return at once.
void TShot::StartReturn()
{
    launchActive = travelActive = impactActive = false;
    returnActive = true;
}

// Uses StartReturn as a reset. With a null ship the shot stays in the return phase; with a ship it
// goes back to the launch phase. UpdateLaunch is called at once, so a craft that is already active
// and flying freely starts travelling in this call, while one in a dock waits to be let out.
bool TShot::Retarget(TShip* ship)
{
    StartReturn();
    if (!ship)
        return true;
    target = ship;
    returnActive = false;
    if (craft)
        craft->ParkIn(nullptr);
    launchActive = true;
    return UpdateLaunch();
}

// Needs the weapon for the type of the units. The weapon link is cleared below, so a second call
// on the same shot returns false.
bool TShot::Reassign(TShip* carrier)
{
    if (!carrier || !weapon || !craft)
        return false;
    const int type = weapon->entity ? weapon->entity->TypeIndex() : 0;
    // The units become cargo of the boat, where UnloadBoat looks for them. The count is then
    // zeroed so that they do not exist twice.
    if (UShip* e = craft->ShipEntity(); e && carriedUnits > 0 && type > 0)
        e->AddCargoDevices(type, carriedUnits);
    carriedUnits = 0;
    travel.a = 4;
    travel.b = 0.0f; // no launch delay: it heads for its new carrier at once
    end.a = 6;
    craft->boatKind = 6;
    target = carrier;
    weapon->ForgetShot(this);
    weapon = nullptr;
    turret = nullptr;
    // A boat that is not flying freely keeps its shooter for now; LeaveOtherDock first gets it out
    // of the old dock.
    if (craft->motionState == TShip::kFree) {
        shooter = nullptr;
        fromOutside = true;
    }
    // It travels again, wherever it was in its phases.
    launchActive = impactActive = returnActive = false;
    // Set directly, without StartTravel, because the boat may already be under way.
    travelActive = travelStarted = true;
    return true;
}

// ---- Travel -----------------------------------------------------------------------------

bool TShot::UpdateMissileTravel()
{
    if (!craft)
        return false; // shot down
    // Returning true lets the missile fly on. The distance test below is made only for end kinds 1
    // and 3 with a target.
    if (launchActive || craft->damageStage >= 3 || !target || !(end.a == 1 || end.a == 3))
        return true;
    PVector3 p;
    // Measured in the target's box space, so the limit scales with the target. A missile at (0.6,
    // 0, 0.8) has length 1.0 and goes off at limit 1; one at (0.9, 0.9, 0) has about 1.27 and
    // needs a raised shield, such as a shieldScale of 1.2, which gives 1.32.
    TransformPoint(&p, craft->GetCenter(), target->GetInverseBoxWorld());
    float limit = 1.0f;
    // End kind 3 uses the shield distance even when no shield is up; kind 1 needs a shown shield
    // with strength left in the last entry.
    if (end.a == 3 || (target->energy.shieldShown && target->energy.shieldStrength[2] > 0.0f))
        limit = 1.1f * target->shieldScale;
    if (VecLength(p) <= limit)
        Detonate();
    return true;
}

bool TShot::Detonate()
{
    if (travel.a != 3)
        return false;
    // The position must be taken now, since the craft is deleted below and both the effect and the
    // damage use it.
    if (craft)
        position = craft->GetCenter();
    if (end.a == 1 && target && hit)
        target->AbsorbShot(this, &position);
    // Both links are cut before the delete, so neither side is left pointing at the other.
    if (TShip* c = craft) {
        craft = nullptr;
        c->boatShot = nullptr;
        c->removalReason = -1; // spent, not removed: no removal event
        delete c;
    }
    if (end.c > 0 && scene) {
        const float at[3] = {position.x, position.y, position.z};
        scene->SpawnEffectByNumber(end.c, end.d, at);
    }
    travelActive = false;
    StartImpact();
    return true;
}

bool TShot::LeaveOtherDock(TShip* dockTarget)
{
    // False means that the caller may go on: the craft is at no dock, at the right one, or flying
    // freely.
    if (!craft->carrier || craft->carrier == dockTarget || craft->motionState == TShip::kFree)
        return false;
    // Still at another ship's dock (a boat reassigned, retargeted or recalled there): it
    // leaves on a scene tick and waits until it flies freely.
    if (Tick(tacticalScene) && craft->motionState != TShip::kLaunching)
        craft->ParkIn(nullptr);
    return true;
}

void TShot::FlyToDock(TShip* dockTarget)
{
    if (!craft || !dockTarget)
        return;
    // The dock is asked for on ticks only. If the craft is still free afterwards, the order brings
    // it near the target until a later try succeeds.
    if (craft->motionState == TShip::kFree) {
        if (Tick(tacticalScene))
            craft->ApproachDock(dockTarget);
        if (craft->motionState == TShip::kFree)
            SetCraftOrder(dockTarget, 2);
        return;
    }
    // Approaching or entering: the order holds it near until the hatch opens.
    if (craft->dockPoint && craft->dockPoint->open)
        SetCraftOrder(nullptr, 0);
    else
        SetCraftOrder(dockTarget, 2);
}

bool TShot::UpdateBoatTravel(float dt)
{
    if (!craft)
        return false;
    // Must come before the docked test below, or a boat still docked at its old carrier would
    // count as having arrived.
    if (LeaveOtherDock(target))
        return true;
    if (craft->motionState == TShip::kFree) {
        // Runs down only while the boat flies freely. With a delay of 2.0 and a dt of 0.5 the
        // fourth call reaches 0 and heads for the dock; until then the boat keeps its order on the
        // target.
        travel.b -= dt; // the launch delay
        if (!target)
            return true;
        if (travel.b > 0.0f) {
            SetCraftOrder(target, 2);
            return true;
        }
        FlyToDock(target);
        return true;
    }
    if (craft->motionState == TShip::kDocked) {
        travelActive = false;
        StartImpact();
        return true;
    }
    if (craft->motionState == TShip::kApproaching || craft->motionState == TShip::kEntering)
        FlyToDock(target);
    else if (craft->dockPoint && craft->dockPoint->open && craft->orderCount > 0)
        SetCraftOrder(nullptr, 0);
    return true;
}

bool TShot::UpdateImpact()
{
    if (!impactActive)
        return true;
    // For commandos the impact phase lasts as long as the craft exists, and losing the craft gives
    // false.
    if (IsBoatShot() && IsCommandoKind(end.a))
        return craft != nullptr; // the boarding runs while it stays docked
    impactActive = false;    // the End effect plays on by itself
    return true;
}

bool TShot::UpdateReturn()
{
    if (!returnActive)
        return true;
    if (!(IsCommandoKind(end.a) || end.a == 5))
        return true;
    if (!craft)
        return false;
    TShip* home = shooter;
    // With the home ship gone the result is false, unless the shot is marked as coming from
    // outside and so needs no shooter.
    if (!home)
        return !fromOutside ? false : true;
    if (LeaveOtherDock(home))
        return true;
    if (craft->motionState == TShip::kDocked && craft->carrier == home)
        return false; // home: the units go back into the launcher
    // A craft on its way out must finish leaving before it can turn back.
    if (craft->motionState == TShip::kLaunching)
        return true;
    FlyToDock(home);
    return true;
}

// ---- Behaviour of the boat kinds --------------------------------------------------------

bool TShot::AttackBoatUpdate(float)
{
    if (!craft)
        return false;
    // Done before the mode is read, so a lost target shows up as mode 0 below and sends the boat
    // home in the same call.
    if (!target)
        IdleWeapon(weapon);
    const int mode = weapon ? weapon->mode : 0;
    if (mode != approachStep) {
        approachStep = mode;
        // Clearing the target makes the test below differ even when the weapon still aims at the
        // same ship, so Retarget runs. If the weapon has no target either, the next update idles
        // it and the boat returns.
        if (mode == 1)
            target = nullptr;
        else
            StartReturn();
    }
    if (mode == 1 && weapon && target != weapon->currentTarget)
        Retarget(weapon->currentTarget);
    return true;
}

bool TShot::EscortBoatUpdate(float dt)
{
    if (!craft)
        return false;
    int mode = weapon ? weapon->mode : 0;
    // A lost target ends an attack (mode 1) but not an escort (mode 2), which looks for another
    // ship to guard.
    if (!target) {
        if (approachStep == 1) {
            IdleWeapon(weapon);
            mode = 0;
        } else if (approachStep == 2) {
            ChooseEscortTarget();
        }
    }
    if (mode != approachStep) {
        approachStep = mode;
        if (mode == 1) {
            SetCraftFlak(true);
            target = nullptr;
        } else if (mode == 2) {
            ChooseEscortTarget();
            SetCraftFlak(true);
        } else {
            SetCraftFlak(false);
            StartReturn();
        }
    }
    if (mode == 1) {
        if (weapon && target != weapon->currentTarget)
            Retarget(weapon->currentTarget);
    } else if (mode == 2) {
        // While escorting, the choice is made anew whenever the timer runs out; ChooseEscortTarget
        // sets it again.
        retargetTimer -= dt;
        if (retargetTimer <= 0.0f)
            ChooseEscortTarget();
    }
    return true;
}

bool TShot::ChooseEscortTarget()
{
    // Between 10 and 20 seconds; a roll of 0.5 gives 15. It is set before the early returns, so a
    // failed choice also waits its full time.
    retargetTimer = 10.0f + 10.0f * CraftRoll();
    TShip* home = shooter;
    TScene* s = tacticalScene;
    if (!home || !s)
        return false;
    const int race = home->GetRace();
    std::vector<TShip*> threatened, others;
    for (TShip* ship = s->firstShip; ship; ship = ship->nextShip) {
        // Candidates hold a scene slot above 0, share the home ship's race, have Behaviour 0 and
        // are below damage stage 3.
        if (ship->sceneSlot <= 0 || ship->GetRace() != race || !ship->ShipEntity() ||
            ship->ShipEntity()->Behaviour != 0 || ship->damageStage >= 3)
            continue;
        // The home ship may be guarded too and counts as range class 1; others must be within
        // classes 1 to 4 of it.
        const int rc = ship == home ? 1 : home->RangeClassTo(ship);
        if (rc < 1 || rc > 4)
            continue;
        int missiles = 0, bombers = 0, commandos = 0;
        ship->CountIncomingBoats(nullptr, &missiles, &bombers, &commandos);
        if (missiles + bombers + commandos > 0)
            threatened.push_back(ship);
        else
            others.push_back(ship);
    }
    std::vector<TShip*>& pool = threatened.empty() ? others : threatened;
    // The list is picked before the present target is taken out. If that target is the only
    // threatened ship, the list becomes empty and the boat stays with it instead of moving to an
    // unthreatened one.
    pool.erase(std::remove(pool.begin(), pool.end(), target), pool.end());
    if (pool.empty())
        return false;
    // Scales the draw to an index: with 3 ships a draw of 20000 gives 60000 / 32768 = 1, and 32767
    // gives 2.
    TShip* chosen = pool[size_t(PRand()) * pool.size() / 32768u];
    Retarget(chosen);
    return true;
}

// ---- The end of a craft -----------------------------------------------------------------

void TShot::FreeCraft()
{
    TShip* c = craft;
    if (!c)
        return;
    craft = nullptr;
    c->boatShot = nullptr;
    // A dying ship is already on its way out, so only the links are cut.
    if (c->dying)
        return;
    if (c->active && c->motionState != TShip::kDocked && c->damageStage < 3) {
        // Lost in flight: it explodes, and whoever it carried with it.
        carriedUnits = 0;
        c->Terminate();
        return;
    }
    c->removalReason = -1; // docked or never out: it leaves quietly
    delete c;
}

// Fills in a shot that nobody fired and starts it at the impact phase, with no craft, launch or
// travel.
bool TShot::SetupBlast(TShip* ship)
{
    TScene* s = ship ? ship->tscene : nullptr;
    const UShipClass* cls = ship ? ship->ShipClass() : nullptr;
    if (!s || !cls)
        return false;
    Attach(s, nullptr, NodeShot);
    tacticalScene = s;
    fromOutside = true; // nobody fired it
    substance = 2;
    penetrateShield = 500.0f;
    // With an HPmax of 1000 the hull and device damage are 90 and the last shield entry 22.5. A
    // ship without a race gives 0 for all three.
    damageHull = damageDevice = ship->GetRace() >= 0 ? 0.09f * cls->HPmax : 0.0f;
    damageShield[2] = 0.25f * damageHull;
    travel = {3, 0.0f, 0, 1.0f};
    end = {3, 2.0f * ship->Radius(), cls->FinalEfx.id, cls->FinalEfx.value};
    accuracy = multiplier = power = 1.0f;
    hit = true;
    position = ship->GetCenter();
    if (end.c > 0) {
        const float at[3] = {position.x, position.y, position.z};
        if (DEffectNode* effect = s->SpawnEffectByNumber(end.c, end.d, at)) {
            // The explosion drifts on with the ship's velocity, plus 8 times the conduit pull in a
            // conduit scene.
            PVector3 v = ship->CurrentVelocity();
            if (s->conduit)
                v = VecAdd(v, VecScale(ship->conduitPull, 8.0f));
            effect->velocity = v;
        }
    }
    StartImpact();
    return true;
}

// ---- Carriers ---------------------------------------------------------------------------

void TShip::UnloadBoat(TShip* boat)
{
    UShip* from = boat ? boat->ShipEntity() : nullptr;
    UShip* to = ShipEntity();
    if (!from || !to || boat == this)
        return;
    EntityList npcs;
    // Collected into a list first, because SetParent changes the tree that is being searched.
    from->CollectIsKind(400, &npcs);
    for (UEntity* npc : npcs)
        npc->SetParent(to, 0);
    if (!npcs.Empty())
        UpdateCrewFactors();
    if (!from->cargo)
        return;
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (!d->entity)
            continue;
        // Devices sit in the cargo after the 200 ship classes.
        const int type = d->entity->TypeIndex();
        // Type 12, for example, sits in cargo entry 212. Types outside the cargo table are
        // skipped, and cargo for which this ship has no device stays in the boat.
        if (type <= 0 || 200 + type >= UShip::kCargo || from->cargo[200 + type] <= 0)
            continue;
        const int n = from->cargo[200 + type];
        // Emptied at once, so a second device of the same type does not receive the units again.
        from->cargo[200 + type] = 0;
        const auto* weapon = d->kind == DeviceWeapon ? dynamic_cast<const TWeapon*>(d) : nullptr;
        if (weapon && weapon->IsLauncher())
            to->AddCargoDevices(type, n);
        else
            d->entity->Count += n;
    }
}

TShot* TShip::LaunchTransport(TShip* destination, int shipClass)
{
    TScene* s = tscene;
    if (!s)
        return nullptr;
    // Class 0 asks for a random pick from a table. The count is capped at the table's size, and
    // without a table it stays 0 and nothing is launched.
    if (shipClass == 0) {
        // In the city its own transport classes, elsewhere the ship's race's.
        const int race = GetRace();
        const URace* record = race >= 0 && g_universe ? g_universe->RaceRecord(race) : nullptr;
        const int32_t* classes = nullptr;
        int n = 0;
        if (s->city && g_universe) {
            classes = g_universe->city.TransportClasses;
            n = std::min(g_universe->city.transportCount, UCitySettings::kMaxTransportClasses);
        } else if (record) {
            classes = record->tactics.TransportClasses;
            n = std::min(record->tactics.transportCount, URaceTactics::kMaxTransportClasses);
        }
        if (n <= 0)
            return nullptr;
        shipClass = classes[size_t(PRand()) * size_t(n) / 32768u];
    }
    TShot* shot = s->shotPool.Acquire(s);
    // Without a destination the roles turn round: this ship becomes the destination and the
    // transport comes from beyond the scene.
    const bool ok = destination ? shot->LaunchBoat(this, destination, shipClass) : shot->LaunchBoat(nullptr, this, shipClass);
    if (!ok) {
        shot->Release();
        return nullptr;
    }
    return shot;
}

TShip* TShip::SendNPC(TShip* target, UEntity* npc)
{
    if (!target || !npc)
        return nullptr;
    TShot* shot = LaunchTransport(target, 0);
    UShip* boat = shot && shot->craft ? shot->craft->ShipEntity() : nullptr;
    if (!boat)
        return nullptr;
    // Moved only once the boat exists, so after a failed launch the character stays where it was.
    npc->SetParent(boat, 0);
    UpdateCrewFactors();
    return shot->craft;
}

void TShip::LaunchEscapeTransports(int count, TShip* rescue)
{
    UShip* e = ShipEntity();
    if (!e)
        return;
    // The characters aboard leave first, one to a transport.
    EntityList npcs;
    e->CollectIsKind(400, &npcs);
    int next = 0;
    for (int i = 0; i < count; ++i) {
        TShip* to = PickFriendlyShip(rescue, 0, false);
        TShot* shot = to ? LaunchTransport(to, 0) : nullptr;
        if (!shot || !shot->craft)
            break;
        // With 2 characters and a count of 3 the third transport leaves without one; characters
        // beyond the count stay aboard.
        if (next < npcs.Count())
            npcs[next++]->SetParent(shot->craft->ShipEntity(), 0);
    }
    // The commandos and bombers still aboard go to ships with the same bays, as cargo; the
    // boats out are reassigned there.
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        auto* w = d->kind == DeviceWeapon ? dynamic_cast<TWeapon*>(d) : nullptr;
        const UDeviceType* type = w ? w->Type() : nullptr;
        if (!type || !w->entity || !(type->End.a == 4 || type->End.a == 5))
            continue;
        const int typeIndex = w->entity->TypeIndex();
        while (w->entity->Count > 0) {
            TShip* to = PickFriendlyShip(nullptr, typeIndex, true);
            TShot* shot = to ? LaunchTransport(to, type->Travel.c) : nullptr;
            if (!shot || !shot->craft)
                break;
            // At least 1, so the loop always makes progress, and never more than are left: 5 units
            // with a CountDec of 2 go as 2, 2 and 1. They are taken off only after a successful
            // launch.
            const int units = std::min(w->entity->Count, std::max(type->CountDec, 1));
            w->entity->Count -= units;
            shot->craft->ShipEntity()->AddCargoDevices(typeIndex, units);
        }
        // A copy, because Reassign calls ForgetShot on this same weapon during the loop.
        const std::vector<TShot*> out = w->shots;
        for (TShot* boat : out)
            if (TShip* to = PickFriendlyShip(nullptr, typeIndex, true))
                boat->Reassign(to);
    }
}
