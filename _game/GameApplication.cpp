#include "_game/GameApplication.h"

#include "_game/ASystem.h"
#include "_game/DSpaceDust.h"
#include "_game/GVBrowser.h"
#include "_game/GVMovie.h"
#include "_game/GVSpace.h"
#include "_game/GVView.h"
#include "_game/SpaceNodeTypes.h"
#include "ai/RaceAI.h"
#include "engine/DLoadingTick.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CWaveIO.h"
#include "effects/DEfxBase.h"
#include "script/AIScripts.h"
#include "tactics/TNodeTypes.h"
#include "script/EventDispatch.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/ULanguageColumn.h"
#include "strategy/UUniverse.h"
#include "engine/DLoadFailure.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/DLoadingAnim.h"
#include "gui/DTextOverlay.h"
#include "gui/GIInterface.h"
#include "platform/PGfxDevice.h"
#include "tactics/TScene.h"
#include "screens/GIMsgBox.h"
#include "gui/DGuiMesh.h"
#include "screens/NpcPictureCache.h"
#include "screens/TacticalWarning.h"
#include "scriptlib/ScriptLibrary.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

GameApplication* g_gameApplication = nullptr;

namespace {

bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (at > s.size() || s.size() - at < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[at + i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool EqualsNoCase(const std::string& s, const char* text)
{
    return s.size() == std::strlen(text) && StartsWithNoCase(s, 0, text);
}

// No mission runs from here on: its rule set no longer hears the scripts' events.
void StopRunningMission()
{
    if (g_universe)
        g_universe->ClearActiveMission();
    g_missionRuleSet = nullptr;
}

} // namespace

GameApplication::GameApplication()
{
    g_gameApplication = this;
    SetLoadingTick(&GameApplication::TickLoadingAnimation);
    RegisterSpaceNodeTypes();
    RegisterTacticalNodeTypes();
    RegisterTacticalApplication(this);
    // The scripts call the script library's built-ins.
    RegisterScriptLibrary();
    // The battles make their race AIs and dust, and the ships the interface's warning indicators.
    RaceAI::Register();
    ASystem::Register();
    RegisterShipIndicators();
    DSpaceDust::Register();
    // The universe chooses the text list's language column into the application's field.
    SetLanguageColumnHome(&languageIndex);
    GuiHost::Register(this);
    ScreenHost::Register(this);
}

GameApplication::~GameApplication()
{
    if (g_gameApplication == this) {
        g_gameApplication = nullptr;
        SetLanguageColumnHome(nullptr);
        SetLoadingTick(nullptr);
    }
    GuiHost::Unregister(this);
    ScreenHost::Unregister(this);
    UnregisterTacticalApplication(this);
    // An application deleted without a shutdown still lets go of its sound device.
    if (waveIO) {
        StopSoundDevice(waveIO);
        waveIO = nullptr;
    }
}

CWaveIO* GameApplication::StartSoundDevice(const PGuid* driver)
{
    PWaveFormat format;
    MakePcmFormat(&format, 2, 44100, 16);
    auto* device = new CWaveIO();
    if (device->Init(window, driver, &format, true))
        return device;
    device->Done();
    delete device;
    return nullptr;
}

void GameApplication::StopSoundDevice(CWaveIO* device)
{
    if (!device)
        return;
    device->Done();
    delete device;
}

bool GameApplication::FailTexture(const char* name, uint64_t noted)
{
    // The texture's own file and what is wrong with it, when its load said so.
    if (LoadFailuresNoted() != noted)
        return Fail("cannot load %s (the texture %s)", LastLoadFailure().Text().c_str(), name);
    return Fail("cannot load texture %s", name);
}

bool GameApplication::Init()
{
    // 1. The global application; the renderer's texture and mesh search paths.
    g_gameApplication = this;
    RegisterTacticalApplication(this);
    SetLanguageColumnHome(&languageIndex);
    GuiHost::Register(this);
    ScreenHost::Register(this);
    if (!space)
        return Fail("no renderer");
    std::snprintf(space->texturePath, sizeof space->texturePath, "%s",
                  "textures\\;textures\\meshes\\;textures\\planets\\");
    std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");

    // 2. The loading animation: 16 frames of 64 x 64, keyed on pure red, on the middle
    //    monitor with triple head.
    loadingAnimation = new DLoadingAnim();
    uint64_t noted = LoadFailuresNoted();
    if (!loadingAnimation->Init(space, (space->tripleHead ? width / 3 : 0) + 10, 10, "misc\\loading", 64, 64, 16,
                                0xFF))
        return FailTexture("misc\\loading", noted);
    loadingFlag = true;

    // 3. The sound path, when there is a sound device.
    if (waveIO)
        std::snprintf(waveIO->m_soundDirectory, sizeof(waveIO->m_soundDirectory), "%s", "sound\\");

    // 4. The cursor texture "misc\cursors".
    noted = LoadFailuresNoted();
    cursorTexture = space->GetTexture("misc\\cursors");
    if (!cursorTexture)
        return FailTexture("misc\\cursors", noted);
    SetCursorType(1);

    // 5. The text overlays, each with the font "fonts\ocr".
    noted = LoadFailuresNoted();
    mainOverlay = new DTextOverlay();
    if (!mainOverlay->Init(space) || !mainOverlay->AddFont("fonts\\ocr"))
        return FailTexture("fonts\\ocr", noted);
    statisticsOverlay = new DTextOverlay();
    if (!statisticsOverlay->Init(space) || !statisticsOverlay->AddFont("fonts\\ocr"))
        return FailTexture("fonts\\ocr", noted);

    // 6. The effect system with its definitions, sounds and music; the music folder; the
    //    ring effect's resources and every defined sound.
    effects = new DEfxBase();
    if (!effects->Init(window, space, waveIO)) {
        if (effects->errorFile.empty())
            return Fail("cannot initialize the effect system");
        if (effects->errorLine == 0)
            return Fail("cannot load %s: %s", effects->errorFile.c_str(), effects->errorText.c_str());
        return Fail("cannot load %s, line %u: %s", effects->errorFile.c_str(), effects->errorLine,
                    effects->errorText.c_str());
    }
    std::snprintf(effects->musicPlayer->musicDirectory, sizeof effects->musicPlayer->musicDirectory, "%s",
                  "music\\");
    noted = LoadFailuresNoted();
    if (!effects->PreloadResources()) {
        if (!effects->ringTexture)
            return FailTexture(DEfxBase::RingTextureName, noted);
        if (!effects->ringMesh)
            return Fail("cannot build mesh %s", DEfxBase::RingMeshName);
        // Where the sounds' list names the sound, then its file: a damaged list names a file
        // that was never there (and a long run of its bytes is cut off the end of the line).
        if (const int slot = effects->soundManager->failedSlot; slot > 0)
            return Fail("cannot load universe\\engine\\sound.ini, line %u: sound %d, %s%s, is missing or not a "
                        "sound the device can play",
                        effects->soundManager->sounds[slot].line, slot, waveIO ? waveIO->m_soundDirectory : "",
                        effects->soundManager->sounds[slot].fileName);
        return Fail("cannot load the effect resources");
    }

    // 7. The NPC picture cache; the portrait components take their frames from it.
    pictureCache = new NpcPictureCache(space);
    DGuiNpc::FrameSource = [](int npc) -> const std::vector<DTexture*>* {
        NpcPictureCache* cache = g_gameApplication ? g_gameApplication->pictureCache : nullptr;
        return cache ? &cache->GetAnimated(npc)->frames : nullptr;
    };

    // 8. The random numbers start from the clock (the test's own clock gives every run of a
    //    test the same battle), those of the looks and the sounds as well.
    const uint32_t seed = ClockMilliseconds();
    PSrand(seed);
    PLookSrand(seed);
    PSoundSrand(seed);

    // No mission runs when the program starts (a saved game brings its own): nothing of an
    // earlier run in this process may still hear the scripts' events.
    StopRunningMission();

    // 9.-12. The script start-up files.
    if (!InitScripts())
        return false;

    // 13. The universe: created once, its database read once; a database that does not load
    //     ends start-up.
    if (!g_universe)
        new UUniverse();
    if (!g_universe->Init()) {
        if (g_universe->ErrorLine() == 0)
            return Fail("cannot load %s: %s", g_universe->ErrorFile().c_str(), g_universe->ErrorText().c_str());
        return Fail("cannot load %s, line %u: %s", g_universe->ErrorFile().c_str(), g_universe->ErrorLine(),
                    g_universe->ErrorText().c_str());
    }

    // Saves that a killed program left unfinished go before anything could list them.
    RemoveStaleSaves();

    // 14. The GUI manager on the 1024 x 768 virtual screen; with triple head the interface
    //     stays on the middle monitor.
    guiManager = new DGuiManager(space, waveIO, 1024, 768, space->is32Bit ? 32 : 16);
    GuiClearError();
    ClearLoadFailure();
    if (!guiManager->Init()) {
        const DGuiLoadError& e = GuiFirstError();
        if (!e.file.empty())
            return Fail("cannot load %s", GuiErrorText(e).c_str());
        // A font's texture that does not load leaves the GUI without its text layer.
        if (e.what.empty() && !LastLoadFailure().Empty())
            return Fail("cannot load %s (the GUI's text layer)", LastLoadFailure().Text().c_str());
        return Fail("cannot start the GUI: %s", e.what.empty() ? "no text layer" : e.what.c_str());
    }
    if (space->tripleHead != 0)
        guiManager->xOffset = static_cast<int32_t>(static_cast<float>(width) / 3.0f / space->uiScale);
    DGuiManager::KeysHeldBack = &GameApplication::GuiKeysHeldBack;
    DGuiManager::OpenMainMenu = &GameApplication::GuiOpenMainMenu;

    // 15. The message box.
    GuiClearError();
    messageBox = new GIMsgBox();
    if (!messageBox->Init())
        return Fail("%s", GuiScreenFailure("MsgBox", messageBox->window != nullptr).c_str());

    // 16.
    if (!ParseCommandLine())
        return false;

    // 17.
    SetRunMode(2);
    return true;
}

bool GameApplication::InitScripts()
{
    // Start-up begins from empty script tables (a start-up that runs again in one process
    // reads the files again).
    ExprParser::ClearConstants();
    g_strategyRuleSet.Clear();

    std::string problem;
    if (!CheckBuiltinRegistry(problem))
        return Fail("built-in functions: %s", problem.c_str());
    LogPrint("%d built-in functions registered", static_cast<int>(RegisteredFunctionCount()));

    // 9.
    cRuleSet::ClearLoadError();
    if (!ExprParser::LoadConstantsFile("universe\\consts.ini"))
        return Fail("cannot load %s", cRuleSet::LastLoadError().empty() ? "universe\\consts.ini"
                                                                          : cRuleSet::LastLoadError().c_str());
    // 10.
    if (!g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini")) {
        g_strategyRuleSet.Clear();
        return Fail("cannot load %s", cRuleSet::LastLoadError().c_str());
    }
    // 11. The universe pool with the strategy variables.
    InstallUniversePool();
    // 12.
    if (!LoadAIScripts())
        return Fail("cannot load %s", cRuleSet::LastLoadError().c_str());
    return true;
}

void GameApplication::Done()
{
    delete view;
    view = nullptr;
    // Rule sets the view's scenes dropped go now: no frame runs any more, and the mission
    // that ran stops with the program.
    DeleteQueuedRuleSets();
    StopRunningMission();
    delete messageBox;
    messageBox = nullptr;
    DGuiNpc::FrameSource = nullptr;
    delete pictureCache;
    pictureCache = nullptr;
    delete mainOverlay;
    mainOverlay = nullptr;
    delete statisticsOverlay;
    statisticsOverlay = nullptr;
    if (cursorTexture)
        cursorTexture->Release();
    cursorTexture = nullptr;
    if (effects) {
        effects->Done();
        delete effects;
        effects = nullptr;
    }
    // The tooltip's window belongs to the GUI manager's shown windows until it goes.
    GITooltip::Destroy();
    delete guiManager;
    guiManager = nullptr;
    if (DGuiManager::KeysHeldBack == &GameApplication::GuiKeysHeldBack)
        DGuiManager::KeysHeldBack = nullptr;
    if (DGuiManager::OpenMainMenu == &GameApplication::GuiOpenMainMenu)
        DGuiManager::OpenMainMenu = nullptr;
    FreeAIScripts();
    if (loadingAnimation) {
        loadingAnimation->Free();
        delete loadingAnimation;
    }
    loadingAnimation = nullptr;
}

void GameApplication::Frame(float dt)
{
    // 1. No view: the program ends.
    if (!view) {
        Quit();
        return;
    }
    // 2. Start-up is over once a frame runs.
    if (loadingFlag && loadingAnimation)
        loadingAnimation->Finish();
    loadingFlag = false;
    // 3. Rule sets queued for deletion during event handling.
    DeleteQueuedRuleSets();
    // 4.-5. The view, then the shown screens in creation order. A picture a screen takes as
    // it fills its controls (the class of a ship that came into the battle) is a short part of
    // the frame, not a long load: the frame clock runs on, so that what the interface shows
    // never takes game time from a battle. (The view's update, which builds a battle, still
    // restarts it.)
    view->Update(dt);
    const bool clockReset = space && space->clockReset;
    GIInterface::TickAll(dt);
    if (space)
        space->clockReset = clockReset;
    // 6. The view's picture: once per monitor third with triple head 2.
    const bool triple = space && space->tripleHead == 2;
    if (space && space->Thirds()) {
        for (int m = 1; m <= 3; ++m) {
            space->SetMonitor(m);
            view->Render();
        }
        space->SetMonitor(0);
    } else {
        view->Render();
    }
    // A screen flash is added by a frame's update and drawn with that frame's picture; one
    // that no scene drew (its scene was not the one shown, or went before the picture) goes
    // with the frame, rather than whiting out the first picture of the next scene that draws
    // flashes.
    if (effects)
        effects->ClearScreenFlashes();
    // 7.-9. Screen overlays, overlay 1 and the GUI (on the middle monitor).
    GIInterface::RenderOverlayAll();
    if (!hideInterface && mainOverlay)
        mainOverlay->Frame(dt);
    if (triple)
        space->SetMonitor(2);
    if (!hideInterface && guiManager)
        guiManager->Frame(dt);
    if (triple)
        space->SetMonitor(0);
    // 10. The cursor.
    if (!hideInterface)
        DrawCursor();
    // 11.-13. The statistics line, rewritten once a second.
    if (space)
        statistics.KeepMax(space->stats);
    if (framesLastSecond != 0) {
        DrawStatistics();
        for (uint32_t& s : statistics)
            s = 0;
    }
    if (statisticsOverlay)
        statisticsOverlay->Frame(dt);
}

void GameApplication::DrawCursor()
{
    if (!space || !cursorTexture || cursorRect[0] < 0.0f)
        return;
    const float s = space->uiScale, mx = float(mouseX), my = float(mouseY);
    const float* r = cursorRect;
    const float* h = cursorHotspot;
    cursorTexture->SetQuad(mx - h[0] * s, my - h[1] * s, mx + s * (r[2] - h[0]), my + s * (r[3] - h[1]), 0xFFFFFFFFu,
                           nullptr, r[0], r[1], r[0] + r[2], r[1] + r[3], nullptr);
    space->SetBlendMode(1);
    cursorTexture->DrawQuad();
    space->SetBlendMode(0);
}

void GameApplication::TickLoadingAnimation()
{
    GameApplication* app = g_gameApplication;
    if (app && app->loadingAnimation && app->loadingFlag)
        app->loadingAnimation->Tick();
}

bool GameApplication::Message(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    if (!view)
        return false;
    if (msg == WM_KEYDOWN && wParam == KeyStatistics) {
        statisticsOn = !statisticsOn;
        for (uint32_t& s : statistics)
            s = 0;
        if (statisticsOverlay)
            statisticsOverlay->Remove(StatisticsKey, 0, 0x7FFFFFFF, true);
        return true;
    }
    // A click skips the film (it shows no interface to click on).
    if (msg == WM_LBUTTONDOWN && modalDepth == 0 && g_mainView && g_mainView->SkipFilm())
        return true;
    // The GUI first (it opens the main menu on Esc), then the modal screen alone or the shown
    // screens in creation order.
    if (guiManager && guiManager->OnInput(msg, wParam, lParam))
        return true;
    if (modalDepth > 0)
        return modalScreen && modalScreen->OnInput(msg, wParam, lParam);
    return GIInterface::DispatchInput(msg, wParam, lParam);
}

void GameApplication::SetCursorType(int type)
{
    if (type == cursorType)
        return;
    // Rectangle (left, top, width, height) and hot spot in the cursor texture.
    static constexpr float kCursors[2][6] = {{0, 0, 23, 30, 3, 3}, {23, 0, 29, 24, 14, 11}};
    cursorType = type;
    if (type != 1 && type != 2) {
        cursorRect[0] = -1.0f;
        return;
    }
    const float* c = kCursors[type - 1];
    for (int i = 0; i < 4; ++i)
        cursorRect[i] = c[i];
    cursorHotspot[0] = c[4];
    cursorHotspot[1] = c[5];
}

void GameApplication::DrawStatistics()
{
    if (!statisticsOn || !statisticsOverlay)
        return;
    uint32_t freeMemory = space && space->device ? space->device->GetAvailableTextureMem() : 0;
    char line[256];
    std::snprintf(line, sizeof line, "%3u     %5u      %5u      %5u      %5u      %5u      %9u    ",
                  static_cast<unsigned>(framesLastSecond), statistics[0], statistics[1], statistics[2],
                  statistics[3], statistics[4], freeMemory);
    DTextOverlay* o = statisticsOverlay;
    o->Remove(StatisticsKey, 0, 0x7FFFFFFF, true);
    o->ResetStyle();
    o->key = StatisticsKey;
    o->x = 1022.0f;
    o->y = 1.0f;
    o->flags = 2; // right-aligned
    o->size = 14.0f;
    o->colour = {0, 0, 0, 1};
    o->DrawBox(1020.0f - o->TextWidth(line), 0.0f, 1024.0f, 16.0f, 15);
    o->colour = {0.6f, 0.8f, 1.0f, 1.0f};
    o->Print(line);
    // The labels, right-aligned at the same point: they fall between the values.
    o->x = 1022.0f;
    o->colour = {0.3f, 0.4f, 0.5f, 1.0f};
    o->Print("fps       poly       line       pnts       wrld       boxt           free");
}

int GameApplication::MessageBox(const char* titleKey, const char* textKey, int mode)
{
    if (!messageBox)
        return 0;
    std::snprintf(messageBox->titleKey, sizeof messageBox->titleKey, "%s", titleKey ? titleKey : "");
    std::snprintf(messageBox->textKey, sizeof messageBox->textKey, "%s", textKey ? textKey : "");
    messageBox->mode = mode;
    return RunModal(messageBox, false);
}

bool GameApplication::GuiKeysHeldBack()
{
    GVSpace* v = g_mainView;
    if (!v || v->state == GVSpace::StateStartScreen || v->blockKeys)
        return true;
    // While a modal screen runs, its keys are its own: Esc answers the message box instead
    // of opening the menu behind it.
    if (g_gameApplication && g_gameApplication->modalDepth > 0)
        return true;
    for (const char* name : {"Startscrn", "OptionScreen"})
        for (GIInterface* screen : GIInterface::Registry())
            if (screen->visible && strcasecmp(screen->GetName(), name) == 0)
                return true;
    // A battle that may be left hears Esc itself (it leaves the place, the tactical
    // interface's own key); everywhere else Esc opens the menu.
    if (v->state == GVSpace::StateLocation && v->tactical && v->tactical->battleOver && v->tacticsScreen &&
        v->tacticsScreen->visible)
        return true;
    return false;
}

void GameApplication::GuiOpenMainMenu()
{
    if (g_mainView)
        g_mainView->OpenMainMenu();
}

int GameApplication::RunModal(GIInterface* screen, bool hideOthers)
{
    modalResult = 0;
    if (!screen)
        return 0;
    // Every shown screen hidden and remembered, in creation order.
    std::vector<GIInterface*> hidden;
    if (hideOthers)
        for (GIInterface* s : GIInterface::Registry())
            if (s->visible)
                hidden.push_back(s);
    for (GIInterface* s : hidden)
        s->Hide();
    GIInterface* outer = modalScreen;
    modalScreen = screen;
    screen->Show();
    if (screen->window)
        screen->window->z = 3.4028235e38f;
    if (guiManager)
        guiManager->exclusive = true;
    ++modalDepth;
    bool ended = false; // the program is ending: the run stops with the result 0
    while (!modalDone) {
        if (!RunFrame()) {
            ended = true;
            break;
        }
    }
    --modalDepth;
    if (guiManager)
        guiManager->exclusive = modalDepth > 0;
    screen->Hide();
    modalScreen = outer;
    for (GIInterface* s : hidden)
        s->Show();
    modalDone = false;
    if (ended)
        modalResult = 0;
    return modalResult;
}

void GameApplication::EndModal(int result)
{
    modalResult = result;
    modalDone = true;
}

bool GameApplication::ParseCommandLine()
{
    std::string line = commandLine;
    bool ignoreArgument = false;
    for (;;) {
        if (StartsWithNoCase(line, 0, "/c ")) {
            ignoreArgument = true;
        } else if (StartsWithNoCase(line, 0, "/s ")) {
            StartMovieCapture();
        } else {
            break;
        }
        line.erase(0, 3);
    }

    size_t begin = (!line.empty() && line[0] == '"') ? 1 : 0;
    size_t end = line.find('"', begin);
    std::string arg = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);

    if (arg.empty() || ignoreArgument) {
        // The main view, then the start screen with the opening slides.
        auto* v = new GVSpace();
        return v->Init(nullptr) && v->GoToStartScreen(-1);
    }
    if (EqualsNoCase(arg, "starmap")) {
        auto* v = new GVSpace();
        return v->Init(nullptr);
    }
    if (EqualsNoCase(arg, "txtlist")) {
        // The text identifier header of language column 0; the program ends either way (a
        // header that could not be written says so).
        if (!TextList::LoadFile("universe\\texts\\texts.ini", 0, true))
            return Fail("cannot write ..\\vc\\_game\\txtlist.h");
        doneAtStartup = true;
        return false;
    }

    if (arg.size() >= 4 && arg[arg.size() - 4] == '.') {
        std::string full = PPath::FullPath(arg.c_str(), startFolder.c_str());
        std::string ext = full.substr(full.size() - 4);
        bool movieMesh = EqualsNoCase(ext, ".msh") && full.find("movie_") != std::string::npos;
        if (movieMesh || EqualsNoCase(ext, ".msq")) {
            if (width <= 800)
                StartMovieCapture();
            full.resize(full.size() - 4);
            // The movie view plays it; the program ends with it.
            auto* v = new GVMovie();
            if (!v->Init(full.c_str(), !movieMesh))
                return Fail("cannot play the movie %s%s: %s", full.c_str(), movieMesh ? ".msh" : ".msq",
                            v->error.c_str());
            return true;
        }
        // ".tex" and other ".msh" files: the file browser view. Any other extension starts
        // no view, and the first frame ends the program.
        if (EqualsNoCase(ext, ".tex") || (EqualsNoCase(ext, ".msh") && !movieMesh)) {
            // A file that is not there (a slip of the keyboard, a path from elsewhere) is
            // named at once instead of a browser over a folder it is not in.
            if (!PPath::PathExists(full.c_str()))
                return Fail("there is no file %s", full.c_str());
            auto* v = new GVBrowser();
            return v->Init(full.c_str()) || Fail("cannot open the file browser on %s", full.c_str());
        }
        return true;
    }

    // The name of a universe entity: a tactical scene opens there at once. Its scene file
    // "universe\scenes\<name>.null" may add to the universe.
    UEntity* entity = g_universe ? g_universe->FindByName(arg.c_str()) : nullptr;
    if (!entity)
        return Fail("no place named %s in the universe", arg.c_str());
    char scene[300];
    std::snprintf(scene, sizeof scene, "universe\\scenes\\%s.null", arg.c_str());
    LoadEntityFile(scene);
    auto* v = new GVSpace();
    ClearLoadFailure();
    if (v->Init(entity))
        return true;
    // The file the scene stopped at (a ship's mesh, say) is the one to name.
    if (!LastLoadFailure().Empty())
        return Fail("cannot load %s (the scene at %s)", LastLoadFailure().Text().c_str(), arg.c_str());
    return Fail("cannot open a scene at %s", arg.c_str());
}

GameApplication::ProgramRequest GameApplication::CheckArguments(int argc, const char* const* argv,
                                                               std::vector<std::string>& args,
                                                               std::string& dataFolder, std::string& bad)
{
    args.clear();
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        const std::string a = argv[i];
        if (a == "--help" || a == "-h" || a == "/?")
            return ProgramRequest::Help;
        if (a == "--version")
            return ProgramRequest::Version;
        if (a.rfind("--data=", 0) == 0 && a.size() > 7) {
            dataFolder = a.substr(7);
            continue;
        }
        bool unknown = false;
        if (a[0] == '-') {
            unknown = true;
        } else if (a[0] == '/') {
            const bool own = EqualsNoCase(a, "/c") || EqualsNoCase(a, "/s") || EqualsNoCase(a, "/log") ||
                             EqualsNoCase(a, "/shot");
            bool frames = StartsWithNoCase(a, 0, "/frames:") && a.size() > 8 && a.size() <= 17;
            for (size_t c = 8; frames && c < a.size(); ++c)
                frames = a[c] >= '0' && a[c] <= '9';
            // An absolute path is the argument (a texture or mesh to look at), not a switch:
            // one that exists, or any word with a further "/" (a file that is not there is
            // named as such by the game, not as a switch).
            unknown = !own && !frames && !PPath::PathExists(a.c_str()) && a.find('/', 1) == std::string::npos;
        }
        if (unknown) {
            bad = a;
            return ProgramRequest::Unknown;
        }
        args.push_back(a);
    }
    return ProgramRequest::Run;
}

