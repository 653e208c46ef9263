#pragma once
// A colony on a celestial body: a ship that mines energy and stock, owns two workshops
// (building and research) and keeps its characters and morale.
//
// It takes part in its system's resource exchange as a producer (query 3, command 7, which
// it passes to its body), answers what may be made here (queries 19 and 29), recomputes its
// morale on command 6, takes new characters on command 27 and moves out on command 34.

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

    void HandleCommand(EntityCommand* command) override;
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    // A colony offers what it produces (a ship says no).
    bool MayTrade() override { return true; }
    bool Init() override;
    // The ship's turn, then the timed morale sources run down and expire.
    void TurnUpdate(float dt) override;
    const char* GetKeyword() override { return "COLONY"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;
    // A colony's class comes from its type: the slot sets the colony type.
    bool SetClass(int type) override { return SetColonyType(type); }

    bool SetColonyType(int type);
    const char* GetTypeName() const;
    // A morale source of amount for some years; the morale is recomputed at once.
    void RaiseMoral(float years, float amount);

    int32_t colonyType = 0;
    float Moral = 0.0f;
    uint8_t blocade = 0;
    // The characters of the colony, rebuilt whenever the morale is recomputed.
    EntityList npcs;
    std::vector<MoralSource> moralSources;
    float moralBonus = 0.0f;

private:
    void RecomputeMorale();
    void MoveOut(EntityCommand* command);
    void AnswerMakeable(EntityQuery* query);
};
