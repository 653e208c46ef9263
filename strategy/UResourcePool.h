#pragma once
// The resource pool of a star system: collects what the producers offer, up to the storage
// they provide, and shares it out to the consumers. Named after its parent.
//
// The exchange runs through entity queries and commands, so any entity that answers them
// takes part: a producer answers query 3 (its offer) and takes command 7 (what was mined
// of it), a consumer answers query 1 (its wants for the turn) and takes command 4 (its
// grant).

#include "strategy/UEntity.h"

#include <vector>

class UInventable;

// Query 3: a producer's offer per year and the storage it provides.
struct ProducerOfferQuery : EntityQuery {
    float energy = 0.0f;
    float stock = 0.0f;
    float capacity = 0.0f;
    ProducerOfferQuery() : EntityQuery(QUERY_PRODUCER_OFFER) {}
};

// Query 1: what a consumer wants per year over a step of dt years.
struct ConsumerDemandQuery : EntityQuery {
    float dt = 0.0f;
    float energy = 0.0f;
    float stock = 0.0f;
    explicit ConsumerDemandQuery(float step) : EntityQuery(QUERY_CONSUMER_DEMAND), dt(step) {}
};

// Command 4: a consumer's grant of energy and stock for a step of dt years.
struct GrantCommand : EntityCommand {
    float energy = 0.0f;
    float stock = 0.0f;
    float dt = 0.0f;
    GrantCommand(float e, float s, float step) : EntityCommand(CMD_GRANT_PROJECT), energy(e), stock(s), dt(step) {}
};

// Query 13: the state of a pool.
struct PoolStateQuery : EntityQuery {
    float ENERGY = 0.0f, STOCK = 0.0f;
    float energyProduced = 0.0f, stockProduced = 0.0f;
    float energyConsumed = 0.0f, stockConsumed = 0.0f;
    PoolStateQuery() : EntityQuery(QUERY_RESOURCE_POOL) {}
};

// Query 2: what a project received last turn.
struct ProjectGrantsQuery : EntityQuery {
    float energy = 0.0f;
    float stock = 0.0f;
    ProjectGrantsQuery() : EntityQuery(QUERY_PROJECT_GRANTS) {}
};

// Query 29: the inventables a place can make: theories, constructions, and ship classes
// with device types.
struct MakeableListsQuery : EntityQuery {
    std::vector<UInventable*> theories;
    std::vector<UInventable*> constructions;
    std::vector<UInventable*> designs;
    MakeableListsQuery() : EntityQuery(QUERY_MAKEABLE_LISTS) {}
};

class UResourcePool : public UEntity {
public:
    // A producer of this turn with what it offered.
    struct Producer {
        UEntity* entity = nullptr;
        float energy = 0.0f;
        float stock = 0.0f;
        float capacity = 0.0f;
    };

    void HandleQuery(EntityQuery* query) override;
    bool Init() override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    void PostTurn(float) final {}
    // Collects the offers of the system's producers up to their storage, shares the store
    // out to the consumers (energy alone decides the share), and tells each producer what
    // was taken of it. A pool without a parent is marked removed.
    void TurnUpdate(float dt) override;
    // The turn's settling over the entities of the parent's visible subtree, given in walk
    // order by a caller that has walked it already.
    void SettleOver(float dt, EntityList& everything);
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "RESOURCEPOOL"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // Whether every producer record of the turn is the entity (none at all counts too).
    bool AllProducersAre(const UEntity* entity) const;

    float STOCK = 0.0f;
    float ENERGY = 0.0f;
    float energyProduced = 0.0f, stockProduced = 0.0f;
    float energyConsumed = 0.0f, stockConsumed = 0.0f;
    float energyCapacity = 0.0f, stockCapacity = 0.0f;
    std::vector<Producer> producers;
    float dt = 0.0f;

private:
    // The system's entities of the turn being shared out (kept for its room between turns).
    EntityList walked_;
    std::vector<UEntity*> traders_;
    std::vector<UEntity*> consumers_;
};
