#pragma once
// The formation record inside every pilot: a pilot either leads a formation (its type 1..9,
// how its followers share its targets and up to ten followers ordered by ship size) or
// follows a leader in one of the leader's slots. The slot positions come from the universe's
// FORMATION records, in units of the ship size.

#include "platform/PMath.h"

#include <cstdint>

class ShipAI;

class PilotFormation {
public:
    static constexpr int kMaxFollowers = 10;

    // The slot point of this follower in world space; kind 0 the slot itself, 1 one step
    // ahead (extrapolated from the previous slot point), 2 three steps ahead, 3 the slot
    // pulled in to 0.7 with its z mirrored. The zero vector for a leader or a pilot that
    // follows nobody.
    PVector3 SlotOffset(int kind) const;
    // Takes a follower (nothing unless this record leads and has room): the follower leaves
    // its own formation first and takes the first slot whose follower is smaller.
    void AddFollower(ShipAI* follower, float followRadius, float followThreshold);
    void RemoveFollower(ShipAI* follower);
    // Every follower loses its leader.
    void Disband();

    ShipAI* owner = nullptr;
    bool leader = false;
    // Leader: the formation type 1..9 and its mode 0..2 (how followers share its targets).
    int32_t type = 0;
    int32_t mode = 0;
    int32_t followerCount = 0;
    ShipAI* followers[kMaxFollowers] = {};
    // Follower: the leader, the slot index, the follow radius and threshold, velocity matching.
    ShipAI* leaderAI = nullptr;
    int32_t slotIndex = 0;
    float followRadius = 0.0f;
    float followThreshold = 0.0f;
    bool matchVelocity = false;
    float slotDistance = 10000.0f;
    float previousSlotDistance = 10000.0f;
    PVector3 previousSlotPoint = {};

private:
    // The leader's record of this follower (null when it follows nobody).
    PilotFormation* LeaderRecord() const;
};
