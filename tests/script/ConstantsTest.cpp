// Named constants: the constants file, "const" blocks, and "#name" in typed values and
// in expressions.

#include "engine/TextFileFixture.h"

#include "TestBuiltins.h"

#include "engine/Log.h"
#include "engine/TextValues.h"
#include "platform/PPath.h"
#include "script/ExprParser.h"
#include "script/cRuleSet.h"

#include <gtest/gtest.h>

namespace {
// The constants live in a table that ExprParser shares across the whole program, so the fixture
// empties it before and after each test. A name left over from one test would otherwise make the
// same name in the next count as defined twice.
struct Constants : TextFileFixture {
    void SetUp() override
    {
        TextFileFixture::SetUp();
        ExprParser::ClearConstants();
    }
    void TearDown() override
    {
        ExprParser::ClearConstants();
        TextFileFixture::TearDown();
    }
    // Gives false both when the text can't be opened and when parsing fails. A load adds to the
    // table and doesn't empty it first, so a test can call this several times and build on earlier
    // constants.
    bool LoadText(const std::string& text)
    {
        DFilePtr file = Open(text);
        return file && ExprParser::LoadConstants(file.get());
    }
};

TEST_F(Constants, PairsUntilEndOrEndOfFile)
{
    // The words after "end" would fail as a name without a number if they were read, so success
    // also shows that reading stops there.
    ASSERT_TRUE(LoadText("// speeds\r\nSPEED 12.5 slow -2\r\n/* block */ Twice #speed\r\nend\r\nignored junk"));
    EXPECT_EQ(ExprParser::ConstantCount(), 3u);
    EXPECT_EQ(ExprParser::GetConstant("speed"), 12.5f);
    EXPECT_EQ(ExprParser::GetConstant("SLOW"), -2.0f);
    EXPECT_EQ(ExprParser::GetConstant("twice"), 12.5f);  // an earlier constant as a value
    ASSERT_TRUE(LoadText("more 1"));
    EXPECT_EQ(ExprParser::ConstantCount(), 4u);
    EXPECT_TRUE(LoadText(""));
}

// The constants file itself closes with "end": one cut short (in a comment, after a name,
// between two pairs) fails with the line where it ends, as the rule files' load error.
TEST_F(Constants, AWholeFileCutShortFailsWithItsLine)
{
    const struct {
        const char* text;
        bool ok;
        const char* says;
        const char* logs; // the log line
    } cases[] = {
        {"A 1\r\nB 2\r\nend\r\n", true, "", "2 constants loaded"},
        {"A 1\r\nB 2\r\n// the rest of the file\r\n", false,
         ", line 4: the file ends before the \"end\" of its constants", ""},
        {"A 1\r\nB", false, ", line 2: the constant \"B\" has no number", "Constant \"B\" bad value"},
        {"A 1\r\nA 2\r\nend\r\n", false, ", line 2: the constant \"A\" is defined twice",
         "Constant \"A\" multiply defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, the "A" of the case before would make this one's "A" a duplicate.
        ExprParser::ClearConstants();
        cRuleSet::ClearLoadError();
        DFilePtr file = Open(c.text);
        ASSERT_TRUE(file);
        LogEnable(true);
        testing::internal::CaptureStderr();
        // The second argument makes the closing "end" a requirement.
        EXPECT_EQ(ExprParser::LoadConstants(file.get(), true), c.ok);
        const std::string log = testing::internal::GetCapturedStderr();
        LogEnable(false);
        EXPECT_NE(log.find(c.logs), std::string::npos) << log;
        EXPECT_NE(cRuleSet::LastLoadError().find(c.says), std::string::npos) << cRuleSet::LastLoadError();
        // The same text as a rule file's block ends with the file.
        ExprParser::ClearConstants();
        DFilePtr block = Open(c.text);
        // Without that requirement only the text lacking "end" turns into a success; the name
        // without a number and the duplicate still fail.
        EXPECT_EQ(ExprParser::LoadConstants(block.get()), c.ok || std::string(c.says).find("ends before") != std::string::npos);
    }
}

TEST_F(Constants, FailuresKeepWhatWasRead)
{
    // Pairs are stored as they are read: a and b are in the table before "A 3" is refused, and a
    // keeps 1.
    EXPECT_FALSE(LoadText("a 1 b 2 A 3"));  // defined twice, whatever the case
    EXPECT_EQ(ExprParser::ConstantCount(), 2u);
    EXPECT_EQ(ExprParser::GetConstant("a"), 1.0f);
    EXPECT_FALSE(LoadText("c 3 d x"));
    EXPECT_EQ(ExprParser::GetConstant("c"), 3.0f);
    EXPECT_FALSE(LoadText("e"));  // no value
    EXPECT_FALSE(ExprParser::LoadConstants(nullptr));
    EXPECT_FALSE(ExprParser::LoadConstantsFile("nowhere\\consts.ini"));
}

TEST_F(Constants, TypedValuesAndExpressionsReadTheSameConstant)
{
    // 7.75 is exact in binary, so the floats can be compared for equality, and it tells cutting
    // off (7) from rounding (8) in ReadInt.
    ASSERT_TRUE(LoadText("SPEED 7.75"));
    DFilePtr file = Open("#SPEED #speed #unknown #speed");
    ASSERT_TRUE(file);
    float f = 0.0f;
    int i = 0;
    ASSERT_TRUE(ReadFloat(file.get(), &f));
    EXPECT_EQ(f, 7.75f);
    ASSERT_TRUE(ReadInt(file.get(), &i));
    EXPECT_EQ(i, 7);
    ASSERT_TRUE(ReadFloat(file.get(), &f));  // unknown: 0, not a failure
    EXPECT_EQ(f, 0.0f);
    auto tree = scripttest::Compile("#Speed * 2");
    ASSERT_TRUE(tree.ok);
    EXPECT_EQ(tree.root->Evaluate(nullptr), 15.5f);
}

TEST_F(Constants, GameConstantsFile)
{
    std::string cwd = PPath::GetCwd();
    ASSERT_TRUE(PPath::SetCwd(testpaths::BinDir().c_str()));
    DFileSystem programFolder;
    ASSERT_TRUE(programFolder.Init(nullptr, nullptr));
    g_FileSystem = &programFolder;
    // The result is kept until the file system pointer and the folder are put back, because a
    // failing ASSERT leaves the test at once and g_FileSystem would go on pointing at a destroyed
    // local.
    bool loaded = ExprParser::LoadConstantsFile("universe\\consts.ini");
    g_FileSystem = nullptr;
    PPath::SetCwd(cwd.c_str());
    ASSERT_TRUE(loaded);

    float value = 0.0f;
    // FindConstant reports presence apart from the value, so a constant that is 0 still counts as
    // found.
    for (const char* name : {"HealthEffectFactor", "NPC_FIGHTER", "NPC_Fighter", "NPC_Scientist", "NPC_Engineer",
                             "OBJECTIVE_COMPLETED", "OBJECTIVE_HIDDEN", "OBJECTIVE_UNCOMPLETED"})
        EXPECT_TRUE(ExprParser::FindConstant(name, &value)) << name;
    EXPECT_EQ(ExprParser::GetConstant("HealthEffectFactor"), 100.0f);
    // The three objective states differ; an untouched objective (0) is in progress.
    EXPECT_EQ(ExprParser::GetConstant("OBJECTIVE_UNCOMPLETED"), 0.0f);
    EXPECT_NE(ExprParser::GetConstant("OBJECTIVE_COMPLETED"), ExprParser::GetConstant("OBJECTIVE_HIDDEN"));
    EXPECT_NE(ExprParser::GetConstant("OBJECTIVE_HIDDEN"), 0.0f);
}
} // namespace
