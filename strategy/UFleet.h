#pragma once
// Fleets: race-owned groups of ships standing at one place of the map (under a celestial
// body, under a location, or inside a conduit while travelling); and fleet controllers,
// fleets that carry their ships to one target on their own schedule and then dissolve.

#include "strategy/URaceUnit.h"

#include <memory>
#include <string>
#include <vector>

class VarTree;
struct UStrategyUnit;

// A travel plan as it is saved: the destination and the steps, by object id.
struct UTravel {
    std::vector<UEntity*> steps;
    UEntity* Dest = nullptr;
    std::vector<uint32_t> loadedSteps;
    uint32_t loadedDest = 0;

    bool Load(DFile* file);
    void Save(DStream* stream, const std::string& indent) const;
    bool ResolveIds();
};

class UFleet : public URaceUnit {
public:
    UFleet();
    ~UFleet() override;

    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    bool HasTravelTarget() override { return travel != nullptr; }
    bool Travel() override;
    void FleetAttack() override { Task = 1; }
    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "FLEET"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;
    // Asks the owning race's strategy logic for its device demand on this fleet.
    virtual void BrokerDemand();

    void SetRetreat() { Task = 2; }

    std::unique_ptr<VarTree> innerVars;
    std::string scriptName;
    int32_t Task = 0;
    std::unique_ptr<UTravel> travel;
    float ConduitTime = 0.0f;
    uint32_t loadedFromConduit = 0;
    uint32_t loadedFromCelestial = 0;
    UEntity* FromConduit = nullptr;
    UEntity* FromCelestial = nullptr;
    UStrategyUnit* aiUnit = nullptr;
    // The unit that names this fleet as its own (set by the UNIT section, which does not
    // make it the fleet's AI unit); it forgets the fleet when the fleet goes.
    UStrategyUnit* listedBy = nullptr;
};

class UFleetLogic : public UFleet {
public:
    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    const char* GetKeyword() override { return "FleetLogic"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    UEntity* target = nullptr;
    int32_t mode = 0; // 0 recover, 1 travel
    float movedate = 0.0f;
};
