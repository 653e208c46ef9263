#pragma once
// A ship device: one object of two parts, the script-object part (scripts, the AI and the
// tactical interface address devices by id and read their attributes) and the node part,
// which hangs under its ship's node, is updated every sub-step and is saved with the scene.
// Deleting the node part destroys the whole device.
//
// A device mirrors its universe device entity: the entity holds the switch (Active), the hit
// points lost and the unit count; the device derives its damage ratio and damage state from
// them on every scene tick. The plain class serves the support devices (scanners, ECM and
// ECCM units, cloaks, repair systems); weapons, shields and engines derive from it.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

#include <cstdint>
#include <vector>

class DModelNode;
class TDevice;
class TScene;
class TShip;
class UDevice;
class UDeviceType;
class UShip;
struct TMountSlot;

// The ship's device list: first, last and count over the devices' own next links.
struct TDeviceList {
    TDevice* first = nullptr;
    TDevice* last = nullptr;
    int32_t count = 0;

    void Append(TDevice* device);
    // Unlinks a device of this list (nothing when it is not in it).
    void Remove(TDevice* device);
};

// Device kinds, the device type's Category.
enum TDeviceKind : int32_t { DeviceWeapon = 1, DeviceShield = 2, DeviceEngine = 3, DeviceSupport = 4 };

class TDevice : public ScriptObject, public DNode {
public:
    static constexpr uint32_t kBlockSize = 355;
    static constexpr int kRaces = 50;

    // A device's node draws nothing and nobody reads its world matrix between frames.
    TDevice() { worldOnDemand = true; }
    // Deletes the visual, makes the scene forget the device and unlinks it from its ship.
    ~TDevice() override;

    // ---- Script part -------------------------------------------------------------------
    // The device type's Name.
    const char* GetName() override;
    // "damage" (percent of HPmax, clamped to 0..100) and "active"; other names are ignored.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;

    // Joins the ship: node under the ship's node, the ship's device list, the mount slot and
    // the visual on the hull. False when the node or the visual cannot be made.
    virtual bool Init(TShip* ship, UDevice* entity);
    // Switching off always works; switching on only on a ship below damage stage 2 and a
    // device in damage state 0.
    virtual void SetActive(bool on);

    // ---- Node part ---------------------------------------------------------------------
    // Damage state, ionization, alerts and the automatic switch-off on scene ticks.
    void Update(float dt) override;
    void AskAhead(int stage) const override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // Removes hit points: the ship's crew readiness x HPmax x the energy system's Repair x
    // share; not below 0.
    void Repair(float share);

    UDeviceType* Type() const;
    float HPmax() const;
    bool Active() const;
    // The device type's Sets flag n (1..19).
    bool HasSet(int n) const;
    // The ship's mount slot record this device sits in, or null.
    const TMountSlot* MountSlot() const;

    // ---- Fields ------------------------------------------------------------------------
    // Up to the visual they share one cache line: what the ship's walks of its devices and
    // the device's own update read (checked in TDevice.cpp). The focus marks, read only when
    // a shot hits, come after them.
    TScene* tacticalScene = nullptr; // the ship's scene
    TShip* ship = nullptr;
    TDevice* nextDevice = nullptr;   // the ship's device list
    int32_t kind = 0;                // the type's Category
    bool weaponNode = false;         // made as a weapon (TWeapon): the device walks read it here
    bool ionizer = false;            // a positive Ionizer for range class 2, 3 or 4
    bool repairMark = false;
    UDevice* entity = nullptr;
    int32_t mountSlot = 0;           // the entity's slot index 1..29
    float damageRatio = 0.0f;        // entity damage / HPmax, refreshed on scene ticks
    int32_t damageState = 0;         // 0 working .. 3 destroyed
    DModelNode* visual = nullptr;    // the device's mesh on the hull (a child of the ship node)
    uint8_t focus[kRaces] = {};      // per race: marked as that race's focus

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
    // The damage state of a ratio under the energy system's LightDamage and SeriousDamage.
    static int StateOfRatio(float ratio);

private:
    bool m_animating = false; // the visual's "def" animation is running
};
