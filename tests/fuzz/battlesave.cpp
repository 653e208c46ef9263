// Fuzz target: a whole saved game read into a main view, its checksum line and binary part
// included: the view's state, the star system scene and the battle with its ships, devices, turrets, shots, gates,
// formations and race AIs. The demo universe, rules and AI scripts are loaded once (from the
// data staged beside the program), the scenes go onto a null device with the demo's effect
// system. Any input must load or fail cleanly; a game that loads is written out again, and
// the scenes it made go before the next input.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "effects/DEfxBase.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/SaveSections.h"
#include "script/cRuleSet.h"
#include "strategy/UUniverse.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct World {
    World()
    {
        const std::string started = PPath::GetCwd();
        if (!PPath::SetCwd(KESTRUNE_BIN_DIR) || access("universe/consts.ini", R_OK) != 0)
            std::abort(); // the battle needs the demo data
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        if (!space.Init(nullptr, 0, 320, 240, 1, true, system))
            std::abort();
        system->Release();
        std::snprintf(space.texturePath, sizeof space.texturePath, "%s", "textures\\;textures\\meshes\\;textures\\planets\\");
        if (!effects.Init(nullptr, &space, nullptr))
            std::abort();
        app.effects = &effects;
        view = new GVSpace();
        g_mainView = view;
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini");
        LoadAIScripts();
        GameApplication::InstallUniversePool();
        universe = new UUniverse();
        if (!universe->Init())
            std::abort();
        view->state = GVSpace::StateGalaxy;
        if (!started.empty() && !PPath::SetCwd(started.c_str()))
            std::abort();
    }
    DFileSystem files;
    DSpace space;
    DEfxBase effects;
    GameApplication app;
    GVSpace* view = nullptr;
    UUniverse* universe = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = fuzz::ScratchFile("battlesave");
    static World world;
    if (size > 1 << 20)
        return 0;
    bool loaded = false;
    {
        // As a load reads the file's bytes: the checksum line (when there is one) checked and
        // taken off.
        // A save without the line is taken only when the game writes back what it read.
        DFilePtr file;
        const GameApplication::SaveRead read =
            GameApplication::OpenSaveBytes("input.sav", reinterpret_cast<const char*>(data), size, file);
        if (read == GameApplication::SaveRead::Read || read == GameApplication::SaveRead::Unsealed)
            loaded = world.app.ReadGameFile(file.get());
        if (loaded && read == GameApplication::SaveRead::Unsealed)
            loaded = GameApplication::WritesBack(*file);
    }
    if (loaded && world.view->CanSave())
        GameApplication::WriteGameFile(base + ".out");
    // The next input starts from an empty view on the galaxy map.
    world.view->ClearForLoad();
    world.view->state = GVSpace::StateGalaxy;
    std::remove((base + ".out").c_str());
    return 0;
}
