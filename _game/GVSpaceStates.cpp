// The main view's update and drawing: the state machine that flies between the galaxy, the
// star systems and their locations, zooming in and out, the battle's share of the frame, the
// flight into a location, jumps, leaving, and the cut-scene movies.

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


// ---- update and render -----------------------------------------------------------------

namespace {

bool CameraFlying(const DCameraController& c) { return c.orbit.running || c.target.running || c.roll.running; }

USystem* SystemOf(UEntity* e)
{
    if (!e)
        return nullptr;
    if (auto* celestial = dynamic_cast<UCelestial*>(e))
        return celestial->system;
    if (auto* system = dynamic_cast<USystem*>(e))
        return system;
    return dynamic_cast<USystem*>(e->FindAncestor(KIND_SYSTEM));
}

} // namespace

bool GVSpace::SystemCameraFlying() const { return systemScene && CameraFlying(systemScene->camera); }

bool GVSpace::SystemPlanetFlying() const
{
    return systemScene && (systemScene->orbitAnimating || systemScene->refocusPending || CameraFlying(systemScene->camera));
}

void GVSpace::QuitProgram()
{
    // A scene that could not be built ends the game: the player is told which file it
    // stopped at (a ship's damaged texture, say), as a start-up that fails tells.
    if (!LastLoadFailure().Empty())
        LogWarning("the game ends: cannot load %s (data in %s)",
                   DApplication::MessageText(LastLoadFailure().Text()).c_str(),
                   g_gameApplication ? DApplication::MessageText(g_gameApplication->DataLocation()).c_str() : "?");
    else
        LogWarning("the game ends: a scene could not be built");
    if (g_gameApplication)
        g_gameApplication->Quit();
}

void GVSpace::Update(float dt)
{
    // 1.-4. Fast forward, the zoom frame, the fader and a state waiting for full cover.
    if (fastForward != 0)
        dt *= 20.0f;
    zoomFrameProgress = 0.0f;
    if (fader)
        fader->Update(dt);
    DrawAheadWaiting();
    if (pendingState != 0 && fader && fader->level == 1.0f) {
        state = pendingState;
        pendingState = 0;
        fader->targetLevel = 0.0f;
    }
    // A place opened without a game around it is left for the closing pictures (which run on
    // into the opening and the movie mode when nobody clicks).
    if (state == StateLeaving && leaveToStartScreen) {
        leaveToStartScreen = false;
        GoToStartScreen(GIStartScrn::KindClosing);
    }
    // 5.-6. The handler of the state; a handler that moves on runs the next state's handler
    // in the same update with dt 0, until one waits. The number of passes is bounded, so
    // that no pair of states can keep one update busy for ever.
    for (int pass = 0; pass < 64; ++pass) {
        const int before = state;
        if (!RunState(dt))
            return;
        if (state == before && pass > 0 && !targetChanged)
            return;
        targetChanged = false;
        dt = 0.0f;
    }
}

