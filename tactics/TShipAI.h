#pragma once
// What a tactical ship and its formation ask of the ship's own AI (the race AI's view of its
// own ship, which owns the ship's pilot; it stands above the battle and derives from this):
// leading, following and leaving a formation, where the pilot holds its formation slot, and
// the pilot's player mode.

#include "platform/PMath.h"

class TShipAI {
public:
    // Formations (the pilot's formation record).
    virtual void LeadFormation(int type, int mode) = 0;
    virtual void FollowInFormation(TShipAI* leader, float followRadius, float followThreshold,
                                   bool matchVelocity) = 0;
    virtual void ClearFormation() = 0;

    // Whether the ship AI has a pilot (the race's own ships); the calls below need one.
    virtual bool HasPilot() const = 0;
    // The pilot's formation slot of that kind.
    virtual PVector3 PilotSlotOffset(int kind) const = 0;
    // The pilot takes the ship over from the player again.
    virtual void PilotEnterPlayerMode() = 0;
    // Whether the pilot has a move, fire-at, guard or territory order.
    virtual bool PilotHasDirection() const = 0;

protected:
    ~TShipAI() = default;
};
