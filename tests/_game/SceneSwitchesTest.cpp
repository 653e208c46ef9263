// The battle's interface switches and what the battle leaves behind: the maneuver switches
// copied from the universe when a battle starts, the gates' marks shown only while gate
// picking is on (switch 1, not 2), and a battle that ends silencing its sounds and taking
// its lines of text off the screen.

#include "tactics/BattleFixture.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "effects/CSoundBuffer.h"
#include "effects/CSoundManager.h"
#include "effects/CSoundStatic.h"
#include "effects/DEfxBase.h"
#include "engine/DMath.h"
#include "gui/DTextOverlay.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/SceneGate.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sceneswitches {

TEST_F(BattleFixture, ABattleStartsWithTheUniversesManeuverSwitchesAndGatePickingOn)
{
    const uint8_t defaults[10] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
    std::memcpy(universe->maneuverEnabled, defaults, sizeof defaults);
    ASSERT_NE(Build(), nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(scene->guiDefaults[i], defaults[i]) << "switch " << 100 + i;
    EXPECT_EQ(scene->guiEnable[0], 1) << "gate picking";
    EXPECT_EQ(scene->guiEnable[1], 1);
    // Another battle takes the switches as they are then; the first one keeps its copies.
    std::unique_ptr<TScene> first = std::move(scene);
    universe->maneuverEnabled[2] = 0;
    universe->maneuverEnabled[5] = 1;
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(scene->guiDefaults[2], 0);
    EXPECT_EQ(scene->guiDefaults[5], 1);
    EXPECT_EQ(first->guiDefaults[2], 1);
    first.reset();
}

using gamerun::Brightness;
using gamerun::PixelAt;

class BattleOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
        ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
    }
    gamerun::Watchdog watchdog{180};
    gamerun::GameRun game;
    TScene* scene = nullptr;
};

TEST_F(BattleOnScreen, AnOpenGatesMarksShowOnlyWhileGatePickingIsOn)
{
    ASSERT_GT(scene->gateCount, 0);
    SceneGate* gate = scene->gates[0];
    gate->Open(true);
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_GT(gate->openLevel, 0.9999f) << "the marks of an open gate";
    game.drawAll = true;
    scene->paused = true;
    scene->FocusCamera(nullptr, false, 0.0f);
    scene->camera.SetFromPositions(VecAdd(gate->position, VecScale(gate->direction, 40000.0f)), gate->position, 0.0f);
    game.Run(0.1f);
    ASSERT_TRUE(gate->onScreenIn[0]);
    const float* box = gate->screenBox[0];
    // The pixels of the box's frame that differ between two pictures.
    auto marks = [&](const DFrameImage& a, const DFrameImage& b) {
        int n = 0;
        for (int y = int(box[1]) - 2; y <= int(box[3]) + 2; ++y)
            for (int x = int(box[0]) - 2; x <= int(box[2]) + 2; ++x) {
                const bool frame = x < box[0] + 6 || x > box[2] - 6 || y < box[1] + 6 || y > box[3] - 6;
                n += frame && std::abs(Brightness(PixelAt(a, x, y)) - Brightness(PixelAt(b, x, y))) > 60;
            }
        return n;
    };
    struct Case {
        uint8_t one, two;
        bool shown;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, true}, {0, 0, false}};
    scene->guiEnable[0] = 0;
    scene->guiEnable[1] = 1;
    game.Frame();
    const DFrameImage bare = game.Shot();
    for (const Case& c : cases) {
        scene->guiEnable[0] = c.one;
        scene->guiEnable[1] = c.two;
        game.Frame();
        EXPECT_EQ(marks(game.Shot(), bare) > 8, c.shown) << "switch 1 " << int(c.one) << ", switch 2 " << int(c.two);
    }
}

TEST_F(BattleOnScreen, ABattleThatEndsSilencesItsSoundsAndTakesItsLinesOffTheScreen)
{
    auto* effects = static_cast<DEfxBase*>(scene->effects); // the game's effect system
    CSoundManager* sounds = effects ? effects->soundManager : nullptr;
    ASSERT_NE(sounds, nullptr);
    // A looping sound of the battle, started.
    int loop = 0;
    for (int i = 1; i < CSoundManager::SoundCount && !loop; ++i)
        if (sounds->sounds[i].id == i && sounds->sounds[i].looping && sounds->sounds[i].groupRecord)
            loop = i;
    ASSERT_GT(loop, 0) << "the demo has a looping sound";
    sounds->PlaySound(nullptr, loop, loop, 1.0f);
    ASSERT_TRUE(game.Run(0.1f));
    ASSERT_NE(sounds->sounds[loop].buffer, nullptr);
    ASSERT_TRUE(sounds->sounds[loop].buffer->IsPlaying());
    // Lines of the battle (key 300) and of another owner on the screen, and more of the
    // battle's still to come.
    DTextOverlay* overlay = g_gameApplication->mainOverlay;
    ASSERT_NE(overlay, nullptr);
    auto print = [&](int key, float delay, const char* text) {
        overlay->key = key;
        overlay->id = 1;
        overlay->delay = delay;
        overlay->x = 100.0f;
        overlay->y = 100.0f;
        overlay->colour = {1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_TRUE(overlay->Print(text));
    };
    print(300, 0.0f, "RELAY FOUND");
    print(301, 0.0f, "KEPT");
    ASSERT_TRUE(game.Run(0.5f));
    print(300, 5.0f, "LATER");
    auto glyphs = [&](int key) {
        int n = 0;
        for (const DTextOverlay::Glyph* g = overlay->visible.first; g; g = g->next)
            n += g->key == key && g->state == 0;
        for (const DTextOverlay::Command* c = overlay->queue.first; c; c = c->next)
            n += c->type == 1 && c->key == key;
        return n;
    };
    ASSERT_GT(glyphs(300), 0);
    const int kept = glyphs(301);
    ASSERT_GT(kept, 0);

    g_mainView->EndScene();
    ASSERT_EQ(g_mainView->tactical, nullptr);
    EXPECT_FALSE(sounds->sounds[loop].buffer->IsPlaying()) << "the battle's sounds end with it";
    EXPECT_EQ(glyphs(300), 0) << "its lines go at once, and those still to come with them";
    EXPECT_EQ(glyphs(301), kept) << "other lines stay";
}

} // namespace sceneswitches
