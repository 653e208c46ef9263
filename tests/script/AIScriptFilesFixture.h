/*
 * Gives script tests a temporary folder of small sources and makes it the place the engine reads
 * from. SetUp swaps the current directory and g_FileSystem, and TearDown puts both back. Nothing
 * here loads the scripts, so a derived test does that itself.
 */
#pragma once
// A program folder of loose AI script files (tactics, commands, scripts, machines,
// subroutines), current while a test runs.

#include "RuleFixture.h"

#include "engine/DFileSystem.h"
#include "script/AIScripts.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace ruletest {

// A program folder of loose files, current while the test runs.
class AIScriptFiles : public ::testing::Test {
protected:
    std::string root = testpaths::MakeTempDir("aiscripts");
    // Initialised before SetUp runs, so it holds the directory from before the swap, as savedFs
    // does for the file system.
    std::filesystem::path saved = std::filesystem::current_path();
    DFileSystem loose;
    DFileSystem* savedFs = g_FileSystem;
    VarTree universe{'U'};

    void SetUp() override
    {
        ASSERT_TRUE(loose.Init(nullptr, nullptr));
        std::filesystem::current_path(root);
        g_FileSystem = &loose;
        ClearPools();
        universe.BindPool();
        Put("universe/aitactics/b.tactic", "name Fighter\nRule Event TacticInit Action \"U.init := T.race\" end\n");
        Put("universe/aitactics/a.tactic", "name Skirmish\nRule Event e Action \"1\" end\n");
        Put("universe/aicommands/hold.command",
            "name Hold\nRule Event CommandInit Action \"U.commanded := commandid; U.target := E.target\" end\n");
        Put("universe/commands/Player_Close.command", "name Player_Close\nRule Event CommandInit Action \"1\" end\n");
        Put("universe/scripts/helpers.script", "name Helpers\nRule Event Help Action \"1\" end\n");
        // This machine has no Name clause; the next one calls itself Pulse, unlike its file.
        Put("universe/scripts/blink.machine", "States On Off end Statedef name On end Statedef name Off end end\n");
        Put("universe/scripts/named.machine", "Name Pulse States Up end end\n");
        // Outer passes E.v as P.v + 1: with P.v 3, Twice gets 4 and returns 8 + own.
        Put("universe/tactics/subroutines.ini",
            "name Subroutines\nRule Event Twice Action \"return(E.v * 2 + own)\" end\n"
            "Rule Event Outer Action \"return(call(Twice, E.v := P.v + 1))\" end\n");
    }
    void TearDown() override
    {
        FreeAIScripts();
        DeleteQueuedRuleSets();
        g_FileSystem = savedFs;
        // Leave the folder before deleting it: Windows refuses to remove a process's current
        // directory.
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(root);
        ClearPools();
    }
    void Put(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(root) / std::filesystem::path(path).parent_path());
        // Binary mode, because text mode on Windows would expand each \n of the converted text
        // again.
        std::ofstream(std::filesystem::path(root) / path, std::ios::binary) << ruletest::Crlf(text);
    }
};

}  // namespace ruletest
