#include "_game/GameApplication.h"

#include "_game/GVView.h"
#include "engine/DSettings.h"
#include "platform/PRegistry.h"
#include "platform/PKeys.h"
#include "platform/PWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Game : public ::testing::Test {
protected:
    void SetUp() override
    {
        PWindow::SelectNullBackend(1280, 1024);
        PRegistry::SetCurrent(&store);
    }
    void TearDown() override
    {
        if (app) {
            app->Shutdown();
            app.reset();
        }
        PRegistry::SetCurrent(nullptr);
        PWindow::SelectSdlBackend();
    }
    void Windowed(int width, int height)
    {
        DSettings s;
        s.SetDefaults();
        s.mode = 2;
        s.width = width;
        s.height = height;
        ASSERT_TRUE(s.Save(store));
    }
    bool Start(const char* commandLine)
    {
        app = std::make_unique<GameApplication>();
        return app->Startup(commandLine, "Dormanthe III: Kestrune >>DEMO<<", "");
    }
    // Runs frames until the program ends (at most limit); returns how many passes ran.
    int RunUntilEnd(int limit)
    {
        int passes = 0;
        while (passes < limit && app->RunFrame())
            ++passes;
        return passes;
    }

    PRegistry store; // settings of the test's own
    std::unique_ptr<GameApplication> app;
};

class CountingView : public GVView {
public:
    int updates = 0;
    int renders = 0;
    void Update(float) override { ++updates; }
    void Render() override { ++renders; }
};

} // namespace

TEST_F(Game, NoArgumentStartsAViewAndRunsContinuously)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    EXPECT_EQ(g_gameApplication, app.get());
    ASSERT_NE(app->view, nullptr);
    EXPECT_EQ(app->runMode, 2);
    EXPECT_TRUE(app->loadingFlag);
    EXPECT_FALSE(app->capturing);
    EXPECT_TRUE(app->RunFrame());
    EXPECT_FALSE(app->loadingFlag); // start-up is over once a frame ran
}

TEST_F(Game, FramesDriveTheViewAndDoneDeletesIt)
{
    ASSERT_TRUE(Start(""));
    GVView* first = app->view;
    auto* view = new CountingView();
    ASSERT_TRUE(view->Init()); // replaces the first view without deleting it
    EXPECT_EQ(app->view, view);
    delete first;
    EXPECT_EQ(app->view, view);
    app->RunFrame();
    app->RunFrame();
    EXPECT_EQ(view->updates, 2);
    EXPECT_EQ(view->renders, 2);
    app->Quit();
    EXPECT_EQ(RunUntilEnd(10), 0);
    EXPECT_EQ(app->view, nullptr);
}

TEST_F(Game, AViewThatGoesAwayEndsTheProgram)
{
    ASSERT_TRUE(Start("starmap"));
    delete app->view;
    EXPECT_EQ(app->view, nullptr);
    EXPECT_LE(RunUntilEnd(10), 2);
    EXPECT_FALSE(app->running);
}

TEST_F(Game, AnUnknownFileTypeStartsNoViewAndTheFirstFrameEnds)
{
    ASSERT_TRUE(Start("notes.txt"));
    EXPECT_EQ(app->view, nullptr);
    EXPECT_LE(RunUntilEnd(10), 2);
    EXPECT_FALSE(app->running);
}

TEST_F(Game, CommandLinePrefixes)
{
    // "/s " starts the movie capture; "/c " ignores the argument (start screen).
    ASSERT_TRUE(Start("/S /c notes.txt"));
    EXPECT_TRUE(app->capturing);
    EXPECT_TRUE(app->hideInterface);
    EXPECT_NE(app->view, nullptr);
}

TEST_F(Game, QuotedArgumentEndsAtTheQuote)
{
    ASSERT_TRUE(Start("\"notes.txt\" trailing"));
    EXPECT_EQ(app->view, nullptr);
}

