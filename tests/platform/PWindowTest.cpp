#include "platform/PKeys.h"
#include "platform/PWindow.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <string>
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

// The window is made as large as the desktop in full screen, whatever size the back buffer
// has; a window of a window is made at its client size.
TEST_F(NullWindow, AFullScreenWindowIsMadeAtTheDesktopsSize)
{
    struct Case {
        bool fullscreen;
        int w, h;
        int madeW, madeH;
    } cases[] = {
        {true, 800, 600, 1280, 1024},
        {true, 1024, 768, 1280, 1024},
        {true, 1920, 1080, 1280, 1024}, // larger than the desktop: scaled down into it
        {false, 800, 600, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + (c.fullscreen ? " full screen" : " windowed"));
        PWindow w;
        ASSERT_TRUE(c.fullscreen ? w.CreateFullscreen("t", c.w, c.h, false, &RecordingProc)
                                 : w.CreateWindowed("t", c.w, c.h, true, &RecordingProc));
        EXPECT_EQ(w.MadeWidth(), c.madeW);
        EXPECT_EQ(w.MadeHeight(), c.madeH);
        int cw = 0, ch = 0;
        w.GetClientSize(cw, ch);
        EXPECT_EQ(cw, c.w);
        EXPECT_EQ(ch, c.h);
    }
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

// The GL driver that SDL loads for a window keeps a few allocations of its own after the
// window is gone and unloads before the leak check, so they cannot even be named. Under the
// address sanitizer the two tests of the real window keep the leak check off while the
// driver is in use; every other test still checks our own code.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KESTRUNE_DRIVER_LEAKS_IGNORED 1
#endif
#endif
namespace {
struct DriverAllocationsIgnored {
#ifdef KESTRUNE_DRIVER_LEAKS_IGNORED
    DriverAllocationsIgnored() { __lsan_disable(); }
    ~DriverAllocationsIgnored() { __lsan_enable(); }
#endif
};
} // namespace

// The real backend under SDL's offscreen driver (the tests run with SDL_VIDEODRIVER=offscreen).
TEST(SdlWindow, OpensWithOpenGlPumpsAndCloses)
{
    [[maybe_unused]] DriverAllocationsIgnored driver;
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
        // Minimised and back: the frame hears that the window went out of sight and came back.
        for (Uint8 event : {Uint8(SDL_WINDOWEVENT_MINIMIZED), Uint8(SDL_WINDOWEVENT_RESTORED)}) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = event;
            e.window.windowID = SDL_GetWindowID(w.SdlWindow());
            SDL_PushEvent(&e);
        }
        std::vector<uint32_t> sizes;
        PMsg sized;
        while (w.PeekMessage(sized))
            if (sized.msg == WM_SIZE)
                sizes.push_back(sized.wParam);
        EXPECT_EQ(sizes, (std::vector<uint32_t>{SIZE_MINIMIZED, SIZE_RESTORED}));
        w.PostMessage(WM_CLOSE, 0, 0);
        PMsg m;
        while (w.PeekMessage(m) && m.msg != WM_QUIT)
            w.DispatchMessage(m);
        EXPECT_EQ(m.msg, uint32_t(WM_QUIT)) << "closing the window posts no quit";
        EXPECT_FALSE(w.IsCreated());
        EXPECT_EQ(w.SdlWindow(), nullptr);
    }
    PWindow full;
    EXPECT_TRUE(full.CreateFullscreen("Kestrune test", 640, 480, false, &RecordingProc)) << PWindow::LastError();
    EXPECT_NE(full.SdlWindow(), nullptr);
}

