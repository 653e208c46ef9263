#pragma once
// A shot: the scene node that carries one shot of a weapon from the muzzle to its target. It
// takes the weapon type's damage values when it is fired, decides whether and where it hits,
// runs through its phases (launch, travel, impact, return), shows the weapon's effects and
// hands the damage to the target ship. Shot objects are pooled per scene: a finished shot is
// cleared and kept for the next one.

#include "engine/DNode.h"
#include "strategy/UDeviceType.h"
#include "tactics/TShipLink.h"

#include <cstdint>

class DEffectNode;
class TDevice;
class TFormation;
class TScene;
class TShip;
class TShot;
class TWeapon;
class TWeaponTurret;

// The scene's free shots: a singly linked list over the shots' pool links.
struct ShotPool {
    ShotPool() = default;
    ~ShotPool();
    ShotPool(const ShotPool&) = delete;
    ShotPool& operator=(const ShotPool&) = delete;

    // The first free shot, or a new one.
    TShot* Acquire(TScene* scene);
    // Takes a cleared shot that is in no scene list.
    void Push(TShot* shot);

    TShot* free = nullptr;
    int32_t count = 0;
    int32_t made = 0; // shots ever allocated by this pool
};

class TShot : public DNode {
public:
    static constexpr uint32_t kBlockSize = 535;
    static constexpr int32_t kTypeCode = 111;

    TShot() = default;
    ~TShot() override;

    // Fires from the weapon at its current target; false leaves the shot to be released by
    // the caller (the ray is blocked, a beam is out of range, a focused weapon sees no
    // focused device, no turret can aim, the craft or the launch cannot be made).
    bool Fire(TWeapon* weapon);
    // Runs the phases; a finished shot releases itself.
    void Update(float dt) override;
    // Reference count - 1; at 0 the shot detaches, leaves the scene and goes back to its
    // scene's pool (deleted when it has none).
    int32_t Release() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // Drops the weapon and target links and the count the target keeps of it, and lets go of
    // the travel effect.
    void Detach();
    // Lets go of the travel effect; `stop` switches it off first (a bolt that holds until its
    // owner ends it), else it plays out what is left of it.
    void ReleaseTravelEffect(bool stop);
    // Where the travel effect is drawn: a bolt at the shot's position, its strip trailing
    // behind along the velocity; a beam from the muzzle to the target point.
    void PlaceTravelEffect();
    // The weapon is deleted: the shot loses its shooter and ends on its next update.
    void LoseWeapon();
    // A ship leaves: the shot forgets it as target, and as shooter unless the shot controls
    // a boat and all is false.
    void ForgetShip(TShip* ship, bool all);
    // The shot flies a boat (travel kinds 3 and 4).
    bool IsBoatShot() const { return travel.a == 3 || travel.a == 4; }

    PVector3 GetTargetPoint();
    PVector3 GetMuzzle();
    PVector3 GetDirection();
    // Start kind 2: the turret nearest the target point whose barrel points within
    // CannonMaxFireAng of the target; a weapon without turrets needs the ship's forward axis
    // within ShipMaxFireAng (when that is above 0). Other start kinds: always true.
    bool ChooseTurret();

    // ---- Small craft (TShotCraft.cpp) ----------------------------------------------------
    // The craft's entity (class = the Travel number, its default devices, no race,
    // Behaviour 3) and ship, without a scene slot; it takes the carrier's race and colours.
    bool CreateCraft();
    // A transport from the carrier's dock, or (no carrier) from beyond the scene, to the
    // destination.
    bool LaunchBoat(TShip* carrier, TShip* destination, int shipClass);
    // One active attack order on the target at range class mode; null clears the orders.
    void SetCraftOrder(TShip* target, int mode);
    // Sends the craft after another ship (null: the current phases end).
    bool Retarget(TShip* ship);
    // A boat out becomes a transport that carries its units to the carrier.
    bool Reassign(TShip* carrier);
    void SetCraftFlak(bool on);
    // Boarding, sabotage and raiding commandos; bombers. False ends the shot.
    bool AttackBoatUpdate(float dt);
    bool EscortBoatUpdate(float dt);
    bool ChooseEscortTarget();
    // The blast of a dying ship at its centre.
    bool SetupBlast(TShip* ship);
    // A missile ends now; false for other shots.
    bool Detonate();
    void StartReturn();

