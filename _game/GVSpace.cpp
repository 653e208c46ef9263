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
    LibraryView::Register(this);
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
    LibraryView::Unregister(this);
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
    LibraryView::Register(this);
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
    // new mode's screens wait, suspended, until the menu closes. The option screen hides the
    // menu while it is open and stays over the game alone.
    std::vector<GIInterface*> over;
    const bool menuOver = (startScreen && startScreen->visible) || (optionScreen && optionScreen->visible);
    if (newMode != ModeStartScreen && state != StateStartScreen && menuOver)
        for (GIInterface* s : {static_cast<GIInterface*>(startScreen), optionScreen})
            if (s && s->visible)
                over.push_back(s);
    // A modal screen the game runs (a battle's evaluation, a message box) stays up too: the
    // view goes on changing mode in its frames, and a modal screen hidden under the player's
    // hand could never be closed.
    std::vector<GIInterface*> kept = over;
    if (GameApplication* app = g_gameApplication)
        if (app->modalScreen && app->modalScreen->visible)
            kept.push_back(app->modalScreen);
    GIInterface::HideAllBut(kept);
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
    filmReturnPending = false;
    filmReturn = nullptr;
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

bool GVSpace::ShowsFilm() const
{
    return tactical && g_universe && g_universe->nActMission == kFilmMission;
}

bool GVSpace::SkipFilm()
{
    if (!ShowsFilm() || (state != StateFlyIn && state != StateLocation) || (startScreen && startScreen->visible))
        return false;
    if (leaveToStartScreen) {
        leaveToStartScreen = false;
        SetMode(ModeNone);
        return GoToStartScreen(GIStartScrn::KindMenu);
    }
    ZoomOut();
    return true;
}

bool GVSpace::OpenLocation(UEntity* where)
{
    if (where == requestedScene)
        requestedScene = nullptr;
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
    // The place is found before anything of the game at hand goes: a mission the universe
    // does not hold leaves the running game as it was.
    if (!where) {
        if (!g_universe || mission < 1 || mission >= UUniverse::kMissions ||
            !g_universe->missions[mission].IsDefined()) {
            LogWarning("mission %d is not in this universe: nothing to start", mission);
            return false;
        }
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
        if (!where) {
            LogWarning("mission %d has no place in this universe: nothing to start", mission);
            return false;
        }
        // Chosen from the menu, the mission plays whatever the game at hand made of it: the
        // film (or the demo) already run in this game, or in the game a save brought back,
        // plays again from its start.
        record.used = 0;
    }
    // The film over a running game: where the player was is where it ends.
    filmReturnPending = enterNow && mission == kFilmMission && ready && state != StateStartScreen;
    filmReturn = filmReturnPending && !conduit ? system : nullptr;
    DeleteScenes();
    where->hasStoryMission = mission;
    universePlayed = true;
    // A mission started into a game is left back into that game, even where a place opened
    // from the start screen before it (the film) was to be left for the closing pictures.
    leaveToStartScreen = false;
    // Leaving the start screen: the view's music, until a scene asks for its own.
    PlayMusic(kViewTrack);
    if (enterNow)
        return OpenLocation(where);
    chosenMissionPlace = where;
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
    requestedScene = where;
}

void GVSpace::DropTarget()
{
    if (target && target == requestedScene && g_universe) {
        if (auto* place = dynamic_cast<UCelestial*>(target)) {
            place->battleDate = g_universe->CurrentDate();
            LogPrint("The battle at %s cannot be shown (its place is not on the map): the year goes on without it",
                     place->name);
        }
    }
    requestedScene = nullptr;
    target = nullptr;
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
    if (!tactical)
        return;
    tactical->frozen = freeze;
    // Leaving the menu resumes the battle, also one the player had paused before opening
    // it (before the battle screen comes back, so that it shows no pause notice); the mission
    // status screen, coming back over the battle, keeps holding it until it closes.
    if (!freeze && !(pauseScreen && (pauseScreen->visible || GIInterface::IsSuspended(pauseScreen))))
        tactical->paused = false;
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
    filmReturnPending = false;
    filmReturn = nullptr;
    SetMode(ModeNone);
    DeleteScenes();
    EndCutScene();
    leaveToStartScreen = false; // a loaded game is a game to go back to
    // The galaxy's markers stand for systems of the tree that is about to go.
    if (galaxy)
        galaxy->ClearMarks();
}
