#include "engine/DApplication.h"

#include "engine/DFrameImage.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PRegistry.h"
#include "engine/DFileSystem.h"
#include "platform/PKeys.h"
#include "platform/PPath.h"
#include "platform/PWindow.h"

#include "support/FullDisk.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The frame clock of the tests, in counts of 0.1 ms.
int64_t g_now = 0;
int64_t FakeCounter() { return g_now; }

class TestApp : public DApplication {
public:
    // The test programs live in a build folder of their own: the data is the staged tree.
    TestApp() { SetDataFolder(testpaths::BinDir()); }
    bool initResult = true;
    int initCalls = 0;
    int doneCalls = 0;
    std::vector<float> dts;
    std::vector<PMsg> messages;
    std::function<void(TestApp&)> onFrame;

    bool Init() override
    {
        ++initCalls;
        if (!initResult)
            return false;
        SetRunMode(2);
        return true;
    }
    void Done() override { ++doneCalls; }
    void Frame(float dt) override
    {
        dts.push_back(dt);
        if (onFrame)
            onFrame(*this);
    }
    bool Message(uint32_t msg, uint32_t wParam, int32_t lParam) override
    {
        messages.push_back(PMsg{msg, wParam, lParam});
        return true;
    }

    std::vector<uint32_t> KeyWords(uint32_t msg) const
    {
        std::vector<uint32_t> out;
        for (const PMsg& m : messages)
            if (m.msg == msg)
                out.push_back(m.wParam);
        return out;
    }
};

// Settings of the tests' own, never the settings file of the build.
class TestSettings {
public:
    TestSettings() { PRegistry::SetCurrent(&m_store); }
    ~TestSettings() { PRegistry::SetCurrent(nullptr); }
    // Display settings as the options screen would save them.
    void Display(int mode, int width, int height, int tripleHead = 0)
    {
        DSettings s;
        s.SetDefaults();
        s.mode = mode;
        s.width = width;
        s.height = height;
        s.tripleHead = tripleHead;
        ASSERT_TRUE(s.Save(m_store));
    }

private:
    PRegistry m_store;
};

class AppFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        PWindow::SelectNullBackend(1280, 1024);
        app = std::make_unique<TestApp>();
        ASSERT_TRUE(app->Startup("", "Test", "")) << app->FailureText();
        g_now = 1000000;
        app->SetClockSource(&FakeCounter, 10000);
    }
    void TearDown() override
    {
        app.reset();
        PWindow::SelectSdlBackend();
    }

    void Post(uint32_t msg, uint32_t wParam, int32_t lParam = 0) { app->window->PostMessage(msg, wParam, lParam); }
    void Feed(const PInputEvent& e) { app->window->FeedInput(e); }
    bool Step() { return app->RunFrame(); }
    // One frame after the clock moved on by ms milliseconds; returns its dt.
    float StepAfter(double ms)
    {
        g_now += static_cast<int64_t>(ms * 10);
        size_t before = app->dts.size();
        EXPECT_TRUE(Step());
        return app->dts.size() > before ? app->dts.back() : -1.0f;
    }

    TestSettings settings;
    std::unique_ptr<TestApp> app;
};

// The player's data folder for captures, not made yet (captures make what they need), and
// a program folder as the current one.
struct CaptureFolders {
    std::string root = testpaths::MakeTempDir("capture");
    std::string data = root + "/home/data/kestrune/";
    fs::path saved = fs::current_path();

