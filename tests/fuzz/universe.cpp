// Fuzz target: the universe database's section reader and the entity block reader. Each
// input is read once as a database file (every section kind: settings, definitions, races,
// ship types, dialogs, missions, units) and once as a ".system" entity file. Reading must
// never crash, loop or touch memory outside the tables, whatever the input says.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {
struct World {
    World()
    {
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        PushPool(&pool, 'U');
        universe = new UUniverse();
    }
    DFileSystem files;
    VarTree pool{'U'};
    UUniverse* universe = nullptr;
};

// The input goes into one file, read by both readers: in memory (/dev/shm) where there is
// one, since rewriting a disk file for every input costs more than reading it.
const std::string& InputPath()
{
    static const std::string path = fuzz::ScratchFile("fuzz.system");
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size > 1 << 16)
        return 0;
    UUniverse* universe = world.universe;
    const std::string& input = InputPath();
    if (!fuzz::WriteScratch(input, data, size))
        return 0;

    // As a database file.
    universe->Clear();
    {
        DFilePtr file(world.files.Open(input.c_str(), nullptr, true, true, nullptr, false));
        if (file)
            universe->ReadDatabaseSections(file.get());
    }
    universe->ResolveLinks();

    // As an entity file.
    universe->Clear();
    universe->races[0].exists = 1;
    if (LoadEntityFile(input.c_str()))
        universe->ResolveLinks();
    universe->Clear();
    std::remove(input.c_str());
    return 0;
}
