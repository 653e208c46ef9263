#pragma once
// A fleet controller: a fleet that carries its ships to one target place on its own
// schedule and then dissolves. It waits until every ship and device under it is repaired,
// then moves one step of its route at a time (a year per celestial step, the conduit's
// alien travel time per conduit step), leaving a history notice when it passes a conduit
// the player has charted; at the target it leaves its ships there and removes itself.

#include "strategy/UFleet.h"

class UFleetLogic : public UFleet {
public:
    enum Modes : int32_t { MODE_RECOVER = 0, MODE_TRAVEL = 1 };

    void HandleCommand(EntityCommand* command) override;
    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    bool PostResolve() override;
    void TurnUpdate(float dt) override;
    const char* GetKeyword() override { return "FLEETLOGIC"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // Takes a celestial body or conduit as the target and plans the route there from where
    // the controller stands; dissolves when there is none.
    void SetTarget(UEntity* target);
    // The ships go to the controller's parent; the controller is marked removed.
    void Dissolve();

    UEntity* target = nullptr;
    int32_t mode = MODE_RECOVER;
    float movedate = 0.0f;
    std::unique_ptr<UTravel> route;
    // A target name not found while reading: looked up again when the links resolve.
    std::string pendingTarget;

private:
    void TravelStep(float dt);
    bool Recovering();
    const char* RaceName();
};
