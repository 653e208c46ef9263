#include "_game/GameApplication.h"

#include "_game/GVSpace.h"
#include "_game/GVView.h"
#include "_game/Log.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CWaveIO.h"
#include "effects/DEfxBase.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UUniverse.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DLoadingAnim.h"
#include "gui/DTextOverlay.h"
#include "platform/PClock.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace

GameApplication::GameApplication() { g_gameApplication = this; }

GameApplication::~GameApplication()
{
    if (g_gameApplication == this)
        g_gameApplication = nullptr;
}

bool GameApplication::Init()
{
    // 1. The global application; the renderer's texture and mesh search paths.
    g_gameApplication = this;
    if (!space)
        return Fail("no renderer");
    std::snprintf(space->texturePath, sizeof space->texturePath, "%s",
                  "textures\\;textures\\meshes\\;textures\\planets\\");
    std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");

    // 2. The loading animation: 16 frames of 64 x 64, keyed on pure red, on the middle
    //    monitor with triple head.
    loadingAnimation = new DLoadingAnim();
    if (!loadingAnimation->Init(space, (space->tripleHead ? width / 3 : 0) + 10, 10, "misc\\loading", 64, 64, 16,
                                0xFF))
        return Fail("cannot load texture misc\\loading");
    loadingFlag = true;

    // 3. The sound path, when there is a sound device.
    if (waveIO)
        std::snprintf(waveIO->m_soundDirectory, sizeof(waveIO->m_soundDirectory), "%s", "sound\\");

    // 4. The cursor texture "misc\cursors".
    cursorTexture = space->GetTexture("misc\\cursors");
    if (!cursorTexture)
        return Fail("cannot load texture misc\\cursors");
    SetCursorType(1);

    // 5. The text overlays, each with the font "fonts\ocr".
    mainOverlay = new DTextOverlay();
    if (!mainOverlay->Init(space) || !mainOverlay->AddFont("fonts\\ocr"))
        return Fail("cannot load font fonts\\ocr");
    statisticsOverlay = new DTextOverlay();
    if (!statisticsOverlay->Init(space) || !statisticsOverlay->AddFont("fonts\\ocr"))
        return Fail("cannot load font fonts\\ocr");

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
    if (!effects->PreloadResources()) {
        if (!effects->ringTexture)
            return Fail("cannot load texture %s", DEfxBase::RingTextureName);
        if (!effects->ringMesh)
            return Fail("cannot build mesh %s", DEfxBase::RingMeshName);
        for (const CSoundSlot& sound : effects->soundManager->sounds)
            if (sound.id != 0 && !sound.buffer)
                return Fail("cannot load sound %s%s", waveIO ? waveIO->m_soundDirectory : "", sound.fileName);
        return Fail("cannot load the effect resources");
    }

    // 7. NPC picture cache.

    // 8.
    PSrand(PClock::Milliseconds());

    // 9.-12. The script start-up files.
    if (!InitScripts())
        return false;

    // 13.-15. Universe, GUI manager, message box.

    // The universe: created once, its database read once; a database that does not load
    // ends start-up.
    if (!g_universe)
        new UUniverse();
    if (!g_universe->Init()) {
        if (g_universe->ErrorLine() == 0)
            return Fail("cannot load %s: %s", g_universe->ErrorFile().c_str(), g_universe->ErrorText().c_str());
        return Fail("cannot load %s, line %u: %s", g_universe->ErrorFile().c_str(), g_universe->ErrorLine(),
                    g_universe->ErrorText().c_str());
    }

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
    if (!ExprParser::LoadConstantsFile("universe\\consts.ini"))
        return Fail("cannot load universe\\consts.ini");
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
    // Rule sets the view's scenes dropped go now: no frame runs any more.
    DeleteQueuedRuleSets();
    // Then the message box and the picture cache.
    delete mainOverlay;
    mainOverlay = nullptr;
    delete statisticsOverlay;
    statisticsOverlay = nullptr;
    if (cursorTexture)
        cursorTexture->Release();
    cursorTexture = nullptr;
    // Then the effect system and the GUI manager; the AI script templates.
    if (effects) {
        effects->Done();
        delete effects;
        effects = nullptr;
    }
    FreeAIScripts();
    if (loadingAnimation) {
        loadingAnimation->Free();
        delete loadingAnimation;
    }
    loadingAnimation = nullptr;
}

void GameApplication::Frame(float dt)
{
    if (!view) {
        Quit();
        return;
    }
    loadingFlag = false;
    // Rule sets queued for deletion during event handling go first.
    DeleteQueuedRuleSets();
    view->Update(dt);
    // Ticks of the shown screens.
    if (space && space->tripleHead == 2) {
        for (int m = 1; m <= 3; ++m) {
            space->SetMonitor(m);
            view->Render();
        }
        space->SetMonitor(0);
    } else {
        view->Render();
    }
    // Screen overlays.
    if (!hideInterface && mainOverlay)
        mainOverlay->Frame(dt);
    // The GUI frame.
    if (!hideInterface)
        DrawCursor();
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

bool GameApplication::Message(uint32_t msg, uint32_t wParam, int32_t)
{
    if (!view)
        return false;
    if (msg == WM_KEYDOWN && wParam == KeyStatistics) {
        statisticsOn = !statisticsOn;
        for (uint32_t& s : statistics)
            s = 0;
        return true;
    }
    // The GUI manager, then the modal screen or the shown screens.
    return false;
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
    if (!statisticsOn)
        return;
    // The line goes into the statistics overlay.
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

    if (arg.empty() || ignoreArgument || EqualsNoCase(arg, "starmap")) {
        // The main view, with the start screen or on the galaxy map.
        auto* v = new GVSpace();
        return v->Init(nullptr);
    }
    if (EqualsNoCase(arg, "txtlist"))
        return Fail("txtlist: the text identifier header cannot be written yet");

    if (arg.size() >= 4 && arg[arg.size() - 4] == '.') {
        std::string full = PPath::FullPath(arg.c_str(), startFolder.c_str());
        std::string ext = full.substr(full.size() - 4);
        bool movieMesh = EqualsNoCase(ext, ".msh") && full.find("movie_") != std::string::npos;
        if (movieMesh || EqualsNoCase(ext, ".msq")) {
            if (width <= 800)
                StartMovieCapture();
            full.resize(full.size() - 4);
            // The movie view plays it.
        }
        // ".tex" and other ".msh" files: the file browser view. Any other extension starts
        // no view, and the first frame ends the program.
        return true;
    }

    // A universe entity to open a tactical scene at; until the universe is there, the
    // main view opens without it.
    auto* v = new GVSpace();
    return v->Init(nullptr);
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
                                               bool* shot)
{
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
                at = std::min(commandLine.size(), stop + 1);
                continue;
            }
        }
        break;
    }
    return kept + commandLine.substr(at);
}
