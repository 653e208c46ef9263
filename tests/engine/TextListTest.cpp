// The text list: keys to texts of one language column.

#include "engine/TextList.h"

#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class TextListFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testpaths::MakeTempDir("texts") + "/";
        ASSERT_TRUE(fs.Init(nullptr, nullptr));
        g_FileSystem = &fs;
    }
    void TearDown() override
    {
        g_FileSystem = nullptr;
        TextList::Clear();
        std::filesystem::remove_all(dir);
    }
    bool Load(const std::string& text, int language)
    {
        std::ofstream(dir + "texts.ini", std::ios::binary) << text;
        return TextList::LoadFile((dir + "texts.ini").c_str(), language);
    }
    std::string dir;
    DFileSystem fs;
};

TEST_F(TextListFile, LooksUpTheChosenColumn)
{
    ASSERT_TRUE(Load("name \"T_back\" \"Back\" \"Zur\xfc" "ck\" end\r\n"
                     "name T_turn \"End Turn\" end\r\n"
                     "// a comment between entries\r\n"
                     "name \"t_back\" \"Second\" \"Zweite\" end\r\n",
                     1));
    EXPECT_EQ(TextList::Count(), 2); // the entry without column 1 adds nothing
    EXPECT_STREQ(TextList::Lookup("T_back"), "Zur\xfc" "ck");
    EXPECT_STREQ(TextList::Lookup("T_BACK"), "Zur\xfc" "ck"); // first match, any case
    const char* missing = "T_turn";
    EXPECT_EQ(TextList::Lookup(missing), missing); // the key itself
    EXPECT_EQ(TextList::Lookup(nullptr), nullptr);
    EXPECT_STREQ(TextList::TextByIndex(1), "Zweite");
    EXPECT_STREQ(TextList::TextByIndex(-1), "???");
    EXPECT_STREQ(TextList::TextByIndex(2), "???");
    ASSERT_TRUE(Load("name \"Clear & close\" \"Clear & close\" end end name ignored \"x\" end", 0));
    EXPECT_STREQ(TextList::Lookup("Clear & close"), "Clear & close");
    EXPECT_EQ(TextList::Count(), 1); // the list ends at an "end" where "name" would stand
}

TEST_F(TextListFile, BadFilesFailAndKeepTheTable)
{
    ASSERT_TRUE(Load("name a \"A\" end", 0));
    EXPECT_FALSE(Load("name a \"A\" end\r\ntitle b \"B\" end", 0));
    EXPECT_FALSE(Load("name k 0 1 2 3 4 5 6 7 8 9 10 end", 0)); // eleven columns
    EXPECT_FALSE(TextList::LoadFile((dir + "missing.ini").c_str(), 0));
    EXPECT_STREQ(TextList::Lookup("a"), "A");
    ASSERT_TRUE(Load("name k 0 1 2 3 4 5 6 7 8 9 end", 9));
    EXPECT_STREQ(TextList::Lookup("k"), "9");
}

// A file cut off inside an entry (a half file): inside a quoted text, after a text, after
// the key, after "name". The read fails naming the file and the line, and the table keeps
// what it held. The end of the file between entries, or right after an entry's "end" with
// no line end, is a whole file.
TEST_F(TextListFile, AFileCutInsideAnEntryFailsWithItsLine)
{
    ASSERT_TRUE(Load("name a \"A\" end", 0));
    struct Case {
        const char* text;
        uint32_t line;
    };
    const Case cases[] = {
        {"name b \"B\" end\r\nname c \"Half a te", 2},
        {"name b \"B\" end\r\nname c \"C\" \"multi\r\nline", 3},
        {"name b \"B\" end\r\n\r\nname c \"C\"\r\n", 4},
        {"name b \"B\" end\r\nname c", 2},
        {"name b \"B\" end\r\nname", 2},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.text, 0)) << c.text;
        const TextList::Error& e = TextList::LastError();
        EXPECT_NE(e.file.find("texts.ini"), std::string::npos) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text << ": " << e.what;
        EXPECT_NE(e.what.find("ends inside"), std::string::npos) << e.what;
        EXPECT_STREQ(TextList::Lookup("a"), "A") << c.text;
        EXPECT_STREQ(TextList::Lookup("b"), "b") << c.text;
    }
    for (const char* whole : {"name b \"B\" end", "name b B end\r\n// the last line\r\n", "name b B end"}) {
        EXPECT_TRUE(Load(whole, 0)) << whole;
        EXPECT_STREQ(TextList::Lookup("b"), "B") << whole;
        EXPECT_TRUE(TextList::LastError().what.empty());
    }
}

