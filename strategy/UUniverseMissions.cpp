// Starting and ending the running mission.

#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"

#include "engine/Log.h"
#include "script/ScriptPools.h"

namespace {
bool IsFromMission(UEntity* e, void*) { return e->fromMission != 0; }

void SetStoryMissionVar(float id)
{
    if (ScriptObject* pool = GetPool('U'))
        pool->SetVar("actstorymission", id);
}
} // namespace

bool UUniverse::StartMission(int id, UEntity* location)
{
    if (nActMission) {
        LogPrint("Mission %d is active", nActMission);
        return false;
    }
    if (id < 1 || id >= kMissions || !missions[id].IsDefined()) {
        LogPrint("Mission %d doesn't exist.", id);
        return false;
    }
    UMission& mission = missions[id];
    if (!location || (mission.storyLocation && mission.storyLocation != location)) {
        LogPrint("Mission %d bad location %s instead of %s", id, location ? location->name : "",
                 mission.storyLocation ? mission.storyLocation->name : "");
        return false;
    }
    if (mission.used) {
        LogPrint("Mission %d - used up previously", id);
        return false;
    }
    if (!mission.ReadEntityTrees()) {
        mission.DeleteEntityTrees();
        return false;
    }
    // A mission played again (one lost and offered anew) starts with the machines and rule
    // switches of its rule file, not with those its last playing left.
    mission.rules.ResetMachines();
    mission.rules.ResetRuleEnables();
    SetActiveMission(id);
    if (mission.entitiesRoot)
        while (UEntity* child = mission.entitiesRoot->FirstChild())
            child->SetParent(location, 0);
    mission.used = mission.reusable ? 0 : 1;
    mission.SetStoryLocation(location);
    SetStoryMissionVar(static_cast<float>(id));
    mission.SetMissionState(2.0f);
    if (UViewRequests* view = ViewRequests())
        view->ClearEvaluation();
    return true;
}

void UUniverse::EndMission()
{
    if (nActMission < 1 || nActMission >= kMissions)
        return;
    UMission& mission = missions[nActMission];
    mission.FillEvaluation();
    // One after another: an entity the mission brought may hold others it brought.
    if (UEntity* location = mission.storyLocation)
        while (UEntity* brought = location->FindDescendant(IsFromMission, nullptr))
            delete brought;
    mission.DeleteEntityTrees();
    if (mission.storyLocation)
        mission.storyLocation->hasStoryMission = 0;
    mission.SetMissionState(mission.reusable ? 1.0f : 3.0f);
    ClearActiveMission();
    SetStoryMissionVar(0.0f);
}