    CaptureFolders()
    {
        fs::create_directories(fs::path(root) / "prog");
        fs::current_path(fs::path(root) / "prog");
        PPath::SetUserFolders(root + "/home/config/kestrune/", data);
        PPath::InvalidateCache();
    }
    ~CaptureFolders()
    {
        PPath::SetUserFolders("", "");
        fs::current_path(saved);
        PPath::InvalidateCache();
        fs::remove_all(root);
    }
    std::vector<fs::path> Files(const char* sub) const
    {
        std::vector<fs::path> out;
        if (!fs::is_directory(fs::path(data) / sub))
            return out;
        for (const auto& e : fs::recursive_directory_iterator(fs::path(data) / sub))
            if (e.is_regular_file())
                out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

bool TwoByTwo(DFrameImage& out)
{
    out.width = 2;
    out.height = 2;
    out.pixels = {1, 2, 3, 4};
    return true;
}

} // namespace

TEST_F(AppFrame, StartupFindsTheProgramEntersItsFolderAndOpensTheWindow)
{
    EXPECT_EQ(app->programName, "test_engine");
    EXPECT_EQ(app->programFolder, testpaths::BinDir() + "/");
    EXPECT_EQ(fs::current_path(), fs::path(testpaths::BinDir()));
    ASSERT_FALSE(app->startFolder.empty());
    EXPECT_EQ(app->startFolder.back(), '/');
    EXPECT_EQ(app->initCalls, 1);
    EXPECT_TRUE(app->running);
    EXPECT_EQ(g_application, app.get());
    ASSERT_NE(app->window, nullptr);
    EXPECT_TRUE(app->window->IsShown());
    EXPECT_FALSE(app->window->CursorShown());
    EXPECT_TRUE(app->window->HasIcon()) << "the program's icon from misc/icon.bmp";
    EXPECT_STREQ(app->FailureText(), "");
    ASSERT_NE(g_FileSystem, nullptr); // the staged data: loose files
    EXPECT_TRUE(g_FileSystem->IsLooseFiles());
    app->Shutdown();
    EXPECT_EQ(g_FileSystem, nullptr);
}

TEST(FrameStartup, FailingInitFailsStartupWithAReason)
{
    PWindow::SelectNullBackend(1280, 1024);
    TestSettings settings;
    {
        TestApp app;
        app.initResult = false;
        EXPECT_FALSE(app.Startup("", "Test", ""));
        EXPECT_FALSE(app.running);
        EXPECT_STRNE(app.FailureText(), "");
        app.Shutdown();
        EXPECT_EQ(app.doneCalls, 1);
    }
    EXPECT_EQ(g_application, nullptr);
    PWindow::SelectSdlBackend();
}

TEST_F(AppFrame, ModifierBitsAreOredIntoOtherKeyDowns)
{
    Post(WM_KEYDOWN, VK_SHIFT);
    Post(WM_KEYDOWN, 'A');
    Post(WM_KEYUP, 'A');
    Post(WM_KEYUP, VK_SHIFT);
    Post(WM_KEYDOWN, VK_CONTROL);
    Post(WM_KEYDOWN, VK_F1);
    Post(WM_KEYUP, VK_CONTROL);
    Post(WM_KEYDOWN, VK_MENU);
    Post(WM_KEYDOWN, 'A');
    Post(WM_KEYUP, VK_MENU); // clears both bits
    Post(WM_KEYDOWN, 'A');
    Step();
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN),
              (std::vector<uint32_t>{VK_SHIFT, 0x10041, VK_CONTROL, 0x20070, VK_MENU, 0x30041, 0x41}));
    EXPECT_EQ(app->KeyWords(WM_KEYUP), (std::vector<uint32_t>{'A', VK_SHIFT, VK_CONTROL, VK_MENU}));
    EXPECT_EQ(app->keyModifiers, 0u);
}

TEST_F(AppFrame, AltF11AndShiftCtrlF11AreConsumed)
{
    Post(WM_KEYDOWN, VK_MENU);
    Post(WM_KEYDOWN, VK_F11);
    Post(WM_KEYUP, VK_MENU);
    Post(WM_KEYDOWN, VK_SHIFT);
    Post(WM_KEYDOWN, VK_CONTROL);
    Post(WM_KEYDOWN, VK_F11);
    Post(WM_KEYDOWN, VK_F12);
    Step();
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN), (std::vector<uint32_t>{VK_MENU, VK_SHIFT, VK_CONTROL, 0x3007B}));
}

