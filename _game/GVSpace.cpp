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

GVSpace* g_mainView = nullptr;

namespace {

// The screens of each mode, shown after every other screen was hidden.
struct ModeScreens {
    int mode;
    const char* names[2];
};
const ModeScreens kModeScreens[] = {
    {GVSpace::ModeGalaxy, {"Starmap", "Date"}}, {GVSpace::ModeSystem, {"system", "Date"}},
    {GVSpace::ModeTactics, {"Tactics", nullptr}},       {GVSpace::ModeSystemScreen, {"system", nullptr}},
    {GVSpace::ModeCity, {"City", nullptr}},     {GVSpace::ModeZoom, {"Zoom", nullptr}},
    {GVSpace::ModeStartScreen, {"Startscrn", nullptr}}, {GVSpace::ModeEquip, {"Equip", "Date"}},
    {GVSpace::ModeMovie, {"Movie", nullptr}},
};

// Start-up fails with a line naming the GUI file of a screen that did not come up, and what
// the GUI reader found wrong in it when it found something.
bool ScreenFailed(GIInterface* screen)
{
    const char* name = screen ? screen->GetName() : "";
    GameApplication* app = g_gameApplication;
    if (!app)
        return false;
    return app->Fail("%s", GuiScreenFailure(name, screen && screen->window).c_str());
}

// A screen made and initialised; false (with the failure recorded) when its Init fails.
template <class Screen> bool MakeScreen(Screen*& field)
{
    GuiClearError();
    field = new Screen();
    return field->Init() || ScreenFailed(field);
}

template <class Screen> void DeleteScreen(Screen*& field)
{
    delete field;
    field = nullptr;
}

} // namespace

// A view made (and not only one that starts) is the one the screens see and hears the tactical
// scene's, the script's and the universe's requests, as the tests that make a view of their own
// expect.
GVSpace::GVSpace()
{
    ScreenView::Register(this);
    RegisterTacticalView(this);
    SetScriptView(this);
    SetViewRequests(this);
}

GVSpace::~GVSpace()
{
    DeleteScenes();
    DeleteScreen(dialogScreen);
    DeleteScreen(startScreen);
    DeleteScreen(equipScreen);
    DeleteScreen(cityScreen);
    DeleteScreen(npcOnlyScreen);
    DeleteScreen(tacticsScreen);
    DeleteScreen(systemScreen);
    DeleteScreen(galaxyScreen);
    DeleteScreen(date);
    DeleteScreen(zoomScreen);
    DeleteScreen(spareScreen);
    DeleteScreen(mail);
    DeleteScreen(briefingScreen);
    DeleteScreen(pauseScreen);
    DeleteScreen(titleScreen);
    DeleteScreen(evaluation);
    DeleteScreen(optionScreen);
    DeleteScreen(tutorialScreen);
    DeleteScreen(movieScreen);
    DeleteScreen(dragScreen);
    delete movie;
    movie = nullptr;
    delete wormhole;
    wormhole = nullptr;
    delete galaxy;
    galaxy = nullptr;
    delete fader;
    fader = nullptr;
    delete zoomFrame;
    zoomFrame = nullptr;
    if (g_mainView == this) {
        g_mainView = nullptr;
        DGuiManager::mainViewOpen = false;
    }
    ScreenView::Unregister(this);
    UnregisterTacticalView(this);
    if (GetScriptView() == this)
        SetScriptView(nullptr);
    if (ViewRequests() == this)
        SetViewRequests(nullptr);
}

SystemSceneView* GVSpace::SystemScene() const { return systemScene; }

GalaxySceneView* GVSpace::GalaxyScene() const { return galaxy; }

