// The window on a real X display: started fresh many times in a row, the program's start-up
// (the desktop's size and depth asked, then the window opened) finds the display every time
// and never falls back to a window-less driver. The display is an X server without a screen
// that the test starts on a free display number; the test is skipped where there is none.

#include "platform/PWindow.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int32_t PlainProc(PWindow& w, uint32_t msg, uint32_t wParam, int32_t lParam)
{
    return w.DefaultProc(msg, wParam, lParam);
}

// An X server without a screen on a display number it picks itself; stopped when the object
// goes. display stays empty when none could be started.
struct ScreenlessServer {
    pid_t pid = -1;
    std::string display;

    ScreenlessServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Quiet, local only, the display number written to the pipe once it listens.
            if (freopen("/dev/null", "w", stderr)) {
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        char text[32] = {};
        size_t got = 0;
        // Up to the line feed after the number; nothing when the server could not start.
        while (got + 1 < sizeof text) {
            const ssize_t n = read(fds[0], text + got, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || text[got] == '\n')
                break;
            ++got;
        }
        close(fds[0]);
        text[got] = 0;
        if (got > 0)
            display = std::string(":") + text;
    }
    ~ScreenlessServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// What a start of the program does before its renderer: the desktop's size and depth, then
// the window, on the driver SDL picks (none is named). 0 when the window opened on a display,
// else a number saying where it failed.
int StartAsTheProgramDoes()
{
    PWindow::SelectSdlBackend();
    int w = 0, h = 0;
    if (!PWindow::GetDesktopSize(w, h)) {
        std::fprintf(stderr, "desktop size: %s\n", PWindow::LastError());
        return 2;
    }
    if (PWindow::GetDesktopBits() == 0) {
        std::fprintf(stderr, "desktop depth: %s\n", PWindow::LastError());
        return 3;
    }
    PWindow window;
    if (!window.CreateWindowed("Kestrune", 640, 480, h > 480, &PlainProc)) {
        std::fprintf(stderr, "window: %s\n", PWindow::LastError());
        return 4;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) {
        std::fprintf(stderr, "driver %s\n", driver ? driver : "(none)");
        return 5;
    }
    window.Show();
    window.Destroy();
    return 0;
}

} // namespace

TEST(WindowStarts, EveryStartOpensItsWindowOnTheDisplay)
{
    // Each start is a process of its own, forked from one that never touched SDL (the test's
    // own, whatever ran before it in the program): a fresh process, as a player's start is.
    if (!ownprocess::InOwnProcess())
        return;
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    ScreenlessServer server;
    if (server.display.empty())
        GTEST_SKIP() << "no X server without a screen (Xvfb) to start";
    constexpr int kStarts = 200;
    constexpr int kAtOnce = 4; // starts running side by side, as a player's may beside others
    int failed = 0;
    std::string first;
    for (int i = 0; i < kStarts; i += kAtOnce) {
        pid_t children[kAtOnce] = {};
        for (int k = 0; k < kAtOnce && i + k < kStarts; ++k) {
            children[k] = fork();
            ASSERT_GE(children[k], 0);
            if (children[k] == 0) {
                setenv("DISPLAY", server.display.c_str(), 1);
                unsetenv("SDL_VIDEODRIVER");
                unsetenv("WAYLAND_DISPLAY");
                _exit(StartAsTheProgramDoes());
            }
        }
        for (int k = 0; k < kAtOnce && i + k < kStarts; ++k) {
            int status = 0;
            while (waitpid(children[k], &status, 0) < 0 && errno == EINTR) {
            }
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code != 0) {
                ++failed;
                if (first.empty())
                    first = "start " + std::to_string(i + k + 1) + " ended with " + std::to_string(code);
            }
        }
    }
    EXPECT_EQ(failed, 0) << first << " (the stderr of each start says where)";
}
