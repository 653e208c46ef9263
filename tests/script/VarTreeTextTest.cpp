// The VARTREE text form: ids, timers, selections and variables written and read back,
// and the texts the reader must refuse.

#include "engine/TextFileFixture.h"

#include "TestBuiltins.h"
#include "engine/Log.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/TDelayedEvent.h"
#include "script/VarTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
struct VarTreeText : TextFileFixture {
    void SetUp() override
    {
        TextFileFixture::SetUp();
        g_FileSystem = &fs;
    }
    void TearDown() override
    {
        g_FileSystem = nullptr;
        TextFileFixture::TearDown();
    }

    // Writes an object's body (or whole VARTREE section) and returns the text.
    std::string Save(ScriptObject& object, bool section = false)
    {
        std::string path = dir + "save" + std::to_string(counter++) + ".txt";
        DStream stream;
        EXPECT_TRUE(stream.OpenWrite(path.c_str(), nullptr, false, false));
        if (section) {
            object.SaveVarTree(&stream);
        } else {
            std::string indent;
            object.SaveVars(&stream, indent);
            EXPECT_EQ(indent, "");
        }
        stream.Close();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Load(ScriptObject& object, const std::string& text)
    {
        DFilePtr file = Open(text);
        EXPECT_TRUE(file);
        return file && object.LoadVars(file.get());
    }
};

TEST_F(VarTreeText, RoundTrip)
{
    VarTree tree;
    tree.SetVar("Money", 1500.5f);
    tree.SetVar("end", 1.0f);   // saves as _end
    tree.SetVar("_x", 2.0f);    // saves as __x
    tree.SetVar("race3.a", -4.25f);
    tree.SetVar("target", tree.GetIdValue());  // an id kept as a variable
    SelectionList* full = tree.GetSelection(7);
    for (int i = 0; i < SelectionList::kMaxIds; ++i)
        full->Add(0xFF000000u + static_cast<uint32_t>(i));
    tree.GetSelection(-2);
    auto params = std::make_unique<VarTree>();
    params->SetVar("damage", 12.0f);
    const uint32_t paramsId = params->GetId();
    tree.AddTimer(std::make_unique<TDelayedEvent>(2.5f, "Reinforce", std::move(params)));
    tree.AddTimer(std::make_unique<TDelayedEvent>(0.0f, "Tick", nullptr));

    const std::string text = Save(tree);
    EXPECT_NE(text.find("\t_end 1.000000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t__x 2.000000\r\n"), std::string::npos);

    VarTree back;
    ASSERT_TRUE(Load(back, text)) << text;
    EXPECT_EQ(back.GetId(), tree.GetId());
    EXPECT_EQ(ScriptObject::FindById(back.GetId()), &back);
    EXPECT_EQ(back.VarCount(), 5u);
    EXPECT_EQ(back.GetVarValue("money"), 1500.5f);
    EXPECT_EQ(back.GetVarValue("end"), 1.0f);
    EXPECT_EQ(back.GetVarValue("_x"), 2.0f);
    EXPECT_EQ(back.GetVarValue("race3.a"), -4.25f);
    EXPECT_EQ(FloatToId(back.GetVarValue("target")), tree.GetId());

    ASSERT_EQ(back.Selections().size(), 2u);
    const SelectionList* sel = back.Selections()[0].get();
    EXPECT_EQ(sel->key, 7);
    ASSERT_EQ(sel->count, SelectionList::kMaxIds);
    EXPECT_EQ(sel->ids[255], 0xFF0000FFu);
    EXPECT_EQ(back.Selections()[1]->key, -2);
    EXPECT_EQ(back.Selections()[1]->count, 0);

    ASSERT_EQ(back.Timers().size(), 2u);
    const TDelayedEvent& first = *back.Timers()[0];
    EXPECT_EQ(first.name, "Reinforce");
    EXPECT_EQ(first.time, 2.5f);
    ASSERT_TRUE(first.parameters);
    EXPECT_EQ(first.parameters->GetVarValue("damage"), 12.0f);
    EXPECT_EQ(first.parameters->GetId(), paramsId);
    EXPECT_EQ(back.Timers()[1]->name, "Tick");
    EXPECT_FALSE(back.Timers()[1]->parameters);

    // Saving what was read gives the same text.
    EXPECT_EQ(Save(back), text);
}

TEST_F(VarTreeText, PlainBlockHoldsOnlyIdAndVariables)
{
    VarTree tree;
    tree.SetVar("b", 2.0f);
    tree.SetVar("A", 1.0f);
    char expected[128];
    std::snprintf(expected, sizeof expected, "\tVarsID %u\r\n\t_A 1.000000\r\n\t_b 2.000000\r\n", tree.GetId());
    EXPECT_EQ(Save(tree), expected);

    std::snprintf(expected, sizeof expected, "VARTREE\r\n\t\tVarsID %u\r\n\t\t_A 1.000000\r\n\t\t_b 2.000000\r\nEND\r\n\r\n",
                  tree.GetId());
    EXPECT_EQ(Save(tree, true), expected);
}

TEST_F(VarTreeText, NamesThatCannotComeBackAreNotWritten)
{
    VarTree tree;
    tree.SetVar("a b", 1.0f);  // quoted names may hold blanks
    tree.SetVar(std::string(2000, 'n').c_str(), 1.0f);
    tree.SetVar("ok", 3.0f);
    VarTree back;
    ASSERT_TRUE(Load(back, Save(tree)));
    EXPECT_EQ(back.VarCount(), 1u);
    EXPECT_EQ(back.GetVarValue("ok"), 3.0f);
}

TEST_F(VarTreeText, ReaderDetails)
{
    VarTree tree;
    tree.SetVar("stale", 1.0f);
    tree.GetSelection(3);
    // Keywords in any case, "END" ends the block, what follows stays unread; a word that
    // ends an inner list is dropped.
    ASSERT_TRUE(Load(tree, "varsid 4278190593\r\n_x 1\r\nSELECTIONS selection 1 2 5 6 whatever\r\n"
                           "timers TIMER name \"t\" time 1.5 END foo\r\n y #nosuch END z 9"));
    EXPECT_EQ(tree.GetId(), 4278190593u);
    EXPECT_FALSE(tree.GetVar(nullptr, "stale"));
    EXPECT_EQ(tree.GetVarValue("x"), 1.0f);
    EXPECT_EQ(tree.GetVarValue("y"), 0.0f);
    EXPECT_FALSE(tree.GetVar(nullptr, "z"));
    ASSERT_EQ(tree.Selections().size(), 1u);
    EXPECT_EQ(tree.Selections()[0]->count, 2);
    EXPECT_EQ(tree.Selections()[0]->ids[1], 6u);
    ASSERT_EQ(tree.Timers().size(), 1u);
    EXPECT_EQ(tree.Timers()[0]->time, 1.5f);

    // An empty text is an empty block.
    EXPECT_TRUE(Load(tree, ""));
    EXPECT_EQ(tree.VarCount(), 0u);
    EXPECT_TRUE(tree.Selections().empty());
}

TEST_F(VarTreeText, BaseObjectKeepsIdAndSelectionsButNoVariables)
{
    ScriptObject plain;
    VarTree tree;
    tree.SetVar("x", 1.0f);
    tree.GetSelection(4)->Add(99);
    ASSERT_TRUE(Load(plain, Save(tree)));
    EXPECT_EQ(plain.GetId(), tree.GetId());
    ASSERT_EQ(plain.Selections().size(), 1u);
    EXPECT_EQ(plain.Selections()[0]->ids[0], 99u);
}

TEST_F(VarTreeText, RefusesBadText)
{
    const char* bad[] = {
        "VarsID",                                  // no id
        "VarsID abc",                              // not a number
        "VarsID 4286578688",                       // an id that is no number as a float
        "x",                                       // a variable without a value
        "x abc",                                   // a bad value
        "Selections Selection 1 257",              // too many ids
        "Selections Selection 1 -1",               // negative count
        "Selections Selection 1 3 5 6",            // ids missing
        "Selections Selection 1 2 5 x",            // bad id
        "Selections Selection",                    // truncated
        "Timers Timer name",                       // truncated timer
        "Timers Timer time abc end End",           // bad time
        "Timers Timer color 1 end End",            // unknown word in a timer
        "Timers Timer Vars x abc END end End",     // bad parameter pool
    };
    for (const char* text : bad) {
        VarTree tree;
        EXPECT_FALSE(Load(tree, text)) << text;
    }
    // A selection of 256 ids is fine.
    std::string text = "Selections Selection 1 256";
    for (int i = 0; i < 256; ++i)
        text += " 1";
    VarTree tree;
    EXPECT_TRUE(Load(tree, text));

    // A block of more variables than any pool of the game holds is refused, not read for
    // hours into the sorted pool; as many as may be are read.
    for (const int count : {1 << 15, (1 << 15) + 1}) {
        std::string many;
        char line[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "v%06d 1\n", i);
            many += line;
        }
        VarTree big;
        EXPECT_EQ(Load(big, many), count <= 1 << 15) << count;
    }
}