TEST_F(AppFrame, SystemKeysNeverReachTheGame)
{
    // Typed by a player: Alt, X, then Ctrl+Alt+X (which is not a system key).
    Feed(PInputEvent::Key(true, VK_MENU));
    Feed(PInputEvent::Key(true, 'X'));
    Feed(PInputEvent::Key(false, 'X'));
    Feed(PInputEvent::Key(true, VK_CONTROL));
    Feed(PInputEvent::Key(true, 'X'));
    Step();
    for (const PMsg& m : app->messages) {
        EXPECT_NE(m.msg, WM_SYSKEYDOWN);
        EXPECT_NE(m.msg, WM_SYSKEYUP);
    }
    // The only Alt that reaches the game is the one pressed with Ctrl held.
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN), (std::vector<uint32_t>{VK_CONTROL, 0x20058}));
}

TEST_F(AppFrame, CtrlAltKeysCarryBothBits)
{
    Feed(PInputEvent::Key(true, VK_CONTROL));
    Feed(PInputEvent::Key(true, VK_MENU));
    Feed(PInputEvent::Key(true, 'X'));
    Step();
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN), (std::vector<uint32_t>{VK_CONTROL, VK_MENU, 0x30058}));
}

TEST_F(AppFrame, AModifierReleasedWhileAltIsDownDoesNotStick)
{
    Feed(PInputEvent::Key(true, VK_SHIFT));
    Feed(PInputEvent::Key(true, VK_MENU)); // system key: the frame never sees Alt go down
    Feed(PInputEvent::Key(false, VK_SHIFT)); // let go while Alt is down: a system key-up
    Feed(PInputEvent::Key(false, VK_MENU));
    Feed(PInputEvent::Key(true, 'B'));
    Step();
    EXPECT_EQ(app->keyModifiers, 0u);
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN), (std::vector<uint32_t>{VK_SHIFT, 'B'}));
}

TEST_F(AppFrame, TypedCharactersAndMouseReachTheGame)
{
    Feed(PInputEvent::Key(true, VK_SHIFT));
    Feed(PInputEvent::Key(true, 'E'));
    Feed(PInputEvent::Typed("\xC3\x89")); // E acute
    Feed(PInputEvent::Press(PInputEvent::Left, 40, 50, 0));
    Step();
    EXPECT_EQ(app->KeyWords(WM_KEYDOWN), (std::vector<uint32_t>{VK_SHIFT, 0x10045}));
    EXPECT_EQ(app->KeyWords(WM_CHAR), (std::vector<uint32_t>{0xC9}));
    EXPECT_EQ(app->KeyWords(WM_MOUSEMOVE).size(), 1u);
    EXPECT_EQ(app->KeyWords(WM_LBUTTONDOWN), (std::vector<uint32_t>{MK_LBUTTON | MK_SHIFT}));
    EXPECT_EQ(app->mouseX, 40);
    EXPECT_EQ(app->mouseY, 50);
}

TEST_F(AppFrame, MousePositionAndButtons)
{
    Post(WM_MOUSEMOVE, 0, PMakePoint(10, 20));
    Post(WM_MOUSEMOVE, 0, PMakePoint(-3, 40));
    Post(WM_LBUTTONDOWN, MK_LBUTTON, PMakePoint(-3, 40));
    Post(WM_RBUTTONDBLCLK, MK_LBUTTON | MK_RBUTTON, PMakePoint(-3, 40));
    Step();
    EXPECT_EQ(app->mouseX, -3);
    EXPECT_EQ(app->mouseY, 40);
    EXPECT_EQ(app->prevMouseX, 10);
    EXPECT_EQ(app->prevMouseY, 20);
    EXPECT_EQ(app->mouseButtons, 3);
    Post(WM_LBUTTONUP, MK_RBUTTON, PMakePoint(-3, 40));
    Step();
    EXPECT_EQ(app->prevMouseButtons, 3);
    EXPECT_EQ(app->mouseButtons, 2);
    Post(WM_RBUTTONUP, 0, PMakePoint(-3, 40));
    Step();
    EXPECT_EQ(app->prevMouseButtons, 2);
    EXPECT_EQ(app->mouseButtons, 0);
}

TEST_F(AppFrame, NothingIsHandledWhileNotRunning)
{
    app->running = false;
    Post(WM_KEYDOWN, VK_SHIFT);
    Post(WM_MOUSEMOVE, 0, PMakePoint(5, 5));
    Step();
    EXPECT_TRUE(app->messages.empty());
    EXPECT_EQ(app->keyModifiers, 0u);
    EXPECT_TRUE(app->dts.empty()); // and no frames
}

