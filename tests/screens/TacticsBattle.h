#pragma once
// The demo battle at Ashmere on the real game, headless: the start screen's demo entry, the
// zoom into the location fast-forwarded, and the tactical interface's columns cascaded in.

#include "_game/GVSpace.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

class TacticsBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        // Menu, then "Start Demo Mission"; the zoom into the location is fast-forwarded.
        game.Click(100, 100);
        ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
        game.Click(512, 430 + 38 + 17);
        ASSERT_TRUE(game.RunUntil(
            [&] {
                if (g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                    game.Post(WM_KEYDOWN, ' ', 0);
                return g_mainView->state == GVSpace::StateLocation && g_mainView->mode == GVSpace::ModeTactics;
            },
            10.0f));
        screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        ASSERT_NE(screen, nullptr);
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(game.Run(1.0f)); // the columns cascade in
    }

    gamerun::Watchdog watchdog{120};
    gamerun::GameRun game;
    GITactics* screen = nullptr;
    TScene* scene = nullptr;
};