bool GVSpace::RunState(float dt)
{
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    switch (state) {
    case StateGalaxy: {
        if (!galaxy)
            return false;
        const int kind = target ? target->kind : 0;
        USystem* wanted = nullptr;
        if (kind == KIND_SYSTEM || kind == KIND_LOCATION || kind == KIND_CELESTIAL)
            wanted = SystemOf(target);
        if (kind == KIND_CONDUIT) {
            location = target;
            galaxy->WidenLens(false);
            SetMode(ModeZoom);
            state = StateConduitLens;
            return true;
        }
        if (wanted) {
            // The marks exist once the star map was shown; make them when it was not.
            if (!galaxy->SelectMark(wanted)) {
                galaxy->BuildMarks();
                galaxy->SelectMark(wanted);
            }
            if (galaxy->selectedMark && galaxy->selectedMark->system == wanted) {
                if (!ZoomIn())
                    return false;
                if (kind == KIND_SYSTEM && systemScreen)
                    systemScreen->Reset();
                return state != StateGalaxy;
            }
            // No mark for the system: the target is dropped rather than tried for ever.
            DropTarget();
        } else if (kind == KIND_UNIVERSE || target) {
            target = nullptr;
        }
        fastForward = 0;
        galaxy->Update(dt);
        return false;
    }
    case StateGalaxyFlight:
        galaxy->Update(dt);
        zoomFrameProgress = galaxy->zoomFrame;
        if (galaxy->eye.running)
            return false;
        galaxy->ZoomScale();
        state = StateGalaxyLens;
        return true;
    case StateGalaxyLens:
        galaxy->Update(dt);
        zoomFrameProgress = galaxy->zoomFrame;
        if (galaxy->lens.running)
            return false;
        if (outerMist)
            outerMist->FlyThrough(false);
        state = StateOuterMist;
        return true;
    case StateOuterMist:
        if (!outerMist)
            return false;
        outerMist->Update(dt);
        zoomFrameProgress = outerMist->zoomFrame;
        if (outerMist->eye.running)
            return false;
        outerMist->ZoomScale();
        state = StateOuterMistLens;
        return true;
    case StateOuterMistLens:
        if (!outerMist)
            return false;
        outerMist->Update(dt);
        zoomFrameProgress = outerMist->zoomFrame;
        if (outerMist->scale.running)
            return false;
        if (innerMist)
            innerMist->FlyThrough(false);
        state = StateInnerMist;
        return true;
    case StateInnerMist:
        if (!innerMist)
            return false;
        innerMist->Update(dt);
        zoomFrameProgress = innerMist->zoomFrame;
        if (innerMist->eye.running)
            return false;
        innerMist->ZoomScale();
        state = StateInnerMistLens;
        return true;
    case StateInnerMistLens:
        if (!innerMist)
            return false;
        innerMist->Update(dt);
        zoomFrameProgress = innerMist->zoomFrame;
        if (innerMist->scale.running)
            return false;
        if (systemScene)
            systemScene->StartArrival();
        state = StateArrival;
        return true;
    case StateArrival:
        if (!systemScene)
            return false;
        systemScene->Update(dt);
        if (SystemCameraFlying())
            return false;
        if (systemScreen)
            systemScreen->Reset();
        SetMode(ModeSystem);
        if (GISystem* screen = SystemScreen())
            screen->SetPage(1);
        state = StateSystem;
        return true;
    case StateSystem:
        return SystemState(dt);
    case StatePlanetFlight:
        if (!systemScene)
            return false;
        systemScene->Update(dt);
        if (SystemPlanetFlying())
            return false;
        systemScene->StartPlanetApproach();
        state = StateApproach2;
        return true;
    case StateApproach2:
        if (!systemScene)
            return false;
        systemScene->Update(dt);
        if (SystemCameraFlying())
            return false;
        if (!StartScene()) {
            QuitProgram();
            return false;
        }
        systemScene->FinishPlanetApproach();
        state = StateApproach3;
        return true;
    case StateApproach3:
        if (!systemScene)
            return false;
        systemScene->Update(dt);
        if (SystemCameraFlying())
            return false;
        if (tactical)
            tactical->PlaceCamera();
        systemScene->backdrop = true;
        state = StateFlyIn;
        return true;
    case StateFlyIn:
        return FlyInState(dt);
    case StateLocation:
        return LocationState(dt);
    case StateAfterWormhole:
        if (!tactical)
            return false;
        UpdateTactical(dt);
        if (TacticalIntroRunning())
            return false;
        SetMode(returnMode);
        state = StateLocation;
        tactical->rulesActive = true;
        return true;
    case StateStartScreen:
        if (effects && effects->musicPlayer)
            effects->musicPlayer->Update(dt);
        return false;
    case StateCity:
        if (cityScene)
            cityScene->Update(dt);
        return false;
    case StateConduitLens:
        galaxy->Update(dt);
        if (galaxy->lens.running)
            return false;
        if (!EnterLocation(location)) {
            QuitProgram();
            return false;
        }
        if (tactical)
            tactical->PlaceCamera();
        state = StateFlyIn;
        return true;
    case StateWormhole:
        if (!wormhole)
            return false;
        wormhole->Update(dt);
        if (wormhole->elapsed < AWormhole::kDuration)
            return false;
        delete wormhole;
        wormhole = nullptr;
        state = StateAfterWormhole;
        return true;
    case StateJump:
        return JumpState(dt);
    case StateLeaving:
        return LeavingState(dt);
    case StateSystemFlyOut:
        if (!systemScene)
            return false;
        systemScene->Update(dt);
        if (SystemCameraFlying())
            return false;
        delete systemScene;
        systemScene = nullptr;
        if (innerMist) {
            innerMist->FlyThrough(true);
            innerMist->FlyBack();
        }
        state = StateInnerMistBack;
        return true;
    case StateInnerMistBack:
        if (innerMist) {
            innerMist->Update(dt);
            if (innerMist->eye.running)
                return false;
        }
        delete innerMist;
        innerMist = nullptr;
        if (outerMist) {
            outerMist->FlyThrough(true);
            outerMist->FlyBack();
        }
        state = StateOuterMistBack;
        return true;
    case StateOuterMistBack:
        if (outerMist) {
            outerMist->Update(dt);
            if (outerMist->eye.running)
                return false;
        }
        delete outerMist;
        outerMist = nullptr;
        if (galaxy) {
            galaxy->SelectMark(dynamic_cast<USystem*>(system));
            galaxy->ZoomIn(true);
            galaxy->ZoomOut(false);
        }
        state = StateGalaxyBack;
        return true;
    case StateGalaxyBack:
        galaxy->Update(dt);
        if (galaxy->eye.running)
            return false;
        system = nullptr;
        SetMode(ModeGalaxy);
        state = StateGalaxy;
        return true;
    case StateMovie:
        return MovieState(dt);
    default:
        return false; // no handler: nothing happens
    }
}

