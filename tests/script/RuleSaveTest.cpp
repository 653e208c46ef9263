// The saved forms of rule sets: the RULES text of the global strategy rule set (with the
// VARS section of its universe pool) and the binary entries of the battle's rule sets.
// A saved game read back into a new session, or into the same session after more play,
// gives the state it was saved in; damaged input changes nothing.

#include "RuleFixture.h"

#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "platform/PPath.h"
#include "script/AIScripts.h"
#include "script/NameKey.h"
#include "script/SaveSections.h"
#include "script/TDelayedEvent.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {
using ruletest::Crlf;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Files written through the game's stream and read back as the game reads them.
struct SaveFiles : ruletest::RuleFixture {
    std::string SavePath() { return dir + "save" + std::to_string(counter++) + ".sav"; }

    // Writes through a stream (with zero-run coding, as the save game does, unless asked
    // otherwise); the bytes.
    std::string Write(const std::function<void(DStream*)>& writer, std::string* path = nullptr, bool zeroRuns = true)
    {
        std::string file = SavePath();
        DStream stream;
        EXPECT_TRUE(stream.OpenWrite(file.c_str(), nullptr, false, zeroRuns));
        writer(&stream);
        stream.Close();
        if (path)
            *path = file;
        return ReadWhole(file);
    }
    std::string Rules(const cRuleSet& set)
    {
        return Write([&](DStream* s) { set.SaveToSaveFile(s); });
    }
    std::string Binary(const cRuleSet& set)
    {
        return Write([&](DStream* s) { set.SaveBinToSaveFile(s); }, nullptr, false);
    }
    bool LoadRules(cRuleSet& set, const std::string& text)
    {
        DFilePtr file = Open(text);
        return file && set.LoadFromSaveFile(file.get());
    }
    bool LoadBinary(cRuleSet& set, const std::string& bytes)
    {
        std::string path = Put("bin" + std::to_string(counter++), bytes);
        DStream stream;
        return stream.OpenRead(path.c_str(), nullptr, false, false, false) && set.LoadBinFromSaveFile(&stream);
    }
    static std::vector<bool> Flags(const cRuleSet& set)
    {
        std::vector<bool> flags;
        for (const Rule* rule : set.RulesWithoutEvent())
            flags.push_back(rule->enabled);
        for (const Rule* rule : set.RulesWithEvent())
            flags.push_back(rule->enabled);
        return flags;
    }
};

// The global strategy rule set of the demo data with its universe pool, as start-up makes
// them, and the machine templates of the AI scripts.
struct StrategySave : SaveFiles {
    std::filesystem::path savedDir = std::filesystem::current_path();
    DFileSystem* savedFs = g_FileSystem;
    DFileSystem data;

    void SetUp() override
    {
        SaveFiles::SetUp();
        ASSERT_TRUE(PPath::SetCwd(testpaths::BinDir().c_str()));
        ASSERT_TRUE(data.Init(nullptr, nullptr));
        g_FileSystem = &data;
        ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
        NewSession();
    }
    void TearDown() override
    {
        FreeLoadedVarTrees();
        g_strategyRuleSet.Clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        FreeAIScripts();
        g_FileSystem = savedFs;
        std::filesystem::current_path(savedDir);
        SaveFiles::TearDown();
    }