TEST(WindowFit, APictureIsScaledIntoTheAreaWithItsAspectKept)
{
    struct Case {
        int outerW, outerH, innerW, innerH;
        int x, y, w, h;
    } cases[] = {
        {1920, 1080, 1024, 768, 240, 0, 1440, 1080}, // 4:3 on a wide screen: bars left and right
        {1024, 768, 1024, 768, 0, 0, 1024, 768},     // the same size
        {1280, 1024, 1280, 720, 0, 152, 1280, 720},  // wide on a taller screen: bars above and below
        {640, 480, 1600, 1200, 0, 0, 640, 480},      // smaller than the picture, same aspect
        {3840, 1080, 3072, 768, 0, 60, 3840, 960},   // triple head (4:1) on a double-wide screen
        {1000, 1000, 0, 0, 0, 0, 1000, 1000},        // no picture: the whole area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.innerW) + "x" + std::to_string(c.innerH) + " in " + std::to_string(c.outerW) +
                     "x" + std::to_string(c.outerH));
        int x = -1, y = -1, w = -1, h = -1;
        PWindow::FitRect(c.outerW, c.outerH, c.innerW, c.innerH, x, y, w, h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Full screen covers the desktop without a mode change: the game keeps its back-buffer size,
// and the mouse arrives in back-buffer pixels wherever the picture sits on the desktop.
TEST(SdlWindow, FullScreenCoversTheDesktopAndScalesTheMouse)
{
    [[maybe_unused]] DriverAllocationsIgnored driver;
    int dw = 0, dh = 0;
    if (!PWindow::GetDesktopSize(dw, dh))
        GTEST_SKIP() << "no display: " << PWindow::LastError();
    g_seen.clear();
    PWindow full;
    // Half the desktop's width, its full height: bars on either side.
    const int bw = dw / 4, bh = dh / 2;
    ASSERT_TRUE(full.CreateFullscreen("Kestrune test", bw, bh, false, &RecordingProc)) << PWindow::LastError();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(full.SdlWindow(), &ww, &wh);
    EXPECT_EQ(ww, dw);
    EXPECT_EQ(wh, dh);
    int cw = 0, ch = 0;
    full.GetClientSize(cw, ch);
    EXPECT_EQ(cw, bw);
    EXPECT_EQ(ch, bh);
    // The icon: a bitmap SDL reads; anything else is refused.
    const unsigned char notBmp[] = "PNG?";
    EXPECT_FALSE(full.SetIcon(notBmp, sizeof notBmp));
    EXPECT_FALSE(full.HasIcon());
    {
        std::ifstream in(testpaths::BinDir() + "/misc/icon.bmp", std::ios::binary);
        std::string bmp((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bmp.empty());
        EXPECT_TRUE(full.SetIcon(bmp.data(), bmp.size()));
        EXPECT_TRUE(full.HasIcon());
    }
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    EXPECT_EQ(mode.w, dw) << "the monitor keeps its mode";

    // The picture fills the height (twice the back buffer) and is centred across.
    int rx = 0, ry = 0, rw = 0, rh = 0;
    PWindow::FitRect(dw, dh, bw, bh, rx, ry, rw, rh);
    ASSERT_EQ(rh, dh);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(full.SdlWindow());
    e.motion.x = rx + rw / 2;
    e.motion.y = ry + rh / 4;
    SDL_PushEvent(&e);
    bool moved = false;
    PMsg m;
    while (full.PeekMessage(m) && m.msg != WM_QUIT)
        if (m.msg == WM_MOUSEMOVE) {
            moved = true;
            EXPECT_EQ(PPointX(m.lParam), bw / 2);
            EXPECT_EQ(PPointY(m.lParam), bh / 4);
        }
    EXPECT_TRUE(moved);
}

// The full-screen window is itself as large as the desktop, at its corner: on an X server
// without a window manager nobody carries out the request for full screen, and the window
// stays as it was made. Seen here by taking the request back: what is left is the window as
// made (the size it was made with is also asked of it: SDL's window-less driver keeps the
// full-screen size). The mouse then maps through the picture's fit on the whole desktop.
TEST(SdlWindow, TheFullScreenWindowIsMadeAsLargeAsTheDesktop)
{
    [[maybe_unused]] DriverAllocationsIgnored driver;
    int dw = 0, dh = 0;
    if (!PWindow::GetDesktopSize(dw, dh))
        GTEST_SKIP() << "no display: " << PWindow::LastError();
    struct Case {
        int backW, backH;
    } cases[] = {
        {dw / 2, dh / 2},     // smaller, the desktop's aspect
        {dw / 2, dh / 4},     // wider than the desktop: bars above and below
        {dw / 4, dh / 2},     // taller: bars left and right
        {dw + 64, dh + 48},   // larger than the desktop: scaled down into it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.backW) + "x" + std::to_string(c.backH));
        PWindow full;
        ASSERT_TRUE(full.CreateFullscreen("Kestrune test", c.backW, c.backH, false, &RecordingProc))
            << PWindow::LastError();
        EXPECT_EQ(full.MadeWidth(), dw);
        EXPECT_EQ(full.MadeHeight(), dh);
        ASSERT_EQ(SDL_SetWindowFullscreen(full.SdlWindow(), 0), 0) << SDL_GetError();
        int ww = 0, wh = 0, wx = -1, wy = -1;
        SDL_GetWindowSize(full.SdlWindow(), &ww, &wh);
        SDL_GetWindowPosition(full.SdlWindow(), &wx, &wy);
        EXPECT_EQ(ww, dw);
        EXPECT_EQ(wh, dh);
        EXPECT_EQ(wx, 0);
        EXPECT_EQ(wy, 0);
        int cw = 0, ch = 0;
        full.GetClientSize(cw, ch);
        EXPECT_EQ(cw, c.backW);
        EXPECT_EQ(ch, c.backH);
        // The picture's far corner on the desktop is the back buffer's far corner.
        int rx = 0, ry = 0, rw = 0, rh = 0;
        PWindow::FitRect(dw, dh, c.backW, c.backH, rx, ry, rw, rh);
        int x = rx + rw - 1, y = ry + rh - 1;
        full.WindowToClient(x, y);
        EXPECT_GE(x, c.backW - 2);
        EXPECT_LT(x, c.backW);
        EXPECT_GE(y, c.backH - 2);
        EXPECT_LT(y, c.backH);
    }
}

// A framed window can be resized by the player: the picture is scaled into it with its aspect
// kept, and the mouse (and a warp of it) lands on the same spot of the picture as before.
TEST(SdlWindow, AResizedWindowScalesTheMouseLikeItsPicture)
{
    [[maybe_unused]] DriverAllocationsIgnored driver;
    int dw = 0, dh = 0;
    if (!PWindow::GetDesktopSize(dw, dh))
        GTEST_SKIP() << "no display: " << PWindow::LastError();
    PWindow w;
    ASSERT_TRUE(w.CreateWindowed("Kestrune test", 400, 300, true, &RecordingProc)) << PWindow::LastError();
    w.Show();
    struct Case {
        int windowW, windowH;
        int atX, atY;     // a point in the window
        int wantX, wantY; // the picture's pixel there
    } cases[] = {
        {400, 300, 100, 50, 100, 50},   // as made: one to one
        {800, 300, 400, 150, 200, 150}, // wider: bars left and right (picture at x 200..600, height kept)
        {800, 600, 200, 100, 100, 50},  // twice the size
        {400, 700, 200, 350, 200, 150}, // taller: bars above and below (picture at y 200..500)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
        SDL_SetWindowSize(w.SdlWindow(), c.windowW, c.windowH);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.SdlWindow(), &ww, &wh);
        if (ww != c.windowW || wh != c.windowH)
            GTEST_SKIP() << "the video driver keeps the window at " << ww << "x" << wh;
        int x = c.atX, y = c.atY;
        w.WindowToClient(x, y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        w.ClientToWindow(x, y);
        EXPECT_EQ(x, c.atX);
        EXPECT_EQ(y, c.atY);
    }
}
