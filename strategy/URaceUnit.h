#pragma once
// The race-owned base of ships, colonies, characters and fleets: the owning race (a record
// of the universe's race table, or none).

#include "strategy/UEntity.h"

class URace;

class URaceUnit : public UEntity {
public:
    // The index of the race record, -1 without a race.
    int GetRace() override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    void PostTurn(float) final {}
    URaceUnit* AsRaceUnit() final { return this; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // Race 0..49 of an existing race record, or -1 for none; false otherwise.
    bool SetRace(int index);

    URace* race = nullptr;
};

// The race index of a race-owned entity (-1 for other entities or without a race).
int RaceOf(UEntity* entity);
