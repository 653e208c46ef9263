// The main view's scenes: entering a location (its battle or city, the story mission that waits
// there), the scene's start with the draws it needs prepared, and leaving it again.

#include "_game/GVSpace.h"

#include "_game/GameApplication.h"
#include "_game/AGalaxy.h"
#include "_game/AMist.h"
#include "_game/ASystem.h"
#include "_game/AWormhole.h"
#include "_game/DGalaxyMarks.h"
#include "_game/DPlanet.h"
#include "engine/Log.h"
#include "ai/RaceAI.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DLoadFailure.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiManager.h"
#include "gui/GIInterface.h"
#include "platform/PGfxDrawJournal.h"
#include "platform/PMemory.h"
#include "screens/GIBriefing.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIEquip.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMail.h"
#include "screens/GIOptionScreen.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "screens/GITitle.h"
#include "screens/GITutorial.h"
#include "screens/GIMovie.h"
#include "screens/GIZoom.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UEntity.h"
#include "strategy/USystem.h"
#include "strategy/UMission.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "screens/GITactics.h"
#include "screens/GICity.h"
#include "tactics/CCity.h"
#include "strategy/UCity.h"

#include "strategy/UShip.h"
#include "tactics/MovieSequence.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <cstring>


// ---- scene entry and exit ------------------------------------------------------------------

namespace {

// The story mission of a location (0 for none).
int StoryMission(UEntity* location) { return location ? location->hasStoryMission : 0; }

// Whether a ship of the player's that is no wreck is at the place (an empty fleet, or the
// hulk of a ship lost there, does not count).
bool PlayersShipsAt(UEntity* place)
{
    if (!place || !g_universe)
        return false;
    int player = g_universe->PlayersRace();
    return place->FindDescendant(
               [](UEntity* e, void* a) {
                   auto* ship = dynamic_cast<UShip*>(e);
                   return ship && ship->GetRace() == *static_cast<int*>(a) && !ship->IsWreck();
               },
               &player) != nullptr;
}

// An event to the global strategy rule set, then to the running mission's rule set, with one
// fresh event pool for both.
void RaiseSceneEvent(const char* name)
{
    VarTree pool;
    g_strategyRuleSet.Event(&pool, name);
    if (g_missionRuleSet)
        g_missionRuleSet->Event(&pool, name);
}

} // namespace

bool GVSpace::ActivateLocationMission()
{
    if (!g_universe || g_universe->nActMission != 0 || !location)
        return true;
    const int n = StoryMission(location);
    if (n == 0)
        return true;
    if (location == chosenMissionPlace)
        chosenMissionPlace = nullptr;
    return g_universe->StartMission(n, location);
}

bool GVSpace::MissionWaitsForFleet() const
{
    return g_universe && g_universe->nActMission == 0 && StoryMission(location) != 0 &&
           location != chosenMissionPlace && !PlayersShipsAt(location);
}

bool GVSpace::EnterLocation(UEntity* entity)
{
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    leaveToStartScreen = false;
    // What failed to load before (an optional picture that is missing) is not this scene's.
    ClearLoadFailure();
    // 1.
    DeleteScenes();
    location = entity;
    if (!entity)
        return false;
    PrepareDraws(kSystemDraws);
    // 2. The star system (or conduit) scene around the location.
    switch (entity->kind) {
    case KIND_CELESTIAL: {
        auto* body = dynamic_cast<UCelestial*>(entity);
        system = body ? body->system : nullptr;
        systemScene = new ASystem();
        if (!system || !systemScene->Init(effects, system))
            return false;
        systemScene->SelectPlanet(location);
        break;
    }
    case KIND_CONDUIT:
        conduit = entity;
        systemScene = new ASystem();
        if (!systemScene->Init(effects, conduit))
            return false;
        break;
    case KIND_CITY: {
        // The city's planet seen from the surface, and the city scene over it.
        auto* body = dynamic_cast<UCelestial*>(entity->parent);
        auto* place = dynamic_cast<UCity*>(entity);
        if (!body || body->Type != 2 || !place)
            return false;
        system = body->system;
        city = entity;
        systemScene = new ASystem();
        if (!system || !systemScene->Init(effects, system))
            return false;
        systemScene->SelectPlanet(body);
        if (!systemScene->PrepareCity())
            return false;
        cityScene = new CCity();
        return cityScene->Init(systemScene, place);
    }
    default:
        return false;
    }
    // 4.-6.
    if (!ActivateLocationMission())
        return false;
    if (!systemScene->ApproachSelectedPlanet())
        return false;
    return StartScene();
}

