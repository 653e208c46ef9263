#pragma once
// The demo battle at Ashmere on the real game, headless: the start screen's demo entry, the
// zoom into the location fast-forwarded, and the tactical interface's columns cascaded in.

#include "_game/GVSpace.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// A sanitizer build runs the battle several times slower.
#if defined(__SANITIZE_ADDRESS__)
#define TACTICS_BATTLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TACTICS_BATTLE_SANITIZED 1
#endif
#endif

class TacticsBattle : public ::testing::Test {
protected:
#ifdef TACTICS_BATTLE_SANITIZED
    static constexpr int kWatchdogSeconds = 900;
#else
    static constexpr int kWatchdogSeconds = 120;
#endif

    void SetUp() override
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        // Menu, then "Start Demo Mission"; the zoom into the location is fast-forwarded.
        ASSERT_TRUE(ChooseStartDemo(game));
        ASSERT_TRUE(RunIntoBattle(game, 10.0f));
        screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        ASSERT_NE(screen, nullptr);
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(game.Run(1.0f)); // the columns cascade in
    }

    // Lets game time pass in frames of a tenth of a second (a third of the frames of Run),
    // for waits where nothing is looked at frame by frame.
    bool Wait(float seconds)
    {
        const float step = game.step;
        game.step = 0.1f;
        const bool ok = game.Run(seconds);
        game.step = step;
        return ok;
    }

    gamerun::Watchdog watchdog{kWatchdogSeconds};
    gamerun::GameRun game;
    GITactics* screen = nullptr;
    TScene* scene = nullptr;
};

// Counts one event in a mission rule set of the test's own (the mission hears every unit
// event first, and the keys the interface leaves); the demo mission's rule set comes back
// afterwards.
class MissionEvents {
public:
    explicit MissionEvents(const char* event)
    {
        const std::string dir = testpaths::MakeTempDir("missionevents");
        path = dir + "/events.ini";
        std::ofstream(path, std::ios::binary)
            << "Rule Event " << event << " Action \"Seen := Seen + 1\" end\r\n";
        EXPECT_TRUE(fs.Init(nullptr, nullptr));
        DFilePtr file(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
        set.SetPool(&pool, false);
        EXPECT_TRUE(file && set.Load(file.get())) << cRuleSet::LastLoadError();
        saved = g_missionRuleSet;
        g_missionRuleSet = &set;
    }
    ~MissionEvents()
    {
        g_missionRuleSet = saved;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
    MissionEvents(const MissionEvents&) = delete;
    MissionEvents& operator=(const MissionEvents&) = delete;
    int Seen() { return int(pool.GetVarValue("Seen")); }

private:
    std::string path;
    DFileSystem fs;
    VarTree pool;
    cRuleSet set;
    cRuleSet* saved = nullptr;
};
