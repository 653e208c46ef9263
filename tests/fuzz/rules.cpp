// Fuzzing the rule-file loader: any bytes either load or fail cleanly, read as a rule file
// and as a machine file on its own; whatever loaded is dropped again, and the constants of
// "const" blocks with it.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "script/ExprParser.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
struct World {
    DFileSystem fs;
    std::string path;
    size_t constants = 0;
    World()
    {
        fs.Init(nullptr, nullptr);
        std::string made = fuzz::ScratchFile("rules-XXXXXX");
        char* dir = made.data();
        if (mkdtemp(dir))
            path = std::string(dir) + "/fuzz.ini";
        ExprParser::AddConstant("FUZZ", 3.0f);
        constants = ExprParser::ConstantCount();
    }
    ~World()
    {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    DFilePtr Open() { return DFilePtr(fs.Open(path.c_str(), nullptr, true, false, nullptr, false)); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (world.path.empty())
        return 0;
    if (std::FILE* f = std::fopen(world.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        VarTree pool;
        cRuleSet set;
        set.SetPool(&pool, false);
        if (DFilePtr file = world.Open())
            set.Load(file.get());
        cRuleSet instance(set);
        set.SetPool(nullptr, false);
    }
    if (DFilePtr file = world.Open()) {
        StateMachine machine;
        machine.Load(file.get(), nullptr);
    }
    ExprParser::RemoveConstantsFrom(world.constants);
    return 0;
}