bool GVSpace::Init(UEntity* entity)
{
    // 1.-2.
    g_mainView = this;
    RegisterTacticalView(this);
    DGuiManager::mainViewOpen = true;
    ScreenView::Register(this);
    equipOnEntry = false;
    LogPrint("initializing GVSpace%s%s", entity ? " at " : "", entity ? entity->name : "");
    if (!GVView::Init())
        return false;
    GameApplication* app = g_gameApplication;

    // 3. The zoom frame: four open corner brackets in virtual-screen units.
    zoomFrame = new DShapes();
    if (!space || !zoomFrame->Init(space))
        return app->Fail("cannot make the zoom frame");
    zoomFrame->lineWidth = 1.0f;
    zoomFrame->edgeWidth = 3.0f;
    zoomFrame->colour = {0.3f, 1.0f, 0.5f, 0.4f};
    static const float kCorners[4][6] = {{0, 200, 0, 0, 200, 0},
                                         {1024, 200, 1024, 0, 824, 0},
                                         {0, 568, 0, 768, 200, 768},
                                         {1024, 568, 1024, 768, 824, 768}};
    for (const float* c : kCorners) {
        zoomFrame->MoveTo(c[0], c[1]);
        zoomFrame->LineTo(c[2], c[3]);
        zoomFrame->LineTo(c[4], c[5]);
    }
    zoomFrame->EndLine();

    // 4. The fader: every game starts with a two-second fade in from full cover.
    fader = DFader::Create(space);
    if (!fader)
        return app->Fail("cannot make the view's fader");
    fader->blendPreset = 6;
    fader->colour = {1, 1, 1, 1};
    fader->speed = 0.5f;
    fader->level = 1.0f;
    fader->targetLevel = 0.0f;

    // 5.
    highlightColour[0] = 0.953125f;
    highlightColour[1] = 0.5625f;
    highlightColour[2] = 0.015625f;
    highlightColour[3] = 1.0f;

    // 6. The galaxy scene; it lives as long as the view.
    galaxy = new AGalaxy();
    ClearLoadFailure();
    if (!galaxy->Init(app ? app->effects : nullptr)) {
        if (!LastLoadFailure().Empty())
            return app->Fail("cannot load %s (the galaxy scene)", LastLoadFailure().Text().c_str());
        return app->Fail("cannot make the galaxy scene");
    }

    // 7. The tooltip (its failure is not fatal), then the screens in the order of the
    //    registry, which orders every broadcast.
    // A missing tooltip file only leaves the game without tooltips; one that is there and does
    // not read, or lacks its box, ends start-up like any damaged screen file.
    GuiClearError();
    if (!GITooltip::Create() && GuiFirstError().what != "file not found")
        return app->Fail("%s", GuiScreenFailure("tooltip", GITooltip::Instance() && GITooltip::Instance()->window).c_str());
    // The dialog strip comes first of all: it hears every broadcast before the others.
    if (!MakeScreen(dialogScreen))
        return false;
    {
        GIEquip* equip = nullptr;
        const bool made = MakeScreen(equip);
        equipScreen = equip;
        if (!made)
            return false;
    }
    if (!MakeScreen(zoomScreen) || !MakeScreen(date) || !MakeScreen(galaxyScreen))
        return false;
    {
        GISystem* systemView = nullptr;
        const bool made = MakeScreen(systemView);
        systemScreen = systemView;
        if (!made)
            return false;
    }
    {
        GITactics* tactics = nullptr;
        const bool made = MakeScreen(tactics);
        tacticsScreen = tactics;
        if (!made)
            return false;
    }
    {
        GICity* cityView = nullptr;
        const bool made = MakeScreen(cityView);
        cityScreen = cityView;
        if (!made)
            return false;
    }
    if (!MakeScreen(startScreen))
        return false;
    {
        GIOptionScreen* options = nullptr;
        const bool made = MakeScreen(options);
        optionScreen = options;
        if (!made)
            return false;
    }
    if (!MakeScreen(movieScreen) || !MakeScreen(tutorialScreen) || !MakeScreen(titleScreen))
        return false;
    if (!MakeScreen(mail) || !MakeScreen(briefingScreen) || !MakeScreen(pauseScreen))
        return false;
    if (!MakeScreen(dragScreen) || !MakeScreen(evaluation))
        return false;

    // 8. Music track 1.
    PlayMusic(kViewTrack);

    // 9.
    if (entity) {
        if (!OpenLocation(entity))
            return false;
    } else {
        GoToGalaxy();
    }
    // 10.
    ready = true;
    return true;
}

