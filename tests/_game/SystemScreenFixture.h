#pragma once
// The whole game, headless, arrived from the galaxy map in the system view of Halvan (the
// player's home system): the system screen and the date bar over the star-system scene.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/GVSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiWindow.h"
#include "screens/GISystem.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

class SystemScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.3f));
        halvan = g_universe->FindByName("Halvan");
        ASSERT_NE(halvan, nullptr);
        ASSERT_TRUE(GoToSystem(halvan, 10.0f));
        screen = SystemScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->visible);
        // Let the arrival settle and the icons find their planets.
        ASSERT_TRUE(game.Run(0.5f));
    }

    // Sends the view to a star system and runs the game fast until it stands in that system's
    // view; false when it does not get there within the limit (game seconds).
    bool GoToSystem(UEntity* system, float limit)
    {
        g_mainView->target = system;
        return FastForwardUntil(
            game,
            [&] {
                return g_mainView->state == GVSpace::StateSystem && g_mainView->system == system &&
                       !g_mainView->target;
            },
            limit);
    }

    // The centre of a top-level component (or of a child inside a frame) on the screen, in
    // window pixels of the 1024 x 768 test window.
    static void Centre(const DGuiComponent* c, int& x, int& y, float originX = 0.0f, float originY = 0.0f)
    {
        x = int(originX + c->def.x + float(c->def.w) / 2.0f);
        y = int(originY + c->def.y + float(c->def.h) / 2.0f);
    }

    gamerun::Watchdog watchdog{120};
    gamerun::GameRun game;
    UEntity* halvan = nullptr;
    GISystem* screen = nullptr;
};