// A pool that scripts fill to the brim saves and reads back whole: the name past the brim is
// refused where the script makes it, with one line in the script log, and never turns up
// later as a save that does not load.
TEST_F(VarTreeText, APoolFilledByScriptsToTheBrimSavesAndLoadsBackWhole)
{
    const size_t full = VarMap::kMaxVars;
    VarTree pool;
    for (size_t i = 0; i < full; ++i) // made out of name order, as scripts would
        pool.SetVarF(static_cast<float>(i), "v%zu", (i * 7919) % full);
    ASSERT_EQ(pool.VarCount(), full);

    LogEnable(true);
    testing::internal::CaptureStderr();
    auto assign = scripttest::Compile("past := 7");
    ASSERT_TRUE(assign.ok);
    EXPECT_EQ(assign.root->Evaluate(&pool), 7.0f);
    EXPECT_EQ(assign.root->Evaluate(&pool), 7.0f);
    pool.SetVar("Past2", 1.0f);
    pool.SetVar("V5", -1.0f); // a variable the pool holds is set as ever
    const std::string log = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_EQ(pool.VarCount(), full);
    EXPECT_FALSE(pool.GetVar(nullptr, "past"));
    EXPECT_FALSE(pool.GetVar(nullptr, "past2"));
    EXPECT_EQ(pool.GetVarValue("v5"), -1.0f);
    const size_t said = log.find("Can't set variable past.");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("Can't set variable", said + 1), std::string::npos) << log; // once

    for (bool section : {false, true}) {
        std::string text = Save(pool, section);
        if (section) // the reader takes the body after the keyword
            text = text.substr(text.find('\n') + 1);
        VarTree back;
        ASSERT_TRUE(Load(back, text));
        ASSERT_EQ(back.VarCount(), full);
        std::vector<std::pair<std::string, float>> a, b;
        pool.Vars().ForEach([&](const char* name, float value) { a.emplace_back(name, value); });
        back.Vars().ForEach([&](const char* name, float value) { b.emplace_back(name, value); });
        EXPECT_TRUE(a == b);
        EXPECT_EQ(back.GetId(), pool.GetId());
    }

    // Emptied, the pool takes new names again (and says so again when it is full once more).
    pool.ClearVars();
    pool.SetVar("past", 2.0f);
    EXPECT_EQ(pool.GetVarValue("past"), 2.0f);
}

TEST_F(VarTreeText, LoadVarsFile)
{
    VarTree tree;
    EXPECT_FALSE(tree.LoadVarsFile((dir + "missing.ini").c_str()));
    Put("vars.ini", "// strategic variables\r\nG_MoralBonus 0.25\r\nDate 2100\r\n");
    ASSERT_TRUE(tree.LoadVarsFile((dir + "vars.ini").c_str()));
    EXPECT_EQ(tree.GetVarValue("date"), 2100.0f);
    EXPECT_EQ(tree.GetVarValue("G_MoralBonus"), 0.25f);
    g_FileSystem = nullptr;
    EXPECT_FALSE(tree.LoadVarsFile((dir + "vars.ini").c_str()));
}
} // namespace