TEST_F(AppFrame, FrameTimes)
{
    EXPECT_FLOAT_EQ(StepAfter(0), 0.0f);      // the first frame after a mode change
    EXPECT_FLOAT_EQ(StepAfter(50), 0.05f);
    EXPECT_FLOAT_EQ(StepAfter(16.7), 0.0167f); // 0.1 ms units
    EXPECT_FLOAT_EQ(StepAfter(5000), 1.0f);    // a stall is passed on as one second
    app->SetRunMode(2);
    EXPECT_FLOAT_EQ(StepAfter(300), 0.0f);     // the clock restarts with the mode
    app->restartClock = true;                  // as after a long load
    EXPECT_FLOAT_EQ(StepAfter(300), 0.0f);
    EXPECT_FLOAT_EQ(StepAfter(20), 0.02f);
    ASSERT_NE(app->space, nullptr);
    app->space->clockReset = true; // the renderer loaded a texture
    EXPECT_FLOAT_EQ(StepAfter(300), 0.0f);
    EXPECT_FALSE(app->space->clockReset);
    EXPECT_FLOAT_EQ(StepAfter(20), 0.02f);
}

// Minimised or hidden, the window goes on with the game at a few frames a second: each frame
// first naps (here on the test's clock, so its time shows in the next frame's dt). Back in
// sight, and while a movie is captured, frames come as fast as before.
TEST_F(AppFrame, AWindowOutOfSightDrawsAFewFramesASecond)
{
    static std::vector<uint32_t> naps;
    naps.clear();
    app->SetNap([](uint32_t ms) {
        naps.push_back(ms);
        g_now += int64_t(ms) * 10;
    });
    app->SetRunMode(2);
    EXPECT_FLOAT_EQ(StepAfter(0), 0.0f);
    EXPECT_FLOAT_EQ(StepAfter(20), 0.02f);

    PInputEvent away;
    away.kind = PInputEvent::Sight;
    away.gained = false;
    Feed(away);
    const size_t frames = app->dts.size();
    StepAfter(0); // the message arrives with this frame, before it is timed
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(StepAfter(2), 0.002f + DApplication::kOutOfSightFrameMs / 1000.0f);
    EXPECT_EQ(app->dts.size(), frames + 4); // the game went on
    EXPECT_EQ(naps, std::vector<uint32_t>(4, DApplication::kOutOfSightFrameMs));
    // The game itself hears nothing of it.
    EXPECT_TRUE(app->KeyWords(WM_SIZE).empty());

    PInputEvent back = away;
    back.gained = true;
    Feed(back);
    StepAfter(20);
    naps.clear();
    EXPECT_FLOAT_EQ(StepAfter(20), 0.02f);
    EXPECT_TRUE(naps.empty());

    // A captured movie keeps its pace out of sight too.
    CaptureFolders folders;
    app->SetBackBufferReader(nullptr);
    app->StartMovieCapture();
    Feed(away);
    StepAfter(20);
    StepAfter(20);
    EXPECT_TRUE(naps.empty());
    app->SetNap(nullptr);
}

TEST_F(AppFrame, RunModesBelowTwoGiveNoTime)
{
    app->SetRunMode(1);
    EXPECT_FLOAT_EQ(StepAfter(100), 0.0f);
    EXPECT_FLOAT_EQ(StepAfter(100), 0.0f);
    app->SetRunMode(0);
    size_t frames = app->dts.size();
    g_now += 1000;
    EXPECT_TRUE(Step());
    EXPECT_EQ(app->dts.size(), frames); // mode 0 draws nothing
}

