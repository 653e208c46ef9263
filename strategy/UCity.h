#pragma once
// A city: a descriptive record on a celestial body (its place on the surface and which of
// the nine buildings stand).

#include "strategy/UEntity.h"

class UCity : public UEntity {
public:
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    bool ActsInTurn() final { return false; }
    void TurnUpdate(float dt) final { UEntity::TurnUpdate(dt); }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    const char* GetKeyword() override { return "CITY"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    float GeoLocation[3] = {};
    uint8_t buildings[10] = {}; // 1..9
};