const char* GameApplication::VersionText() { return "kestrune 1.00.000 (demo edition)"; }

std::string GameApplication::UsageText()
{
    return "Usage: kestrune [/c] [/s] [/log] [/frames:N] [/shot] [argument]\n"
           "Dormanthe III: Kestrune, a space strategy game (demo edition).\n"
           "\n"
           "Argument:\n"
           "  (none)            the start screen\n"
           "  starmap           straight to the galaxy map\n"
           "  NAME              a battle at that planet, moon or place of the universe\n"
           "  FILE.tex, .msh    the file browser on that texture or mesh\n"
           "  FILE.msq          the movie view on that movie sequence\n"
           "  txtlist           writes the text identifier header and stops\n"
           "\n"
           "Switches:\n"
           "  /c                ignore the argument (start screen)\n"
           "  /s                capture a movie, one picture per frame\n"
           "  /log              the game's log lines on stderr\n"
           "  /frames:N         close after N frames\n"
           "  /shot             a screenshot of the last of those frames\n"
           "  --data=FOLDER     the game's data in FOLDER (the installed launcher gives it)\n"
           "  -h, --help, /?    this text\n"
           "  --version         the version\n"
           "\n"
           "Files:\n"
           "  settings          $XDG_CONFIG_HOME/kestrune/settings.cfg (~/.config/kestrune/)\n"
           "  saved games       $XDG_DATA_HOME/kestrune/save/ (~/.local/share/kestrune/)\n"
           "  screenshots       $XDG_DATA_HOME/kestrune/screenshots/\n"
           "  movies            $XDG_DATA_HOME/kestrune/movies/\n"
           "\n"
           "The game starts full screen. To play in a window of 1024 x 768, put these lines\n"
           "into the settings file:\n"
           "  [HKEY_LOCAL_MACHINE\\Software\\Veltrona Games\\Dormanthe III Kestrune DEMO\\1.00.000]\n"
           "  \"Display_Mode\"=dword:00000002\n"
           "  \"Display_Width\"=dword:00000400\n"
           "  \"Display_Height\"=dword:00000300\n"
           "Exit status: 0 when the game ends, 1 when it cannot start, 2 for a bad command line.\n";
}

