/*
 * Keeps the two sides of a formation in step: the leader's sorted follower list, and the leader
 * pointer and slot index in the follower's own pilot. The ShipAI calls in the second half find the
 * leader's record, whose AddFollower, RemoveFollower and Disband change both sides together. A
 * ship must already lead before another can follow it. SlotOffset then turns the follower's slot
 * index into a world point that moves and turns with the leader; it reads previousSlotPoint but
 * does not advance it.
 */
#include "ai/PilotFormation.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "engine/DNode.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

#include <algorithm>

namespace {

bool IsPlayerRace(const ShipAI* a) { return g_universe && a && a->race == g_universe->PlayersRace(); }

// A missing AI or ship counts as radius zero, so it sorts behind the real ships and adds nothing
// to the slot spacing.
float ShipRadius(const ShipAI* a) { return a && a->ship ? a->ship->Radius() : 0.0f; }

// A follower of the player's that leaves its leader is the player's again, unless the player
// has handed it to its pilot for a command that still runs: the pilot flies that command on
// (in the player's hands again it would stand where it is, its command lit, until the command
// is cleared).
void BackToThePlayer(ShipAI* follower)
{
    if (!IsPlayerRace(follower) || !follower->pilot)
        return;
    const TShip* ship = follower->ship;
    if (ship && ship->playerCommand && ship->command)
        return;
    // Both callers clear leaderAI first, so the pilot is already out of the formation when the
    // player takes over.
    follower->pilot->EnterPlayerMode();
}

} // namespace

PilotFormation* PilotFormation::LeaderRecord() const
{
    // A record that leads has no leader of its own, whatever leaderAI holds.
    if (leader || !leaderAI || !leaderAI->pilot)
        return nullptr;
    return &leaderAI->pilot->formation;
}

PVector3 PilotFormation::SlotOffset(int kind) const
{
    const PilotFormation* lead = LeaderRecord();
    if (!lead || !g_universe || !leaderAI->ship)
        return ZeroVector;
    const int type = std::clamp(lead->type, 0, UUniverse::kFormations - 1);
    const UFormation& shape = g_universe->formations[type];
    const int index = std::clamp(slotIndex, 0, UFormation::kMaxPositions - 1);
    PVector3 p = {shape.positions[index][0], shape.positions[index][1], shape.positions[index][2]};
    if (kind == 3)
        p = {0.7f * p.x, 0.7f * p.y, -0.7f * p.z};
    // Followers are sorted by radius, so the first is the largest and the spacing suits the
    // biggest hull. With a leader of radius 50 and a first follower of 80 the unit is 2.4 * 80 =
    // 192, and a position of (1, 0, -1) becomes (192, 0, -192) in the leader's axes.
    const float r = std::max(ShipRadius(leaderAI), lead->followerCount > 0 ? ShipRadius(lead->followers[0]) : 0.0f);
    p = VecScale(p, 2.4f * r);
    PVector3 world;
    PVec3TransformCoord(&world, &p, &leaderAI->ship->world);
    // A slot that moved from x = 100 to x = 110 since the stored point gives 120 here and 140 for
    // kind 2.
    if (kind == 1)
        return VecAdd(world, VecSub(world, previousSlotPoint));
    if (kind == 2)
        return VecAdd(world, VecScale(VecSub(world, previousSlotPoint), 3.0f));
    return world;
}

void PilotFormation::AddFollower(ShipAI* follower, float radius, float threshold)
{
    // A full formation refuses here, before the follower is taken out of its present one.
    if (!leader || followerCount >= kMaxFollowers || !follower || follower == owner || !follower->pilot)
        return;
    // The follower leaves whatever formation it is in.
    follower->ClearFormation();
    PilotFormation& f = follower->pilot->formation;
    f.leader = false;
    f.type = 0;
    f.leaderAI = owner;
    f.followRadius = radius;
    f.followThreshold = threshold;
    const float size = ShipRadius(follower);
    int at = 0;
    // Equal radii go behind those already listed: a newcomer of 20 joining 30, 20, 10 takes slot 2
    // and the 10 moves to slot 3.
    while (at < followerCount && ShipRadius(followers[at]) >= size)
        ++at;
    // Runs from the end so that no entry is overwritten before it is copied. A moved follower must
    // be told its new index, because SlotOffset reads it from the follower's own record.
    for (int i = followerCount; i > at; --i) {
        followers[i] = followers[i - 1];
        if (followers[i] && followers[i]->pilot)
            followers[i]->pilot->formation.slotIndex = i;
    }
    followers[at] = follower;
    f.slotIndex = at;
    ++followerCount;
    // A leader does not dodge while it has followers; RemoveFollower turns dodging on again when
    // the last one leaves, and Disband does so at once.
    if (owner && owner->ship)
        owner->ship->dodgeEnabled = 0;
    if (IsPlayerRace(follower))
        follower->pilot->LeavePlayerMode();
}

