// The main view's screens: made in the order of the screen registry, which orders every
// tick, overlay and input broadcast.

#include "_game/GVSpace.h"
#include "gui/GIInterface.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(MainViewScreens, TheScreensStandInTheRegistryInTheirOrderOfMaking)
{
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    ASSERT_NE(g_mainView, nullptr);
    // The main view's eighteen screens (their panels and the application's message box stand
    // in the registry too).
    const std::vector<std::string> want = {
        "Tactics_npcdialog", "Equip", "Zoom",  "Date", "Starmap", "system",   "Tactics",   "City",     "Startscrn",
        "OptionScreen",      "Movie", "Tutorial", "Title", "mail", "briefing", "pause", "dragdrop", "Evaluation"};
    std::vector<std::string> names;
    for (GIInterface* screen : GIInterface::Registry()) {
        const std::string name = screen->GetName() ? screen->GetName() : "";
        if (std::find(want.begin(), want.end(), name) != want.end())
            names.push_back(name);
    }
    EXPECT_EQ(names, want);
}