std::string GameApplication::BuildCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (!line.empty())
            line += ' ';
        std::string a = argv[i];
        if (a.find_first_of(" \t") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

std::string GameApplication::TakeDebugSwitches(const std::string& commandLine, bool& log, uint32_t& frames,
                                               bool* shot, bool* framesGiven)
{
    if (framesGiven)
        *framesGiven = false;
    std::string kept;
    size_t at = 0;
    // A switch that is a word of its own: followed by a blank or the end.
    auto word = [&](const char* name) {
        size_t n = std::strlen(name);
        if (!StartsWithNoCase(commandLine, at, name) || (at + n != commandLine.size() && commandLine[at + n] != ' '))
            return false;
        at = std::min(commandLine.size(), at + n + 1);
        return true;
    };
    for (;;) {
        if (StartsWithNoCase(commandLine, at, "/c ") || StartsWithNoCase(commandLine, at, "/s ")) {
            kept += commandLine.substr(at, 3);
            at += 3;
            continue;
        }
        if (word("/log")) {
            log = true;
            continue;
        }
        if (shot && word("/shot")) {
            *shot = true;
            continue;
        }
        if (StartsWithNoCase(commandLine, at, "/frames:")) {
            size_t digits = at + 8;
            size_t stop = digits;
            while (stop < commandLine.size() && commandLine[stop] >= '0' && commandLine[stop] <= '9')
                ++stop;
            if (stop > digits && stop - digits <= 9 && (stop == commandLine.size() || commandLine[stop] == ' ')) {
                frames = static_cast<uint32_t>(std::strtoul(commandLine.c_str() + digits, nullptr, 10));
                if (framesGiven)
                    *framesGiven = true;
                at = std::min(commandLine.size(), stop + 1);
                continue;
            }
        }
        break;
    }
    return kept + commandLine.substr(at);
}