// ---- screen modes --------------------------------------------------------------------------

void GVSpace::SetMode(int newMode)
{
    // The screen of the mode that ends hears of it first.
    if (mainScreen)
        mainScreen->Hook8();
    // The in-game menu (with the option screen it opened) stays over the game when the game
    // changes mode under it, as the flight into a star system does at each of its stages: the
    // new mode's screens wait, suspended, until the menu closes.
    std::vector<GIInterface*> over;
    if (newMode != ModeStartScreen && state != StateStartScreen && startScreen && startScreen->visible)
        for (GIInterface* s : {static_cast<GIInterface*>(startScreen), optionScreen})
            if (s && s->visible)
                over.push_back(s);
    GIInterface::HideAllBut(over);
    std::vector<GIInterface*> waiting;
    bool known = false;
    for (const ModeScreens& m : kModeScreens) {
        if (m.mode != newMode)
            continue;
        known = true;
        for (const char* name : m.names) {
            if (!name)
                continue;
            if (over.empty())
                GIInterface::ShowByName({name});
            else if (GIInterface* s = GIInterface::Find(name))
                waiting.push_back(s);
        }
    }
    if (!over.empty())
        GIInterface::ReplaceSuspended(waiting);
    switch (newMode) {
    case ModeGalaxy:
        mainScreen = galaxyScreen;
        break;
    case ModeTactics:
        mainScreen = tacticsScreen;
        break;
    case ModeNpcOnly:
        mainScreen = npcOnlyScreen;
        break;
    case ModeZoom:
        mainScreen = zoomScreen;
        break;
    case ModeSystemScreen:
        mainScreen = systemScreen;
        break;
    case ModeStartScreen:
        mainScreen = startScreen;
        break;
    case ModeEquip:
        mainScreen = equipScreen;
        break;
    case ModeMovie:
        mainScreen = movieScreen;
        break;
    case ModeSystem:
        mainScreen = systemScreen;
        break;
    case ModeCity:
        break; // unchanged
    default:
        mainScreen = nullptr;
        break;
    }
    (void)known;
    mode = newMode;
}

void GVSpace::SetReturnMode()
{
    if (tacticsScreen && tacticsScreen->visible)
        SetMode(ModeSystemScreen);
    else
        SetMode(returnMode);
}

void GVSpace::ResetScreens()
{
    if (date)
        date->Reset();
    if (systemScreen)
        systemScreen->Reset();
}

// ---- where the view goes -------------------------------------------------------------------

void GVSpace::PlayMusic(int track)
{
    GameApplication* app = g_gameApplication;
    if (app && app->effects && app->effects->musicPlayer)
        app->effects->musicPlayer->Play(track);
}

bool GVSpace::GoToStartScreen(int menuKind)
{
    DeleteScenes();
    EndCutScene();
    state = StateStartScreen;
    // The start screen has a piece of its own.
    PlayMusic(kMenuTrack);
    if (startScreen)
        startScreen->Open(menuKind);
    if (menuKind < 0)
        PrepareStartDraws();
    return true;
}

void GVSpace::GoToGalaxy()
{
    DeleteScenes();
    SetMode(ModeGalaxy);
    state = StateGalaxy;
}

bool GVSpace::OpenLocation(UEntity* where)
{
    // From the start screen or the command line no game runs around the place.
    const bool outsideAGame = !ready || state == StateStartScreen;
    if (!EnterLocation(where))
        return false;
    const bool isCity = where && where->kind == KIND_CITY;
    // The battle's camera takes over from the star system's and flies in.
    if (!isCity && tactical)
        tactical->PlaceCamera();
    SetMode(isCity ? ModeCity : ModeNone);
    state = isCity ? StateCity : StateFlyIn;
    leaveToStartScreen = !isCity && outsideAGame;
    return true;
}

