#pragma once
// The whole game in the test's process, headless on OpenGL (SDL's offscreen driver), in a
// 1024 x 768 window, on the staged demo data: start it with a command line, run frames on a
// clock of the test's own, post mouse and key messages as the window would deliver them, and
// read back the pixels of the last frame.

#include "_game/GameApplication.h"
#include "effects/CWaveIO.h"
#include "engine/DFrameImage.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "support/FrameTrace.h"
#include "platform/PGfxDevice.h"
#include "platform/PMsg.h"
#include "platform/PAudioOut.h"
#include "platform/PRandom.h"
#include "platform/PRegistry.h"
#include "platform/PSoundDevice.h"
#include "platform/PWindow.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace gamerun {

// The test's clock: it moves one step each time the frame reads it, so every frame (also
// those of a nested modal run) is exactly one step long. Every game of a test starts it from
// zero: the random numbers start from the clock, and a frame's length in the program's clock
// units (0.0333 or 0.0334 s at 30 frames a second) follows where it stands, so a game that
// started where an earlier test's clock had stopped would play another battle.
constexpr int64_t kTicksPerSecond = 1000000;
inline int64_t& ClockTicks()
{
    static int64_t ticks = 0;
    return ticks;
}
inline int64_t& ClockStep()
{
    static int64_t step = kTicksPerSecond / 30;
    return step;
}
// The game time a test may run, counted on the test's clock from the watchdog's start (0: no
// bound), and the game time run so far. The count goes on across the games a test starts.
struct GameTimeBudget {
    int64_t limit = 0;
    int64_t used = 0;
    int seconds = 0;
    bool told = false;
};
inline GameTimeBudget& Budget()
{
    static GameTimeBudget budget;
    return budget;
}
// KESTRUNE_WATCHDOG_REPORT set: the watchdogs measure instead of ending the program.
inline bool WatchdogReports()
{
    static const bool reports = std::getenv("KESTRUNE_WATCHDOG_REPORT") != nullptr;
    return reports;
}
inline int64_t Clock()
{
    GameTimeBudget& b = Budget();
    b.used += ClockStep();
    if (b.limit > 0 && b.used > b.limit && !b.told) {
        std::fprintf(stderr, "watchdog: the test ran %d s of game time without finishing\n", b.seconds);
        if (!WatchdogReports())
            std::abort();
        b.told = true;
    }
    return ClockTicks() += ClockStep();
}

// Ends the test program when a test hangs (a nested frame loop that never returns, a wait
// for something that never comes): once the test has run the given seconds of game time it
// says so and aborts. The bound is game time, on the test's clock, so a slow machine only
// takes longer to reach it; a frame that never ends is left to the test runner. With
// KESTRUNE_WATCHDOG_REPORT set in the environment the watchdogs only measure: each says at its
// end how much game time its test used (to size the bound of a new test), and a test past its
// bound is named but goes on.
class Watchdog {
public:
    explicit Watchdog(int seconds)
    {
        GameTimeBudget& b = Budget();
        saved_ = b;
        b.seconds = seconds;
        b.used = 0;
        b.told = false;
        b.limit = int64_t(seconds) * kTicksPerSecond;
    }
    ~Watchdog()
    {
        if (WatchdogReports())
            std::fprintf(stderr, "watchdog: %.1f of %d s of game time\n", double(Budget().used) / kTicksPerSecond,
                         Budget().seconds);
        Budget() = saved_;
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    GameTimeBudget saved_;
};

struct GameRun {
    PRegistry store; // display settings of the test's own
    std::unique_ptr<GameApplication> app;
    // The game's data, when it is not the data the tests run on (set before Start).
    std::string dataFolder;
    float step = 1.0f / 30.0f; // seconds of game time per frame
    // Frames are drawn only where the test looks at them (drawing a frame in software costs
    // many times what the game's own work does): the frame with a screenshot request, and the
    // one Shot() reads, which draws one more frame when the last one was not drawn. A test that
    // needs every frame drawn (a picture kept from frame to frame, drawing cost) sets drawAll.
    bool drawAll = false;
    bool lastDrawn = false;

    explicit GameRun(int width = 1024, int height = 768)
    {
        ClockStep() = static_cast<int64_t>(step * kTicksPerSecond);
        PWindow::SelectSdlBackend();
        // Every game a test starts begins at the same moment of the test's clock (its start
        // seeds the battle's random numbers from the clock) and with the same looks, whatever
        // ran before it in the process.
        ClockTicks() = 0;
        PLookSrand(1);
        PSoundSrand(1);
        PRegistry::SetCurrent(&store);
        DSettings s;
        s.SetDefaults();
        s.mode = 2;
        s.width = width;
        s.height = height;
        // The sound is mixed on the test's clock (each frame mixes its own length), so what
        // plays, and when a sound ends, follows game time whatever the machine's speed.
        std::memcpy(s.soundDriver, P_SOUND_DRIVER_MEMORY.bytes, sizeof(s.soundDriver));
        s.Save(store);
    }
    ~GameRun()
    {
        // Also after a start-up that failed: what it made goes (as the program's entry does).
        if (app) {
            app->Shutdown();
            app.reset();
        }
        PRegistry::SetCurrent(nullptr);
    }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // False when the game does not start (FailureText says why).
    bool Start(const char* commandLine)
    {
        app = std::make_unique<GameApplication>();
        if (!dataFolder.empty())
            app->SetDataFolder(dataFolder);
        app->SetClockSource(&Clock, kTicksPerSecond);
        return app->Startup(commandLine, "Dormanthe III: Kestrune >>DEMO<<", "");
    }
    const char* Failure() const { return app ? app->FailureText() : ""; }

