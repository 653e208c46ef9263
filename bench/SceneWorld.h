#pragma once
// What the scene benchmarks share: the renderer of one backend (OpenGL in a window, headless
// llvmpipe here, or the null device), the effect system and the demo universe, made once per
// backend and kept to the end of the program (the device goes with the process).

#include "effects/DEfxBase.h"
#include "engine/DColor.h"
#include "engine/DFileSystem.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "platform/PWindow.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"
#include "scriptlib/ScriptLibrary.h"

#include <cstdio>
#include <memory>

namespace bench {

struct SceneWorld {
    std::unique_ptr<PWindow> window;
    std::unique_ptr<DSpace> space;
    std::unique_ptr<DEfxBase> effects;
    std::unique_ptr<UUniverse> universe;
    VarTree pool{'U'};
    bool ok = false;

    explicit SceneWorld(bool gl)
    {
        if (!PPath::SetCwd(KESTRUNE_BIN_DIR))
            return;
        if (!g_FileSystem) {
            g_FileSystem = new DFileSystem();
            g_FileSystem->Init(nullptr, nullptr);
        }
        g_Settings.SetDefaults();
        space = std::make_unique<DSpace>();
        if (gl) {
            PWindow::SelectSdlBackend();
            window = std::make_unique<PWindow>();
            if (!window->CreateWindowed("bench", 640, 480, false, nullptr))
                return;
            g_Settings.mode = 2;
            if (!space->Init(window.get(), 0, 640, 480, 2, true))
                return;
        } else {
            PGfx* system = PGfx::CreateNull(PGfxNullConfig());
            const bool made = space->Init(nullptr, 0, 640, 480, 1, true, system);
            system->Release();
            if (!made)
                return;
        }
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s",
                      "textures\\;textures\\meshes\\;textures\\planets\\");
        std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");
        PushPool(&pool, 'U');
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool.LoadVarsFile("universe\\strategy\\variables.ini");
        effects = std::make_unique<DEfxBase>();
        universe = std::make_unique<UUniverse>();
        ok = LoadBlackbodyTable("") && effects->Init(nullptr, space.get(), nullptr);
        // The universe's scripts call the script library's built-ins, and its fleets name the
        // scripts that command them. The races' unit files want the game's command templates,
        // which these programs do not load; they come last, after the systems, the ship classes
        // and the city records the scenes need.
        RegisterScriptLibrary();
        ok = ok && LoadAIScripts();
        if (ok && !universe->Init()) {
            // (A unit's missing command script is named by the scripts' folder, with the unit
            // file that names it.)
            ok = universe->ErrorFile().rfind("universe\\units\\", 0) == 0 ||
                 universe->ErrorText().find("(universe\\units\\") != std::string::npos;
            if (!ok)
                std::fprintf(stderr, "bench: the universe does not load: %s, line %u: %s\n",
                             universe->ErrorFile().c_str(), unsigned(universe->ErrorLine()),
                             universe->ErrorText().c_str());
        }
    }

    // One frame of the scene: update, draw, present.
    void Frame(DScene& scene, float dt = 1.0f / 60.0f)
    {
        space->stats.Clear();
        scene.Update(dt);
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
        space->Present();
    }

    static SceneWorld& Get(bool gl)
    {
        static SceneWorld* worlds[2] = {};
        SceneWorld*& w = worlds[gl ? 1 : 0];
        if (!w)
            w = new SceneWorld(gl);
        return *w;
    }
};

} // namespace bench
