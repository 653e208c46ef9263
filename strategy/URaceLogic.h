#pragma once
// The strategy logic of a race that plays on its own, of one of two kinds: Brute or Broker.
// It keeps one plan per star system where the race has units; a unit (read from a UNIT
// section of the database) is a fleet with a priority, a home location and an ideal
// composition of ship types.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DStream;
class UEntity;
class UFleet;
class URace;
class URaceLogic;
class USystem;
class UUniverse;
struct USystemPlan;

struct UStrategyEntry {
    int32_t shipType = 0;
    int32_t ideal = 0;
    int32_t current = 0;
};

struct UStrategyUnit {
    URaceLogic* logic = nullptr;
    USystemPlan* plan = nullptr;
    float Priority = 0.0f;
    UFleet* fleet = nullptr;
    std::vector<UStrategyEntry> entries;
    UEntity* location = nullptr;
    uint8_t Canmove = 1;
};

struct USystemPlan {
    USystem* system = nullptr;
    URaceLogic* logic = nullptr;
    uint8_t targeted = 0;
    float production = 0.0f;
    int32_t category = -1;
    UStrategyUnit* unit = nullptr;
    int32_t shipType = 0;
    float cost = 0.0f;
    float collected = 0.0f;
    float spent[3] = {};
    std::vector<std::unique_ptr<UStrategyUnit>> units;
    int32_t state = 0;
};

class URaceLogic {
public:
    virtual ~URaceLogic();

    virtual void SetRaceIndex(URace* race);
    virtual int IsBroker() { return 0; }
    // The year's planning: every plan is targeted and set to state 0 (1 next to a system of
    // state 2 while the race is not friendly to the player); then each plan collects the
    // production of the race's repair sites in its system and spends it on the ships its
    // units lack.
    virtual void TurnUpdate(float dt);
    // One keyword of the logic block; false refuses it.
    virtual bool LoadField(DFile* file, const char* word);
    virtual void DecideStay(UFleet*) {}
    virtual void DecideRetreat(UFleet* fleet);
    virtual void DecideAttackOrRetreat(UFleet* fleet);
    virtual void OnBattleOver(UFleet*) {}
    virtual void OnArrive(UFleet*, UEntity*) {}
    virtual bool OnTravel(UFleet*, UEntity*, UEntity*) { return true; }
    virtual void OnFleetEmpty(UFleet*) {}
    virtual void BrokerDemand(UFleet* fleet);
    // The "AdvancedRace" block of the save game's race state: every system plan with its
    // units (their fleets and locations as object ids), its state, its choice and its
    // resources. The reader replaces the plans wholesale (words up to the block's "end");
    // false for a word it does not know, a system, location or fleet that names nothing, or a
    // value that does not read.
    virtual void Save(DStream* stream, std::string& indent);
    virtual bool Load(DFile* file);
    // Forgets every plan (their fleets let go of their units).
    void DropPlans();

    // The block after "Brute" or "Broker": words up to "end".
    bool ReadBlock(DFile* file);
    // 3 without a plan for the system, 4 when the plan is targeted, else its state.
    int GetSystemState(const USystem* system) const;
    void RegisterUnit(std::unique_ptr<UStrategyUnit> unit);
    void CountShip(UStrategyUnit* unit, int shipTypeId, bool build);
    // A ship left the unit's fleet: its type's entry counts one less (not below 0).
    static void UncountShip(UStrategyUnit* unit, int shipTypeId);
    // A fleet is going away: its unit forgets it.
    static void ForgetFleet(UStrategyUnit* unit, UFleet* fleet);

    // The UNIT section (one unit of a race's logic, with its fleet).
    static bool ReadUnitSection(DFile* file, UUniverse* universe);

    // What a unit lacks most: the entry furthest below its ideal count, the cost of its
    // ship type, and how urgent the unit's need is (its missing share of value times its
    // priority). False when every entry has reached its ideal.
    struct Need {
        const UStrategyEntry* entry = nullptr;
        float cost = 0.0f;
        float urgency = 0.0f;
    };
    static bool FindNeed(const UStrategyUnit& unit, Need* need);
    // Whether ships of the player's that can fight stand in the system.
    static bool PlayerFightsIn(USystem* system);
    // A plan's state changes: its spending starts over and it chooses anew.
    void SetPlanState(USystemPlan& plan, int state);
    // Chooses the category, unit and ship type a plan spends on next (category -1: none).
    void Choose(USystemPlan& plan);
    // Adds the year's production to what the plan collected and builds while it covers the
    // chosen ship; with nothing to build the collection is lost.
    void Spend(USystemPlan& plan);

    float YearsProd[3] = {};
    float FleetBuilding[3] = {};
    float ColonyBuilding[3] = {};
    float ProtectionBuilding[3] = {};
    std::string Activate;
    std::vector<std::unique_ptr<USystemPlan>> plans;
    URace* race = nullptr;
};

class URaceLogicBrute : public URaceLogic {
public:
    void BrokerDemand(UFleet* fleet) override;
};

class URaceLogicBroker : public URaceLogic {
public:
    int IsBroker() override { return 1; }
    bool LoadField(DFile* file, const char* word) override;
    // Asks the player, through an inbox proposal, for the device type that would improve
    // the fleet's ships most (their researched upgrades, and the demanded types for empty
    // slots); the fleet's script hears "demandmade" or "nodemandmade".
    void BrokerDemand(UFleet* fleet) override;

    std::vector<int32_t> demandedDevices;
};