bool GVSpace::StartMission(int mission, UEntity* where, bool enterNow)
{
    DeleteScenes();
    if (!where) {
        if (!g_universe || mission < 1 || mission >= UUniverse::kMissions ||
            !g_universe->missions[mission].IsDefined())
            return false;
        // The mission's place: where it was bound, else the first place of the tree that
        // carries it, else the first celestial body its scene poses.
        UMission& record = g_universe->missions[mission];
        where = record.storyLocation;
        if (!where) {
            int wanted = mission;
            where = g_universe->FindAnyDescendant(
                [](UEntity* e, void* arg) { return e->hasStoryMission == *static_cast<int*>(arg); }, &wanted);
        }
        if (!where && !record.celestialPoses.empty())
            where = record.celestialPoses.front().body;
        if (!where)
            return false;
    }
    where->hasStoryMission = mission;
    universePlayed = true;
    // A mission started into a game is left back into that game, even where a place opened
    // from the start screen before it (the film) was to be left for the closing pictures.
    leaveToStartScreen = false;
    // Leaving the start screen: the view's music, until a scene asks for its own.
    PlayMusic(kViewTrack);
    if (enterNow)
        return OpenLocation(where);
    if (galaxy)
        galaxy->ZoomOut(true);
    SetMode(ModeNone);
    state = StateGalaxy;
    target = where;
    return true;
}

void GVSpace::LeaveCity()
{
    if (!cityScene)
        return;
    // Back over the galaxy map, from where the view flies to the city's star system.
    UEntity* home = city ? city->FindAncestor(KIND_SYSTEM) : nullptr;
    GoToGalaxy();
    target = home;
}

void GVSpace::RequestScene(UEntity* where)
{
    if (tactical && where && tactical->location == where) {
        tactical->StartEncounter(false);
        SetMode(returnMode);
        return;
    }
    target = where;
}

void GVSpace::PlayMovie(const char* name, const char* eventName)
{
    if (state == StateMovie)
        return;
    std::snprintf(moviePath, sizeof moviePath, "movies\\%s", name ? name : "");
    std::snprintf(movieEvent, sizeof movieEvent, "%s", eventName ? eventName : "");
    movieReturnState = state;
    movieReturnMode = mode;
    pendingState = StateMovie;
    SetMode(ModeNone);
    if (fader)
        fader->targetLevel = 1.0f;
    GameApplication* app = g_gameApplication;
    if (app && app->effects) {
        if (CSoundManager* sounds = app->effects->soundManager) {
            sounds->StopAll();
            sounds->paused = true;
        }
        // The music fades out over two seconds for this call only.
        if (CMusicPlayer* music = app->effects->musicPlayer) {
            const float before = music->fadeTime;
            music->fadeTime = 2.0f;
            music->Play(0);
            music->fadeTime = before;
        }
    }
}

void GVSpace::OpenMainMenu()
{
    if (startScreen)
        startScreen->Open(GIStartScrn::KindMenu);
}

void GVSpace::FreezeTactical(bool freeze)
{
    if (tactical)
        tactical->frozen = freeze;
}

// ---- things going away ---------------------------------------------------------------------

void GVSpace::ForgetObject(UEntity* object)
{
    if (!object)
        return;
    // The view's own references must not outlive the entity.
    if (target == object)
        target = nullptr;
    if (GISystem* screen = SystemScreen())
        screen->ForgetObject(object);
    if (auto* equip = static_cast<GIEquip*>(equipScreen))
        equip->ForgetObject(object);
    if (tactical)
        tactical->ForgetObject(object);
}

void GVSpace::ClearDialogs()
{
    if (dialogScreen)
        dialogScreen->Clear();
}