bool GVSpace::SystemState(float dt)
{
    if (!systemScene)
        return false;
    const int kind = target ? target->kind : 0;
    switch (kind) {
    case KIND_UNIVERSE:
        ZoomOut();
        return state != StateSystem;
    case KIND_LOCATION:
    case KIND_CELESTIAL:
    case KIND_SHIP:
    case KIND_COLONY:
    case KIND_COLONYSHIP:
    case KIND_FLAGSHIP: {
        if (SystemOf(target) != system) {
            ZoomOut();
            return state != StateSystem;
        }
        UEntity* body = kind == KIND_CELESTIAL ? target : target->FindAncestor(KIND_CELESTIAL);
        systemScene->SelectPlanet(body);
        if (kind == KIND_LOCATION)
            systemScene->overrideLocation = target;
        else if (kind == KIND_CELESTIAL)
            systemScene->overrideLocation = nullptr;
        if (!systemScene->selectedPlanet) {
            // No planet node for the target: it is dropped rather than tried for ever.
            DropTarget();
            break;
        }
        if (!ZoomIn())
            return false;
        return state != StateSystem;
    }
    case KIND_CITY: {
        // A city of this system: the view goes down to its streets.
        UEntity* place = target;
        target = nullptr;
        if (SystemOf(place) != system) {
            target = place;
            ZoomOut();
            return state != StateSystem;
        }
        if (!OpenLocation(place)) {
            QuitProgram();
            return false;
        }
        return true;
    }
    case KIND_SYSTEM:
        if (target == system) {
            target = nullptr;
            targetChanged = true;
            return true;
        }
        ZoomOut();
        return state != StateSystem;
    default:
        break;
    }
    fastForward = 0;
    systemScene->quickFlight = false;
    systemScene->Update(dt);
    return false;
}

void GVSpace::Render()
{
    // 1. The scene of the state, unless the fader covers the screen whole: nothing of it would
    // show. (So a scene the program starts in shows its first frame, which the fade begins
    // fully covered, without building the graphics driver's code for its kinds of draw.)
    const bool covered = fader && fader->Covers();
    if (!covered) {
        sceneShown = true;
        switch (state) {
        case StateGalaxy:
        case StateGalaxyFlight:
        case StateGalaxyLens:
        case StateConduitLens:
        case StateGalaxyBack:
            if (galaxy)
                galaxy->Render();
            break;
        case StateOuterMist:
        case StateOuterMistLens:
        case StateOuterMistBack:
            if (outerMist)
                outerMist->Render();
            break;
        case StateInnerMist:
        case StateInnerMistLens:
        case StateInnerMistBack:
            if (innerMist)
                innerMist->Render();
            break;
        case StateArrival:
        case StateSystem:
        case StatePlanetFlight:
        case StateApproach2:
        case StateApproach3:
        case StateSystemFlyOut:
            if (systemScene)
                systemScene->Render();
            break;
        case StateFlyIn:
        case StateLocation:
        case StateAfterWormhole:
        case StateJump:
        case StateLeaving:
            RenderTactical();
            break;
        case StateWormhole:
            if (wormhole)
                wormhole->Render();
            break;
        case StateMovie:
            if (movie)
                movie->Render();
            break;
        case StateCity:
            if (cityScene)
                cityScene->Render();
            break;
        default:
            break;
        }
    }
    // 2. The zoom frame: four corner brackets that shrink toward the centre as p falls.
    const float p = zoomFrameProgress;
    if (p > 0.0f && zoomFrame && space) {
        float x = (space->tripleHead != 0 ? static_cast<float>(space->width) / 3.0f / space->uiScale : 0.0f) +
                  (1.0f - p) * 512.0f;
        zoomFrame->Build(x, (1.0f - p) * 384.0f, p, {1, 1, 1, 1});
        zoomFrame->Render();
    }
    // 3.
    if (fader)
        fader->Render();
}

