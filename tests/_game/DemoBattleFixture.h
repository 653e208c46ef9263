#pragma once
// The real game, headless, in the demo battle at Ashmere: the start screen's menu, "Start
// Demo Mission", the zoom fast-forwarded, the lessons skipped, a short while of battle. Tests call built-ins
// from compiled expressions with a pool that names the battle's ships.

#include "_game/GVSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiWindow.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "strategy/UShip.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class DemoBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        ASSERT_TRUE(ChooseStartDemo(game));
        ASSERT_TRUE(RunIntoBattle(game, 10.0f));
        ASSERT_TRUE(SkipLessons(game));
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(game.Run(0.5f));
    }

    // The battle's ship of that name, null when none.
    TShip* Ship(const char* name)
    {
        TScene* running = g_mainView ? g_mainView->tactical : nullptr;
        for (TShip* s = running ? running->firstShip : nullptr; s; s = s->nextShip)
            if (s->entity && std::strcmp(s->entity->Name(), name) == 0)
                return s;
        return nullptr;
    }

    float Eval(const char* text, ScriptObject* context)
    {
        ExprNode* tree = nullptr;
        const bool ok = ExprParser::Compile(text, &tree, nullptr);
        std::unique_ptr<ExprNode> owned(tree);
        EXPECT_TRUE(ok) << text;
        return tree ? tree->Evaluate(context) : -12345.0f;
    }

    static float MissionVar(const char* name)
    {
        ScriptObject* pool = GetPool('M');
        return pool ? pool->GetVarValue(name) : -1.0f;
    }

    // The briefing that holds the battle, when it shows, is read and closed with its OK.
    void ReadBriefing()
    {
        GIPause* pause = g_mainView->pauseScreen;
        if (pause && pause->visible)
            game.Click(int(pause->window->X() + pause->okButton->def.x) + 40,
                       int(pause->window->Y() + pause->okButton->def.y) + 15);
    }

    // Long stretches in coarse frames.
    bool Wait(float seconds)
    {
        game.step = 0.25f;
        const bool running = game.Run(seconds);
        game.step = 1.0f / 30.0f;
        return running;
    }
    template <class Condition> bool WaitUntil(Condition done, float limit, float step = 0.25f)
    {
        game.step = step;
        const bool reached = game.RunUntil(done, limit);
        game.step = 1.0f / 30.0f;
        return reached;
    }

    gamerun::Watchdog watchdog{600}; // game seconds: the whole demo mission takes about 150
    gamerun::GameRun game;
    TScene* scene = nullptr;
};
