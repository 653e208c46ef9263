// The game's renderer steps: the renderer made at start-up (and made again with the default
// settings when it fails), the loading animation shown while textures load, the cursor and
// the text overlays, the frame drawn, and everything released at shutdown.

#include "_game/GameApplication.h"

#include "engine/DFrameImage.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DLoadingAnim.h"
#include "gui/DTextOverlay.h"
#include "platform/PRegistry.h"
#include "platform/PWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class GameRenderer : public ::testing::Test {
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
    void Settings(int mode, int width, int height, int adapter = 0)
    {
        DSettings s;
        s.SetDefaults();
        s.mode = mode;
        s.width = width;
        s.height = height;
        s.adapter = adapter;
        ASSERT_TRUE(s.Save(store));
    }
    bool Start()
    {
        app = std::make_unique<GameApplication>();
        return app->Startup("", "Dormanthe III: Kestrune >>DEMO<<", "");
    }

    PRegistry store;
    std::unique_ptr<GameApplication> app;
};

} // namespace

TEST_F(GameRenderer, StartupLoadsTheGamesTexturesAndShowsTheLoadingAnimation)
{
    ASSERT_TRUE(Start()) << app->FailureText();
    DSpace* s = app->space;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->texturePath, "textures\\;textures\\meshes\\;textures\\planets\\");
    EXPECT_STREQ(s->meshPath, "meshes\\");

    ASSERT_NE(app->loadingAnimation, nullptr);
    EXPECT_EQ(app->loadingAnimation->x, 10);
    EXPECT_EQ(app->loadingAnimation->y, 10);
    EXPECT_EQ(app->loadingAnimation->tickCount, 2u); // the cursors and the font
    EXPECT_EQ(app->loadingAnimation->shownFrame, 0);
    EXPECT_EQ(app->loadingAnimation->presents, 1u);

    ASSERT_NE(app->cursorTexture, nullptr);
    EXPECT_STREQ(app->cursorTexture->name, "misc\\cursors");
    EXPECT_EQ(app->cursorTexture->refCount, 1);
    ASSERT_NE(app->mainOverlay, nullptr);
    ASSERT_NE(app->statisticsOverlay, nullptr);
    EXPECT_EQ(app->mainOverlay->fontCount, 1);
    EXPECT_EQ(app->mainOverlay->fonts[0].texture, app->statisticsOverlay->fonts[0].texture); // one shared font
    EXPECT_EQ(app->mainOverlay->fonts[0].texture->refCount, 2);
    EXPECT_EQ(s->textures.count, 3);

    // Loads after the first frame no longer tick the animation.
    ASSERT_TRUE(app->RunFrame());
    EXPECT_FALSE(app->loadingFlag);
    DTexture* t = s->GetTexture("fonts\\aero_1glow");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(app->loadingAnimation->tickCount, 2u);
    t->Release();

    // Done lets go of everything it took.
    app->Done();
    EXPECT_EQ(s->textures.count, 0);
    EXPECT_EQ(app->loadingAnimation, nullptr);
    EXPECT_EQ(app->cursorTexture, nullptr);
}

TEST_F(GameRenderer, AFrameClearsDrawsTheCursorAndPresents)
{
    ASSERT_TRUE(Start());
    PGfxDevice* d = app->space->device;
    d->ResetStats();
    app->SetMousePos(100, 80);
    ASSERT_TRUE(app->RunFrame());
    EXPECT_EQ(d->GetStats().clears, 1u);
    EXPECT_EQ(d->GetStats().scenes, 1u);
    EXPECT_EQ(d->GetStats().presents, 1u);
    EXPECT_EQ(d->GetStats().drawCalls, 1u); // the cursor: overlays and view hold nothing yet
    EXPECT_EQ(app->statistics[DRenderStats::Triangles], 2u);
    EXPECT_FALSE(app->space->InFrame());

    app->hideInterface = true; // captured movie frames show no cursor
    d->ResetStats();
    ASSERT_TRUE(app->RunFrame());
    EXPECT_EQ(d->GetStats().drawCalls, 0u);
}

TEST_F(GameRenderer, ARendererThatFailsIsMadeAgainWithTheDefaults)
{
    Settings(2, 640, 480, 7); // no such adapter
    ASSERT_TRUE(Start()) << app->FailureText();
    ASSERT_NE(app->space, nullptr);
    EXPECT_EQ(g_Settings.adapter, 0);
    EXPECT_EQ(app->width, 1024);
    EXPECT_EQ(app->height, 768);
    EXPECT_EQ(app->space->width, 1024);
    DSettings stored;
    ASSERT_TRUE(stored.Load(store));
    EXPECT_EQ(stored.adapter, 7); // the defaults are not written back
}

TEST_F(GameRenderer, TheRealFrameOnOpenGLShowsTheCursor)
{
    PWindow::SelectSdlBackend();
    Settings(2, 320, 768); // the cursor at its full size
    if (!Start()) {
        std::string why = app->FailureText();
        app->Shutdown();
        app.reset();
        GTEST_SKIP() << "no OpenGL window: " << why;
    }
    ASSERT_FALSE(app->space->device->IsNull());
    app->SetMousePos(100, 80);
    ASSERT_TRUE(app->RunFrame());
    DFrameImage img;
    ASSERT_TRUE(app->space->ReadBackBuffer(img));
    ASSERT_EQ(img.width, 320);
    auto at = [&](int x, int y) { return img.pixels[size_t(y) * 320 + x]; };
    // The arrow's tip sits at the mouse, its body below and to the right; the rest is black.
    int lit = 0;
    for (int y = 77; y < 107; ++y)
        for (int x = 97; x < 120; ++x)
            lit += at(x, y) != 0;
    EXPECT_GT(lit, 100);
    EXPECT_EQ(at(50, 50), 0u);
    EXPECT_EQ(at(300, 200), 0u);
}

TEST(GameRendererSwitches, ShotSwitchIsTakenOffWhereItIsAsked)
{
    struct Case {
        const char* in;
        const char* out;
        bool shot;
        uint32_t frames;
    };
    const Case cases[] = {
        {"/shot /frames:3 starmap", "starmap", true, 3},
        {"/log /SHOT", "", true, 0},
        {"/shots starmap", "/shots starmap", false, 0},
        {"starmap /shot", "starmap /shot", false, 0},
    };
    for (const Case& c : cases) {
        bool log = false, shot = false;
        uint32_t frames = 0;
        EXPECT_EQ(GameApplication::TakeDebugSwitches(c.in, log, frames, &shot), c.out) << c.in;
        EXPECT_EQ(shot, c.shot) << c.in;
        EXPECT_EQ(frames, c.frames) << c.in;
    }
    bool log = false;
    uint32_t frames = 0;
    EXPECT_EQ(GameApplication::TakeDebugSwitches("/shot x", log, frames), "/shot x"); // not asked for
}