bool GVSpace::ZoomIn()
{
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    if (state == StateGalaxy && galaxy && galaxy->selectedMark && galaxy->selectedMark->system) {
        system = galaxy->selectedMark->system;
        USystem* s = galaxy->selectedMark->system;
        delete outerMist;
        delete innerMist;
        delete systemScene;
        outerMist = new AMist();
        innerMist = nullptr;
        systemScene = nullptr;
        bool ok = outerMist->Init(effects, s, false);
        if (ok) {
            innerMist = new AMist();
            ok = innerMist->Init(effects, s, true);
        }
        if (ok) {
            systemScene = new ASystem();
            ok = systemScene->Init(effects, s);
        }
        if (!ok) {
            QuitProgram();
            return false;
        }
        systemScene->ShowAllPlanets();
        PrepareDraws(kSystemDraws);
        galaxy->ZoomIn(false);
        SetMode(ModeZoom);
        state = StateGalaxyFlight;
        return true;
    }
    if (state == StateSystem && systemScene && systemScene->selectedPlanet) {
        if (systemScene->overrideLocation) {
            location = systemScene->overrideLocation;
            systemScene->overrideLocation = nullptr;
        } else {
            location = systemScene->selectedPlanet->celestial;
        }
        // A mission's place without a ship of the player's is only looked at (StartScene).
        if (!MissionWaitsForFleet() && !ActivateLocationMission()) {
            QuitProgram();
            return false;
        }
        systemScene->StartPlanetFlight();
        SetMode(ModeZoom);
        state = StatePlanetFlight;
        return true;
    }
    return true;
}

void GVSpace::ZoomOut()
{
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    if (state == StateSystem && ready && systemScene) {
        USystem* s = dynamic_cast<USystem*>(system);
        if (!outerMist) {
            outerMist = new AMist();
            if (!outerMist->Init(effects, s, false)) {
                QuitProgram();
                return;
            }
        }
        if (!innerMist) {
            innerMist = new AMist();
            if (!innerMist->Init(effects, s, true)) {
                QuitProgram();
                return;
            }
        }
        systemScene->StartDeparture();
        SetMode(ModeZoom);
        state = StateSystemFlyOut;
    } else if (state == StateLocation && tactical) {
        tactical->CameraToOverview();
        state = StateLeaving;
    }
}

// ---- the tactical scene's share ------------------------------------------------------------

bool GVSpace::InitTactical()
{
    if (!tactical)
        return false;
    // The battle at the location, on the star system scene the view shows; its races hear the
    // rules' start before their pilots send out craft.
    tactical->awaitsAIInit = true;
    return tactical->Init(systemScene, location, false);
}

// A mission's scene may not be quit by the player.
void GVSpace::MarkTacticalMission()
{
    if (tactical)
        tactical->quitForbidden = 1;
}

void GVSpace::UpdateTactical(float dt)
{
    if (tactical)
        tactical->Update(dt);
}

void GVSpace::RenderTactical()
{
    if (!tactical)
        return;
    // The scene draws its background itself.
    if (systemScene && tactical->background != systemScene)
        systemScene->Render();
    tactical->Render();
}

// The battle's camera: its intro (the flight out of an arrival gate, or into the gate of a
// jump), and any of its timed moves.
bool GVSpace::TacticalIntroRunning() const { return tactical && tactical->cameraIntro != 0; }

bool GVSpace::TacticalCameraFlying() const { return tactical && CameraFlying(tactical->camera); }

