// Saved games: a played demo game written, loaded and written again byte for byte, the
// strategy rules' timers, switches and machine surviving the trip, the battle pools'
// sections, damaged saves that leave the running game as it was, and writes that fail without
// harming the save they were to replace.

#include "GameTurnFixture.h"

#include "_game/GameApplication.h"
#include "engine/Log.h"

#include "ai/RaceAI.h"
#include "platform/PFind.h"
#include "platform/PPath.h"
#include "platform/PProcess.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/SaveSections.h"
#include "script/StateMachine.h"
#include "script/TDelayedEvent.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/ULocation.h"
#include "strategy/UShip.h"
#include "strategy/UWork.h"
#include "support/FullDisk.h"
#include "support/SaveBytes.h"
#include "tactics/TScene.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (a child, reaped).
int ChildThatEnded()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<int>(child);
}

// A process that runs until killed (at the latest when the test ends).
struct RunningChild {
    pid_t pid = fork();
    RunningChild()
    {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~RunningChild() { Kill(); }
    void Kill()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -pid;
        }
    }
};

double ProcessRunSeconds(int pid)
{
    double ran = -1.0;
    PProcess::IsRunning(pid, &ran);
    return ran;
}

class SaveGames : public GameTurnFixture {
protected:
    void SetUp() override
    {
        GameTurnFixture::SetUp();
        app = std::make_unique<GameApplication>();
    }

    void TearDown() override
    {
        view->DeleteScenes();
        DeleteQueuedRuleSets();
        FreeLoadedVarTrees();
        app.reset();
        PPath::SetUserFolders("", "");
        GameTurnFixture::TearDown();
    }

    // The demo game, played from a temporary program folder that takes the save folder.
    void StartGame()
    {
        tempDir = testpaths::MakeTempDir("savegame");
        fs::create_directory_symlink(fs::path(testpaths::BinDir()) / "universe", fs::path(tempDir) / "universe");
        // The player's data folder, where the save folder goes, is the program folder here.
        PPath::SetUserFolders(tempDir + "/config/", tempDir + "/");
        Start(tempDir);
        // The galaxy map: a view state in which the game can be saved.
        view->state = GVSpace::StateGalaxy;
    }

    fs::path SavePath(const std::string& name) const { return fs::path(tempDir) / "save" / (name + ".sav"); }

