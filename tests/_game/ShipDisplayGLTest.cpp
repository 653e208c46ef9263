// How the ships of the Ashmere battle show on the real game, headless on OpenGL: a ship the
// player has not detected fades out, a cloaked ship comes back when its cloak drops, the
// screen filter is drawn in its three passes, and a far ship is picked inside its marks.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "engine/DRenderStats.h"
#include "engine/DSpace.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gamerun;

namespace {

class ShipDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
        ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 3.0f));
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->entity && std::string(s->entity->Name()) == "Dawnward")
                flagship = s;
        ASSERT_NE(flagship, nullptr);
    }

    Watchdog watchdog{180};
    GameRun game;
    TScene* scene = nullptr;
    TShip* flagship = nullptr;
};

} // namespace

TEST_F(ShipDisplay, AnUndetectedEnemyFadesAndACloakedShipComesBack)
{
    const int player = g_universe->PlayersRace();
    TShip* enemy = nullptr;
    for (TShip* s = scene->firstShip; s && !enemy; s = s->nextShip)
        if (s->RaceIndex() >= 0 && s->RaceIndex() != player)
            enemy = s;
    ASSERT_NE(enemy, nullptr);
    // Undetected: the ship fades out within 3.33 s; detected again it is back as fast.
    enemy->UpdateVisibilityFade(0.0f);
    enemy->detectedBy[player] = 0;
    enemy->fade = 0.0f;
    for (int i = 0; i < 35; ++i)
        enemy->UpdateVisibilityFade(0.1f);
    EXPECT_FLOAT_EQ(enemy->opacity, 0.0f);
    enemy->detectedBy[player] = 1;
    for (int i = 0; i < 17; ++i)
        enemy->UpdateVisibilityFade(0.1f);
    EXPECT_NEAR(enemy->opacity, 0.5f, 0.02f);
    // The player's own ship is never faded, whatever the shimmer of a cloak left behind.
    flagship->opacity = 0.05f;
    flagship->UpdateVisibilityFade(0.1f);
    EXPECT_FLOAT_EQ(flagship->opacity, 1.0f);
    flagship->opacity = 0.05f;
    ASSERT_TRUE(game.Run(0.2f));
    EXPECT_FLOAT_EQ(flagship->opacity, 1.0f);
}

TEST_F(ShipDisplay, TheSurpriseTimersStandWhileUnseenAndRunDownOnceSeen)
{
    const int player = g_universe->PlayersRace();
    const float surpriseTime = g_universe->scanning.SurpriseTime;
    ASSERT_GT(surpriseTime, 0.0f);
    struct Case {
        uint8_t detected;
        int8_t identified;
        float dt;
        float expected;
    } cases[] = {
        {0, 0, 1.0f, surpriseTime},                              // unseen: held at SurpriseTime
        {1, -1, 1.0f, surpriseTime},                             // misidentified: still a surprise
        {1, 1, 1.0f, std::max(0.0f, surpriseTime - 1.0f)},       // seen: it runs down
        {1, 0, surpriseTime + 5.0f, 0.0f},                       // and stops at 0
    };
    for (const Case& c : cases) {
        flagship->surprise[player] = surpriseTime;
        flagship->detectedBy[player] = c.detected;
        flagship->identifiedBy[player] = c.identified;
        flagship->UpdateVisibilityFade(c.dt);
        EXPECT_FLOAT_EQ(flagship->surprise[player], c.expected) << int(c.detected) << " " << int(c.identified);
    }
}

TEST_F(ShipDisplay, TheScreenFilterDrawsThreeQuadsAndTheFlashOne)
{
    game.drawAll = true;
    auto triangles = [&] {
        game.Frame();
        return game.app->space->stats[DRenderStats::Triangles];
    };
    scene->paused = true;
    ASSERT_TRUE(game.Run(0.2f));
    const uint32_t plain = triangles();
    ASSERT_TRUE(scene->SetScreenFilter(true));
    const uint32_t filtered = triangles();
    EXPECT_EQ(filtered, plain + 6);
    scene->flashLevel = 0.5f;
    const uint32_t flashed = triangles();
    EXPECT_EQ(flashed, filtered + 2);
}

TEST_F(ShipDisplay, AFarShipIsPickedInsideItsMarks)
{
    // A ship a few pixels wide is picked anywhere inside the 30-unit box its marks frame.
    flagship->screenBoxValid[0] = 1;
    flagship->screenBox[0][0] = 500.0f;
    flagship->screenBox[0][1] = 300.0f;
    flagship->screenBox[0][2] = 503.0f;
    flagship->screenBox[0][3] = 302.0f;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s != flagship)
            s->screenBoxValid[0] = 0;
    scene->PickShipAt(509.0f, 309.0f);
    EXPECT_EQ(scene->hoverShip, flagship);
    scene->PickShipAt(515.0f, 314.0f);
    EXPECT_EQ(scene->hoverShip, flagship);
    scene->PickShipAt(518.0f, 301.0f);
    EXPECT_EQ(scene->hoverShip, nullptr);
}
