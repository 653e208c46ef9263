/*
 * Makes an entity a location marker that hands the player's fleet to its own parent on the release
 * command.
 */
#include "strategy/ULocation.h"

#include "strategy/UFleet.h"
#include "strategy/UUniverse.h"

bool ULocation::IsKind(int k) { return k == KIND_LOCATION || UEntity::IsKind(k); }

bool ULocation::Init()
{
    UEntity::Init();
    kind = KIND_LOCATION;
    return true;
}

void ULocation::HandleCommand(EntityCommand* command)
{
    if (command && !command->handled && command->code == CMD_RELEASE_LOCATION && g_universe) {
        if (UEntity* fleet = FindOwnedExact(KIND_FLEET, g_universe->PlayersRace()))
            fleet->SetParent(parent, 0);
        // Tested after the fleet has left; a story mission or a remaining ship keeps the marker.
        if (!hasStoryMission && !FindIsKind(KIND_SHIP))
            MarkRemoved();
    }
    UEntity::HandleCommand(command);
}
