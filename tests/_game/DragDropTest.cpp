// The drag-and-drop screen and the zoom screen on the real game, headless: a dragged copy
// shows only once the mouse has really moved and follows it centred; the zoom screen
// swallows keys and hurries a flight only on Esc, Space or a click.

#include "_game/GVSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIZoom.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

using namespace gamerun;

namespace {

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.2f));
    }
    GameRun game;
};

TEST_F(Screens, ADraggedCopyShowsOnlyOnceTheMouseHasMovedAndFollowsIt)
{
    GIDragDrop* drag = g_mainView->dragScreen;
    ASSERT_NE(drag, nullptr);
    EXPECT_FALSE(drag->visible);
    DGuiComponent* source = g_mainView->date->turnButt;
    game.Move(300, 300);
    game.Frame();
    drag->StartDrag(source);
    ASSERT_NE(drag->clone, nullptr);
    EXPECT_TRUE(drag->visible);
    EXPECT_EQ(drag->window->def.w, source->def.w);
    EXPECT_EQ(drag->window->def.h, source->def.h);
    EXPECT_EQ(drag->window->z, 3.4028235e38f);
    // A second drag while one runs is ignored.
    DGuiComponent* first = drag->clone;
    drag->StartDrag(g_mainView->date->backButt);
    EXPECT_EQ(drag->clone, first);

    // |dx| + |dy| of 9 pixels: sqrt 3, not above it; the copy stays hidden.
    game.Move(305, 304);
    game.Frame();
    EXPECT_FALSE(drag->clone->IsShown());
    // Further: it shows, centred on the mouse.
    game.Move(320, 310);
    game.Frame();
    game.Frame();
    EXPECT_TRUE(drag->clone->IsShown());
    EXPECT_EQ(drag->window->def.x, 320.0f - source->def.w / 2);
    EXPECT_EQ(drag->window->def.y, 310.0f - source->def.h / 2);

    drag->EndDrag();
    EXPECT_EQ(drag->clone, nullptr);
    EXPECT_FALSE(drag->visible);
    drag->EndDrag(); // without a drag: nothing more
    EXPECT_FALSE(drag->visible);
}

TEST_F(Screens, TheZoomScreenHurriesOnEscSpaceOrAClickAndSwallowsOtherKeys)
{
    GIZoom* zoom = g_mainView->zoomScreen;
    ASSERT_NE(zoom, nullptr);
    struct Case {
        uint32_t msg, key;
        bool hurries, consumed;
    } cases[] = {
        {WM_KEYDOWN, 'A', false, true}, {WM_KEYDOWN, 13, false, true}, {WM_KEYDOWN, 27, true, true},
        {WM_KEYDOWN, ' ', true, true},  {WM_LBUTTONDOWN, 0, true, true}, {WM_MOUSEMOVE, 0, false, false},
        {WM_RBUTTONDOWN, 0, false, false},
    };
    for (const Case& c : cases) {
        g_mainView->fastForward = 0;
        EXPECT_EQ(zoom->OnInput(c.msg, c.key, 0), c.consumed) << c.msg << " " << c.key;
        EXPECT_EQ(g_mainView->fastForward != 0, c.hurries) << c.msg << " " << c.key;
    }
    g_mainView->fastForward = 0;
}

} // namespace