bool GVSpace::StartScene()
{
    // 1.-3.
    EndScene();
    if (!location)
        return false;
    VarTree pool;
    returnMode = ModeTactics;
    // 4. A mission's scene always starts an encounter; otherwise hostile ships start one. A
    // mission's place the view flies down to without a ship of the player's there (a list
    // page's or a panel's way to a place) is looked at: the mission waits for the fleet that
    // the mission panel's Accept or a fleet order brings. Begun there, its battle held none
    // of the player's ships: nobody fought it, and nothing ended it.
    const int mission = state == StateApproach2 && MissionWaitsForFleet() ? 0 : StoryMission(location);
    bool encounter = false;
    if (mission != 0) {
        encounter = true;
        if (!ActivateLocationMission())
            return false;
        if (systemScene)
            systemScene->ApplyMissionPoses();
        g_strategyRuleSet.Event(&pool, "MissionInit");
        if (g_missionRuleSet)
            g_missionRuleSet->Event(&pool, "MissionInit");
    } else {
        // Hostile ships start one. A place the view flies down to without a ship of the
        // player's there (from the inbox or a list page) is looked at, not fought over: such
        // a battle could neither be fought nor end, and would leave the player nothing but
        // the list of enemies. (A place opened directly, as from the command line, keeps its
        // encounter.)
        int race = 0, count = 0;
        encounter = HasHostilesAt(location, &race, &count) && (state != StateApproach2 || PlayersShipsAt(location));
    }
    // 5.-8.
    tactical = new TScene();
    if (!InitTactical())
        return false;
    // A battle the flight reaches while the in-game menu is open waits for the menu to close.
    if (startScreen && startScreen->visible)
        FreezeTactical(true);
    if (encounter)
        tactical->StartEncounter(true);
    tactical->Update(0.0f);
    // 9. The mission's static ships, then "SceneInit" while guiSelect only records a mode.
    if (mission != 0) {
        MarkTacticalMission();
        if (g_universe && mission > 0 && mission < UUniverse::kMissions)
            g_universe->missions[mission].SpawnStaticShips();
        inSceneInit = true;
        g_strategyRuleSet.Event(&pool, "SceneInit");
        if (g_missionRuleSet)
            g_missionRuleSet->Event(&pool, "SceneInit");
        inSceneInit = false;
    }
    PrepareBattleDraws();
    return true;
}

void GVSpace::PrepareBattleDraws()
{
    PrepareDraws(kBattleDraws);
    // The sky drawn into the cube map's faces and the ships' name plates, like the kinds of
    // draw above, wait for the first frame shown when the program starts in the battle (its
    // frames begin under the fader's full cover); the battle shown then is the one they are
    // made for.
    GameApplication* app = g_gameApplication;
    if (app && app->space)
        app->space->AfterFirstPresent([] {
            if (g_mainView && g_mainView->tactical) {
                g_mainView->tactical->PrepareEnvironmentMap();
                g_mainView->tactical->PrepareNamePlates();
            }
        });
    else if (tactical) {
        tactical->PrepareEnvironmentMap();
        tactical->PrepareNamePlates();
    }
}

void GVSpace::PrepareDraws(uint32_t group)
{
    // Every kind of draw the group made in earlier runs (for a battle: ships in the dust fog,
    // the dialogs' portraits, ships jumping in, explosions; for a star system: the mists, the
    // sun's corona and flares, the planets) is drawn once off screen now, so that the
    // graphics driver builds its code for them during the load instead of in a frame of play;
    // what is drawn from now on is kept under the group.
    GameApplication* app = g_gameApplication;
    if (!app || !app->space || !app->space->device)
        return;
    PGfxDevice* device = app->space->device;
    // A battle draws ahead what every battle draws and what the battles at its place drew
    // (the planets, ships and dust of one place are not those of another).
    std::string place;
    if (group == kBattleDraws && location && PGfxDrawJournal::PlaceNameValid(location->name))
        place = location->name;
    device->SetDrawGroup(group, place);
    if (app->space->FramesPresented() > 0 && sceneShown) {
        waitingDraws = false;
        device->PrepareDraws(group, place);
        return;
    }
    // The scene the program starts in: its first frame shown draws the kinds it needs itself,
    // and comes as soon as it can; the group's other kinds follow in the update after it
    // (DrawAheadWaiting), before the battle's course calls for them.
    waitingDraws = true;
    waitingDrawGroup = group;
    waitingDrawPlace = place;
}

