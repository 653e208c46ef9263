#pragma once
// A battle of the real game, headless on OpenGL, held still for pictures: the tests that
// find what a ship, a pass or an effect adds to the picture draw the same still frame with
// and without it.

#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "engine/DNode.h"
#include "strategy/UShip.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <string>

namespace battleview {

// The ship of the battle with that name, or null.
inline TShip* ShipNamed(TScene* scene, const char* name)
{
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (ship->entity && ship->entity->Name() && std::string(ship->entity->Name()) == name)
            return ship;
    return nullptr;
}

// A node and every node under it drawn or not.
inline void SetTreeActive(DNode* node, bool active)
{
    node->active = active;
    for (DNode* c = node->children.first; c; c = c->nextSibling)
        SetTreeActive(c, active);
}

class BattleView : public ::testing::Test {
protected:
    // The battle at that place, started from the command line; every frame drawn.
    void StartAt(const char* place)
    {
        ASSERT_TRUE(game.Start(place)) << game.Failure();
        ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        game.drawAll = true;
    }
    // The camera at eye looking at the point, nothing followed; the battle held still.
    void Look(const PVector3& eye, const PVector3& at)
    {
        scene->paused = true;
        scene->FocusCamera(nullptr, false, 0.0f);
        scene->camera.SetFromPositions(eye, at, 0.0f);
        game.Frame();
        game.Frame();
    }
    // The picture of one more frame.
    DFrameImage Still()
    {
        game.Frame();
        return game.Shot();
    }

    gamerun::Watchdog watchdog{180};
    gamerun::GameRun game;
    TScene* scene = nullptr;
};

} // namespace battleview
