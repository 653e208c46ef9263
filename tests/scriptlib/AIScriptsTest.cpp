// The AI script sets loaded at start-up from their folders, their look-ups by name, and
// the battle objects that make instances of them.

#include "script/AIScriptFilesFixture.h"

#include "engine/DFileSystem.h"
#include "script/AIScripts.h"
#include "script/ScriptFunction.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using ruletest::AIScriptFiles;

TEST_F(AIScriptFiles, EveryFolderLoadsIntoItsList)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    EXPECT_EQ(TacticTemplateCount(), 2u);
    EXPECT_EQ(CommandTemplateCount(), 2u);  // AI and player commands in one list
    EXPECT_EQ(ScriptRuleSetCount(), 1u);
    EXPECT_EQ(MachineTemplateCount(), 2u);
    EXPECT_NE(FindTacticTemplate("FIGHTER"), nullptr);
    EXPECT_NE(FindCommandTemplate("player_close"), nullptr);
    EXPECT_NE(FindScript("helpers"), nullptr);
    EXPECT_EQ(FindScript("nothing"), nullptr);
    // A machine without a name is named after its file.
    ASSERT_NE(FindMachineTemplate("Blink"), nullptr);
    EXPECT_EQ(FindMachineTemplate("Blink")->StateCount(), 2u);
    EXPECT_NE(FindMachineTemplate("pulse"), nullptr);
    EXPECT_EQ(FindMachineTemplate("named"), nullptr);
    ASSERT_NE(GetSubroutineRuleSet(), nullptr);
    EXPECT_STREQ(GetSubroutineRuleSet()->GetName(), "Subroutines");

    // Loading again replaces what was there.
    ASSERT_TRUE(LoadAIScripts());
    EXPECT_EQ(TacticTemplateCount(), 2u);
    FreeAIScripts();
    EXPECT_EQ(TacticTemplateCount(), 0u);
    EXPECT_EQ(GetSubroutineRuleSet(), nullptr);
    EXPECT_EQ(ScriptRuleSetCount(), 1u);  // the scripts stay
}

// A tactic, command or machine that a rule calls for and no file holds (its file deleted) is
// named once, with the folders it belongs in; the caller goes on without it.
TEST_F(AIScriptFiles, ANameNoFileHoldsIsNamedOnceWithItsFolders)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    testing::internal::CaptureStderr();
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(FindTacticTemplate("GoneTacticOfThisTest"), nullptr);
        EXPECT_EQ(FindCommandTemplate("GoneCommandOfThisTest"), nullptr);
        EXPECT_EQ(FindMachineForRules("GoneMachineOfThisTest"), nullptr);
        EXPECT_NE(FindTacticTemplate("fighter"), nullptr);
    }
    EXPECT_EQ(FindTacticTemplate(""), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: universe/aitactics/: no tactic file is named \"GoneTacticOfThisTest\"; what calls for it goes "
              "without\n"
              "kestrune: universe/aicommands/ or universe/commands/: no command file is named \"GoneCommandOfThisTest\"; "
              "what calls for it goes without\n"
              "kestrune: universe/scripts/: no machine file is named \"GoneMachineOfThisTest\"; what calls for it goes "
              "without\n");
}

TEST_F(AIScriptFiles, AFileThatFailsFailsTheWholeLoad)
{
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        {"universe/aicommands/broken.command", "name Broken\nRule Event e Action \"max(1)\" end\n"},
        {"universe/scripts/bad.machine", "States A end Statedef name B end end\n"},
        {"universe/scripts/open.machine", "States A end\n"},
        {"universe/tactics/subroutines.ini", "Rulez\n"},
    };
    for (const Case& c : cases) {
        Put(c.path, c.text);
        EXPECT_FALSE(LoadAIScripts()) << c.path;
        // Nothing of the failed load stays.
        EXPECT_EQ(TacticTemplateCount() + CommandTemplateCount() + ScriptRuleSetCount() + MachineTemplateCount(), 0u);
        EXPECT_EQ(GetSubroutineRuleSet(), nullptr);
        std::string file = fs::path(c.path).filename().string();
        EXPECT_NE(cRuleSet::LastLoadError().find(file), std::string::npos) << cRuleSet::LastLoadError();
        fs::remove(fs::path(root) / c.path);
    }
    // Without the subroutines the load fails too.
    fs::remove(fs::path(root) / "universe/tactics/subroutines.ini");
    EXPECT_FALSE(LoadAIScripts());
    EXPECT_NE(cRuleSet::LastLoadError().find("subroutines.ini"), std::string::npos);
}

// A file whose rules are all cut away still loads (the game goes on), but says so once,
// naming the file; files that hold rules say nothing.
TEST_F(AIScriptFiles, AFileWithoutRulesLoadsButIsNamed)
{
    struct Case {
        const char* text;
        const char* how;
    } cases[] = {
        {"name Player_Close\n/* the steering, for now\nRule Event CommandInit Action \"1\" end\n", "a comment left open"},
        {"name Player_Close\nend\nRule Event CommandInit Action \"1\" end\n", "an end too early"},
    };
    for (const Case& c : cases) {
        Put("universe/commands/Player_Close.command", c.text);
        testing::internal::CaptureStderr();
        const bool loaded = LoadAIScripts();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded) << c.how << ": " << cRuleSet::LastLoadError();
        ASSERT_NE(FindCommandTemplate("Player_Close"), nullptr) << c.how;
        EXPECT_EQ(FindCommandTemplate("Player_Close")->RuleCount(), 0u);
        EXPECT_NE(err.find("kestrune: universe/commands/Player_Close.command holds no rules: the command does nothing\n"),
                  std::string::npos)
            << c.how << ": " << err;
        for (const char* quiet : {"hold.command", "a.tactic", "b.tactic", "blink.machine"})
            EXPECT_EQ(err.find(quiet), std::string::npos) << quiet << " in " << err;
    }
}

TEST_F(AIScriptFiles, CallRunsASubroutineForItsCaller)
{
    ASSERT_TRUE(LoadAIScripts());
    auto host = std::make_unique<cRuleSet>();
    VarTree caller;
    host->SetPool(&caller, false);
    caller.SetVar("own", 100);
    EXPECT_EQ(ruletest::RuleFixture::Eval("call(Twice, E.v := 4)", &caller), 108.0f);
    // Calls nest; inside the parameters of the inner call, P is the outer call's E.
    EXPECT_EQ(ruletest::RuleFixture::Eval("call(outer, E.v := 4)", &caller), 110.0f);
    EXPECT_EQ(ruletest::RuleFixture::Eval("call(nothing, 0)", &caller), 0.0f);
    // The caller is back with its own set, and the subroutines have no pool.
    EXPECT_EQ(caller.GetRuleSet(), host.get());
    EXPECT_EQ(host->GetPool(), &caller);
    EXPECT_EQ(GetSubroutineRuleSet()->GetPool(), nullptr);
    VarTree alone;
    alone.SetVar("own", 1);
    EXPECT_EQ(ruletest::RuleFixture::Eval("call(Twice, E.v := 1)", &alone), 3.0f);
    EXPECT_EQ(alone.GetRuleSet(), nullptr);
    host->SetPool(nullptr, false);
}

