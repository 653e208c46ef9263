#pragma once
// An area effect: a sphere of influence at a place whose strength falls off with distance
// (constant, linear or inverse-square).

#include "strategy/UEntity.h"

class UEffect : public UEntity {
public:
    // Leaves the running battle's area effects.
    ~UEffect() override;
    const char* GetName() override { return "effect"; }
    PVector3 GetPosition() override;
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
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
    const char* GetKeyword() override { return "EFFECT"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    float GetStrength(const float position[3]) const;
    float GetRadiusForStrength(float strength) const;

    uint32_t Category = 0;
    float Center[3] = {};
    float Radius = 1000.0f;
    uint32_t DecayType = 0;
    float DecayRad = 0.0f;
    float Strength = 0.0f;
};
