#pragma once
// The AI's small battles shown in the game's own main view, for the built-ins that reach the
// battle, the screens and the interface switches through the view.

#include "ai/AIFixture.h"

#include "_game/GVSpace.h"

class AIViewScene : public AIScene {
protected:
    void SetUp() override
    {
        AIScene::SetUp();
        view.tactical = scene.get();
        g_mainView = &view;
    }
    void TearDown() override
    {
        view.tactical = nullptr;
        g_mainView = nullptr;
        AIScene::TearDown();
    }

    // Made after the fixture's own view, so the battle's, the script's and the universe's
    // requests reach this one.
    GVSpace view;
};