    // One frame of step seconds; false once the program has ended.
    bool Frame()
    {
        ClockStep() = static_cast<int64_t>(step * kTicksPerSecond);
        const bool draw = drawAll || app->screenshotRequest;
        SetDrawing(draw);
        const bool running = app->RunFrame();
        lastDrawn = draw;
        MixSound(step);
        TraceFrame(ClockTicks());
        return running;
    }
    // Mixes that many seconds of the game's sound (nothing when it runs silent).
    void MixSound(float seconds)
    {
        if (!app || !app->waveIO || !app->waveIO->m_device)
            return;
        soundDue += double(seconds) * 44100.0;
        const auto frames = static_cast<uint32_t>(soundDue);
        soundDue -= frames;
        if (auto* out = dynamic_cast<PNullAudioOut*>(app->waveIO->m_device->Output()))
            out->Advance(frames);
    }
    double soundDue = 0.0;
    void SetDrawing(bool on)
    {
        if (app && app->space && app->space->device)
            app->space->device->SetRasterizing(on);
    }
    // Frames for that many seconds of game time; false when the program ended meanwhile.
    bool Run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += step)
            if (!Frame())
                return false;
        return true;
    }
    // Frames until the condition holds (at most limit seconds); whether it held.
    template <class Condition> bool RunUntil(Condition done, float limit)
    {
        for (float t = 0.0f; t < limit; t += step) {
            if (done())
                return true;
            if (!Frame())
                return done();
        }
        return done();
    }

    // ---- input, in window pixels ----
    static int32_t Point(int x, int y) { return (x & 0xFFFF) | (y << 16); }
    void Post(uint32_t msg, uint32_t wParam, int32_t lParam) { app->window->PostMessage(msg, wParam, lParam); }
    void Move(int x, int y) { Post(WM_MOUSEMOVE, 0, Point(x, y)); }
    // A left click at a point: the move there, the press and the release, each taken by
    // its own frame.
    void Click(int x, int y)
    {
        Move(x, y);
        Frame();
        Post(WM_LBUTTONDOWN, 1, Point(x, y));
        Frame();
        Post(WM_LBUTTONUP, 0, Point(x, y));
        Frame();
    }
    // A double click: a click, then the double-click press and its release.
    void DoubleClick(int x, int y)
    {
        Click(x, y);
        Post(WM_LBUTTONDBLCLK, 1, Point(x, y));
        Frame();
        Post(WM_LBUTTONUP, 0, Point(x, y));
        Frame();
    }
    void Key(uint32_t key)
    {
        Post(WM_KEYDOWN, key, 0);
        Frame();
        Post(WM_KEYUP, key, 0);
        Frame();
    }

    // ---- pixels of the last frame ----
    // The picture of the last frame; when that frame was not drawn, of one more frame, drawn.
    DFrameImage Shot()
    {
        DFrameImage image;
        if (!app || !app->space)
            return image;
        if (!lastDrawn) {
            const bool all = drawAll;
            drawAll = true;
            Frame();
            drawAll = all;
        }
        app->space->ReadBackBuffer(image);
        return image;
    }
};

// The picture of a whole drawn frame, taken at the frame's screenshot step (after the GUI
// and the cursor are drawn, before the frame is shown): install the reader, then set the
// application's screenshot request. No file is written.
inline DFrameImage& CapturedFrame()
{
    static DFrameImage image;
    return image;
}
inline bool CaptureFrame(DFrameImage&)
{
    if (g_gameApplication && g_gameApplication->space)
        g_gameApplication->space->ReadBackBuffer(CapturedFrame());
    return false; // nothing to write
}

// Asks for the picture of the frame running now (from a screen's Tick, in a nested modal
// frame where the test cannot call Shot): it is drawn whole and read into CapturedFrame().
inline void CaptureThisFrame()
{
    GameApplication* app = g_gameApplication;
    if (!app)
        return;
    app->SetBackBufferReader(&CaptureFrame);
    app->screenshotRequest = true;
    if (app->space && app->space->device)
        app->space->device->SetRasterizing(true);
}

// 0x00RRGGBB at (x, y), 0 outside.
inline uint32_t PixelAt(const DFrameImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0;
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}
inline int Red(uint32_t p) { return static_cast<int>((p >> 16) & 255); }
inline int Green(uint32_t p) { return static_cast<int>((p >> 8) & 255); }
inline int Blue(uint32_t p) { return static_cast<int>(p & 255); }
inline int Brightness(uint32_t p) { return Red(p) + Green(p) + Blue(p); }

// The brightest pixel of a rectangle.
inline int MaxBrightness(const DFrameImage& image, int x0, int y0, int x1, int y1)
{
    int best = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int b = Brightness(PixelAt(image, x, y));
            if (b > best)
                best = b;
        }
    return best;
}

} // namespace gamerun
