#pragma once
// A star system: the root of one ".system" file, attached directly under the universe.
// Systems are linked to each other through conduit gates.

#include "strategy/UEntity.h"
#include "strategy/UReadAhead.h"

#include <memory>
#include <vector>

class UConduit;
class USystem;

struct SystemLink {
    USystem* to = nullptr;
    USystem* from = nullptr;
    std::vector<UConduit*> conduits;

    // Some conduit of the link has an open gate in both systems.
    bool IsOpen() const;
};

class USystem : public UEntity {
public:
    static constexpr int kRaces = 50;

    void HandleQuery(EntityQuery* query) override;
    int GetStrategyState(int race) override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    void PostTurn(float) final {}
    bool Init() override;
    bool PostResolve() override;
    void TurnUpdate(float dt) override;
    void PreTurn(float dt) override;
    // Where each race starts the pre-turn count of its repair sites: 1 for a race of traders
    // (any system serves it), otherwise 0.
    static void BaseRepairSites(int32_t sites[kRaces]);
    const char* GetKeyword() override { return "SYSTEM"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // Names the system's bodies after the system: stars "<base> A", planets "<base> IV",
    // moons "<planet> Moon B".
    void NameBodies();
    // Writes the system's subtree back to its own file (the star-system export).
    bool SaveToFile();
    // Whether a ship of the player's that can fight stands in the system's visible tree
    // (UCelestial::IsPlayersFighter).
    bool HoldsPlayersFighter(int player);

    char fileName[51] = {};
    char CatalogID[52] = {};
    float Position[3] = {};
    float Roll = 0.0f;
    float Background[8] = {};
    int32_t NumStars = 0;
    uint8_t visible = 0;
    uint8_t fileVisible = 0;
    uint8_t visited = 0;
    int32_t namingCounters[2] = {};
    std::vector<std::unique_ptr<SystemLink>> links;
    int32_t repairSites[kRaces] = {};

private:
    // The turn's list of the system's visible entities, kept for its storage.
    EntityList m_walked;
    // The order in which the last turn's walk met them.
    UReadAhead m_walkOrder;
};