void GVSpace::DrawAheadWaiting()
{
    GameApplication* app = g_gameApplication;
    if (!waitingDraws || !sceneShown || !app || !app->space || !app->space->device)
        return;
    // The whole group in the first update after the scene was shown. Spread over the fade-in
    // (eight kinds a frame), each frame's own work settled in the heap between one kind's
    // building room and the next: a battle started from the command line was some 4 MB
    // larger at its thirtieth frame than with the group built at once (two a frame: 10 MB).
    constexpr uint32_t kKindsPerFrame = UINT32_MAX;
    PGfxDevice* device = app->space->device;
    device->PrepareDraws(waitingDrawGroup, waitingDrawPlace, kKindsPerFrame);
    waitingDraws = device->DrawsWaiting() > 0;
}

void GVSpace::PrepareStartDraws()
{
    // The start screen's first frame is the first the player sees after the loading picture:
    // its kinds of draw are made while that picture still shows, instead of stalling the
    // opening slide while the graphics driver builds its code for them.
    // What the start-up freed goes back first, as it does once the start-up is over: the
    // driver's working memory for these draws then takes its place instead of adding to it.
    GameApplication* app = g_gameApplication;
    if (!app || !app->space || !app->space->device)
        return;
    PMemory::GiveBackFreeRoom();
    app->space->device->PrepareDraws(kStartDraws);
}

void GVSpace::EndScene()
{
    // 1.
    if (!tactical)
        return;
    // 2. The view's music and the scene sounds come back.
    PlayMusic(kViewTrack);
    ResumeSounds();
    // 4. The mission's pending timers never fire.
    const bool mission = StoryMission(location) != 0;
    if (mission) {
        if (g_missionRuleSet && g_missionRuleSet->GetPool())
            g_missionRuleSet->GetPool()->DeleteTimers();
        RaiseSceneEvent("SceneEnd");
    }
    // 5.
    const bool film = ShowsFilm();
    delete tactical;
    tactical = nullptr;
    // The year's battle at this place is over: the turn it interrupted runs on past it.
    if (auto* body = dynamic_cast<UCelestial*>(location); body && g_universe && !film && !deletingScenes)
        body->BattleEnded(g_universe->CurrentDate());
    // The battle's kinds of draw that still waited to be drawn ahead are not needed now.
    if (waitingDrawGroup == kBattleDraws)
        waitingDraws = false;
    // The system view again. When all the scenes go (a new game, a load, the main menu or
    // the program's end), nothing of the system view is drawn next: only the draws that
    // follow are kept under its group.
    if (!deletingScenes)
        PrepareDraws(kSystemDraws);
    else if (GameApplication* app = g_gameApplication; app && app->space && app->space->device)
        app->space->device->SetDrawGroup(kSystemDraws);
    // The tactical interface's panels pointed into the battle.
    if (auto* tactics = dynamic_cast<GITactics*>(tacticsScreen))
        tactics->ForgetBattle();
    // 6.
    if (mission) {
        RaiseSceneEvent("SceneOver");
        if (systemScene)
            systemScene->ClearMissionPoses();
        if (g_universe)
            g_universe->EndMission();
        if (location) {
            EntityCommand command(35);
            location->HandleCommand(&command);
            if (location->removed) {
                UEntity* gone = location;
                location = nullptr;
                delete gone;
            }
        }
    }
    // 7.
    if (fastForward > 1)
        fastForward = 1;
}

void GVSpace::DeleteScenes()
{
    if (cityScreen)
        static_cast<GICity*>(cityScreen)->city = nullptr;
    delete cityScene;
    cityScene = nullptr;
    deletingScenes = true;
    EndScene();
    deletingScenes = false;
    delete systemScene;
    systemScene = nullptr;
    delete innerMist;
    innerMist = nullptr;
    delete outerMist;
    outerMist = nullptr;
    location = nullptr;
    system = nullptr;
    conduit = nullptr;
    city = nullptr;
}
