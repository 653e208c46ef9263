#pragma once
// The resource pool of a star system: collects what the producers offer, up to the storage
// they provide, and shares it out to the consumers. Named after its parent.

#include "strategy/UEntity.h"

class UResourcePool : public UEntity {
public:
    bool Init() override;
    bool IsKind(int kind) override;
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "RESOURCEPOOL"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    float STOCK = 0.0f;
    float ENERGY = 0.0f;
    float energyProduced = 0.0f, stockProduced = 0.0f;
    float energyConsumed = 0.0f, stockConsumed = 0.0f;
    float energyCapacity = 0.0f, stockCapacity = 0.0f;
    float dt = 0.0f;
};
