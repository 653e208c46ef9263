// Ships that are hard to see, on the real game, headless on OpenGL, read back from the
// picture: an enemy the player's sensors have lost fades out of the picture and comes back
// once found again, and the Sill relay, which shimmers faintly to its own side's eyes while
// its veil is up, stands out whole again once the veil drops. Each ship's share of the
// picture is found by drawing the same still frame with and without it.

#include "_game/GVSpace.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/BattleView.h"
#include "support/GameRun.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace fadelooks {

using gamerun::Brightness;
using gamerun::PixelAt;


class HiddenShips : public battleview::BattleView {
protected:
    void StartAt(const char* place)
    {
        BattleView::StartAt(place);
        player = g_universe->PlayersRace();
    }
    TShip* Named(const char* name) { return battleview::ShipNamed(scene, name); }
    // The camera a few radii off the ship's flank, held there.
    void LookAt(TShip* ship)
    {
        const PVector3 c = ship->Centre();
        scene->FocusCamera(nullptr, false, 0.0f);
        scene->camera.SetFromPositions(VecAdd(c, {3.0f * ship->Radius(), ship->Radius(), -3.0f * ship->Radius()}), c, 0.0f);
        const bool paused = scene->paused;
        scene->paused = true;
        game.Frame();
        game.Frame();
        scene->paused = paused;
        watched = ship;
    }
    // How much the watched ship adds to the picture, the battle held still: the summed
    // brightness difference over its screen box between the picture and the picture without
    // it.
    double Presence()
    {
        LookAt(watched);
        const bool paused = scene->paused;
        scene->paused = true;
        game.Frame();
        EXPECT_TRUE(watched->screenBoxValid[0]);
        const float* box = watched->screenBox[0];
        const DFrameImage with = game.Shot();
        battleview::SetTreeActive(watched, false);
        game.Frame();
        const DFrameImage without = game.Shot();
        battleview::SetTreeActive(watched, true);
        game.Frame();
        scene->paused = paused;
        double sum = 0.0;
        for (int y = int(box[1]); y < int(box[3]); ++y)
            for (int x = int(box[0]); x < int(box[2]); ++x)
                sum += std::abs(Brightness(PixelAt(with, x, y)) - Brightness(PixelAt(without, x, y)));
        return sum;
    }

    // The same, at the same moment, with the watched ship drawn whole (the ship turns as
    // the battle runs, so its share of the picture is only compared at one pose).
    double WholePresence()
    {
        const float fade = watched->fade, opacity = watched->opacity;
        watched->fade = 0.0f;
        watched->opacity = 1.0f;
        const double whole = Presence();
        watched->fade = fade;
        watched->opacity = opacity;
        return whole;
    }

    TShip* watched = nullptr;
    int player = 0;
};

TEST_F(HiddenShips, AnEnemyTheSensorsLoseFadesOutAndComesBackWhenFound)
{
    StartAt("Ashmere");
    TShip* enemy = nullptr;
    for (TShip* s = scene->firstShip; s && !enemy; s = s->nextShip)
        if (s->RaceIndex() >= 0 && s->RaceIndex() != player && s->Can(CapSolid))
            enemy = s;
    ASSERT_NE(enemy, nullptr);
    // What the player's race sees of the enemy is the test's to say (as a mission's
    // detectEnable and setDetected say it).
    enemy->frozenFor[player] = 1;
    enemy->detectedBy[player] = 1;
    // Past the battle's opening moments, whose flashes can wash over the whole picture.
    ASSERT_TRUE(game.Run(2.0f));
    LookAt(enemy);
    const double seen = Presence();
    ASSERT_GT(seen, 5000.0) << "a detected enemy stands out";
    // Lost: it fades at 0.3 a second.
    enemy->detectedBy[player] = 0;
    ASSERT_TRUE(game.Run(5.0f / 3.0f));
    EXPECT_NEAR(enemy->opacity, 0.5f, 0.05f);
    const double half = Presence();
    const double wholeThen = WholePresence();
    ASSERT_GT(wholeThen, 5000.0);
    EXPECT_LT(half, 0.8 * wholeThen) << "half faded";
    EXPECT_GT(half, 0.2 * wholeThen) << "but still there";
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(enemy->opacity, 0.0f);
    const double gone = Presence();
    EXPECT_LT(gone, 0.05 * WholePresence()) << "gone from the picture";
    // Found again: back as fast.
    enemy->detectedBy[player] = 1;
    ASSERT_TRUE(game.Run(3.5f));
    EXPECT_EQ(enemy->opacity, 1.0f);
    EXPECT_GT(Presence(), 5000.0) << "standing out again";
}

TEST_F(HiddenShips, TheRelayShimmersBehindItsVeilAndStandsOutWholeWhenItDrops)
{
    StartAt("Sill");
    TShip* relay = Named("Lamplighter");
    ASSERT_NE(relay, nullptr);
    ASSERT_EQ(relay->RaceIndex(), player) << "the relay is the player's";
    TDevice* veil = relay->FindDeviceOfType(31, false);
    ASSERT_NE(veil, nullptr) << "the relay carries its veil";
    ASSERT_TRUE(veil->entity->Active) << "and has it up";
    // The pack strips the relay within seconds: here it loses sight of it (as a mission's
    // hideShip makes it) and cannot harm it, so that the shield holds; the relay's pilot
    // keeps the veil up (stealth shield mode).
    for (int race = 0; race < 50; ++race)
        if (race != player) {
            relay->frozenFor[race] = 1;
            relay->detectedBy[race] = 0;
        }
    relay->undamageable = true;
    ASSERT_NE(relay->shipAI, nullptr);
    ASSERT_NE(ShipAI::Of(relay->shipAI)->pilot, nullptr);
    ShipAI::Of(relay->shipAI)->pilot->shieldMode = 1;
    // The shimmer comes up over 2.5 s.
    ASSERT_TRUE(game.Run(3.0f));
    LookAt(relay);
    EXPECT_LT(relay->opacity, 0.5f) << "a faint shimmer";
    const double veiled = Presence();
    ShipAI::Of(relay->shipAI)->pilot->shieldMode = 0;
    veil->SetActive(false);
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(relay->opacity, 1.0f) << "whole again";
    const double whole = Presence();
    EXPECT_GT(whole, 1.5 * veiled) << "the relay stands out again once its veil drops";
    EXPECT_GT(whole, 5000.0);
    // Up again, it shimmers again.
    ShipAI::Of(relay->shipAI)->pilot->shieldMode = 1;
    veil->SetActive(true);
    ASSERT_TRUE(game.Run(3.0f));
    EXPECT_LT(relay->opacity, 0.5f);
}

} // namespace fadelooks
