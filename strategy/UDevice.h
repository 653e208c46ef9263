#pragma once
// A ship device, mounted in one of its ship's numbered slots 1..29 (its entity index).

#include "strategy/UEntity.h"

class UDeviceType;
class UShip;

class UDevice : public UEntity {
public:
    ~UDevice() override;

    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    bool ActsInTurn() final { return false; }
    void TurnUpdate(float dt) final { UEntity::TurnUpdate(dt); }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    bool ResolveLinks() override;
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "DEVICE"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    bool SetType(int type);
    int TypeIndex() const;
    // A device that spends shots or items gets its full load again.
    void Refill();

    uint8_t knownTo[50] = {};
    UShip* ship = nullptr;
    UDeviceType* deviceType = nullptr;
    uint8_t Active = 0;
    int32_t Count = 1;
    float HPrecent = 0.0f;
};
