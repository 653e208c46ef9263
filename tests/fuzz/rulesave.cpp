// Fuzzing the saved forms of a rule set: any bytes are read as the body of a RULES
// section, as the binary entries of a battle's rule set and as the body of a VARS section.
// Each read either succeeds or fails with the set unchanged. What reads successfully must
// write again and read back to the same text.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "script/AIScripts.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {
// A rule set like the strategy rules: a machine, rules with and without event, two pairs of
// rules sharing a name; and a machine template that saves may add.
const char* const kRules = R"(name Strategy
machine
    Name DrosskStance
    States Watchful Defied Yielded War end
    Statedef name Watchful end
    Statedef name Defied end
    Statedef name Yielded end
    Statedef name War proc "1" tick 1 end
end
Rule Name CountTurns Event turn Action "1" end
Rule Name DrosskTribute Event turn Disabled Action "1" end
Rule Name Tribute Event trade Action "1" end
Rule Name Tribute Disabled end
Rule Name Screen end
Rule Name Pursue Disabled end
Rule Name Levy Event turn end
Rule Name Levy end
end
)";
const char* const kMachine = "States Calm Alarmed end Statedef name Calm end "
                             "Statedef name Alarmed proc \"1\" tick 10 end end\n";

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct World {
    DFileSystem fs;
    std::string base;
    cRuleSet set;
    VarTree pool{'U'};
    bool ready = false;

    World()
    {
        std::string made = fuzz::ScratchFile("rulesave-XXXXXX");
        char* dir = made.data();
        if (!mkdtemp(dir) || !fs.Init(nullptr, nullptr))
            return;
        base = dir;
        g_FileSystem = &fs;
        // The machine templates come from the AI script folders, read from the current folder.
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(dir) != 0)
            return;
        mkdir("universe", 0755);
        mkdir("universe/scripts", 0755);
        mkdir("universe/tactics", 0755);
        WriteFile("universe/scripts/alert.machine", kMachine, std::strlen(kMachine));
        WriteFile("universe/tactics/subroutines.ini", "name Subroutines\n", 17);
        WriteFile("rules.ini", kRules, std::strlen(kRules));
        DFilePtr file(fs.Open((base + "/rules.ini").c_str(), nullptr, true, true, nullptr, false));
        ready = LoadAIScripts() && file && set.Load(file.get());
        set.SetPool(&pool, false);
        if (chdir(cwd) != 0)
            ready = false;
    }
    ~World()
    {
        std::error_code ignored;
        if (!base.empty())
            std::filesystem::remove_all(base, ignored);
    }
    DFilePtr Text(const std::string& path) { return DFilePtr(fs.Open(path.c_str(), nullptr, true, true, nullptr, false)); }
    std::string SaveText()
    {
        const std::string path = base + "/out.txt";
        {
            DStream stream;
            if (!stream.OpenWrite(path.c_str(), nullptr, false, false))
                std::abort();
            set.SaveToSaveFile(&stream);
            stream.Printf("END\n");
        }
        return ReadFile(path);
    }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (!world.ready || size > 1 << 16)
        return 0;
    cRuleSet& set = world.set;
    set.ResetRuleEnables();
    set.ResetMachines();
    const std::string input = world.base + "/in.sav";
    if (!WriteFile(input, data, size))
        return 0;

    // The text form: a failure changes nothing; a success writes what reads back the same.
    const std::string before = world.SaveText();
    bool loaded = false;
    if (DFilePtr file = world.Text(input))
        loaded = set.LoadFromSaveFile(file.get());
    if (!loaded) {
        Check(world.SaveText() == before);
    } else {
        const std::string saved = world.SaveText();
        set.ResetRuleEnables();
        set.ResetMachines();
        DFilePtr again = world.Text(world.base + "/out.txt");
        Check(again && set.LoadFromSaveFile(again.get()));
        Check(world.SaveText() == saved);
    }

    // The binary form.
    {
        const std::string text = world.SaveText();
        DStream stream;
        if (stream.OpenRead(input.c_str(), nullptr, false, false, false) && !set.LoadBinFromSaveFile(&stream))
            Check(world.SaveText() == text);
    }

    // A VARS body.
    if (DFilePtr file = world.Text(input)) {
        VarTree vars('U');
        vars.LoadSavedVars(file.get());
    }
    return 0;
}