bool GVSpace::FlyInState(float dt)
{
    if (!tactical)
        return false;
    // Flown in for a ship: it is the one selected, and the camera turns to it.
    if (target && (target->kind == KIND_SHIP || target->kind == KIND_COLONY || target->kind == KIND_COLONYSHIP ||
                   target->kind == KIND_FLAGSHIP)) {
        tactical->DeselectAll();
        TShip* focus = nullptr;
        if (auto* entity = dynamic_cast<UShip*>(target))
            if ((focus = tactical->FindShip(entity)))
                focus->Select(true);
        tactical->FocusCamera(focus, false, 0.5f);
        target = nullptr;
    }
    UpdateTactical(dt);
    if (TacticalCameraFlying())
        return false;
    if (equipOnEntry) {
        // Asked for once, by the equip button: the next entry shows the usual screens.
        equipOnEntry = false;
        SetMode(ModeEquip);
    } else if (tactical->randomEncounter)
        SetMode(returnMode);
    else if (GISystem* screen = SystemScreen()) {
        // A location without a battle is run from the system screen's location page; the
        // zoom screen of the flight would otherwise stay up and swallow every key.
        if (mode == ModeZoom)
            SetMode(ModeSystem);
        screen->SetPage(2);
    }
    state = StateLocation;
    tactical->rulesActive = true;
    return true;
}

bool GVSpace::LocationState(float dt)
{
    if (!tactical)
        return false;
    // 1. The player's ships left through a gate that leads on: the view follows them, once
    //    those still on their way out through a gate (this one or another) are through too
    //    (none is left behind, out of its fleet, in a battle that ends). A battle held under
    //    the in-game menu holds the view too: it follows once the menu closes (the menu may
    //    have offered to save the battle).
    const bool waitForShips = (tactical->pendingJumpGate || tactical->leaveRequested) &&
                              tactical->PlayersShipsBoundFor(nullptr);
    if (tactical->pendingJumpGate) {
        target = nullptr;
        if (!tactical->frozen && !waitForShips) {
            BeginJump();
            return true;
        }
    }
    if (target) {
        if (target == location) {
            target = nullptr;
        } else {
            ZoomOut();
            return state != StateLocation;
        }
    }
    if (fastForward == 1)
        fastForward = 0;
    // 4. The player's ships left through a gate that leads nowhere or out of a conduit (the
    //    fleet travels on in the turns), once none is on its way out through a gate any more.
    if (tactical->leaveRequested && !tactical->frozen && !waitForShips) {
        ZoomOut();
        return state != StateLocation;
    }
    UpdateTactical(dt);
    // The last of the player's ships has fallen: a few seconds to see it, then the battle ends,
    // once the ships blowing up have burst. (A battle left in the middle of an explosion would
    // keep the destroyed ship in the universe, a wreck at the place of the battle.)
    if (tactical && tactical->playerDefeated && tactical->time - tactical->defeatTime >= kDefeatSeconds &&
        !tactical->ExplosionsUnderWay()) {
        ZoomOut();
        return state != StateLocation;
    }
    return false;
}

void GVSpace::BeginJump()
{
    SceneGate* gate = tactical ? tactical->pendingJumpGate : nullptr;
    if (!gate)
        return;
    jumpDestination = gate->destination;
    jumpRecord = gate->record;
    for (int i = 0; i < 3; ++i) {
        jumpArrival[i] = (&gate->arrivalPoint.x)[i];
        jumpDirection[i] = (&gate->arrivalDirection.x)[i];
    }
    tactical->CameraToGate();
    tactical->pendingJumpGate = nullptr;
    SetMode(ModeZoom);
    state = StateJump;
}