void PilotFormation::RemoveFollower(ShipAI* follower)
{
    int at = 0;
    while (at < followerCount && followers[at] != follower)
        ++at;
    if (at >= followerCount)
        return;
    // Closing the gap keeps the size order, and the followers behind it move up one slot.
    for (int i = at; i + 1 < followerCount; ++i) {
        followers[i] = followers[i + 1];
        if (followers[i] && followers[i]->pilot)
            followers[i]->pilot->formation.slotIndex = i;
    }
    followers[--followerCount] = nullptr;
    if (follower->pilot) {
        follower->pilot->formation.leaderAI = nullptr;
        BackToThePlayer(follower);
    }
    if (followerCount == 0 && owner && owner->ship)
        owner->ship->dodgeEnabled = 1;
}

void PilotFormation::Disband()
{
    for (int i = 0; i < followerCount; ++i) {
        ShipAI* f = followers[i];
        followers[i] = nullptr;
        if (!f || !f->pilot)
            continue;
        f->pilot->formation.leaderAI = nullptr;
        BackToThePlayer(f);
    }
    followerCount = 0;
    if (owner && owner->ship)
        owner->ship->dodgeEnabled = 1;
}

// ---- the ship AI's formation operations ------------------------------------------------------

void ShipAI::LeadFormation(int type, int mode)
{
    if (!pilot || type < 1 || type > 9)
        return;
    PilotFormation& f = pilot->formation;
    // A ship that already leads drops its followers even when the new type is the same.
    if (f.leader)
        f.Disband();
    else if (f.leaderAI)
        ClearFormation();
    f.leader = true;
    f.leaderAI = nullptr;
    f.type = type;
    f.mode = mode;
    f.followerCount = 0;
}

void ShipAI::FollowInFormation(TShipAI* leaderBase, float followRadius, float followThreshold,
                               bool matchVelocity)
{
    ShipAI* leader = ShipAI::Of(leaderBase);
    if (!pilot || !leader || leader == this || !leader->pilot || !leader->pilot->formation.leader)
        return;
    leader->pilot->formation.AddFollower(this, followRadius, followThreshold);
    // AddFollower returns no result, so the leader pointer shows whether the ship is in.
    if (pilot->formation.leaderAI != leader)
        return;
    pilot->formation.matchVelocity = matchVelocity;
    pilot->formation.slotDistance = 10000.0f;
    // The slot has not moved yet: the points ahead start at the slot itself.
    pilot->formation.previousSlotPoint = pilot->formation.SlotOffset(0);
}

PVector3 ShipAI::PilotSlotOffset(int kind) const { return pilot ? pilot->formation.SlotOffset(kind) : PVector3{}; }

void ShipAI::ClearFormation()
{
    if (!pilot)
        return;
    PilotFormation& f = pilot->formation;
    if (f.leader) {
        f.Disband();
        f.leader = false;
        f.type = 0;
    } else if (f.leaderAI) {
        if (f.leaderAI->pilot)
            f.leaderAI->pilot->formation.RemoveFollower(this);
        // Also covers a leader that has lost its pilot, where RemoveFollower could not clear the
        // pointer.
        f.leaderAI = nullptr;
    }
}

bool ShipAI::IsFormationLeader() const { return pilot && pilot->formation.leader; }

bool ShipAI::IsFollowing() const { return pilot && !pilot->formation.leader && pilot->formation.leaderAI; }