    // The rule set and the universe pool as a new start of the program leaves them.
    void NewSession()
    {
        g_strategyRuleSet.Clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        ASSERT_TRUE(g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini")) << cRuleSet::LastLoadError();
        auto* pool = new VarTree('U');
        g_strategyRuleSet.SetPool(pool, true);
        pool->BindPool();
        ASSERT_TRUE(pool->LoadVarsFile("universe\\strategy\\variables.ini"));
    }
    ScriptObject* Pool() { return g_strategyRuleSet.GetPool(); }
    void Turn()
    {
        VarTree params;
        g_strategyRuleSet.Event(&params, "turn");
        g_strategyRuleSet.Tick(1.0f);
    }
    float Raise(const char* event)
    {
        VarTree params;
        return g_strategyRuleSet.Event(&params, event);
    }
    float Run(const char* script) { return Eval(script, Pool(), &g_strategyRuleSet); }

    // A game some years in: the Brood's stance machine in a later state, a timer half run,
    // rules switched both ways, a machine added by a script and timers with parameters.
    void Play()
    {
        PSrand(5);
        Turn();
        Turn();
        ASSERT_TRUE(g_strategyRuleSet.IsInState("Watchful"));
        Raise("DrosskUltimatumYielded");  // tribute on, the Brood sated in five years
        Turn();
        Turn();
        Raise("BrokerDemandRefused");  // forgiven two years later
        g_strategyRuleSet.DisableRule("CountTurns");
        Run("Timer(Envoy, 4, E.from := 3; E.gifts := 2)");
        EXPECT_EQ(Run("AddMachine(Alert, Alarmed, 0)"), 1.0f);
    }
    // The VARS and RULES sections, as the save game writes them.
    std::string SaveGame(std::string* path = nullptr) { return Write(SaveScriptSections, path); }
    // Reads the script sections of a saved game, as the game's load does.
    bool LoadGame(const std::string& path)
    {
        DFilePtr file(data.Open(path.c_str(), nullptr, true, true, nullptr, false));
        if (!file)
            return false;
        g_strategyRuleSet.ResetRuleEnables();
        bool ok = true;
        char token[TokenSize];
        while (file->NextToken(token, sizeof token)) {
            if (NameEquals(token, "VARS"))
                ok = LoadVarsSection(file.get()) && ok;
            else if (NameEquals(token, "RULES"))
                ok = LoadRulesSection(file.get()) && ok;
            else if (NameEquals(token, "VARTREE"))
                ok = LoadVarTreeSection(file.get()) && ok;
        }
        return ok;
    }
    // Years of play from here on; the universe variables they leave.
    std::string PlayOn(int years)
    {
        PSrand(7);
        Raise("DrosskUltimatumDefied");
        for (int year = 0; year < years; ++year)
            Turn();
        std::string vars;
        static_cast<VarTree*>(Pool())->Vars().ForEach(
            [&](const char* name, float value) { vars += std::string(name) + "=" + std::to_string(value) + "\n"; });
        return vars + Rules(g_strategyRuleSet);
    }
};

TEST_F(StrategySave, AGameReadIntoANewSessionIsTheGameThatWasSaved)
{
    Play();
    std::string path;
    const std::string saved = SaveGame(&path);
    // The switched rules (in load order) and the machines: the rule file's by position, the
    // added one by name.
    EXPECT_NE(saved.find("RULES\r\n\"CountTurns\" false\r\n\"DrosskTribute\" true\r\nMachines\r\n"
                         "\tID 0 state \"Yielded\"\r\n\tname \"alert\" \tID 1 state \"Alarmed\"\r\nend\r\nEND\r\n\r\n"),
              std::string::npos)
        << saved;
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    const std::string after = PlayOn(6);

    NewSession();
    ASSERT_TRUE(LoadGame(path));
    EXPECT_EQ(SaveGame(), saved);

    EXPECT_TRUE(g_strategyRuleSet.IsInStateOf(0, "Yielded"));
    ASSERT_EQ(g_strategyRuleSet.MachineCount(), 2u);
    StateMachine* alert = g_strategyRuleSet.MachineAt(1);
    EXPECT_TRUE(alert->copy);
    EXPECT_STREQ(alert->GetName(), "alert");  // named after its file
    EXPECT_EQ(alert->current->name, "Alarmed");
    EXPECT_EQ(alert->countdown, 10.0f);
    // The Brood sated, the guilds' forgiveness, the envoy, and the Tirn pack's stay.
    ASSERT_EQ(Pool()->Timers().size(), 4u);
    EXPECT_EQ(Pool()->Timers()[0]->name, "DrosskSated");
    EXPECT_EQ(Pool()->Timers()[0]->time, 3.0f);
    const auto envoy = std::find_if(Pool()->Timers().begin(), Pool()->Timers().end(),
                                    [](const auto& t) { return t->name == "Envoy"; });
    ASSERT_NE(envoy, Pool()->Timers().end());
    EXPECT_EQ((*envoy)->parameters->GetVarValue("gifts"), 2.0f);
    EXPECT_EQ(GetPool('U'), Pool());
    EXPECT_EQ(Pool()->GetRuleSet(), &g_strategyRuleSet);

    // The loaded game plays on exactly as the saved one did.
    EXPECT_EQ(PlayOn(6), after);
}

TEST_F(StrategySave, AGameReadIntoTheSameSessionUndoesWhatWasPlayedSince)
{
    Play();
    std::string path;
    const std::string saved = SaveGame(&path);
    const std::string after = PlayOn(6);
    // Further changes the saved game knows nothing of.
    g_strategyRuleSet.EnableRule("CountTurns");
    g_strategyRuleSet.DisableRule("StartDiplomacy");
    ASSERT_TRUE(g_strategyRuleSet.KillMachine("DrosskStance"));
    Run("Timer(Stray, 1, 0)");

    ASSERT_TRUE(LoadGame(path));
    EXPECT_EQ(SaveGame(), saved);
    EXPECT_EQ(PlayOn(6), after);
}

TEST_F(StrategySave, BinaryFormOfTheStrategyRules)
{
    Play();
    // Only rules without event are written, and the demo rules have none: the machines
    // entry (the play left one in a state and added one) and the terminator.
    const std::string bytes = Binary(g_strategyRuleSet);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFF\x02\x00", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
    const std::vector<bool> flags = Flags(g_strategyRuleSet);
    ASSERT_TRUE(LoadBinary(g_strategyRuleSet, bytes));
    EXPECT_EQ(Flags(g_strategyRuleSet), flags);  // rules with event keep their flags
    EXPECT_EQ(Binary(g_strategyRuleSet), bytes);
}

TEST_F(StrategySave, DamagedRulesChangeNothing)
{
    Play();
    const std::string saved = Rules(g_strategyRuleSet);
    const std::string longName(300, 'r');
    const char* bad[] = {
        "",                                                         // no end
        "\"CountTurns\" false\r\n",                                 // no end
        "\"CountTurns\" end",                                       // no value
        "\"CountTurns\" maybe end",                                 // not a flag
        "\"NoSuchRule\" true end",                                  // no such rule
        "\"CountTurns false end",                                   // unclosed quote
        "Machines ID 0 state \"Yielded\"",                          // block not ended
        "Machines ID 0 state \"Yielded\" end",                      // body not ended
        "Machines ID 5 state \"Watchful\" end end",                 // past the machines
        "Machines ID -1 state \"Watchful\" end end",                // negative
        "Machines ID 4294967296 state \"Watchful\" end end",        // out of range
        "Machines ID 0x0 state \"Watchful\" end end",               // not a number
        "Machines ID state \"Watchful\" end end",                   // no number
        "Machines ID 0 state \"Nowhere\" end end",                  // no such state
        "Machines ID 0 state end end",                              // no such state either
        "Machines ID 0 hover end end",                              // neither state nor nostate
        "Machines ID 0 end",                                        // cut short
        "Machines colour 3 end end",                                // unknown word
        "Machines name \"Nothing\" ID 1 nostate end end",           // no such template
        "Machines name \"DrosskStance\" ID 1 nostate end end",      // already there
        "Machines name Alert ID 1 nostate name Alert ID 2 nostate end end",
        "Machines name \"\" ID 1 nostate end end",                  // empty name
    };
    std::vector<std::string> cases(std::begin(bad), std::end(bad));
    cases.push_back("\"" + longName + "\" true end");
    cases.push_back(longName + " true end");
    // Every cut of a real body.
    const std::string body = saved + "END\r\n";
    for (size_t length = 0; length + 2 < body.size(); ++length)
        cases.push_back(body.substr(0, length));

    const std::vector<bool> flags = Flags(g_strategyRuleSet);
    for (const std::string& text : cases) {
        EXPECT_FALSE(LoadRules(g_strategyRuleSet, text)) << text;
        EXPECT_EQ(Flags(g_strategyRuleSet), flags) << text;
        EXPECT_EQ(Rules(g_strategyRuleSet), saved) << text;
    }
    ASSERT_TRUE(LoadRules(g_strategyRuleSet, body));
    EXPECT_EQ(Rules(g_strategyRuleSet), saved);

    // The game's reader puts the set back to its rule file's state instead.
    DFilePtr file = Open("\"NoSuchRule\" true END");
    EXPECT_FALSE(LoadRulesSection(file.get()));
    EXPECT_EQ(Rules(g_strategyRuleSet), "Machines\r\n\tID 0 nostate\r\nend\r\n");
    EXPECT_FALSE(LoadRulesSection(nullptr));
}

TEST_F(StrategySave, DamagedVariablesKeepThePoolThatWasThere)
{
    Play();
    ScriptObject* pool = Pool();
    const uint32_t id = pool->GetId();
    const uint32_t timerPool = pool->Timers()[2]->parameters->GetId();
    const std::string saved = SaveGame();
    const size_t start = saved.find("VARS\r\n") + 6;
    const size_t end = saved.find("END\r\n\r\nRULES") + 3;
    const std::string body = saved.substr(start, end - start);
    const std::string before = Write(SaveVarsSection);
    for (size_t length = 0; length < body.size(); ++length) {
        DFilePtr file = Open(body.substr(0, length));
        EXPECT_FALSE(LoadVarsSection(file.get())) << body.substr(0, length);
        ASSERT_EQ(Pool(), pool);
    }
    EXPECT_EQ(Write(SaveVarsSection), before);
    // The pool and its timers' pools are still found under their ids.
    EXPECT_EQ(ScriptObject::FindById(id), pool);
    EXPECT_EQ(ScriptObject::FindById(timerPool), pool->Timers()[2]->parameters.get());
    EXPECT_EQ(GetPool('U'), pool);
    // Whole, the body makes a new pool under the same id.
    DFilePtr whole = Open(body);
    ASSERT_TRUE(LoadVarsSection(whole.get()));
    EXPECT_NE(Pool(), pool);
    EXPECT_EQ(ScriptObject::FindById(id), Pool());
    EXPECT_EQ(Write(SaveVarsSection), before);

    // Without any pool, a failed read leaves an empty one in its place.
    g_strategyRuleSet.SetPool(nullptr, false);
    DFilePtr file = Open("_Date 2100");
    EXPECT_FALSE(LoadVarsSection(file.get()));
    ASSERT_NE(Pool(), nullptr);
    EXPECT_EQ(GetPool('U'), Pool());
    EXPECT_EQ(static_cast<VarTree*>(Pool())->VarCount(), 0u);
}

TEST_F(StrategySave, VarTreeSectionsWaitForTheirBattleObjects)
{
    VarTree ship;
    ship.SetVar("fuel", 12.0f);
    Eval("Timer(Refuel, 2, E.amount := 5)", &ship);
    const uint32_t id = ship.GetId();
    std::string path;
    const std::string saved = Write([&](DStream* s) { ship.SaveVarTree(s); }, &path);
    ASSERT_TRUE(LoadGame(path));
    ASSERT_EQ(LoadedVarTreeCount(), 1u);
    EXPECT_EQ(TakeLoadedVarTree(id ^ 1), nullptr);
    std::unique_ptr<VarTree> loaded = TakeLoadedVarTree(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ScriptObject::FindById(id), loaded.get());
    EXPECT_EQ(loaded->GetVarValue("fuel"), 12.0f);
    ASSERT_EQ(loaded->Timers().size(), 1u);
    EXPECT_EQ(loaded->Timers()[0]->parameters->GetVarValue("amount"), 5.0f);
    EXPECT_EQ(LoadedVarTreeCount(), 0u);

    // A section cut short keeps nothing.
    DFilePtr file = Open(saved.substr(9, saved.size() - 16));
    EXPECT_FALSE(LoadVarTreeSection(file.get()));
    EXPECT_EQ(LoadedVarTreeCount(), 0u);
    file = Open(saved.substr(9));
    EXPECT_TRUE(LoadVarTreeSection(file.get()));
    FreeLoadedVarTrees();
    EXPECT_EQ(LoadedVarTreeCount(), 0u);
}

// Rule sets written in the tests themselves.
struct RuleSave : SaveFiles {};

TEST_F(RuleSave, NothingSwitchedWritesNothing)
{
    auto set = Load(R"(
Rule Name a Event e Action "1" end
Rule Name b end
Rule Name c Disabled end
)");
    EXPECT_EQ(Rules(*set), "");
    EXPECT_EQ(Binary(*set), std::string(2, '\0'));
    // Switched off and on again is the default.
    set->DisableRule("a");
    set->EnableRule("a");
    set->EnableRule("c");
    set->DisableRule("c");
    EXPECT_EQ(Rules(*set), "");
    const std::vector<bool> flags = Flags(*set);
    EXPECT_TRUE(LoadRules(*set, "END"));
    EXPECT_TRUE(LoadBinary(*set, std::string(2, '\0')));
    EXPECT_EQ(Flags(*set), flags);
}

TEST_F(RuleSave, BinaryRoundTripKeepsTheRulesWithoutEvent)
{
    auto set = Load(R"(
name Escort
Rule Name Screen end
Rule Name Pursue Disabled end
Rule Name Hold end
Rule Name Fire Event go Action "1" end
)");
    // Instances share their template's rules: switching one switches them all.
    cRuleSet ship(*set);
    ship.DisableRule("Screen");
    ship.EnableRule("Pursue");
    ship.DisableRule("Fire");
    const std::string bytes = Binary(ship);
    EXPECT_EQ(bytes, std::string("\x06\x00Screen\x00\x06\x00Pursue\x01\x00\x00", 20));
    const std::vector<bool> flags = Flags(ship);

    set->ResetRuleEnables();
    EXPECT_EQ(Binary(ship), std::string(2, '\0'));
    set->DisableRule("Hold");  // not in the save: back to its default
    set->DisableRule("Fire");
    cRuleSet loaded(*set);
    ASSERT_TRUE(LoadBinary(loaded, bytes));
    EXPECT_EQ(Flags(*set), flags);
    EXPECT_EQ(Binary(loaded), bytes);
}

TEST_F(RuleSave, DamagedBinaryChangesNothing)
{
    auto set = Load(R"(
Rule Name Screen end
Rule Name Pursue Disabled end
Rule Name Fire Event go Action "1" end
)");
    set->DisableRule("Screen");
    const std::string good = Binary(*set);
    set->ResetRuleEnables();
    set->DisableRule("Fire");
    const std::vector<std::string> bad = {
        std::string(),
        std::string("\x00", 1),
        std::string("\x06\x00Scr", 5),                              // name cut short
        std::string("\x06\x00Screen", 8),                           // no flag
        std::string("\x06\x00Screen\x00", 9),                       // no terminator
        std::string("\xC8\x00Screen\x00\x00\x00", 11),              // a length past the data
        std::string("\xFF\xFFScreen\x00\x00\x00", 11),              // negative length
        std::string("\x00\x01") + std::string(256, 'a') + std::string("\x00\x00\x00", 3),  // over 255
        std::string("\x06\x00Screen\x02\x00\x00", 11),              // flag out of range
        std::string("\x06\x00Sc\x00" "een\x00\x00\x00", 11),           // a zero in the name
        std::string("\x06\x00Shield\x00\x00\x00", 11),              // no such rule
    };
    const std::vector<bool> flags = Flags(*set);
    for (const std::string& bytes : bad) {
        EXPECT_FALSE(LoadBinary(*set, bytes)) << bytes.size();
        EXPECT_EQ(Flags(*set), flags) << bytes.size();
    }
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(LoadBinary(*set, good.substr(0, length))) << length;
    ASSERT_TRUE(LoadBinary(*set, good));
    EXPECT_FALSE(set->RulesWithoutEvent()[0]->enabled);
    EXPECT_FALSE(set->RulesWithEvent()[0]->enabled);  // kept in memory
}

TEST_F(RuleSave, RulesSharingANameComeBackToTheirOwnSwitches)
{
    auto set = Load(R"(
Rule Name Tribute Event turn Action "1" end
Rule Name Tribute Event trade Disabled Action "2" end
Rule Name Levy Event turn Action "3" end
Rule Name Levy Event trade Action "4" end
)");
    set->EnableRule("Tribute");  // only the second differs from its default
    set->DisableRule("Levy");    // both differ
    const std::string text = Rules(*set);
    EXPECT_EQ(text, "\"Tribute\" true\r\n\"Levy\" false\r\n\"Levy\" false\r\n");
    const std::vector<bool> flags = Flags(*set);
    set->ResetRuleEnables();
    ASSERT_TRUE(LoadRules(*set, text + "END\r\n"));
    EXPECT_EQ(Flags(*set), flags);
    // The binary reader matches the same way.
    set->ResetRuleEnables();
    ASSERT_TRUE(LoadBinary(*set, std::string("\x07\x00Tribute\x01\x00\x00", 12)));
    EXPECT_EQ(Flags(*set), (std::vector<bool>{true, true, true, true}));
    // A switch that changes nothing leaves every rule of the name at its default.
    set->DisableRule("Levy");
    ASSERT_TRUE(LoadRules(*set, "Levy true END"));
    EXPECT_EQ(Flags(*set), (std::vector<bool>{true, false, true, true}));
}

TEST_F(RuleSave, ReaderTakesWordsQuotesAndComments)
{
    auto set = Load(R"(
Rule Name end end
Rule Name Machines end
Rule Name "two words" end
)");
    set->DisableRule("end");
    set->DisableRule("Machines");
    set->DisableRule("two words");
    // Quoted, names that are keywords or hold blanks come back.
    const std::string text = Rules(*set);
    EXPECT_EQ(text, "\"end\" false\r\n\"Machines\" false\r\n\"two words\" false\r\n");
    set->ResetRuleEnables();
    ASSERT_TRUE(LoadRules(*set, text + "END"));
    EXPECT_EQ(Flags(*set), (std::vector<bool>{false, false, false}));
    // Keywords and flags in any case, names as words, comments anywhere.
    ASSERT_TRUE(LoadRules(*set, "// saved\r\n\"TWO WORDS\" /* off */ FALSE machines end \"end\" false\r\nEnd\r\n"));
    EXPECT_EQ(Flags(*set), (std::vector<bool>{false, true, false}));
}

TEST_F(RuleSave, NamesAFormCannotCarryAreNotWritten)
{
    auto set = Load("Rule Name \"\" end\nRule Name \"two\nlines\" end\nRule Name plain end\n");
    set->DisableRule("");
    set->DisableRule("two\r\nlines");
    set->DisableRule("plain");
    EXPECT_EQ(Rules(*set), "\"plain\" false\r\n");
    EXPECT_EQ(Binary(*set), std::string("\x0A\x00two\r\nlines\x00\x05\x00plain\x00\x00\x00", 23));
}

TEST_F(StrategySave, MachinesComeBackToTheirIndexesAfterOneWasKilled)
{
    auto set = Load(R"(
name Patrol
machine ID 0 Name Scout States Out Home end Statedef name Out end Statedef name Home end end
machine ID 1 Name Guard States Post Sleep end Statedef name Post end Statedef name Sleep end end
)");
    set->MachineAt(0)->SetStateQuiet("Home");
    set->MachineAt(1)->SetStateQuiet("Sleep");
    ASSERT_TRUE(set->KillMachine("Scout"));
    // The added machine gets the index 1 that Guard still has.
    EXPECT_EQ(set->AddMachine(FindMachineTemplate("Alert"), "Alarmed", nullptr), 1);
    const std::string text = Rules(*set);
    EXPECT_EQ(text, "Machines\r\n\tID 1 state \"Sleep\"\r\n\tname \"alert\" \tID 1 state \"Alarmed\"\r\nend\r\n");

    // Read back, the rule file's machines are all there again and each saved state finds
    // its own machine.
    ASSERT_TRUE(LoadRules(*set, text + "END\r\n"));
    ASSERT_EQ(set->MachineCount(), 3u);
    EXPECT_EQ(set->MachineAt(0)->current, nullptr);
    EXPECT_EQ(set->MachineAt(1)->current->name, "Sleep");
    EXPECT_FALSE(set->MachineAt(1)->copy);
    EXPECT_EQ(set->MachineAt(2)->current->name, "Alarmed");
    EXPECT_EQ(set->MachineAt(2)->index, 1);
    EXPECT_TRUE(set->MachineAt(2)->copy);

    // Resetting the machines goes back to the rule file's.
    set->ResetMachines();
    ASSERT_EQ(set->MachineCount(), 2u);
    EXPECT_STREQ(set->MachineAt(0)->GetName(), "Scout");
    EXPECT_EQ(set->MachineAt(1)->current, nullptr);
    // An instance starts from its template's machines.
    cRuleSet instance(*set);
    instance.MachineAt(0)->SetStateQuiet("Out");
    ASSERT_TRUE(LoadRules(instance, "END"));
    EXPECT_EQ(instance.MachineCount(), 2u);
    EXPECT_EQ(instance.MachineAt(0)->current, nullptr);
}

// The binary form of a battle's rule set keeps its machines: each in its state, the killed
// one gone and the added one back from its template. A list written before the machines
// entry existed leaves the machines as they are; a damaged entry changes nothing.
TEST_F(StrategySave, BinaryFormKeepsEachMachineInItsState)
{
    auto set = Load(R"(
name Patrol
Rule Name Screen end
machine ID 0 Name Scout States Out Home end Statedef name Out end Statedef name Home end end
machine ID 1 Name Guard States Post Sleep end Statedef name Post end Statedef name Sleep end end
)");
    cRuleSet ship(*set);
    ship.DisableRule("Screen");
    ship.MachineAt(0)->SetStateQuiet("Home");
    ship.MachineAt(1)->SetStateQuiet("Sleep");
    ASSERT_TRUE(ship.KillMachine("Scout"));
    ASSERT_EQ(ship.AddMachine(FindMachineTemplate("Alert"), "Alarmed", nullptr), 1);
    const std::string bytes = Binary(ship);

    auto states = [](const cRuleSet& rules) {
        std::string out;
        for (size_t i = 0; i < rules.MachineCount(); ++i) {
            const StateMachine* m = rules.MachineAt(i);
            out += m->name + "#" + std::to_string(m->index) + "=" + (m->current ? m->current->name : "-") + " ";
        }
        return out;
    };
    cRuleSet loaded(*set);
    loaded.MachineAt(0)->SetStateQuiet("Out");
    ASSERT_TRUE(LoadBinary(loaded, bytes));
    EXPECT_EQ(states(loaded), states(ship));
    EXPECT_EQ(states(loaded), "Guard#1=Sleep alert#1=Alarmed ");
    EXPECT_FALSE(loaded.RulesWithoutEvent()[0]->enabled);
    EXPECT_EQ(Binary(loaded), bytes);
    // A machine in no state comes back in none.
    loaded.MachineAt(0)->SetStateQuiet(nullptr);
    cRuleSet again(*set);
    ASSERT_TRUE(LoadBinary(again, Binary(loaded)));
    EXPECT_EQ(states(again), "Guard#1=- alert#1=Alarmed ");

    // Written before the machines were: the rules come back, the machines stay.
    set->ResetRuleEnables();
    cRuleSet old(*set);
    old.MachineAt(0)->SetStateQuiet("Out");
    ASSERT_TRUE(LoadBinary(old, std::string("\x06\x00Screen\x00\x00\x00", 11)));
    EXPECT_EQ(states(old), "Scout#0=Out Guard#1=- ");
    EXPECT_FALSE(old.RulesWithoutEvent()[0]->enabled);

    // Damaged: cut anywhere, a state or machine that does not exist, an entry twice.
    set->ResetRuleEnables();
    const std::string before = states(old);
    auto entry = [](const std::string& name, int index, const std::string& state) {
        std::string e(1, char(name.size()));
        e += '\0';
        e += name;
        e += std::string{char(index), '\0', '\0', '\0'};
        e += char(state.size());
        e += '\0';
        return e + state;
    };
    const std::string one("\xFF\xFF\x01\x00", 4);
    const std::string two("\xFF\xFF\x02\x00", 4);
    const std::string end(2, '\0');
    ASSERT_TRUE(LoadBinary(old, one + entry("Guard", 1, "Post") + end));
    EXPECT_EQ(states(old), "Guard#1=Post ");
    ASSERT_TRUE(LoadBinary(old, two + entry("Scout", 0, "Out") + entry("Guard", 1, "") + end));
    EXPECT_EQ(states(old), before);
    const std::vector<std::string> bad = {
        one + entry("Guard", 1, "Awake") + end,                         // no such state
        one + entry("Sentry", 3, "Post") + end,                         // no such machine
        two + entry("alert", 1, "Alarmed") + entry("alert", 2, "Alarmed") + end,  // added twice
        one + entry("Guard", 1, "Post") + one + entry("Guard", 1, "Post") + end,  // the entry twice
        std::string("\xFF\xFF\xFF\xFF", 4) + end,                   // a negative count
        one + entry(std::string("Gu\0rd", 5), 1, "Post") + end,       // a zero in a name
    };
    for (const std::string& b : bad) {
        EXPECT_FALSE(LoadBinary(old, b)) << b.size();
        EXPECT_EQ(states(old), before) << b.size();
    }
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_FALSE(LoadBinary(old, bytes.substr(0, length))) << length;
        EXPECT_EQ(states(old), before) << length;
    }
}

