// Fuzz target: the saved game's section reader. Each input is read as a saved game into the
// demo universe (the data staged beside the program; without it an empty universe with a few
// records) after the universe was emptied as a load empties it: the universe's sections
// (inventables, switches, the entity tree, missions, characters, history, relations, race
// plans) and the script sections between them. Whatever was read is written back out.
// Reading must never crash, loop or touch memory outside the tables, whatever the input says.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "platform/PPath.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/SaveSections.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UUniverse.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

struct World {
    explicit World(const std::string& base)
    {
        // The demo data is read from the build's data folder; the fuzzer's own paths (a corpus
        // given as a relative folder) are taken from the folder it was started in, which is
        // the current one again once the data is read.
        const std::string started = PPath::GetCwd();
        const bool demo = PPath::SetCwd(KESTRUNE_BIN_DIR) && access("universe/consts.ini", R_OK) == 0;
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        view = new GVSpace();
        g_mainView = view;
        if (demo) {
            ExprParser::LoadConstantsFile("universe\\consts.ini");
            g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini");
            LoadAIScripts();
        }
        GameApplication::InstallUniversePool();
        universe = new UUniverse();
        if (!demo || !universe->Init()) {
            universe->Clear();
            for (int i = 0; i < 3; ++i) {
                universe->races[i].exists = 1;
                universe->races[i].id = i;
            }
            universe->theories[1].id = 1;
            universe->npcDefs[1].id = 1;
        }
        // A mission, so that MISSIONS blocks have one to name.
        const std::string mission = base + "-mission.ini";
        const char text[] = "MISSION 3\nName \"Trial\"\nreusable\nend\n";
        if (WriteFile(mission, text, sizeof text - 1))
            universe->ReadDatabaseFile(mission.c_str());
        std::remove(mission.c_str());
        if (!started.empty() && !PPath::SetCwd(started.c_str()))
            std::abort();
    }
    DFileSystem files;
    GVSpace* view = nullptr;
    UUniverse* universe = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = fuzz::ScratchFile("savegame");
    static World world(base);
    if (size > 1 << 16)
        return 0;
    const std::string input = base + ".sav";
    if (!WriteFile(input, data, size))
        return 0;

    // As a load begins.
    world.view->target = nullptr;
    world.universe->Reset();
    g_strategyRuleSet.ResetRuleEnables();
    FreeLoadedVarTrees();
    {
        DFilePtr file(world.files.Open(input.c_str(), nullptr, true, true, nullptr, false));
        if (file)
            GameApplication::ReadSaveSections(file.get());
    }
    {
        DStream out;
        if (out.OpenWrite((base + ".out").c_str(), nullptr, false, true))
            GameApplication::WriteSaveSections(&out);
    }
    std::remove(input.c_str());
    std::remove((base + ".out").c_str());
    return 0;
}