TEST_F(Game, MovieFilesCaptureOnlyInNarrowWindows)
{
    struct Case {
        int width;
        const char* arg;
        bool capture;
    };
    const Case cases[] = {
        {1024, "intro.msq", false},
        {800, "intro.msq", true},
        {800, "movie_intro.msh", true},
        {640, "ship.msh", false},
        {640, "ship.tex", false},
    };
    for (const Case& c : cases) {
        Windowed(c.width, 600);
        ASSERT_TRUE(Start(c.arg)) << c.arg;
        EXPECT_EQ(app->capturing, c.capture) << c.width << " " << c.arg;
        app->Shutdown();
        app.reset();
    }
}

TEST_F(Game, TxtlistEndsStartup)
{
    EXPECT_FALSE(Start("txtlist"));
    EXPECT_STRNE(app->FailureText(), "");
}

TEST_F(Game, CtrlShiftF8TogglesStatisticsButAltF8DoesNot)
{
    ASSERT_TRUE(Start(""));
    PWindow* w = app->window;
    w->FeedInput(PInputEvent::Key(true, VK_CONTROL));
    w->FeedInput(PInputEvent::Key(true, VK_SHIFT));
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    w->FeedInput(PInputEvent::Key(false, VK_F8));
    app->RunFrame();
    EXPECT_TRUE(app->statisticsOn);
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    app->RunFrame();
    EXPECT_FALSE(app->statisticsOn);
    w->FeedInput(PInputEvent::Key(false, VK_F8));
    w->FeedInput(PInputEvent::Key(false, VK_SHIFT));
    w->FeedInput(PInputEvent::Key(false, VK_CONTROL));
    // Alt+F8 is a system key and never arrives.
    w->FeedInput(PInputEvent::Key(true, VK_MENU));
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    app->RunFrame();
    EXPECT_FALSE(app->statisticsOn);
}

TEST_F(Game, CursorTypes)
{
    ASSERT_TRUE(Start(""));
    EXPECT_EQ(app->cursorType, 1);
    EXPECT_FLOAT_EQ(app->cursorRect[2], 23.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[3], 30.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[0], 3.0f);
    app->SetCursorType(2);
    EXPECT_FLOAT_EQ(app->cursorRect[0], 23.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[2], 29.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[3], 24.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[0], 14.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[1], 11.0f);
    app->SetCursorType(5);
    EXPECT_LT(app->cursorRect[0], 0.0f);
}

TEST(GameCommandLine, RebuiltFromTheArguments)
{
    const char* none[] = {"kestrune"};
    EXPECT_EQ(GameApplication::BuildCommandLine(1, none), "");
    const char* two[] = {"kestrune", "/s", "starmap"};
    EXPECT_EQ(GameApplication::BuildCommandLine(3, two), "/s starmap");
    const char* spaced[] = {"kestrune", "/c", "my file.tex"};
    EXPECT_EQ(GameApplication::BuildCommandLine(3, spaced), "/c \"my file.tex\"");
}

TEST(GameCommandLine, DebugSwitchesAreTakenOff)
{
    struct Case {
        const char* in;
        const char* out;
        bool log;
        uint32_t frames;
    };
    const Case cases[] = {
        {"", "", false, 0},
        {"starmap", "starmap", false, 0},
        {"/log starmap", "starmap", true, 0},
        {"/LOG", "", true, 0},
        {"/frames:12 /s starmap", "/s starmap", false, 12},
        {"/s /log /frames:3 /c x", "/s /c x", true, 3},
        {"/frames:5", "", false, 5},
        {"/logbook", "/logbook", false, 0},
        {"/frames: x", "/frames: x", false, 0},
        {"/frames:1x y", "/frames:1x y", false, 0},
        {"/frames:99999999999 x", "/frames:99999999999 x", false, 0},
        {"starmap /log", "starmap /log", false, 0}, // only in front of the argument
    };
    for (const Case& c : cases) {
        bool log = false;
        uint32_t frames = 0;
        EXPECT_EQ(GameApplication::TakeDebugSwitches(c.in, log, frames), c.out) << c.in;
        EXPECT_EQ(log, c.log) << c.in;
        EXPECT_EQ(frames, c.frames) << c.in;
    }
}