void GVSpace::OnUnitDeleted(TShip* ship)
{
    // No dialog may speak from, or point at, a ship that is gone.
    if (dialogScreen && ship)
        dialogScreen->CancelForObject(ship->GetTacticalObject());
    // Nor may the tactical interface show it or its devices, also in a panel that is not
    // refreshed while its group slides.
    if (auto* tactics = dynamic_cast<GITactics*>(tacticsScreen); tactics && ship)
        tactics->ForgetShip(ship);
    // A tactical ship is going: the view lets go of its entity as a target. (Its scene is
    // deleting it already; asking the scene to remove it again would delete it twice.)
    if (ship && ship->entity && target == ship->entity)
        target = nullptr;
}

bool GVSpace::IsNotInTransition() const
{
    switch (state) {
    case StatePlanetFlight:
    case StateApproach2:
    case StateApproach3:
    case StateFlyIn:
    case StateLeaving:
    case StateSystemFlyOut:
        return false;
    default:
        return true;
    }
}

void GVSpace::ClearForLoad()
{
    SetMode(ModeNone);
    DeleteScenes();
    EndCutScene();
    leaveToStartScreen = false; // a loaded game is a game to go back to
    // The galaxy's markers stand for systems of the tree that is about to go.
    if (galaxy)
        galaxy->ClearMarks();
}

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
            target = nullptr;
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
            target = nullptr;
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
        if (!ActivateLocationMission()) {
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

// ---- scene entry and exit ------------------------------------------------------------------

namespace {

// The story mission of a location (0 for none).
int StoryMission(UEntity* location) { return location ? location->hasStoryMission : 0; }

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
    return g_universe->StartMission(n, location);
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
    // 4. A mission's scene always starts an encounter; otherwise hostile ships start one.
    const int mission = StoryMission(location);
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
        int race = 0, count = 0;
        encounter = HasHostilesAt(location, &race, &count);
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
    device->SetDrawGroup(group);
    if (app->space->FramesPresented() > 0 && sceneShown) {
        waitingDraws = false;
        device->PrepareDraws(group);
        return;
    }
    // The scene the program starts in: its first frame shown draws the kinds it needs itself,
    // and comes as soon as it can; the group's other kinds follow a few a frame after it
    // (DrawAheadWaiting), before the battle's course calls for them.
    waitingDraws = true;
    waitingDrawGroup = group;
}

void GVSpace::DrawAheadWaiting()
{
    GameApplication* app = g_gameApplication;
    if (!waitingDraws || !sceneShown || !app || !app->space || !app->space->device)
        return;
    // Two kinds a frame: the driver builds the code of each, some milliseconds under the
    // software renderer, which keeps the frames of the fade-in near their usual cost.
    constexpr uint32_t kKindsPerFrame = 2;
    PGfxDevice* device = app->space->device;
    device->PrepareDraws(waitingDrawGroup, kKindsPerFrame);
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
    delete tactical;
    tactical = nullptr;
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

// ---- the tactical scene's share ------------------------------------------------------------

bool GVSpace::InitTactical()
{
    if (!tactical)
        return false;
    // The battle at the location, on the star system scene the view shows.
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
    // Flown in for a ship: it is the one selected (the camera has no focus of its own here).
    if (target && (target->kind == KIND_SHIP || target->kind == KIND_COLONY || target->kind == KIND_COLONYSHIP ||
                   target->kind == KIND_FLAGSHIP)) {
        tactical->DeselectAll();
        if (auto* entity = dynamic_cast<UShip*>(target))
            if (TShip* ship = tactical->FindShip(entity))
                ship->Select(true);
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
    // 1. The player's ships left through a gate that leads on: the view follows them.
    if (tactical->pendingJumpGate) {
        target = nullptr;
        BeginJump();
        return true;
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
    // 4. The player's ships left through a gate that leads nowhere, or the screen asked.
    if (tactical->leaveRequested) {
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