    // ---- Fields ------------------------------------------------------------------------
    TScene* tacticalScene = nullptr;
    TShipLink shooter{TShipLink::OfShot{this}};
    TWeapon* weapon = nullptr;
    TShot* poolNext = nullptr;       // the scene's free list
    int32_t substance = 0;
    float damageShield[3] = {};
    float penetrateShield = 0.0f, damageHull = 0.0f, maxHullDam = 0.0f;
    float damageDevice = 0.0f, ionizeDevice = 0.0f, crisisOut = 0.0f;
    UDeviceType::Phase start, travel, end;
    int32_t approachStep = 0;
    TShipLink target{TShipLink::OfShot{this}};
    // A formation whose shield the shot flies at (it then hits the shield first).
    TFormation* targetFormation = nullptr;
    TDevice* targetDevice = nullptr;
    PVector3 hitPoint = {};          // in the target's box space
    float accuracy = 0.0f;
    bool hit = false;
    float multiplier = 1.0f;
    float power = 1.0f;
    int32_t carriedUnits = 0;
    // The small craft the shot flies (missiles, boats, transports), null for plain shots.
    TShipLink craft{TShipLink::OfShot{this}};
    bool fromOutside = false;
    bool counted = false;            // counted in the target's incoming shots
    bool launchActive = false, travelActive = false, impactActive = false, returnActive = false;
    bool travelStarted = false;
    bool muzzleFixed = false;        // a Distant shooter fixed the muzzle when firing
    PVector3 muzzle = {};
    PVector3 position = {};
    PVector3 velocity = {};
    TWeaponTurret* turret = nullptr;
    bool blocked = false;
    float flightDuration = 0.0f, flightTime = 0.0f;
    bool shieldCrossed = false;
    float chatterTimer = 0.0f;
    float retargetTimer = 0.0f;
    // The travel effect the shot holds (a reference of its own): a projectile's bolt follows
    // the shot and is switched off when the flight ends; a beam runs from the muzzle to the
    // target point and plays out by itself. Null for craft and for weapons without one.
    DEffectNode* travelEffect = nullptr;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend struct ShotPool;
    float Accuracy(const UDeviceType* type) const;
    void ChooseDevice(const UDeviceType* type, bool focus);
    void ChooseHitPoint();
    // Fire's steps with a target: the line of fire, the hit roll, the device, the hit point,
    // the turret; then what the target records of the attack.
    bool Aim(TWeapon* weapon, const UDeviceType* type);
    void RecordAttack(TWeapon* weapon);
    bool StartLaunch();
    bool UpdateLaunch();
    void StartTravel();
    bool UpdateTravel(float dt);
    // The formation bubble the shot met acts on it where the line from..to passes into the
    // bubble; false when the line does not reach it.
    bool AbsorbAtField(const PVector3& from, const PVector3& to);
    // Travel kinds 3 and 4 (TShotCraft.cpp).
    bool UpdateMissileTravel();
    bool UpdateBoatTravel(float dt);
    bool UpdateImpact();
    bool UpdateReturn();
    // Asks the target for a dock point and flies to it; false once the hatch is open
    // (the craft then steers itself in).
    void FlyToDock(TShip* dockTarget);
    // True while the craft is at another ship's dock than the one it heads for (it leaves).
    bool LeaveOtherDock(TShip* dockTarget);
    // The shot lets go of its craft: a flying one is destroyed, a docked or waiting one
    // deleted quietly.
    void FreeCraft();
    void StartImpact();
    void Blast(bool blinder);
    void Clear();
    void SpawnAt(const UDeviceType::Phase& record, const PVector3& at, float scale);
};
