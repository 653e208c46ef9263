// Fuzz target: the save-game readers of the universe's history, relations and race states.
// Each input is read once as a "HISTORY" body (events of every kind with their options and
// variables), once as a "RELATIONS" body and once as a "RACES" body; whatever the history
// reader kept is written back out. Reading must never crash, loop or touch memory outside
// the tables, whatever the input says.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/URaceLogic.h"
#include "strategy/UUniverse.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct World {
    World()
    {
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        PushPool(&pool, 'U');
        pool.SetVar("Date", 2100.0f);
        universe = new UUniverse();
        // Three races (one with a strategy logic), a theory and a named body to refer to.
        for (int i = 0; i < 3; ++i) {
            universe->races[i].exists = 1;
            universe->races[i].id = i;
        }
        universe->races[1].logic = std::make_unique<URaceLogicBrute>();
        universe->theories[3].id = 3;
        std::strcpy(universe->theories[3].Name, "Optics");
        auto* body = new UCelestial();
        body->Init();
        body->SetName("Sarn");
        body->SetParent(universe, 0);
    }
    DFileSystem files;
    VarTree pool{'U'};
    UUniverse* universe = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    static const std::string base = fuzz::ScratchFile("history");
    if (size > 1 << 16)
        return 0;
    UUniverse* universe = world.universe;
    const std::string input = base + ".txt";
    if (!fuzz::WriteScratch(input, data, size))
        return 0;
    auto read = [&](auto reader) {
        DFilePtr file(world.files.Open(input.c_str(), nullptr, true, true, nullptr, false));
        if (file)
            reader(file.get());
    };
    read([&](DFile* f) { universe->LoadHistory(f); });
    {
        DStream out;
        if (out.OpenWrite((base + ".out").c_str(), nullptr, false, false))
            universe->SaveHistory(&out);
    }
    universe->ClearHistory();
    read([&](DFile* f) { universe->LoadRelations(f); });
    read([&](DFile* f) { universe->LoadRaces(f); });
    return 0;
}
