#pragma once
// Ships: UShip and its variants UFlagship and UColonyShip (a colony is a ship too). A ship
// belongs to a race, has a ship class and maybe a ship type (a named equipment set), carries
// its devices as child entities in 30 numbered slots, a cargo of spare ships and devices,
// its position in the tactical scene and its damage.

#include "strategy/URaceUnit.h"

#include <memory>

class UDevice;
class UDeviceType;
class UShipClass;
struct UShipType;
struct UUnitType;

class UShip : public URaceUnit {
public:
    static constexpr int kSlots = 30;
    static constexpr int kCargo = 500;

    UShip() = default;
    ~UShip() override;

    // Query 18 (may join a fleet) and 24 (may take a character).
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    // The yearly upkeep in behaviour 0: pending upgrades at a repair site, repairs, age.
    void TurnUpdate(float dt) override;
    // A colony, or a ship whose type can produce, is a repair site of its race.
    void PreTurn(float dt) override;
    // The AI unit of a fleet learns of ships that leave it or join it.
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "SHIP"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // The ship's own operations (a colony's first one sets its colony type instead).
    virtual bool SetClass(int index);
    virtual bool SetShipType(int id);
    virtual int GetClassIndex();
    // A gradual repair (hull by a random share of its hit points; more at a repair site);
    // false while hull damage remains or a device stays broken.
    virtual bool Repair(UEntity* system);
    // At a repair site of the ship's race the hull is whole again; then the devices.
    virtual bool RepairAtSystem();

    void SetKnownTo(int race);
    // The damage of hull (weighing five) and devices, as fractions of their hit points.
    float GetDamageState();
    // How much of its crew still serves (1 whole, falling with hull damage); 0 without a
    // race, outside behaviour 0 or for a class without crew.
    float GetCrewFactor();
    // The crew factor, raised by the best character's charisma, morale and experience.
    float GetCombatValue();
    // A hulk nobody flies: abandoned by its crew (behaviour 2), or with its hull damaged to
    // the point where a battle leaves it a drifting wreck (kWreckDamage of its hit points).
    bool IsWreck() const;
    static constexpr float kWreckDamage = 0.9f;
    // Whether the ship's system counts repair sites of its race.
    bool AtRepairSite();
    // The target of the fleet controller that carries the ship, else the ship itself.
    UEntity* GetLeadTarget();
    // Devices.
    UDevice* AddDevice(int type, int slot);
    // Upgrades the devices whose Upgrade chain leads to the type, or adds one of it; unless
    // anywhere, only in a system where the ship's race has a repair site (otherwise the
    // upgrade waits: upgradePending). True when a device changed or was added.
    bool InstallDevice(UDeviceType* type, bool anywhere);
    void RemoveDevice(UDevice* device);
    // Damaged devices: at a repair site refilled and whole; elsewhere mended unless broken
    // beyond their hit points (then false).
    bool RepairDevices(UEntity* system);
    // Every device takes the researched types along its Upgrade chain.
    void UpgradeDevices();
    bool IsSlotUsable(int slot);
    void EquipShipType();
    bool EquipDefaultDevices(bool exact);
    void SetActiveByType(int type);
    bool AddCargoShips(int shipClass, int count);
    bool AddCargoDevices(int deviceType, int count);
    // Names the ship after its class with the next Roman numeral, unique in the universe.
    void AssignName();
    // Places the ship on a free spot of a grid around the ships at its celestial body.
    void PlaceInOrbit();
    // When a battle runs at a place that holds the ship and has no tactical ship for it yet,
    // the ship comes into the battle.
    void AppearInScene();

    uint8_t knownTo[50] = {};
    UShipClass* shipClass = nullptr;
    UUnitType* unitType = nullptr;
    int32_t PlayerUnitID = 0;
    uint8_t bEquipped = 0;
    UShipType* shipType = nullptr;
    uint8_t hasColor = 0;
    float Color[4] = {};
    int32_t Emergency = 0;
    UDevice* slots[kSlots] = {};
    // One past the highest slot a device has ever filled: the slots from it on are empty (a
    // turn's repair looks at the slots below it alone).
    int32_t slotsEnd = 0;
    std::unique_ptr<int32_t[]> cargo;
    int32_t Behaviour = 0;
    float Position[3] = {};
    float Orientation[3] = {};
    uint8_t Distant = 0;
    float ConstVel[3] = {};
    float ConstRot[3] = {};
    float HPrecent = 0.0f;
    float Priority = 1.0f;
    float Experience = 1.0f;
    float ActionMoral = 1.0f;
    uint8_t upgradePending = 0;
    float Age = 0.0f;
};

class UFlagship : public UShip {
public:
    // A flagship leads; it joins no fleet (query 18 stays unanswered).
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool Init() override;
    const char* GetKeyword() override { return "FLAGSHIP"; }
};

// Command 8: a colony ship starts founding a colony of the type.
struct FoundColonyCommand : EntityCommand {
    int32_t colonyType = 0;
    explicit FoundColonyCommand(int32_t type) : EntityCommand(CMD_FOUND_COLONY), colonyType(type) {}
};

class UColonyShip : public UShip {
public:
    // Commands 8 (start founding), 11 (found the colony) and 13 (cancel founding).
    void HandleCommand(EntityCommand* command) override;
    // Query 19: may a colony-founding construction be made here.
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool Init() override;
    const char* GetKeyword() override { return "colonyship"; }
    // The progress of the founding project under the ship while it founds a colony, else 0.
    float GetFoundingProgress();

    uint8_t founding = 0;
};

// Roman numerals 1..3999; "N/A" outside.
std::string RomanNumeral(int value);