TEST_F(AppFrame, CapturingAdvancesByExactly24thsOfASecond)
{
    CaptureFolders folders;
    app->SetBackBufferReader(nullptr); // a renderer without a back buffer to read
    app->StartMovieCapture();
    EXPECT_FLOAT_EQ(StepAfter(0), 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(StepAfter(3000), 1.0f / 24.0f);
    app->SetRunMode(1);
    EXPECT_FLOAT_EQ(StepAfter(10), 1.0f / 24.0f);
}

TEST_F(AppFrame, FramesOfTheLastSecondShowOnlyWhenASecondBegins)
{
    g_now = 10000 * 7 + 2000; // 7.2 s
    app->SetRunMode(2);
    std::vector<int> counts;
    for (int i = 0; i < 5; ++i) {
        StepAfter(250); // 7.45, 7.7, 7.95, 8.2, 8.45
        counts.push_back(app->framesLastSecond);
    }
    // The first frame of second 8 reports the frames drawn in second 7 before it.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 3, 0}));
}

TEST_F(AppFrame, QuitShutsDownAndEndsEveryLoop)
{
    app->Quit();
    EXPECT_EQ(app->runMode, 0);
    EXPECT_FALSE(Step());
    EXPECT_EQ(app->doneCalls, 1);
    EXPECT_FALSE(app->running);
    EXPECT_FALSE(app->window->IsCreated());
    EXPECT_FALSE(Step());
    EXPECT_EQ(app->doneCalls, 1);
}

TEST_F(AppFrame, NestedLoopsEndTogether)
{
    int nested = 0;
    app->onFrame = [&nested](TestApp& a) {
        if (nested)
            return;
        a.Quit();
        while (a.RunFrame())
            ++nested;
        ++nested;
    };
    EXPECT_TRUE(Step()); // this frame runs to its end
    EXPECT_EQ(nested, 1); // the nested loop ended at once
    EXPECT_FALSE(Step());
    EXPECT_EQ(app->doneCalls, 1);
}

TEST_F(AppFrame, ClosingTheWindowTakesTheSamePath)
{
    PInputEvent close;
    close.kind = PInputEvent::Close;
    Feed(close);
    EXPECT_FALSE(Step());
    EXPECT_EQ(app->doneCalls, 1);
    EXPECT_FALSE(app->window->IsCreated());
}

TEST_F(AppFrame, CloseAfterFramesEndsTheProgramAfterThatManyFrames)
{
    app->CloseAfterFrames(3);
    int steps = 0;
    while (Step() && steps < 100)
        ++steps;
    EXPECT_EQ(app->dts.size(), 3u);
    EXPECT_EQ(app->doneCalls, 1);
}

TEST_F(AppFrame, CursorWarp)
{
    Post(WM_MOUSEMOVE, 0, PMakePoint(30, 31));
    Step();
    EXPECT_EQ(app->warpX, 30);
    EXPECT_EQ(app->warpY, 31);
    app->warpX = 5;
    app->warpY = 6;
    app->cursorWarp = true;
    Step();
    EXPECT_FALSE(app->cursorWarp);
    EXPECT_EQ(app->mouseX, 5);
    EXPECT_EQ(app->prevMouseX, 5);
    EXPECT_EQ(app->mouseY, 6);
}

TEST_F(AppFrame, MovieCaptureWritesNumberedFramesIntoItsOwnFolder)
{
    CaptureFolders folders;
    app->SetBackBufferReader(nullptr); // a renderer without a back buffer to read
    app->StartMovieCapture();
    EXPECT_TRUE(app->capturing);
    EXPECT_TRUE(app->hideInterface);
    EXPECT_EQ(app->moviePrefix.rfind(folders.data + "movies/kestrune seq ", 0), 0u) << app->moviePrefix;
    EXPECT_TRUE(std::regex_match(app->moviePrefix, std::regex(R"(.*/movies/kestrune seq \d{4} \d{6}/seq)")))
        << app->moviePrefix;
    StepAfter(10); // no back buffer to read: nothing written, the count goes on
    app->SetBackBufferReader(&TwoByTwo);
    StepAfter(10);
    StepAfter(10);
    EXPECT_EQ(app->movieFrame, 3u);
    std::vector<fs::path> files = folders.Files("movies");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "seq00001.bmp");
    EXPECT_EQ(files[1].filename(), "seq00002.bmp");
    EXPECT_EQ(files[0].parent_path().filename().string().rfind("kestrune seq ", 0), 0u);
    EXPECT_EQ(fs::file_size(files[0]), 54u + 2 * 8);
}