bool GVSpace::JumpState(float dt)
{
    if (!tactical)
        return false;
    UpdateTactical(dt);
    if (TacticalIntroRunning())
        return false;
    // 1. Out of a star system the view goes back to the galaxy once the ships are through.
    if (!tactical->conduit && g_universe)
        target = g_universe;
    // The battle left through the gate was the year's battle at its place, as one the view
    // leaves otherwise: the turn it interrupted runs on past it (the scenes deleted for the
    // new one mark nothing).
    if (auto* body = dynamic_cast<UCelestial*>(location); body && g_universe && !ShowsFilm())
        body->BattleEnded(g_universe->CurrentDate());
    // 2.-3. The destination: a new scene there.
    UEntity* destination = jumpDestination;
    const ConduitGate* record = jumpRecord;
    const PVector3 at = {jumpArrival[0], jumpArrival[1], jumpArrival[2]};
    const PVector3 direction = {jumpDirection[0], jumpDirection[1], jumpDirection[2]};
    jumpDestination = nullptr;
    jumpRecord = nullptr;
    if (!EnterLocation(destination) || !tactical) {
        QuitProgram();
        return false;
    }
    // 4. The arrival through the gate there.
    tactical->ArriveThroughGate(record, at, direction);
    // 5. The travel between.
    GameApplication* app = g_gameApplication;
    delete wormhole;
    wormhole = new AWormhole();
    if (!wormhole->Init(app ? app->effects : nullptr, conduit != nullptr, record == nullptr)) {
        delete wormhole;
        wormhole = nullptr;
        QuitProgram();
        return false;
    }
    state = StateWormhole;
    return true;
}

bool GVSpace::LeavingState(float dt)
{
    if (!tactical)
        return false;
    UpdateTactical(dt);
    if (TacticalCameraFlying())
        return false;
    EndScene();
    // The film chosen over a game ends where the player was: over the galaxy map, from where
    // the view flies on into the star system the player saw, unless that is the film's own.
    if (filmReturnPending) {
        filmReturnPending = false;
        UEntity* back = filmReturn;
        filmReturn = nullptr;
        if (back != system || conduit) {
            GoToGalaxy();
            target = back;
            return true;
        }
    }
    if (conduit) {
        DeleteScenes();
        if (galaxy) {
            galaxy->WidenLens(true);
            galaxy->ResetLens();
        }
        SetMode(ModeGalaxy);
        state = StateGalaxy;
        return true;
    }
    if (systemScene)
        systemScene->LeavePlanet();
    // A scene that ran without screens (the film hides them) comes back to the system view's
    // screens as a battle does: the player would else stand before a bare picture.
    const bool battleScreens = mode == ModeTactics || mode == ModeNpcOnly || mode == ModeNone;
    if (battleScreens)
        ResetScreens();
    if (GISystem* screen = SystemScreen())
        screen->SetPage(1);
    if (battleScreens)
        SetMode(ModeSystem);
    state = StateSystem;
    if (evaluation && evaluation->HasLines() && g_gameApplication)
        g_gameApplication->RunModal(evaluation, false);
    return true;
}

void GVSpace::EndCutScene()
{
    if (movie) {
        if (movieScreen)
            movieScreen->sequence = nullptr;
        movie->Clear();
        delete movie;
        movie = nullptr;
    }
    ResumeSounds();
}

void GVSpace::ResumeSounds()
{
    GameApplication* app = g_gameApplication;
    if (app && app->effects && app->effects->soundManager)
        app->effects->soundManager->paused = false;
}

bool GVSpace::MovieState(float dt)
{
    GameApplication* app = g_gameApplication;
    // 1. The sequence of the cut scene, made when the state is entered.
    if (!movie) {
        movie = new MovieSequence();
        if (!movie->Load(app ? app->effects : nullptr, moviePath) || movie->Empty()) {
            LogPrint("cannot play the cut scene %s: %s", moviePath, movie->error.empty() ? "no movie" : movie->error.c_str());
            delete movie;
            movie = nullptr;
            QuitProgram();
            return false;
        }
        SetMode(ModeMovie);
        if (movieScreen) {
            movieScreen->sequence = movie;
            movieScreen->seekable = false;
            movieScreen->dragging = false;
        }
    }
    // 2.-3. While it plays the fader stays open.
    movie->Update(dt);
    if (!movie->ended) {
        if (fader)
            fader->level = 0.0f;
        return false;
    }
    // 4. Back where the view was, fading in; the cut scene's event goes out.
    EndCutScene();
    state = movieReturnState;
    SetMode(movieReturnMode);
    if (fader) {
        fader->level = 1.0f;
        fader->targetLevel = 0.0f;
    }
    if (movieEvent[0]) {
        VarTree pool;
        g_strategyRuleSet.Event(&pool, movieEvent);
        if (g_missionRuleSet)
            g_missionRuleSet->Event(&pool, movieEvent);
    }
    return true;
}