TEST_F(StrategySave, ClearedTimersAreNotSaved)
{
    Run("Timer(Envoy, 3, 0); Timer(Raid, 2, 0); clearTimer(Envoy)");
    std::string path;
    SaveGame(&path);
    NewSession();
    ASSERT_TRUE(LoadGame(path));
    ASSERT_EQ(Pool()->Timers().size(), 1u);
    EXPECT_EQ(Pool()->Timers()[0]->name, "Raid");
    Run("clearTimer(Raid)");
    EXPECT_EQ(SaveGame().find("Timers"), std::string::npos);
}
} // namespace

// A running mission keeps machine templates of its own: "AddMachine" takes the mission's
// before the global one of the same name, and a saved set holding such a machine reads back
// only while the mission runs.
TEST_F(StrategySave, TheRunningMissionsOwnMachinesComeFirst)
{
    auto mission = Load(R"(
machine ID 0 Name Beacon States Faint Strong end Statedef name Faint end Statedef name Strong end end
machine ID 1 Name Alert States Muted end Statedef name Muted end end
)");
    static cRuleSet* own = nullptr;
    own = mission.get();
    struct Source {
        ~Source() { SetMissionMachineSource(nullptr); }
    } source;
    SetMissionMachineSource([](const char* name) { return own ? own->FindMachine(name) : nullptr; });

    EXPECT_EQ(Run("AddMachine(Beacon, Strong, 0)"), 1.0f); // after the rule file's machine 0
    ASSERT_NE(g_strategyRuleSet.FindMachine("Beacon"), nullptr);
    EXPECT_EQ(g_strategyRuleSet.FindMachine("Beacon")->current->name, "Strong");
    // The mission's Alert, with its one state, and not the global one.
    EXPECT_EQ(Run("AddMachine(Alert, Muted, 0)"), 2.0f);
    EXPECT_EQ(g_strategyRuleSet.FindMachine("Alert")->current->name, "Muted");
    // Names neither has fail.
    EXPECT_EQ(Run("AddMachine(Nowhere, Faint, 0)"), 0.0f);

    const std::string saved = Rules(g_strategyRuleSet);
    ASSERT_NE(saved.find("name \"Beacon\""), std::string::npos) << saved;
    ASSERT_TRUE(LoadRules(g_strategyRuleSet, saved + "END\r\n"));
    EXPECT_EQ(g_strategyRuleSet.FindMachine("Beacon")->current->name, "Strong");
    // Without the mission the saved machine has no template to come back from.
    own = nullptr;
    EXPECT_FALSE(LoadRules(g_strategyRuleSet, saved + "END\r\n"));
    // The global templates still serve.
    g_strategyRuleSet.ResetMachines();
    EXPECT_EQ(Run("AddMachine(Alert, Alarmed, 0)"), 1.0f);
}
