#pragma once
// A weapon: the ship device that chooses or receives a target, waits until the ship's energy
// system has charged it, and fires salvos of shots and missiles; a launcher weapon sends out
// boats (bombers and commandos) instead. Each of its mount points carries a turret that
// gives the shots their muzzle position and direction.

#include "engine/DNodeFactory.h"
#include "tactics/TDevice.h"
#include "tactics/TShipLink.h"

class DMesh;
class TShot;
class TWeaponTurret;

class TWeapon : public TDevice {
public:
    static constexpr uint32_t kBlockSize = 407;

    TWeapon() { weaponNode = true; }
    // Its shots lose their shooter, its turrets go, the boat mesh is released.
    ~TWeapon() override;

    bool Init(TShip* ship, UDevice* entity) override;
    // Launchers ignore it; others switch as a plain device, then switching on costs the
    // type's Crisis share of the ship's energy and switching off drops charge and targets.
    void SetActive(bool on) override;
    TWeapon* GetWeapon() override { return this; }
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void Update(float dt) override;
    void AskAhead(int stage) const override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // Fires count salvos' worth of shots at the current target.
    void FireSalvo(int count);
    // One pooled shot when the entity has ammunition.
    void FireOne();
    // A launcher with all boats home refills its bay from the carrier's cargo.
    void Restock();
    // The entity's Count plus the shots and boats out.
    int GetCount() const;
    // Launch kind 4, 5, 8 or 9: the weapon sends boats.
    bool IsLauncher() const;
    bool AllBoatsHome() const { return shots.empty(); }
    // Unlinks a shot or boat that ends (the shot calls it from its detach).
    void ForgetShot(TShot* shot);
    void AddShot(TShot* shot);

    // ---- Fields ------------------------------------------------------------------------
    TWeaponTurret* firstTurret = nullptr;
    // From the charge to the current target's ship one cache line: what the weapon's update
    // and the ship's energy read in every sub-step (checked in TWeapon.cpp).
    float charge = 0.0f;             // the energy loaded
    float cooldown = 0.0f;
    TShipLink designatedTarget{TShipLink::OfWeapon{this}};
    TShipLink currentTarget{TShipLink::OfWeapon{this}};
    TWeaponTurret* lastTurret = nullptr;
    int32_t turretCount = 0;
    int32_t bayCapacity = 0;
    bool continuousFire = true;      // script "contfire"
    bool firedEventRequest = false;  // built-in "requestFiredEvent"
    int32_t mode = 0;                // launchers: 0 idle, 1 attack, 2 escort
    int32_t rangeClass = 0;
    bool fixedPrecisionSet = false;
    float fixedPrecision = 0.0f;
    DMesh* boatMesh = nullptr;       // held for launchers of travel kind 3 or 4
    std::vector<TShot*> shots;       // the shots and boats out, oldest first

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // Step 5 of the update: guns pick targets and fire on scene ticks.
    void UpdateGun(float dt);
    void UpdateLauncher();
    bool LauncherTargetOk();
    // Before shots leave: the turrets catch up with a ship that has moved in this step.
    void TurretsFollowShip();
};

// The device as a weapon, or null: a weapon node is made as one (its node type says so, and
// the device beside its list link, which the ship's walks of its devices read anyway).
inline TWeapon* AsWeapon(TDevice* device)
{
    return device && device->weaponNode ? static_cast<TWeapon*>(device) : nullptr;
}