TEST_F(TextListFile, CaseFoldingAndFirstMatchAcrossReloads)
{
    // Keys repeating in other cases: the first in file order wins for every spelling; only
    // A-Z fold, Latin-1 letters must match byte for byte.
    ASSERT_TRUE(Load("name Ship_Name \"first\" end\r\n"
                     "name SHIP_NAME \"second\" end\r\n"
                     "name ship_name \"third\" end\r\n"
                     "name \"\xc4rger\" \"upper umlaut\" end\r\n"
                     "name \"\xe4rger\" \"lower umlaut\" end\r\n"
                     "name \"\xc4RGER\" \"upper umlaut, upper rest\" end\r\n"
                     "name \"\" \"empty key\" end\r\n",
                     0));
    ASSERT_EQ(TextList::Count(), 7);
    const struct {
        const char* key;
        const char* text; // null: the key itself comes back
    } cases[] = {
        {"Ship_Name", "first"},  {"SHIP_NAME", "first"}, {"ship_name", "first"},
        {"sHiP_nAmE", "first"},  {"ship_nam", nullptr},  {"ship_namex", nullptr},
        {"\xc4rger", "upper umlaut"}, {"\xc4RGER", "upper umlaut"}, // A-Z fold around the byte
        {"\xe4rger", "lower umlaut"}, {"\xe4RgEr", "lower umlaut"},
        {"argem", nullptr},      {"", "empty key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.text)
            EXPECT_STREQ(TextList::Lookup(c.key), c.text);
        else
            EXPECT_EQ(TextList::Lookup(c.key), c.key);
    }

    // A reload replaces the whole table: new keys are found, dropped ones are not, and the
    // order of the new file decides which duplicate wins.
    ASSERT_TRUE(Load("name added \"new text\" end name SHIP_NAME \"now first\" end "
                     "name Ship_Name \"now second\" end",
                     0));
    EXPECT_STREQ(TextList::Lookup("ADDED"), "new text");
    EXPECT_STREQ(TextList::Lookup("ship_name"), "now first");
    const char* dropped = "\xc4rger";
    EXPECT_EQ(TextList::Lookup(dropped), dropped);
    // A failing load keeps both the table and its lookups.
    EXPECT_FALSE(Load("name added \"other\" end title x \"y\" end", 0));
    EXPECT_STREQ(TextList::Lookup("added"), "new text");

    TextList::Clear();
    const char* cleared = "added";
    EXPECT_EQ(TextList::Lookup(cleared), cleared);
    EXPECT_EQ(TextList::Count(), 0);
}

TEST(TextListHeader, NamesOfTheKeys)
{
    EXPECT_EQ(TextList::HeaderName("gss-cancel.2"), "T_GSS_CANCEL_2");
    EXPECT_EQ(TextList::HeaderName("Enemy attack"), "T_ENEMY_ATTACK");
}

} // namespace

// A count put into a translated text: whatever "%" codes a translator writes, only the first
// takes the number and nothing is read beyond it (a text handed to printf as its format would
// read a string pointer for "%s" and write through one for "%n").
TEST(TextListNumber, TheFirstCodeTakesTheNumberAndTheRestIsText)
{
    struct Case {
        const char* text;
        long long number;
        const char* want;
    };
    const Case cases[] = {
        {"... and %u more", 7, "... and 7 more"},
        {"... und %u weitere", 12, "... und 12 weitere"},
        {"%3d left", 4, "4 left"},
        {"%s more, %s and %n", 5, "5 more, %s and %n"},
        {"100%% of %lu", 9, "100% of 9"},
        {"50% off %u", 2, "50% off 2"},
        {"more", 3, "more 3"},
        {"", 3, "3"},
        {"trailing %", 1, "trailing % 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextList::WithNumber(c.text, c.number), c.want) << c.text;
    EXPECT_EQ(TextList::WithNumber(nullptr, 8), "8");
}
