#include "_game/GVSpace.h"

#include "_game/GameApplication.h"
#include "_game/Log.h"
#include "ai/RaceAI.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/GIInterface.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIEvaluation.h"
#include "screens/GIMail.h"
#include "screens/GIZoom.h"
#include "script/VarTree.h"
#include "strategy/UEntity.h"
#include "tactics/TScene.h"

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
    {GVSpace::ModeGalaxy, {"Starmap", "Date"}}, {GVSpace::ModeTactics, {"Tactics", nullptr}},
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
    const DGuiLoadError& e = GuiLastError();
    if (!e.file.empty() && !e.what.empty())
        return app->Fail("cannot load gui\\%s.gui: %s, line %u: %s", name, e.file.c_str(), e.line, e.what.c_str());
    if (!screen || !screen->window)
        return app->Fail("cannot load gui\\%s.gui", name);
    return app->Fail("gui\\%s.gui lacks a control the screen needs", name);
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

GVSpace::~GVSpace()
{
    DeleteScenes();
    DeleteScreen(dialogScreen);
    DeleteScreen(equipScreen);
    DeleteScreen(cityScreen);
    DeleteScreen(npcOnlyScreen);
    DeleteScreen(tacticsScreen);
    DeleteScreen(systemScreen);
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
    DeleteScreen(dragScreen);
    delete fader;
    fader = nullptr;
    delete zoomFrame;
    zoomFrame = nullptr;
    if (g_mainView == this)
        g_mainView = nullptr;
}

bool GVSpace::Init(UEntity* entity)
{
    // 1.-2.
    g_mainView = this;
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

    // 7. The tooltip (its failure is not fatal), then the screens in the order of the
    //    registry, which orders every broadcast.
    GITooltip::Create();
    if (!MakeScreen(zoomScreen) || !MakeScreen(date))
        return false;
    if (!MakeScreen(mail) || !MakeScreen(dragScreen) || !MakeScreen(evaluation))
        return false;

    // 8. Music track 1.
    if (app && app->effects && app->effects->musicPlayer)
        app->effects->musicPlayer->Play(1);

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
    GIInterface::ShowOnly({});
    bool known = false;
    for (const ModeScreens& m : kModeScreens) {
        if (m.mode != newMode)
            continue;
        known = true;
        for (const char* name : m.names)
            if (name)
                GIInterface::ShowByName({name});
    }
    switch (newMode) {
    case ModeGalaxy:
        mainScreen = reinterpret_cast<GIInterface*>(galaxyScreen);
        break;
    case ModeTactics:
        mainScreen = tacticsScreen;
        break;
    case ModeNpcOnly:
        mainScreen = npcOnlyScreen;
        break;
    case ModeZoom:
        mainScreen = reinterpret_cast<GIInterface*>(zoomScreen);
        break;
    case ModeSystemScreen:
        mainScreen = systemScreen;
        break;
    case ModeStartScreen:
        mainScreen = reinterpret_cast<GIInterface*>(startScreen);
        break;
    case ModeEquip:
        mainScreen = equipScreen;
        break;
    case ModeMovie:
        mainScreen = reinterpret_cast<GIInterface*>(movieScreen);
        break;
    case ModeSystem:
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

bool GVSpace::GoToStartScreen(int menuKind)
{
    DeleteScenes();
    state = StateStartScreen;
    (void)menuKind;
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
    (void)where;
    return false;
}

bool GVSpace::StartMission(int, UEntity*, bool) { return false; }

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
        if (app->effects->soundManager)
            app->effects->soundManager->StopAll();
        // The music fades out over two seconds for this call only.
        if (CMusicPlayer* music = app->effects->musicPlayer) {
            const float before = music->fadeTime;
            music->fadeTime = 2.0f;
            music->Play(0);
            music->fadeTime = before;
        }
    }
}

void GVSpace::OpenMainMenu() {}

// ---- things going away ---------------------------------------------------------------------

void GVSpace::ForgetObject(UEntity* object)
{
    if (!object)
        return;
    // The view's own references must not outlive the entity.
    if (target == object)
        target = nullptr;
    if (tactical)
        tactical->ForgetObject(object);
}

void GVSpace::OnUnitDeleted(TShip*) {}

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
}

// ---- update and render -----------------------------------------------------------------

void GVSpace::Update(float dt)
{
    if (fastForward != 0)
        dt *= 20.0f;
    zoomFrameProgress = 0.0f;
    if (fader)
        fader->Update(dt);
    if (pendingState != 0 && fader && fader->level == 1.0f) {
        state = pendingState;
        pendingState = 0;
        fader->targetLevel = 0.0f;
    }
    GameApplication* app = g_gameApplication;
    switch (state) {
    case StateStartScreen:
        if (app && app->effects && app->effects->musicPlayer)
            app->effects->musicPlayer->Update(dt);
        break;
    default:
        break;
    }
}

void GVSpace::Render()
{
    const float p = zoomFrameProgress;
    if (p > 0.0f && zoomFrame && space) {
        float x = (space->tripleHead != 0 ? static_cast<float>(space->width) / 3.0f / space->uiScale : 0.0f) +
                  (1.0f - p) * 512.0f;
        zoomFrame->Build(x, (1.0f - p) * 384.0f, p, {1, 1, 1, 1});
        zoomFrame->Render();
    }
    if (fader)
        fader->Render();
}

bool GVSpace::ZoomIn() { return true; }

void GVSpace::ZoomOut() {}

// ---- scene entry and exit ------------------------------------------------------------------

bool GVSpace::ActivateLocationMission() { return true; }

bool GVSpace::EnterLocation(UEntity*) { return false; }

bool GVSpace::StartScene() { return false; }

void GVSpace::EndScene()
{
    delete tactical;
    tactical = nullptr;
}

void GVSpace::DeleteScenes()
{
    EndScene();
    location = nullptr;
    system = nullptr;
    conduit = nullptr;
    city = nullptr;
}

bool GVSpace::SaveVarTrees(DStream* stream)
{
    if (!tactical || !stream)
        return true;
    // The race AIs' tactic pools, in race order.
    for (RaceAI* ai : tactical->raceAIs)
        if (ai && ai->tacticVariables)
            ai->tacticVariables->SaveVarTree(stream);
    return true;
}
