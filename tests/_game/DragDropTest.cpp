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

#include <cstdlib>
#include <string>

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

// Near the screen's edges the copy stays whole on the screen instead of centred on the mouse:
// a row dragged at the left edge keeps its left end, and its text, in sight.
TEST_F(Screens, ADraggedCopyStaysWholeOnTheScreenNearItsEdges)
{
    GIDragDrop* drag = g_mainView->dragScreen;
    ASSERT_NE(drag, nullptr);
    DGuiComponent* source = g_mainView->date->turnButt;
    const int w = source->def.w, h = source->def.h;
    struct Case {
        int mouseX, mouseY;
        float wantX, wantY;
    } cases[] = {
        {10, 300, 0.0f, 300.0f - float(h / 2)},          // left edge
        {1020, 300, float(1024 - w), 300.0f - float(h / 2)}, // right edge
        {500, 4, 500.0f - float(w / 2), 0.0f},           // top
        {500, 766, 500.0f - float(w / 2), float(768 - h)}, // bottom
        {400, 400, 400.0f - float(w / 2), 400.0f - float(h / 2)}, // inside: centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mouseX) + "," + std::to_string(c.mouseY));
        game.Move(c.mouseX > 500 ? c.mouseX - 40 : c.mouseX + 40, c.mouseY);
        game.Frame();
        const DFrameImage before = game.Shot();
        drag->StartDrag(source);
        game.Move(c.mouseX, c.mouseY);
        game.Frame();
        game.Frame();
        ASSERT_TRUE(drag->clone && drag->clone->IsShown());
        EXPECT_EQ(drag->window->def.x, c.wantX);
        EXPECT_EQ(drag->window->def.y, c.wantY);
        // Drawn where it stands: its far end (past where a centred copy would end) changed.
        const DFrameImage after = game.Shot();
        const int x0 = int(c.wantX) + w - 30, y0 = int(c.wantY) + 4;
        long changed = 0;
        for (int y = y0; y < y0 + h - 8; ++y)
            for (int x = x0; x < x0 + 24; ++x)
                changed += std::abs(Brightness(PixelAt(after, x, y)) - Brightness(PixelAt(before, x, y)));
        EXPECT_GT(changed, 24L * (h - 8) * 20) << "the copy's far end is not drawn";
        drag->EndDrag();
    }
}
