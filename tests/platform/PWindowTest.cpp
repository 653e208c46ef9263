#include "platform/PKeys.h"
#include "platform/PWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<PMsg> g_seen;

int32_t RecordingProc(PWindow& w, uint32_t msg, uint32_t wParam, int32_t lParam)
{
    g_seen.push_back(PMsg{msg, wParam, lParam});
    if (msg == WM_DESTROY)
        w.PostQuit(7);
    return w.DefaultProc(msg, wParam, lParam);
}

class NullWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PWindow::SelectNullBackend(1280, 1024);
        g_seen.clear();
    }
    void TearDown() override { PWindow::SelectSdlBackend(); }
};

std::vector<uint32_t> Drain(PWindow& w)
{
    std::vector<uint32_t> ids;
    PMsg m;
    while (w.PeekMessage(m) && m.msg != WM_QUIT)
        ids.push_back(m.msg);
    return ids;
}

} // namespace

TEST_F(NullWindow, DesktopSizeIsTheFixedOne)
{
    int w = 0, h = 0;
    ASSERT_TRUE(PWindow::GetDesktopSize(w, h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(PWindow::GetDesktopBits(), 32);
}

TEST_F(NullWindow, WindowedIsCentredWithExactClientSize)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 1024, 768, true, &RecordingProc));
    int cw = 0, ch = 0, x = 0, y = 0;
    w.GetClientSize(cw, ch);
    w.GetClientOrigin(x, y);
    EXPECT_EQ(cw, 1024);
    EXPECT_EQ(ch, 768);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 128);
    EXPECT_TRUE(w.IsFramed());
    EXPECT_FALSE(w.IsShown());
    w.Show();
    EXPECT_TRUE(w.IsShown());
    EXPECT_EQ(w.SdlWindow(), nullptr);
}

TEST_F(NullWindow, LargerThanTheDesktopCentresTowardZero)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 1285, 1027, false, &RecordingProc));
    int x = 0, y = 0;
    w.GetClientOrigin(x, y);
    EXPECT_EQ(x, -2); // (1280 - 1285) / 2
    EXPECT_EQ(y, -1);
}

TEST_F(NullWindow, FullscreenIsShownAtOnce)
{
    PWindow w;
    ASSERT_TRUE(w.CreateFullscreen("t", 800, 600, true, &RecordingProc));
    EXPECT_TRUE(w.IsFullscreen());
    EXPECT_TRUE(w.IsShown());
    EXPECT_FALSE(w.CreateFullscreen("again", 800, 600, true, &RecordingProc));
}

TEST_F(NullWindow, PostedMessagesComeBeforeInputAndQuitLast)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 640, 480, true, &RecordingProc));
    w.FeedInput(PInputEvent::Key(true, 'A'));
    w.PostMessage(0x8001, 1, 2);
    w.PostQuit(3);
    w.PostMessage(0x8002, 0, 0);
    EXPECT_EQ(Drain(w), (std::vector<uint32_t>{0x8001, 0x8002, WM_KEYDOWN}));
    PMsg m;
    EXPECT_FALSE(w.GetMessage(m));
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The quit stays for every loop that asks again.
    EXPECT_TRUE(w.PeekMessage(m));
    EXPECT_EQ(m.msg, WM_QUIT);
}

TEST_F(NullWindow, GetMessageOnAnEmptyQueueDoesNotWait)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 640, 480, true, &RecordingProc));
    PMsg m{1, 1, 1};
    EXPECT_TRUE(w.GetMessage(m));
    EXPECT_EQ(m.msg, WM_NULL);
    EXPECT_FALSE(w.PeekMessage(m));
}

TEST_F(NullWindow, CloseDestroysThroughTheProcedureAndPostsQuit)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 640, 480, true, &RecordingProc));
    w.PostMessage(WM_CLOSE, 0, 0);
    PMsg m;
    ASSERT_TRUE(w.PeekMessage(m));
    w.DispatchMessage(m);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, WM_CLOSE);
    EXPECT_EQ(g_seen[1].msg, WM_DESTROY);
    EXPECT_FALSE(w.IsCreated());
    ASSERT_TRUE(w.PeekMessage(m));
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // A destroyed window is not destroyed twice.
    w.Destroy();
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(NullWindow, CursorAndMessageBox)
{
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("t", 640, 480, true, &RecordingProc));
    EXPECT_TRUE(w.CursorShown());
    w.ShowCursor(false);
    EXPECT_FALSE(w.CursorShown());
    w.SetCursorPos(10, 10);
    w.ShowMessageBox("Game Over", "The end");
    EXPECT_EQ(w.MessageBoxCount(), 1);
}

// The real backend under SDL's offscreen driver (the tests run with SDL_VIDEODRIVER=offscreen).
TEST(SdlWindow, OpensWithOpenGlPumpsAndCloses)
{
    int dw = 0, dh = 0;
    if (!PWindow::GetDesktopSize(dw, dh))
        GTEST_SKIP() << "no display: " << PWindow::LastError();
    g_seen.clear();
    {
        PWindow w;
        ASSERT_TRUE(w.CreateWindowed("Kestrune test", 320, 240, dh > 240, &RecordingProc)) << PWindow::LastError();
        ASSERT_NE(w.SdlWindow(), nullptr);
        w.Show();
        int cw = 0, ch = 0;
        w.GetClientSize(cw, ch);
        EXPECT_EQ(cw, 320);
        EXPECT_EQ(ch, 240);
        w.PostMessage(0x8003, 4, 5);
        w.FeedInput(PInputEvent::Key(true, VK_ESCAPE));
        std::vector<uint32_t> ids = Drain(w);
        ASSERT_GE(ids.size(), 3u);
        EXPECT_EQ(ids[0], 0x8003u);
        w.PostMessage(WM_CLOSE, 0, 0);
        PMsg m;
        while (w.PeekMessage(m) && m.msg != WM_QUIT)
            w.DispatchMessage(m);
        EXPECT_FALSE(w.IsCreated());
        EXPECT_EQ(w.SdlWindow(), nullptr);
        EXPECT_TRUE(w.QuitPosted());
    }
    PWindow full;
    EXPECT_TRUE(full.CreateFullscreen("Kestrune test", 640, 480, false, &RecordingProc)) << PWindow::LastError();
    EXPECT_NE(full.SdlWindow(), nullptr);
}