TEST_F(AppFrame, ScreenshotRequestWritesOneShot)
{
    CaptureFolders folders;
    app->SetBackBufferReader(nullptr);
    EXPECT_FALSE(app->SaveScreenshot("x.bmp")); // nothing to read
    app->SetBackBufferReader(&TwoByTwo);
    app->screenshotRequest = true;
    StepAfter(10);
    StepAfter(10);
    EXPECT_FALSE(app->screenshotRequest);
    std::vector<fs::path> files = folders.Files("screenshots");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(kestrune shot \d{4} \d{6}\.bmp)")));
}

// A full disk: the screenshot is not written, and no part of it is left; the movie capture
// names its first frame that was not written and runs on without writing more. One line each.
TEST_F(AppFrame, AShotOrFramesTheDiskHasNoRoomForLeaveNoPartAndAreNamedOnce)
{
    CaptureFolders folders;
    // 12 342 bytes a picture; the disk takes 4 096 (what is said on stderr fits).
    app->SetBackBufferReader([](DFrameImage& out) {
        out.width = out.height = 64;
        out.pixels.assign(64 * 64, 0x102030);
        return true;
    });
    std::string err;
    {
        testdisk::FullDisk full(4096);
        ASSERT_TRUE(full.Full());
        testing::internal::CaptureStderr();
        app->screenshotRequest = true;
        StepAfter(10);
        app->StartMovieCapture();
        StepAfter(10);
        StepAfter(10);
        StepAfter(10);
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(folders.Files("screenshots").empty());
    EXPECT_TRUE(folders.Files("movies").empty());
    EXPECT_TRUE(fs::is_directory(fs::path(folders.data) / "screenshots"));
    EXPECT_EQ(app->movieFrame, 3u);
    EXPECT_EQ(app->moviePrefix, "");
    EXPECT_TRUE(std::regex_match(
        err, std::regex("kestrune: cannot write the screenshot " + folders.data +
                        R"(screenshots/kestrune shot \d{4} \d{6}\.bmp\n)"
                        "kestrune: cannot write the movie frame " +
                        folders.data +
                        R"(movies/kestrune seq \d{4} \d{6}/seq00000\.bmp; the capture goes on without writing frames\n)")))
        << err;

    // With room again, the next shot is written whole.
    app->screenshotRequest = true;
    StepAfter(10);
    std::vector<fs::path> shots = folders.Files("screenshots");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(fs::file_size(shots[0]), 12342u);
}

TEST_F(AppFrame, CapturesIntoAFolderThatCannotBeMadeWriteNothingAndSaySoOnce)
{
    CaptureFolders folders;
    // A file where the data folder should be: nothing can be made below it.
    fs::create_directories(fs::path(folders.root) / "home" / "data");
    std::ofstream(fs::path(folders.root) / "home" / "data" / "kestrune") << "in the way";
    app->SetBackBufferReader(&TwoByTwo);
    testing::internal::CaptureStderr();
    app->screenshotRequest = true;
    StepAfter(10);
    app->screenshotRequest = true;
    StepAfter(10);
    app->StartMovieCapture();
    StepAfter(10);
    StepAfter(10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->capturing);
    EXPECT_EQ(app->moviePrefix, "");
    EXPECT_EQ(app->movieFrame, 2u);
    // One line for each folder, naming it.
    const std::string shots = "cannot write into " + folders.data + "screenshots/";
    const std::string movies = "cannot write into " + folders.data + "movies/";
    EXPECT_NE(err.find(shots), std::string::npos) << err;
    EXPECT_EQ(err.find(shots), err.rfind(shots)) << err;
    EXPECT_NE(err.find(movies), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_TRUE(fs::is_regular_file(fs::path(folders.root) / "home" / "data" / "kestrune"));
}

TEST(FrameStartup, TheSoundDeviceComesFromTheApplicationWithTheDefaultDriverAsFallback)
{
    // An application whose sound device starts on the default driver only; the frame never
    // looks inside the device (it belongs to the sound system above it).
    struct SoundApp : TestApp {
        int device = 0; // its address stands for the device
        std::vector<bool> asked; // true: a driver was named
        std::vector<CWaveIO*> stopped;
        CWaveIO* StartSoundDevice(const PGuid* driver) override
        {
            asked.push_back(driver != nullptr);
            return driver ? nullptr : reinterpret_cast<CWaveIO*>(&device);
        }
        void StopSoundDevice(CWaveIO* d) override { stopped.push_back(d); }
    };
    PWindow::SelectNullBackend(1280, 1024);
    for (bool named : {false, true}) {
        TestSettings settings;
        if (named) {
            DSettings s;
            s.SetDefaults();
            s.soundDriver[0] = 0x42; // a device chosen once and gone since
            ASSERT_TRUE(s.Save(PRegistry::Current())); // the test settings' store
        }
        SoundApp app;
        ASSERT_TRUE(app.Startup("", "Test", "")) << app.FailureText();
        EXPECT_EQ(app.waveIO, reinterpret_cast<CWaveIO*>(&app.device));
        const std::vector<bool> asked = named ? std::vector<bool>{true, false} : std::vector<bool>{false};
        EXPECT_EQ(app.asked, asked);
        app.Shutdown();
        ASSERT_EQ(app.stopped.size(), 1u);
        EXPECT_EQ(app.stopped[0], reinterpret_cast<CWaveIO*>(&app.device));
        EXPECT_EQ(app.waveIO, nullptr);
    }
    {
        TestSettings settings;
        TestApp silent; // the frame alone has no sound
        ASSERT_TRUE(silent.Startup("", "Test", ""));
        EXPECT_EQ(silent.waveIO, nullptr);
        silent.Shutdown();
    }
    PWindow::SelectSdlBackend();
}

TEST(FrameStartup, RunDeletesTheApplication)
{
    PWindow::SelectNullBackend(1280, 1024);
    TestSettings settings;
    auto* app = new TestApp();
    ASSERT_TRUE(app->Startup("", "Test", ""));
    app->CloseAfterFrames(2);
    app->Run();
    EXPECT_EQ(g_application, nullptr);
    PWindow::SelectSdlBackend();
}

TEST(FrameStartup, WindowFromTheDisplaySettings)
{
    struct Case {
        const char* what;
        int deskW, deskH;
        int mode, w, h, triple;
        bool fullscreen, framed;
        int wantW, wantH, originX, originY;
    };
    const Case cases[] = {
        {"default: full screen", 1280, 1024, -1, 0, 0, 0, true, false, 1024, 768, 0, 0},
        {"full screen 16-bit", 1280, 1024, 0, 800, 600, 0, true, false, 800, 600, 0, 0},
        {"window on a taller desktop: framed", 1280, 1024, 2, 800, 600, 0, false, true, 800, 600, 240, 212},
        {"window as tall as the desktop: bare", 1024, 768, 2, 1024, 768, 0, false, false, 1024, 768, 0, 0},
        {"tripled window on a narrow desktop", 1280, 1024, 2, 1024, 768, 1, false, true, 1280, 320, 0, 352},
        // Sizes no window can have, or past any screen: the default size, in the mode asked for.
        {"a size no window can have", 1280, 1024, 2, 0, -5, 0, false, true, 1024, 768, 128, 128},
        {"a size past any screen", 1280, 1024, 2, 100000, 100000, 0, false, true, 1024, 768, 128, 128},
        {"a window of one pixel", 1280, 1024, 2, 1, 1, 0, false, true, 1024, 768, 128, 128},
        {"a mode that does not exist", 1280, 1024, 7, 800, 600, 0, true, false, 800, 600, 0, 0},
    };
    for (const Case& c : cases) {
        PWindow::SelectNullBackend(c.deskW, c.deskH);
        TestSettings settings;
        if (c.mode >= 0)
            settings.Display(c.mode, c.w, c.h, c.triple);
        TestApp app;
        ASSERT_TRUE(app.Startup("", "Test", "")) << c.what;
        EXPECT_EQ(app.width, c.wantW) << c.what;
        EXPECT_EQ(app.height, c.wantH) << c.what;
        ASSERT_NE(app.window, nullptr);
        EXPECT_EQ(app.window->IsFullscreen(), c.fullscreen) << c.what;
        EXPECT_EQ(app.window->IsFramed(), c.framed) << c.what;
        EXPECT_TRUE(app.window->IsShown()) << c.what;
        int w = 0, h = 0, x = -1, y = -1;
        app.window->GetClientSize(w, h);
        app.window->GetClientOrigin(x, y);
        EXPECT_EQ(w, c.wantW) << c.what;
        EXPECT_EQ(h, c.wantH) << c.what;
        EXPECT_EQ(x, c.originX) << c.what;
        EXPECT_EQ(y, c.originY) << c.what;
        app.Shutdown();
    }
    PWindow::SelectSdlBackend();
}

TEST(FrameRules, BackBufferSize)
{
    struct Case {
        int w, h, triple, mode, screen;
        int wantW, wantH;
    };
    const Case cases[] = {
        {1024, 768, 0, 1, 1280, 1024, 768},
        {1024, 768, 0, 2, 800, 1024, 768},   // a single view is never narrowed
        {1024, 768, 1, 1, 1280, 3072, 768},  // full screen across three displays
        {1024, 768, 2, 2, 1280, 1280, 320},  // a tripled window on a narrow screen
        {640, 480, 1, 2, 1920, 1920, 480},   // exactly as wide as the screen
        {800, 600, 2, 2, 1366, 1366, 341},   // 600 * 1366 / 2400 = 341.5
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        DApplication::BackBufferSize(c.w, c.h, c.triple, c.mode, c.screen, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " triple " << c.triple << " mode " << c.mode;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " triple " << c.triple << " mode " << c.mode;
    }
}

TEST(FrameRules, ProgramFolderAndName)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/kestrune/kestrune", "/opt/kestrune/", "kestrune"},
        {"/opt/Game/Kestrune.Bin", "/opt/Game/", "kestrune"},
        {"/src/kestrune/Debug/kestrune", "/src/kestrune/", "kestrune"},
        {"/src/debug/build/debug/kestrune", "/src/", "kestrune"},
        {"/src/mydebug/kestrune", "/src/mydebug/", "kestrune"},    // not a folder named debug
        {"/src/build-debug/kestrune", "/src/build-debug/", "kestrune"},
        {"/src/debugger/kestrune", "/src/debugger/", "kestrune"},
        {"/k", "/", "k"},
    };
    auto nowhere = [](const std::string&, const std::string&) { return false; };
    for (const Case& c : cases) {
        std::string folder, name;
        ASSERT_TRUE(DApplication::SplitProgramPath(c.path, folder, name, nowhere)) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }

    // A whole game in a folder named "debug" (its data beside the program) stays there.
    auto beside = [](const std::string& folder, const std::string&) { return folder == "/home/p/debug/game/"; };
    std::string kept, keptName;
    ASSERT_TRUE(DApplication::SplitProgramPath("/home/p/debug/game/kestrune", kept, keptName, beside));
    EXPECT_EQ(kept, "/home/p/debug/game/");
    ASSERT_TRUE(DApplication::SplitProgramPath("/home/p/debug/other/kestrune", kept, keptName, beside));
    EXPECT_EQ(kept, "/home/p/");

    // The real check: an archive named after the program, or the loose universe folder.
    const std::string root = testpaths::MakeTempDir("debugrule");
    fs::create_directories(root + "/debug/a/universe");
    fs::create_directories(root + "/debug/b");
    std::ofstream(root + "/debug/b/kestrune.dat") << "archive";
    fs::create_directories(root + "/debug/c");
    std::ofstream(root + "/debug/c/other.dat") << "another program's archive";
    for (const char* sub : {"a", "b", "c"}) {
        ASSERT_TRUE(DApplication::SplitProgramPath(root + "/debug/" + sub + "/kestrune", kept, keptName)) << sub;
        EXPECT_EQ(kept, std::string(sub) == "c" ? root + "/" : root + "/debug/" + sub + "/") << sub;
    }
    fs::remove_all(root);
    std::string folder, name;
    EXPECT_FALSE(DApplication::SplitProgramPath("kestrune", folder, name));
    EXPECT_FALSE(DApplication::SplitProgramPath("/opt/", folder, name));
}
