// The dialog records of a saved game's CDIALOG section without the game: a record written
// and read back is the same record; truncated, unknown and out-of-range input fails the
// section at its line and keeps what was read before.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "screens/DialogDef.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "script/ExprNode.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Each test gets a temporary folder of its own and a file system, and the section text travels
// through a real file because the reader takes an open file, not a string. One test saves a
// record, reads it back and compares the fields; another feeds hand-written sections that must
// fail; the third parses dialog definitions, which live in a list shared by the whole process.
class DialogRecords : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a file system
    // that did not start.
    void SetUp() override { ASSERT_TRUE(files.Init(nullptr, nullptr)); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // False means that the file did not open or that the section was rejected. Records read before
    // a failure stay in out, so a caller can still count them.
    bool Read(const std::string& text, std::vector<std::unique_ptr<DialogDesc>>& out)
    {
        const std::string path = dir + "/cdialog.txt";
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // Open. Binary mode keeps each \r\n as given.
        std::ofstream(path, std::ios::binary) << text;
        DFilePtr file(files.Open(path.c_str(), nullptr, true, true, nullptr, false));
        return file && GINpcDialog::ReadSection(file.get(), out);
    }

    std::string dir = testpaths::MakeTempDir("cdialog");
    DFileSystem files;
};

} // namespace

TEST_F(DialogRecords, ARecordReadsBackAsItWasWritten)
{
    // Declared before d, which only points to it, so the list is still alive when d is destroyed.
    DialogOptionList options;
    for (const char* o : {"Hold fast", "Play \"for\" time"}) {
        options.push_back(std::make_unique<DialogOption>());
        options.back()->caption = strdup(o);
        options.back()->event = strdup("AnEvent");
    }
    DialogDesc d;
    d.text = strdup("Then we stand. \"Every\" gun on the Claw.");
    // The fractions used here, such as 0.75, 4.25 and 1003.5, are exact in binary, so the checks
    // below can ask for plain equality after the trip through text.
    d.dist = 0.75f;
    d.npc = 3;
    d.priority = 1;
    d.order = 2;
    std::strcpy(d.expireEvent, "Ignored");
    d.canExpire = true;
    d.readTime = 4.25f;
    d.chooseTime = -1.0f;
    d.time = 0.5f;
    d.messageTime = 1003.5f;
    d.state = 4;
    d.options = &options;
    d.vars = new VarTree;
    d.vars->SetVar("ship", 7.0f);
    VarTree where;
    d.SetLocation(&where);

    const std::string path = dir + "/record.txt";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, true));
        std::string indent = "\t";
        d.Save(&out, indent);
        EXPECT_EQ(indent, "\t") << "the indent comes back";
        // Save writes the record alone; the END that closes the section is added by hand.
        out.Printf("END\n");
        ASSERT_TRUE(out.Commit());
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::unique_ptr<DialogDesc>> read;
    ASSERT_TRUE(Read(text, read));
    ASSERT_EQ(read.size(), 1u);
    // The objects are named by id and looked up once the whole game is read: a battle's ships
    // have their ids only once the battle, read after the dialogs, is.
    EXPECT_EQ(read[0]->Location(), nullptr);
    read[0]->ResolveLoadedObjects();
    const DialogDesc& r = *read[0];
    EXPECT_STREQ(r.text, "Then we stand. 'Every' gun on the Claw.") << "quotes cannot break the record";
    EXPECT_EQ(r.dist, d.dist);
    EXPECT_EQ(r.npc, 3);
    EXPECT_EQ(r.priority, 1);
    EXPECT_EQ(r.order, 2);
    EXPECT_STREQ(r.expireEvent, "Ignored");
    EXPECT_TRUE(r.canExpire);
    EXPECT_EQ(r.readTime, d.readTime);
    EXPECT_EQ(r.chooseTime, -1.0f);
    EXPECT_EQ(r.time, 0.5f);
    EXPECT_EQ(r.messageTime, 1003.5f);
    EXPECT_EQ(r.state, 4);
    ASSERT_NE(r.options, nullptr);
    ASSERT_EQ(r.options->size(), 2u);
    EXPECT_STREQ((*r.options)[1]->caption, "Play 'for' time");
    EXPECT_STREQ((*r.options)[1]->event, "AnEvent");
    ASSERT_NE(r.vars, nullptr);
    EXPECT_EQ(r.vars->GetVarValue("ship"), 7.0f);
    // The same address, not an equal copy: the saved id leads back to the object, which is still
    // alive here.
    EXPECT_EQ(r.Location(), &where);
    EXPECT_EQ(r.key, nullptr);
    EXPECT_EQ(r.definition, nullptr);
}

