#pragma once
// A colony on a celestial body: a ship that mines energy and stock, owns two workshops
// (building and research) and keeps its characters and morale.

#include "strategy/UShip.h"

#include <vector>

struct MoralSource {
    float years = 0.0f;
    float amount = 0.0f;
};

class UColony : public UShip {
public:
    // withWorkshops: a founded colony gets its build and research workshops at once.
    explicit UColony(bool withWorkshops = false);

    bool IsKind(int kind) override;
    bool Init() override;
    const char* GetKeyword() override { return "COLONY"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;
    // A colony's class comes from its type: the slot sets the colony type.
    bool SetClass(int type) override { return SetColonyType(type); }

    bool SetColonyType(int type);
    const char* GetTypeName() const;

    int32_t colonyType = 0;
    float Moral = 0.0f;
    uint8_t blocade = 0;
    std::vector<UEntity*> npcs;
    std::vector<MoralSource> moralSources;
    float moralBonus = 0.0f;
};
