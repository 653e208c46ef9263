#pragma once
// What the system screen's own files share: the interface scale and a few questions about the
// system shown (the planet chosen in its scene, the player's fleet, hostiles at a place).

#include "gui/GuiHost.h"
#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "screens/GISystem.h"
#include "screens/SystemSceneView.h"
#include "strategy/UCelestial.h"
#include "strategy/UFleet.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"

namespace systemscreen {

inline float UiScale()
{
    DApplication* app = GuiHost::HostApplication();
    return app && app->space && app->space->uiScale > 0.0f ? app->space->uiScale : 1.0f;
}

inline UCelestial* SelectedCelestial()
{
    SystemSceneView* scene = GISystem::Scene();
    return scene ? scene->SelectedBody() : nullptr;
}

inline UFleet* PlayersFleet() { return g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr; }

inline bool Hostile(UEntity* place) { return place && HasHostilesAt(place, nullptr, nullptr); }

} // namespace systemscreen
