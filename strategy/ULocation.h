#pragma once
// A location marker: a named spot on a celestial body where scripts put fleets and ships.
// The visible walks pass over a location with its subtree.

#include "strategy/UEntity.h"

class ULocation : public UEntity {
public:
    void HandleCommand(EntityCommand* command) override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    bool ActsInTurn() final { return false; }
    void TurnUpdate(float dt) final { UEntity::TurnUpdate(dt); }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    const char* GetKeyword() override { return "ULOCATION"; }
};
