#include "strategy/UBattleRequests.h"

#include "strategy/UViewRequests.h"

namespace {
// A tactical scene that runs, with or without the view.
UBattleRequests* g_runningBattle = nullptr;
} // namespace

UBattleRequests* CurrentBattle()
{
    if (UViewRequests* view = ViewRequests())
        if (UBattleRequests* scene = view->TacticalScene())
            return scene;
    return g_runningBattle;
}

void SetRunningBattle(UBattleRequests* battle) { g_runningBattle = battle; }

void ClearRunningBattle(UBattleRequests* battle)
{
    if (g_runningBattle == battle)
        g_runningBattle = nullptr;
}