TEST_F(DialogRecords, BadSectionsFailAndKeepWhatWasRead)
{
    const std::string good = "DialogDesc\r\n\ttxt \"Keep firing!\"\r\n\tnpc 3\r\n\torder 0\r\nEnd\r\n";
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
    } const cases[] = {
        {"another block", good + "Dialog\r\nEnd\r\nEND\r\n", 1},
        {"an unknown keyword", good + "DialogDesc\r\n\tmood angry\r\nEnd\r\nEND\r\n", 2},
        {"a number that is none", "DialogDesc\r\n\tnpc three\r\nEnd\r\nEND\r\n", 1},
        {"a state no dialog has", "DialogDesc\r\n\tstate 9\r\nEnd\r\nEND\r\n", 1},
        {"an option without its event", "DialogDesc\r\n\tOptions\r\n\t\tOption \"Run\"\r\n\tEnd\r\nEnd\r\nEND\r\n", 1},
        {"a cut text", good + "DialogDesc\r\n\ttxt \"Keep fir", 2},
        {"a cut block", good + "DialogDesc\r\n\tnpc 3\r\n", 2},
    };
    // The kept count includes the record that broke, since it joins the list before its fields are
    // read. "mood angry" after the good record gives 2, while a block named Dialog starts no
    // record and leaves 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<DialogDesc>> read;
        EXPECT_FALSE(Read(c.text, read));
        EXPECT_EQ(read.size(), c.kept);
    }
    // An id that names no object leaves the place empty; the section still reads.
    std::vector<std::unique_ptr<DialogDesc>> read;
    // The first id is above 2147483647, the largest signed 32-bit number, and must still be
    // accepted.
    EXPECT_TRUE(Read("DialogDesc\r\n\tlocation 4278255360\r\n\ttarget 12\r\nEnd\r\nEND\r\n", read));
    ASSERT_EQ(read.size(), 1u);
    read[0]->ResolveLoadedObjects();
    EXPECT_EQ(read[0]->Location(), nullptr);
    EXPECT_EQ(read[0]->Target(), nullptr);
}

TEST_F(DialogRecords, DefinitionsReadTheirFieldsAndJoinTheirConditionPieces)
{
    // The definitions outlast a test, and a failed ASSERT would skip the clearing at the end, so
    // the list is emptied here too.
    DialogDef::ClearAll();
    const std::string path = dir + "/dialogs.ini";
    // The three pieces join in file order to "military >= 8 & engineering<8"; none is a whole
    // condition of that kind alone. The event name has 31 characters and must arrive uncut.
    std::ofstream(path, std::ios::binary)
        << "Name Hail\r\n Priority 2\r\n speakerselect\r\n  speaker\r\n   text Plain\r\n"
           "   when \"military >= 8 &\"\r\n   when \" engineering<\"\r\n   when \"8\"\r\n  end\r\n end\r\n"
           " options\r\n  \"Hold fast\" HoldFast\r\n end\r\n ExpireEvent Abcdefghijklmnopqrstuvwxyz01234\r\n"
           " Choosetime -1\r\n NullNPC 3 \"Plain\"\r\nend\r\n"
           "Name Hail\r\n NullNPC 4 \"Other\"\r\nend\r\n";
    DFilePtr file(files.Open(path.c_str(), nullptr, true, true, nullptr, false));
    ASSERT_TRUE(file);
    // Each call reads one definition and leaves the file at the next, hence two calls for two
    // blocks.
    ASSERT_TRUE(DialogDef::Parse(file.get(), 0));
    ASSERT_TRUE(DialogDef::Parse(file.get(), 0));
    ASSERT_EQ(DialogDef::All().size(), 2u);
    // The file spells it Hail, so the search ignores case. The second Hail joins the list without
    // replacing the first, whose nullNpc stays 3.
    DialogDef* def = DialogDef::Find("HAIL");
    ASSERT_EQ(def, DialogDef::All()[0].get()) << "the first of one name";
    // The file says Priority 2, but the reader stores 0 for this definition.
    EXPECT_EQ(def->priority, 0) << "a question goes to the front";
    EXPECT_STREQ(def->expireEvent, "Abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(def->chooseTime, -1.0f);
    EXPECT_EQ(def->nullNpc, 3);
    ASSERT_EQ(def->speakers.size(), 1u);
    ASSERT_NE(def->speakers[0]->condition, nullptr);
    // The pieces form one condition: an officer of 9 and an engineer of 7 qualify.
    VarTree npc;
    npc.SetVar("military", 9.0f);
    npc.SetVar("engineering", 7.0f);
    EXPECT_EQ(def->speakers[0]->condition->Evaluate(&npc), 1.0f);
    // 8 < 8 is false, so the result drops to 0 although military still passes with 9.
    npc.SetVar("engineering", 8.0f);
    EXPECT_EQ(def->speakers[0]->condition->Evaluate(&npc), 0.0f);
    ASSERT_EQ(def->options.size(), 1u);
    EXPECT_STREQ(def->options[0]->caption, "Hold fast");
    EXPECT_STREQ(def->options[0]->event, "HoldFast");
    DialogDef::ClearAll();
}
