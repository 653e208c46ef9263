#pragma once
// The whole game in a player's home of the test's own, with what the tests of saved games
// share: the demo battle entered, a save's bytes read and written, the running game as a save
// holds it.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "support/DemoStart.h"
#include "support/GameInOwnHome.h"
#include "support/SaveBytes.h"
#include "tactics/TScene.h"
#include "tactics/TShot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace gamerun {

// The frame time of runs that are compared with each other: 40 frames a second, a whole
// number of the program's clock units (0.1 ms). At 1/30 s a frame lasts 0.0333 or 0.0334 s by
// where the clock stood when it last restarted (a save or a load restarts it), and two runs
// of the same battle part after a few seconds for that alone.
inline constexpr float kEvenStep = 0.025f;

class ProgramSaves : public GameInOwnHome {
protected:
    // Menu, "Start Demo Mission", the zoom fast-forwarded, until the battle runs; its lessons
    // skipped.
    void EnterDemoBattle()
    {
        ASSERT_TRUE(ChooseStartDemo(game));
        ASSERT_TRUE(RunIntoBattle(game, 10.0f));
        ASSERT_NE(g_mainView->tactical, nullptr);
        ASSERT_TRUE(SkipLessons(game));
    }

    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(SaveFile(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(SaveFile(name), std::ios::binary) << bytes;
    }
    // The game as a save holds it right now.
    std::string Snapshot(const char* name = "snapshot")
    {
        EXPECT_TRUE(game.app->SaveGame(name));
        return Bytes(name);
    }

    static int ShotsInFlight(TScene* scene)
    {
        int n = 0;
        for (DNode* node = scene->nodes.first; node; node = node->next)
            n += dynamic_cast<TShot*>(node) != nullptr;
        return n;
    }

    Watchdog watchdog{240};
};

} // namespace gamerun