    // The names of the save folder's temporaries, sorted, one a line.
    std::string Temporaries() const
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(fs::path(tempDir) / "save", error))
            if (e.path().extension() == ".tmp")
                names.insert(e.path().filename().string());
        std::string list;
        for (const std::string& name : names)
            list += name + "\n";
        return list;
    }

    // A file of the save folder last written the given number of seconds ago.
    void WriteAged(const std::string& fileName, double secondsAgo) const
    {
        const fs::path path = fs::path(tempDir) / "save" / fileName;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "UNIVERSE\n half a";
        fs::last_write_time(path, fs::file_time_type::clock::now() -
                                      std::chrono::duration_cast<fs::file_time_type::duration>(
                                          std::chrono::duration<double>(secondsAgo)));
    }

    std::string ReadSave(const std::string& name) const
    {
        std::ifstream in(SavePath(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void WriteSave(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(SavePath(name).parent_path());
        std::ofstream(SavePath(name), std::ios::binary) << bytes;
    }

    // The whole game as a saved game would hold it, ids numbered by appearance.
    std::string State()
    {
        return NormalisedIds(SaveText([](DStream* s) { GameApplication::WriteSaveSections(s); }));
    }

    float UVar(const char* name) { return GetPool('U') ? GetPool('U')->GetVarValue(name) : -1.0f; }

    const Rule* FindRule(const char* name) const
    {
        for (const auto* list : {&g_strategyRuleSet.RulesWithEvent(), &g_strategyRuleSet.RulesWithoutEvent()})
            for (const Rule* rule : *list)
                if (rule->name == name)
                    return rule;
        return nullptr;
    }

    const TDelayedEvent* FindTimer(const char* name)
    {
        ScriptObject* pool = GetPool('U');
        if (pool)
            for (const auto& timer : pool->Timers())
                if (!timer->done && timer->name == name)
                    return timer.get();
        return nullptr;
    }

    void RaiseStrategyEvent(const char* name)
    {
        VarTree params;
        g_strategyRuleSet.Event(&params, name);
    }

    int PlayTurns(int count)
    {
        int whole = 0;
        for (int i = 0; i < count; ++i)
            whole += Turn() ? 1 : 0;
        return whole;
    }

    std::unique_ptr<GameApplication> app;
};

TEST_F(SaveGames, APlayedGameSavesLoadsAndSavesAgainByteForByte)
{
    StartGame();
    PSrand(5);
    // The Brood's ultimatum comes in the war's sixth year, and the Concord yields at once: five
    // years later the Brood is sated and watches again.
    int played = 0, whole = 0;
    while (played < 17 && UVar("DrosskUltimatumSent") == 0.0f) {
        whole += PlayTurns(1);
        ++played;
    }
    ASSERT_EQ(UVar("DrosskUltimatumSent"), 1.0f);
    RaiseStrategyEvent("DrosskUltimatumYielded");
    ASSERT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
    whole += PlayTurns(17 - played);
    EXPECT_EQ(whole, 15); // the opening battle and the raid on Halvar take a press each
    ASSERT_TRUE(g_strategyRuleSet.IsInState("Watchful"));
    // The Concord yields again: its stance machine moves on, switches the tribute rule on and
    // starts a timer of five years.
    RaiseStrategyEvent("DrosskUltimatumYielded");
    EXPECT_EQ(PlayTurns(3), 3);
    ASSERT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
    ASSERT_NE(FindRule("DrosskTribute"), nullptr);
    ASSERT_TRUE(FindRule("DrosskTribute")->enabled);
    ASSERT_NE(FindTimer("DrosskSated"), nullptr);
    const float timeLeft = FindTimer("DrosskSated")->time;

    ASSERT_TRUE(app->SaveGame("first"));
    const std::string first = ReadSave("first");
    ASSERT_FALSE(first.empty());
    // Sections in their fixed order, the file closed by the last one's end.
    size_t at = 0;
    for (const char* keyword : {"UNIVERSE\r\n", "\r\nVARS\r\n", "\r\nRULES\r\n", "\r\nNPCS\r\n", "\r\nHISTORY\r\n",
                                "\r\nRELATIONS\r\n", "\r\nRACES\r\n"}) {
        size_t found = first.find(keyword, at);
        ASSERT_NE(found, std::string::npos) << keyword;
        at = found + 1;
    }
    EXPECT_EQ(first.rfind("UNIVERSE\r\n", 0), 0u);
    // The view's binary part closes the file; the text before it holds no zero byte.
    const size_t tail = first.find("END\r\n\r\nGVSPACE\r\n", at);
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(first.substr(0, tail).find('\0'), std::string::npos);
    EXPECT_EQ(Temporaries(), "");

    // The game goes on: the timer runs out and the machine returns to watching.
    PSrand(77);
    PlayTurns(4);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Watchful"));
    EXPECT_FALSE(FindRule("DrosskTribute")->enabled);
    const std::string onwards = State();

    ASSERT_TRUE(app->LoadGame("first"));
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
    EXPECT_TRUE(FindRule("DrosskTribute")->enabled);
    ASSERT_NE(FindTimer("DrosskSated"), nullptr);
    EXPECT_FLOAT_EQ(FindTimer("DrosskSated")->time, timeLeft);
    EXPECT_FLOAT_EQ(UVar("Date"), 2118.0f);
    ASSERT_TRUE(app->SaveGame("second"));
    EXPECT_EQ(ReadSave("second"), first);

    // From the loaded game the same years follow.
    PSrand(77);
    PlayTurns(4);
    EXPECT_EQ(State(), onwards);
}

// A game saved, loaded and saved again gives the same file, early and late: once characters
// have died and the history tells of it, the obituary names the character it named when it
// was saved (not the one the kind would choose among those living now).
TEST_F(SaveGames, SaveLoadSaveIsByteForByteAtEveryAge)
{
    StartGame();
    PSrand(21);
    int played = 0;
    bool obituary = false;
    for (int turns : {0, 5, 20, 60, 200}) {
        SCOPED_TRACE(std::to_string(turns) + " turns");
        PlayTurns(turns - played);
        played = turns;
        ASSERT_TRUE(app->SaveGame("aged"));
        const std::string saved = ReadSave("aged");
        ASSERT_TRUE(app->LoadGame("aged"));
        ASSERT_TRUE(app->SaveGame("again"));
        EXPECT_EQ(gamerun::WhereSavesPart(ReadSave("again"), saved), "same");
        obituary = obituary || saved.find("\"NPCDies\"") != std::string::npos;
    }
    // The game went far enough for the history to hold an obituary.
    EXPECT_TRUE(obituary);
}

// What a played game may hold that its save must give back as it was, each saved, loaded and
// saved again byte for byte: a project's progress of the year before (the panels show the
// last year's step from it), a support device a battle switched off (its type alone would
// switch it on), a ship turned by less than the file's angles show, a fleet at a marked place
// (which the linking walk passes over) with the place it came from, a fleet partway through a
// conduit (placed there by the load, it has not just entered it).
TEST_F(SaveGames, WhatAPlayedGameHoldsLoadsBackAsItWasSaved)
{
    StartGame();
    PSrand(4);
    ASSERT_GT(PlayTurns(3), 0);
    const int player = universe->PlayersRace();
    // The entities of a kind in the game as it is now (each load makes them anew).
    auto all = [&](std::initializer_list<int> kinds) {
        EntityList list;
        for (int kind : kinds)
            universe->CollectOfKind(kind, &list);
        return list;
    };
    auto firstPlayersFleet = [&]() -> UFleet* {
        for (UEntity* e : all({KIND_FLEET}))
            if (RaceOf(e) == player)
                return static_cast<UFleet*>(e);
        return nullptr;
    };

    struct Case {
        const char* what;
        std::function<void()> make;  // puts the state into the running game
        std::function<void()> check; // finds it again in the loaded one
    };
    std::string shipName;
    int slot = 0;
    std::string fleetName;
    float conduitTime = 0.0f;
    float progress = 0.0f, previous = 0.0f;
    const Case cases[] = {
        {"a project past its first year",
         [&] {
             UWork* work = Find("Halvar Academy")->FindWork();
             ASSERT_NE(work, nullptr);
             ASSERT_NE(work->PrevProgress, work->Progress) << "the project did not advance";
             progress = work->Progress;
             previous = work->PrevProgress;
         },
         [&] {
             UWork* work = Find("Halvar Academy")->FindWork();
             ASSERT_NE(work, nullptr);
             EXPECT_FLOAT_EQ(work->Progress, progress);
             EXPECT_FLOAT_EQ(work->PrevProgress, previous);
         }},
        {"a support device switched off",
         [&] {
             for (UEntity* e : all({KIND_SHIP, KIND_FLAGSHIP}))
                 for (int i = 1; i < UShip::kSlots && !slot; ++i) {
                     UDevice* d = static_cast<UShip*>(e)->slots[i];
                     if (RaceOf(e) == player && d && d->deviceType && d->deviceType->Category == 4 && d->Active) {
                         shipName = e->GetName();
                         slot = i;
                         d->Active = 0;
                     }
                 }
             ASSERT_NE(slot, 0) << "no support device on the player's ships";
         },
         [&] {
             auto* ship = Find<UShip>(shipName.c_str());
             ASSERT_NE(ship, nullptr);
             ASSERT_NE(ship->slots[slot], nullptr);
             EXPECT_EQ(ship->slots[slot]->Active, 0);
         }},
        {"a ship turned by a hair",
         [&] {
             // An angle too small for the six decimals of the file, either way.
             auto* ship = static_cast<UShip*>(all({KIND_SHIP, KIND_FLAGSHIP}).First());
             ASSERT_NE(ship, nullptr);
             ship->Orientation[2] = 1.0e-9f;
             ship->ConstRot[1] = -1.0e-9f;
             shipName = ship->GetName();
         },
         [&] {
             auto* ship = Find<UShip>(shipName.c_str());
             ASSERT_NE(ship, nullptr);
             EXPECT_EQ(ship->Orientation[2], 0.0f);
             EXPECT_EQ(ship->ConstRot[1], 0.0f);
         }},
        {"a fleet that came to a marked place",
         [&] {
             UFleet* fleet = firstPlayersFleet();
             ASSERT_NE(fleet, nullptr);
             // A marked place beside Clinker, as a mission makes one.
             auto* drift = new ULocation();
             drift->Init();
             drift->SetName("Clinker Drift");
             ASSERT_TRUE(drift->SetParent(Find("Clinker"), 0));
             ASSERT_EQ(drift->kind, KIND_LOCATION);
             ASSERT_TRUE(fleet->SetParent(drift, 0));
             ASSERT_NE(fleet->FromCelestial(), nullptr);
             fleetName = fleet->GetName();
             shipName = fleet->FromCelestial()->GetName();
         },
         [&] {
             auto* fleet = Find<UFleet>(fleetName.c_str());
             ASSERT_NE(fleet, nullptr);
             ASSERT_NE(fleet->FromCelestial(), nullptr);
             EXPECT_EQ(fleet->FromCelestial()->GetName(), shipName);
         }},
        {"a fleet partway through a conduit",
         [&] {
             UFleet* fleet = firstPlayersFleet();
             ASSERT_NE(fleet, nullptr);
             const EntityList conduits = all({KIND_CONDUIT});
             ASSERT_FALSE(conduits.Empty());
             auto* conduit = static_cast<UConduit*>(conduits.First());
             ASSERT_TRUE(fleet->SetParent(conduit, 0));
             ASSERT_GT(fleet->ConduitTime, 0.0f);
             // Half the way behind it, as a turn leaves it.
             fleet->ConduitTime *= 0.5f;
             fleetName = fleet->GetName();
             conduitTime = fleet->ConduitTime;
         },
         [&] {
             auto* fleet = Find<UFleet>(fleetName.c_str());
             ASSERT_NE(fleet, nullptr);
             EXPECT_NE(fleet->FindAncestor(KIND_CONDUIT), nullptr);
             EXPECT_FLOAT_EQ(fleet->ConduitTime, conduitTime);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        if (HasFailure())
            return;
        ASSERT_TRUE(app->SaveGame("held"));
        const std::string saved = ReadSave("held");
        ASSERT_TRUE(app->LoadGame("held"));
        c.check();
        ASSERT_TRUE(app->SaveGame("again"));
        EXPECT_EQ(gamerun::WhereSavesPart(ReadSave("again"), saved), "same");
    }
}

// Loading a game empties the running one first: a plea left unanswered there is not answered
// by that (its default answer's rules would run on a universe half emptied).
TEST_F(SaveGames, LoadingOverAnUnansweredPleaAnswersNothing)
{
    StartGame();
    PSrand(6);
    PlayTurns(3);
    ASSERT_EQ(UVar("GlimmerPlea"), 1.0f) << "the guilds' plea came";
    ASSERT_EQ(UVar("GlimmerSide"), 0.0f);
    ASSERT_TRUE(app->SaveGame("plea"));
    static std::vector<std::string> errors;
    errors.clear();
    LogSetObserver([](const char* line) {
        if (std::strstr(line, "ERROR"))
            errors.emplace_back(line);
    });
    const bool loaded = app->LoadGame("plea");
    LogSetObserver(nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(UVar("GlimmerSide"), 0.0f);
    EXPECT_EQ(universe->missions[21].storyLocation, nullptr);
}

TEST_F(SaveGames, TheBattlePoolsGetSectionsOfTheirOwn)
{
    StartGame();
    auto* scene = new TScene();
    view->tactical = scene;
    auto* ai = new RaceAI();
    ai->scene = scene;
    ai->race = 1;
    ai->tactic = new cRuleSet();
    ai->tacticVariables = new VarTree('T');
    ai->tactic->SetPool(ai->tacticVariables, true);
    ai->tacticVariables->SetVar("Aggression", 3.0f);
    scene->raceAIs[1] = ai;
    const uint32_t id = ai->tacticVariables->GetId();

    ASSERT_TRUE(app->SaveGame("battle"));
    const std::string text = ReadSave("battle");
    size_t races = text.find("\r\nRACES\r\n");
    size_t vartree = text.find("\r\nVARTREE\r\n");
    ASSERT_NE(vartree, std::string::npos);
    EXPECT_LT(races, vartree);
    EXPECT_NE(text.find("Aggression", vartree), std::string::npos);

    ASSERT_TRUE(app->LoadGame("battle"));
    EXPECT_EQ(view->tactical, nullptr); // the battle went with the old game
    // Outside a location the view saves no battle: no object took the pools, which went.
    EXPECT_EQ(LoadedVarTreeCount(), 0u);
    EXPECT_EQ(TakeLoadedVarTree(id), nullptr);
}

TEST_F(SaveGames, ADamagedSaveLeavesTheRunningGameAsItWas)
{
    StartGame();
    const std::string fresh = State();
    PSrand(3);
    PlayTurns(6);
    RaiseStrategyEvent("DrosskUltimatumYielded");
    ASSERT_TRUE(app->SaveGame("good"));
    // The readers' own checks: on a save without the checksum line, which would refuse every
    // case below before any reader saw it.
    const std::string good = gamerun::WithoutChecksum(ReadSave("good"));

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    const size_t npcs = good.find("\r\nNPCS\r\n");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut in the first third", good.substr(0, good.size() / 3)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut in the last third", good.substr(0, good.size() * 2 / 3)},
        {"last section without its end", good.substr(0, good.size() - 7)},
        {"last end cut", good.substr(0, good.size() - 5)},
        {"only the first sections", good.substr(0, npcs + 2)},
        {"empty", ""},
        {"unknown keyword in a section", replaced("UNIVERSE\r\n", "UNIVERSE\r\nWeather calm\r\n")},
        {"unknown section", replaced("\r\nNPCS\r\n", "\r\nNPCZ\r\n")},
        {"a section twice", good + good.substr(good.find("RELATIONS\r\n"), good.find("\r\nRACES\r\n") -
                                                                                good.find("RELATIONS\r\n"))},
        {"race out of range", replaced("RaceState 2", "RaceState 50")},
        {"relation out of range", replaced(" Rel 0 1 ", " Rel 0 77 ")},
        {"player's race out of range", replaced("PlayersRace 0.000000", "PlayersRace 77.000000")},
        {"maneuver out of range", replaced("\r\nMISSIONS\r\n", "\r\nmaneuver 12\r\nMISSIONS\r\n")},
        {"no such inventable", replaced("Invention_state\r\n\t0\r\n\t", "Invention_state\r\n\t0\r\n\t9")},
        {"system that is not there", replaced("system \"Drossa\"", "system \"Nowhere\"")},
        {"machine state that is not there", replaced("state \"Yielded\"", "state \"Sleeping\"")},
        {"rule that is not there", replaced("\"DrosskTribute\" true", "\"DrosskToll\" true")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayTurns(2);
        ASSERT_NE(State(), fresh);
        const std::string before = State();
        const float date = UVar("Date");
        const bool yielded = g_strategyRuleSet.IsInState("Yielded");
        WriteSave("bad", c.text);
        EXPECT_FALSE(app->LoadGame("bad"));
        EXPECT_EQ(State(), before);
        EXPECT_FLOAT_EQ(UVar("Date"), date);
        EXPECT_EQ(g_strategyRuleSet.IsInState("Yielded"), yielded);
    }
    // The running game plays on.
    const float date = UVar("Date");
    EXPECT_GT(PlayTurns(3), 0);
    EXPECT_GT(UVar("Date"), date);
    // And the good save still loads over it.
    ASSERT_TRUE(app->LoadGame("good"));
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
}

// Another copy of the game saves under the same name again and again while this one loads
// it: each save of the other takes the name's place whole (written aside, then renamed).
// Every load reads one of the two saves whole, the text and the view's part of the same file,
// and loads; none joins the text of one to the view's part of the other, and none is taken
// for damaged.
TEST_F(SaveGames, ASaveReplacedWhileItLoadsLoadsOneWholeSave)
{
    StartGame();
    view->state = GVSpace::StateGalaxy;
    PSrand(9);
    PlayTurns(2);
    ASSERT_TRUE(app->SaveGame("first"));
    PlayTurns(5);
    ASSERT_TRUE(app->SaveGame("second"));
    const std::string saves[2] = {ReadSave("first"), ReadSave("second")};
    ASSERT_NE(saves[0].find("\r\nGVSPACE\r\n"), saves[1].find("\r\nGVSPACE\r\n"));
    std::string states[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(app->LoadGame(i ? "second" : "first"));
        states[i] = State();
    }
    ASSERT_NE(states[0], states[1]);

    const fs::path folder = SavePath("shared").parent_path();
    std::atomic<bool> stop{false};
    std::atomic<int> replaced{0};
    std::thread other([&] {
        // The other copy: each of its saves a new file that is renamed over the name.
        for (int n = 0; !stop; ++n) {
            const fs::path made = folder / ("other." + std::to_string(n % 2));
            std::error_code error;
            fs::copy_file(SavePath(n % 2 ? "second" : "first"), made, fs::copy_options::overwrite_existing, error);
            fs::rename(made, SavePath("shared"), error);
            replaced += error ? 0 : 1;
        }
    });
    while (replaced == 0)
        std::this_thread::yield();
    int loads = 0, failed = 0, mixed = 0;
    for (; loads < 150; ++loads) {
        if (!app->LoadGame("shared")) {
            ++failed;
            continue;
        }
        const std::string state = State();
        mixed += state != states[0] && state != states[1];
    }
    stop = true;
    other.join();
    EXPECT_GT(replaced, 1);
    EXPECT_EQ(failed, 0) << "of " << loads << " loads, while the save was replaced " << replaced << " times";
    EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
}

TEST_F(SaveGames, AMissingSaveChangesNothing)
{
    StartGame();
    PlayTurns(2);
    const std::string before = State();
    EXPECT_FALSE(app->LoadGame("absent"));
    EXPECT_EQ(State(), before);
    EXPECT_FALSE(app->LoadGame("../universe/strategy/rules"));
    EXPECT_EQ(State(), before);
    // What sits under a save's name without being a file: a folder, a pipe that nothing
    // writes into (read the ordinary way it would hold the game up for ever).
    fs::create_directories(SavePath("folder"));
    ASSERT_EQ(::mkfifo(SavePath("pipe").c_str(), 0644), 0);
    ::alarm(60);
    for (const char* name : {"folder", "pipe"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(app->LoadGame(name));
        EXPECT_EQ(State(), before);
    }
    ::alarm(0);
}

// A save that is there but is not read is not "not found" in the log: the log names what it
// is (a file far larger than a save, a folder, a pipe), and the running game stays.
TEST_F(SaveGames, ASaveThatIsThereButNotReadIsLoggedForWhatItIs)
{
    StartGame();
    PlayTurns(1);
    const std::string before = State();
    fs::create_directories(SavePath("huge").parent_path());
    {
        std::ofstream(SavePath("huge")) << "UNIVERSE\r\n";
    }
    fs::resize_file(SavePath("huge"), uint64_t(3) << 30); // sparse: no disk is used
    fs::create_directories(SavePath("folder"));
    ASSERT_EQ(::mkfifo(SavePath("pipe").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* said; // in the line every run prints, null for none
        const char* logged; // in the game's log
    } cases[] = {
        {"absent", nullptr, "file not found"},
        {"huge", "was not loaded: it is too large to be a save (3221225472 bytes", "3221225472 bytes, too large"},
        {"folder", "was not loaded: it is not a plain file", "file not found"},
        {"pipe", "was not loaded: it is not a plain file", "file not found"},
    };
    ::alarm(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogEnable(true);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app->LoadGame(c.name));
        const std::string err = testing::internal::GetCapturedStderr();
        LogEnable(false);
        EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        const std::string warning = "kestrune: the saved game " + SavePath(c.name).string() + " ";
        if (c.said) {
            EXPECT_NE(err.find(warning + c.said), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("kestrune: "), std::string::npos) << err;
        }
        if (std::strcmp(c.name, "huge") == 0) {
            EXPECT_EQ(err.find("not found"), std::string::npos) << err;
        }
        EXPECT_EQ(State(), before);
    }
    ::alarm(0);
}

TEST_F(SaveGames, ADamagedSaveLeavesTheRunningGameAsItWasWhenTheSaveFolderTakesNoNewFile)
{
    StartGame();
    PSrand(3);
    PlayTurns(4);
    ASSERT_TRUE(app->SaveGame("good"));
    const std::string good = ReadSave("good");
    WriteSave("bad", good.substr(0, good.size() / 2));
    PlayTurns(2);
    const std::string before = State();
    const float date = UVar("Date");
    // The folder is full, or cannot be written: the file the running game would be put into
    // there cannot be made.
    const fs::path disk = PPath::ToNative(GameApplication::RunningGamePath().c_str());
    fs::create_directories(disk);
    EXPECT_FALSE(app->LoadGame("bad"));
    EXPECT_EQ(State(), before);
    EXPECT_FLOAT_EQ(UVar("Date"), date);
    EXPECT_GT(PlayTurns(2), 0);
    EXPECT_GT(UVar("Date"), date);
    // A good save loads all the same, and nothing else came into the folder.
    ASSERT_TRUE(app->LoadGame("good"));
    EXPECT_EQ(ReadSave("good"), good);
    EXPECT_EQ(Temporaries(), disk.filename().string() + "\n");
    fs::remove(disk);
}

TEST_F(SaveGames, AFailedWriteLeavesTheOldSaveAlone)
{
    StartGame();
    ASSERT_TRUE(app->SaveGame("keep"));
    const std::string keep = ReadSave("keep");
    PlayTurns(2);
    const std::string temporary = GameApplication::TemporaryPath(SavePath("keep").string());

    // The disk fills up after two kilobytes. The line says the old save is kept only where
    // there is one.
    std::string said;
    bool saved = true, savedNew = true;
    {
        testdisk::FullDisk full(2048);
        ASSERT_TRUE(full.Full());
        testing::internal::CaptureStderr();
        saved = app->SaveGame("keep");
        savedNew = app->SaveGame("new");
        said = testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(savedNew);
    EXPECT_EQ(said, "kestrune: cannot write the saved game " + SavePath("keep").string() + "; the old one is kept\n" +
                        "kestrune: cannot write the saved game " + SavePath("new").string() + "\n");
    EXPECT_EQ(ReadSave("keep"), keep);
    EXPECT_FALSE(fs::exists(SavePath("new")));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(Temporaries(), "");

    // The temporary file cannot be made.
    fs::create_directory(temporary);
    EXPECT_FALSE(app->SaveGame("keep"));
    EXPECT_EQ(ReadSave("keep"), keep);
    fs::remove(temporary);

    // Names that are not plain file names, and no main view: nothing is written.
    for (const char* name : {"", "../escape", "..\\escape", "..", ".", "a/../../escape", "/tmp/escape",
                             "save/../../escape", "a/b", "a\\b", "c:x", ".hidden", "tab\tname", "line\nbreak"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(GameApplication::IsSaveName(name));
        EXPECT_FALSE(app->SaveGame(name));
        EXPECT_FALSE(app->LoadGame(name));
    }
    EXPECT_FALSE(GameApplication::IsSaveName(nullptr));
    for (const char* name : {"a..b", "name.", "with space", "x", "caf\xe9"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(GameApplication::IsSaveName(name));
    }
    // The longest name there may be, and one letter more.
    EXPECT_TRUE(app->SaveGame(std::string(200, 'x').c_str()));
    EXPECT_TRUE(fs::is_regular_file(SavePath(std::string(200, 'x'))));
    EXPECT_TRUE(app->LoadGame(std::string(200, 'x').c_str()));
    EXPECT_FALSE(app->SaveGame(std::string(201, 'x').c_str()));
    EXPECT_FALSE(app->LoadGame(std::string(201, 'x').c_str()));
    for (const auto& e : fs::directory_iterator(fs::path(tempDir)))
        EXPECT_NE(e.path().filename().string().find("escape"), 0u) << e.path();
    EXPECT_FALSE(fs::exists("/tmp/escape.sav"));
    EXPECT_FALSE(fs::exists(fs::path(tempDir) / "escape.sav"));
    g_mainView = nullptr;
    EXPECT_FALSE(app->SaveGame("keep"));
    g_mainView = view.get();
    EXPECT_EQ(ReadSave("keep"), keep);

    // A write that works replaces the old save.
    ASSERT_TRUE(app->SaveGame("keep"));
    EXPECT_NE(ReadSave("keep"), keep);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(SaveGames, NoSaveFolderThatCanBeMadeMeansNoSaveAndOneLineNamingIt)
{
    StartGame();
    std::ofstream(fs::path(tempDir) / "save") << "not a folder";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app->SaveGame("any"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kestrune: cannot write saved games into " + tempDir + "/save/\n");
    fs::remove(fs::path(tempDir) / "save");

    // The folders are made when missing, the player's data folder too.
    PPath::SetUserFolders(tempDir + "/config/", tempDir + "/deeper/data/");
    EXPECT_TRUE(app->SaveGame("any"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(tempDir) / "deeper" / "data" / "save" / "any.sav"));
    EXPECT_TRUE(app->LoadGame("any"));
}

TEST_F(SaveGames, SavesCutOffHalfwayAreRemovedAndNeverListed)
{
    StartGame();
    ASSERT_TRUE(app->SaveGame("keep"));
    const std::string keep = ReadSave("keep");
    // What a program killed while saving leaves: the temporary beside the whole old save. Its
    // writer is gone (a child that ended), or was this very process id in an earlier run.
    const int gone = ChildThatEnded();
    WriteAged("keep.sav." + std::to_string(gone) + ".tmp", 0);
    WriteAged(fs::path(GameApplication::TemporaryPath("lost.sav")).filename().string(), 0);
    fs::create_directory(fs::path(tempDir) / "save" / "folder.sav.1.tmp"); // not a file: left alone

    PFind listing;
    ASSERT_TRUE(listing.First((GameApplication::SaveFolder() + "*.sav").c_str()));
    EXPECT_STREQ(listing.Name(), "keep.sav");
    EXPECT_FALSE(listing.Next()) << "a temporary is never offered as a save";

    EXPECT_EQ(GameApplication::RemoveStaleSaves(), 2);
    EXPECT_EQ(Temporaries(), "folder.sav.1.tmp\n");
    EXPECT_EQ(ReadSave("keep"), keep);
    EXPECT_EQ(GameApplication::RemoveStaleSaves(), 0);

    // Saving another game clears them as well.
    WriteAged("x.sav." + std::to_string(gone) + ".tmp", 0);
    ASSERT_TRUE(app->SaveGame("other"));
    EXPECT_EQ(Temporaries(), "folder.sav.1.tmp\n");
    EXPECT_EQ(ReadSave("keep"), keep);
}

// Two copies of the game share the save folder: one saving (or putting its game aside while
// it loads another) while the other starts, saves or lists its saves.
TEST_F(SaveGames, AnotherRunningCopysSaveInProgressSurvives)
{
    StartGame();
    // The other copy: a process that runs now and started before its files were written.
    RunningChild other;
    ASSERT_GT(other.pid, 0);
    const std::string id = std::to_string(other.pid);
    WriteAged("shared.sav." + id + ".tmp", 0);
    WriteAged(".running.sav." + id + ".tmp", 0);

    EXPECT_EQ(GameApplication::RemoveStaleSaves(), 0);
    ASSERT_TRUE(app->SaveGame("shared"));
    EXPECT_EQ(Temporaries(), ".running.sav." + id + ".tmp\nshared.sav." + id + ".tmp\n");
    // This copy's own save went into a file of its own, and loads.
    EXPECT_TRUE(app->LoadGame("shared"));
    EXPECT_EQ(Temporaries(), ".running.sav." + id + ".tmp\nshared.sav." + id + ".tmp\n");

    // The other copy is killed halfway: its temporaries go at the next look.
    other.Kill();
    EXPECT_EQ(GameApplication::RemoveStaleSaves(), 2);
    EXPECT_EQ(Temporaries(), "");
}

TEST(SaveTemporaries, StaleOnlyWhenNoRunningCopyCanStillBeWritingThem)
{
    const std::string self = std::to_string(getpid());
    const std::string parent = std::to_string(getppid()); // runs, and started before this test
    const int ended = ChildThatEnded();
    const std::string gone = std::to_string(ended);
    const double hour = GameApplication::kStaleTemporaryAge;
    struct Case {
        std::string name;
        double age;
        bool stale;
    };
    const Case cases[] = {
        // A live writer keeps its temporary, unless it started after the file's last write:
        // then its id was handed out again.
        {"a.sav." + parent + ".tmp", 0, false},
        {"a.sav." + parent + ".tmp", 10 * hour, ProcessRunSeconds(getppid()) >= 0},
        {"a.sav." + gone + ".tmp", 0, true},
        {"a.sav." + self + ".tmp", 0, true},
        {".running.sav." + gone + ".tmp", 0, true},
        {".running.sav." + parent + ".tmp", 0, false},
        {"A.SAV." + gone + ".TMP", 0, true},
        // From before temporaries named their writer: only once long untouched.
        {"a.sav.tmp", 60, false},
        {"a.sav.tmp", hour + 1, true},
        {".running.sav.tmp", hour + 1, true},
        // Not save temporaries at all.
        {"a.sav", 10 * hour, false},
        {"a.tmp", 10 * hour, false},
        {"a.sav.x1.tmp", 10 * hour, false},
        {"a.sav..tmp", 10 * hour, false},
        {"a.save." + gone + ".tmp", 10 * hour, false},
        {"a.sav.99999999999.tmp", 10 * hour, false},
        {".tmp", 10 * hour, false},
        {"", 10 * hour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " written " + std::to_string(c.age) + " s ago");
        EXPECT_EQ(GameApplication::IsStaleTemporary(c.name.c_str(), c.age), c.stale);
    }
    EXPECT_FALSE(GameApplication::IsStaleTemporary(nullptr, 10 * hour));
}

} // namespace
