// The tactical interface: the group slides on their own, then the combat HUD on the real
// game, headless, in the demo battle at Ashmere: the own-ship list, selection by hotkey and
// the camera's orbit by the right button.

#include "_game/GVSpace.h"
#include "engine/DAnimCurve.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "gui/DGuiWindow.h"
#include "screens/TacticsBattle.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gamerun;

TEST(PanelGroupSlide, HalvesTheDistanceTenTimesAndStopsShortOfTheEnd)
{
    PanelGroupSlide bottom(nullptr, 840.0f, 615.0f);
    EXPECT_EQ(bottom.value, 840.0f);
    bottom.SlideIn();
    EXPECT_EQ(bottom.pending, -1);
    for (int i = 0; i < 30; ++i)
        bottom.Update(1.0f / 30.0f);
    // The last key: 840 - 225 x 511/512.
    EXPECT_NEAR(bottom.value, 615.44f, 0.01f);
    EXPECT_EQ(bottom.pending, 0);
    EXPECT_FALSE(bottom.atEnd);
    EXPECT_EQ(std::lround(bottom.value), 615);

    bottom.SlideOut();
    EXPECT_EQ(bottom.pending, 1);
    for (int i = 0; i < 30; ++i)
        bottom.Update(1.0f / 30.0f);
    EXPECT_EQ(bottom.value, 840.0f);
    EXPECT_TRUE(bottom.atStart);

    // The same range again keeps the curve as it is.
    DAnimCurve::Key* first = bottom.curve->first;
    bottom.SetRange(840.0f, 615.0f);
    EXPECT_EQ(bottom.curve->first, first);
    bottom.SetRange(-200.0f, -30.0f);
    EXPECT_EQ(bottom.curve->count, 10);
    EXPECT_EQ(bottom.curve->last->value, -200.0f + 170.0f * 511.0f / 512.0f);
}

namespace {
class TacticsScreen : public TacticsBattle {};
} // namespace

TEST_F(TacticsScreen, ListsTheOwnShipsDownTheLeftEdgeAndItsHotkeySelects)
{
    ASSERT_TRUE(screen->visible);
    ASSERT_GT(screen->ownCount, 0);
    GITacticsShipPanel* first = screen->shipPanels[0];
    ASSERT_TRUE(first->hasShip);
    EXPECT_EQ(first->ship, screen->ownList[0]);
    EXPECT_EQ(first->ship->listPanel, first);
    // Shown: the panel stands at the slide's end, its window drawn.
    EXPECT_EQ(first->window->def.x, -25.0f);
    EXPECT_TRUE(first->window->shown);
    for (int i = screen->ownCount; i < GITactics::kShipPanels; ++i)
        EXPECT_FALSE(screen->shipPanels[i]->window->shown) << i;

    // The number-pad key of the ship's number selects it.
    scene->DeselectAll();
    ASSERT_NE(first->hotkey, 0);
    game.Key(uint32_t(first->hotkey));
    EXPECT_EQ(scene->firstSelected, first->ship);
    EXPECT_EQ(scene->focusShip, first->ship);
}

TEST_F(TacticsScreen, DraggingWithTheRightButtonOrbitsByTheAnglePerPixel)
{
    const float yaw = scene->camera.orbit.goalPosition.y;
    const float pitch = scene->camera.orbit.goalPosition.x;
    game.Move(500, 300);
    game.Frame();
    game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(500, 300));
    game.Frame();
    game.Move(540, 320); // 40 pixels right, 20 down
    game.Frame();
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(540, 320));
    game.Frame();
    EXPECT_NEAR(scene->camera.orbit.goalPosition.y - yaw, 40.0f * 0.007853982f, 1e-4f);
    EXPECT_NEAR(scene->camera.orbit.goalPosition.x - pitch, 20.0f * 0.007853982f, 1e-4f);
}
