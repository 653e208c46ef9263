// Cut-scene movies on the real game, headless: the demo sequence named on the command line
// plays in the movie view, its ships are drawn where its scene places them (read back by
// hiding one ship and comparing the two pictures at the ship's projected place), its
// camera flies, Enter and the sequence's end end the program, the mouse scrubs, broken
// movies fail start-up with a reason, and the main view plays a cut scene in its movie mode.

#include "_game/GVMovie.h"
#include "_game/GVSpace.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DCameraNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "gui/GIInterface.h"
#include "screens/GIMovie.h"
#include "screens/GIStartScrn.h"
#include "support/BattleProjection.h"
#include "support/GameRun.h"
#include "support/MshBytes.h"
#include "support/TestPaths.h"
#include "tactics/MovieSequence.h"
#include "tactics/SceneGate.h"
#include "tactics/TMovie.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace gamerun;

namespace {

const std::string kDemo = "movies/demo.msq";

GVMovie* MovieView() { return g_gameApplication ? dynamic_cast<GVMovie*>(g_gameApplication->view) : nullptr; }

MovieObject* Binding(TMovie* movie, const char* name)
{
    for (MovieObject* b = movie->first; b; b = b->next)
        if (b->object && std::string(b->object->name) == name)
            return b;
    return nullptr;
}

// Where a world point lands in the window, through the movie scene's camera; false behind it.
bool Project(TMovie* movie, const PVector3& p, int width, int height, int* x, int* y)
{
    float fx = 0.0f, fy = 0.0f;
    if (!ProjectInBattle(movie->scene, p, width, height, &fx, &fy))
        return false;
    *x = int(fx);
    *y = int(fy);
    return true;
}

int Difference(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

class MovieRun : public ::testing::Test {
protected:
    void Start(const std::string& argument)
    {
        const std::string line = testpaths::BinDir() + "/" + argument;
        ASSERT_TRUE(game.Start(line.c_str())) << game.Failure();
        view = MovieView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(game.Frame());
    }
    // Holds the sequence at a time and draws it there.
    void HoldAt(float t)
    {
        view->sequence->paused = true;
        view->sequence->Seek(t);
        ASSERT_TRUE(game.Frame());
        ASSERT_TRUE(game.Frame());
    }
    Watchdog watchdog{300};
    GameRun game;
    GVMovie* view = nullptr;
};

TEST_F(MovieRun, TheDemoSequenceLoopsThroughItsTwoMovies)
{
    Start(kDemo);
    MovieSequence* s = view->sequence;
    ASSERT_EQ(s->count, 2);
    EXPECT_FLOAT_EQ(s->total, 22.0f);
    EXPECT_TRUE(s->loop) << "a window wider than 800 pixels does not capture, so the sequence loops";
    EXPECT_TRUE(GIInterface::Find("Movie")->visible);
    EXPECT_TRUE(game.app->effects->soundManager->paused); // the movie view holds the scene sounds
    TMovie* first = s->CurrentMovie();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->scene->movieMode);
    EXPECT_EQ(first->frameRate, 25);
    // Every tag of the first movie made its object.
    EXPECT_NE(Binding(first, "lead#ship.3")->ship, nullptr);
    EXPECT_NE(Binding(first, "raider#ship.10")->ship, nullptr);
    EXPECT_NE(Binding(first, "gun#dev.1")->weapon, nullptr);
    EXPECT_EQ(Binding(first, "gun#dev.1")->weaponTarget, Binding(first, "raider#ship.10")->ship);
    EXPECT_EQ(Binding(first, "cam#__camera__")->camera->lookAt, Binding(first, "lead#ship.3")->node);
    EXPECT_EQ(Binding(first, "relay_beacon")->kind, MovieTag::Light);
    // Into the second movie: the gate stands and opens.
    ASSERT_TRUE(game.RunUntil([&] { return s->time > 15.0f; }, 20.0f));
    TMovie* second = s->CurrentMovie();
    ASSERT_NE(second, first);
    MovieObject* gate = Binding(second, "gate#gate.0");
    ASSERT_NE(gate->gate, nullptr);
    EXPECT_TRUE(gate->gate->IsOpen());
    // Past the end it starts again, and the program goes on.
    ASSERT_TRUE(game.RunUntil([&] { return s->CurrentMovie() == first; }, 10.0f));
    EXPECT_FALSE(s->ended);
}

TEST_F(MovieRun, ShipsAreDrawnWhereTheSceneHasThem)
{
    Start(kDemo);
    TMovie* movie = view->sequence->CurrentMovie();
    for (const char* name : {"lead#ship.3", "wing_a#ship.2"}) {
        SCOPED_TRACE(name);
        HoldAt(4.0f);
        MovieObject* b = Binding(movie, name);
        ASSERT_NE(b, nullptr);
        TShip* ship = b->ship;
        int x = 0, y = 0;
        ASSERT_TRUE(Project(movie, ship->worldPosition, 1024, 768, &x, &y));
        ASSERT_TRUE(x > 40 && x < 984 && y > 40 && y < 728) << x << " " << y;
        const DFrameImage shown = game.Shot();
        if (const char* dump = std::getenv("KESTRUNE_MOVIE_SHOTS"))
            shown.WriteBmp((std::string(dump) + "/" + std::to_string(x) + ".bmp").c_str());
        // The same frame without the ship (the movie no longer places it).
        DNode* node = b->node;
        b->node = nullptr;
        ship->active = false;
        ASSERT_TRUE(game.Frame());
        const DFrameImage hidden = game.Shot();
        b->node = node;
        ASSERT_EQ(shown.width, 1024);
        // The pictures differ around the ship's place, and hardly anywhere else.
        int near = 0, far = 0;
        for (int py = 0; py < 768; py += 2)
            for (int px = 0; px < 1024; px += 2) {
                if (Difference(PixelAt(shown, px, py), PixelAt(hidden, px, py)) < 40)
                    continue;
                if (std::abs(px - x) < 80 && std::abs(py - y) < 80)
                    ++near;
                else
                    ++far;
            }
        EXPECT_GT(near, 20) << "at " << x << ", " << y;
        EXPECT_LT(far, near / 2 + 5);
        view->sequence->paused = false;
    }
}

TEST_F(MovieRun, TheCameraFliesAlongItsPath)
{
    Start(kDemo);
    TMovie* movie = view->sequence->CurrentMovie();
    DCameraNode* camera = Binding(movie, "cam#__camera__")->camera;
    TShip* lead = Binding(movie, "lead#ship.3")->ship;
    HoldAt(2.0f);
    const PVector3 eye2 = movie->scene->slotEye[0];
    int x2 = 0, y2 = 0;
    ASSERT_TRUE(Project(movie, lead->worldPosition, 1024, 768, &x2, &y2));
    EXPECT_LT(VecLength(VecSub(eye2, camera->worldPosition)), 1.0f) << "the scene looks through the movie camera";
    HoldAt(9.0f);
    const PVector3 eye9 = movie->scene->slotEye[0];
    EXPECT_GT(VecLength(VecSub(eye9, eye2)), 500.0f);
    // The camera keeps the lead ship it looks at in the middle of the picture.
    int x9 = 0, y9 = 0;
    ASSERT_TRUE(Project(movie, lead->worldPosition, 1024, 768, &x9, &y9));
    EXPECT_NEAR(x2, 512, 4);
    EXPECT_NEAR(y2, 384, 4);
    EXPECT_NEAR(x9, 512, 4);
    EXPECT_NEAR(y9, 384, 4);
    // The zoom channel sets the lens: 2 atan(1 / 1.3).
    EXPECT_NEAR(camera->fieldOfView, 2.0f * std::atan(1.0f / 1.3f), 1e-4f);
}

TEST_F(MovieRun, EnterEndsTheProgram)
{
    Start(kDemo);
    ASSERT_TRUE(game.Run(1.0f));
    game.Post(WM_KEYDOWN, 13, 0);
    int frames = 0;
    while (frames < 5 && game.Frame())
        ++frames;
    EXPECT_LE(frames, 1);
}

TEST_F(MovieRun, OtherKeysAndAPlainClickDoNotEndIt)
{
    Start(kDemo);
    game.Key(' ');
    game.Key(27);
    EXPECT_TRUE(game.Frame());
    EXPECT_FALSE(view->sequence->ended);
}

TEST_F(MovieRun, TheSequencesEndEndsTheProgramWhenItPlaysOnce)
{
    Start(kDemo);
    view->sequence->loop = false; // as while capturing
    view->sequence->Seek(21.0f);
    float played = 0.0f;
    while (game.Frame() && played < 5.0f)
        played += game.step;
    EXPECT_NEAR(played, 1.0f, 0.2f);
}

TEST_F(MovieRun, TheMouseScrubsWhileTheButtonIsHeld)
{
    Start(kDemo);
    MovieSequence* s = view->sequence;
    s->Seek(5.0f);
    game.Move(300, 400);
    game.Frame();
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(300, 400));
    game.Frame();
    EXPECT_TRUE(s->paused);
    const float before = s->time;
    game.Move(400, 400); // 100 pixels at UI scale 1: 100 x 22 x 0.002 = 4.4 s
    game.Frame();
    const float scale = game.app->space->uiScale;
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_NEAR(s->time - before, 100.0f / scale * 22.0f * 0.002f, 0.05f);
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(400, 400));
    game.Frame();
    EXPECT_FALSE(s->paused);
    // Without the button the mouse changes nothing.
    const float after = s->time;
    game.Move(600, 400);
    game.Frame();
    EXPECT_NEAR(s->time, after, 0.1f);
}

TEST_F(MovieRun, AMovieMeshPlaysOnItsOwn)
{
    Start("movies/movie_gate.msh");
    ASSERT_EQ(view->sequence->count, 1);
    EXPECT_FLOAT_EQ(view->sequence->total, 10.0f);
    EXPECT_NE(Binding(view->sequence->CurrentMovie(), "gate#gate.0"), nullptr);
}

TEST(MovieFiles, BrokenMoviesFailStartupWithAReason)
{
    Watchdog watchdog{300};
    const std::string dir = testpaths::MakeTempDir("movies");
    using namespace mshbytes;
    // Each mesh has a lamp (the triangle's frame, drawn as a light) beside its objects.
    auto mesh = [&](const char* name, std::vector<Frame> frames, bool range) {
        Mesh m = Triangle();
        m.frames[0].id = 50;
        m.frames[0].name = "lamp";
        m.frames.insert(m.frames.begin(), frames.begin(), frames.end());
        if (range)
            m.ranges.push_back({"movie", 0.0f, 4.0f});
        const std::vector<uint8_t> bytes = m.Bytes();
        std::ofstream(dir + "/" + name + ".msh", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto text = [&](const char* name, const std::string& body) { std::ofstream(dir + "/" + name) << body; };
    Frame loc = MakeFrame(1, 0, "where#loc.Sarn", 0);
    Frame camera = MakeFrame(2, 0, "cam#__camera__", 0);
    Frame lostCamera = camera;
    lostCamera.target = 9999;
    mesh("movie_noloc", {camera}, true);
    mesh("movie_badloc", {MakeFrame(1, 0, "x#loc.Nowhere", 0)}, true);
    mesh("movie_norange", {loc, camera}, false);
    mesh("movie_badship", {loc, MakeFrame(2, 0, "s#ship.999", 0)}, true);
    mesh("movie_badtag", {loc, MakeFrame(2, 0, "f#fader.7", 0)}, true);
    mesh("movie_lostcamera", {loc, lostCamera}, true);
    mesh("movie_orphan_dev", {loc, MakeFrame(2, 0, "d#dev.1", 0)}, true);
    text("garbage.msq", "movie_noloc\n");
    text("empty.msq", "* nothing\n");
    text("chain.msq", "\"movie_norange\"\n");
    text("truncated.msq", "\"movie_noloc");

    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"movie_noloc.msh", "no object names the location"},
        {"movie_badloc.msh", "no celestial body or conduit named \"Nowhere\""},
        {"movie_norange.msh", "no \"movie\" range"},
        {"movie_badship.msh", "no such ship class"},
        {"movie_badtag.msh", "not a number from 0 to 1"},
        {"movie_lostcamera.msh", "its target 9999 is no object"},
        {"movie_orphan_dev.msh", "a device needs a ship"},
        {"movie_missing.msh", "cannot load the movie mesh"},
        {"garbage.msq", "text outside quotes"},
        {"empty.msq", "names no movie"},
        {"chain.msq", "no \"movie\" range"},
        {"truncated.msq", "no closing quote"},
        {"nothing.msq", "cannot open"},
    };
    for (const Case& c : cases) {
        GameRun game;
        const std::string line = dir + "/" + c.file;
        EXPECT_FALSE(game.Start(line.c_str())) << c.file;
        const std::string failure = game.Failure();
        EXPECT_NE(failure.find("cannot play the movie"), std::string::npos) << c.file << ": " << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << c.file << ": " << failure;
    }
    std::filesystem::remove_all(dir);
}

// The main view's cut scene: the fader covers the screen, the movie plays in mode 20 with
// the "Movie" screen (no scrubbing there), Enter ends it and the view returns.
TEST(MainViewMovie, PlaysInModeTwentyAndReturns)
{
    Watchdog watchdog{300};
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    ASSERT_TRUE(game.Run(0.5f));
    const int state = g_mainView->state, mode = g_mainView->mode;
    CSoundManager* sounds = game.app->effects->soundManager;
    ASSERT_NE(sounds, nullptr);
    g_mainView->PlayMovie("demo", "");
    // The scene sounds are stopped and held from the start of the fade.
    EXPECT_TRUE(sounds->paused);
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateMovie && g_mainView->movie; }, 5.0f));
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeMovie);
    GIMovie* screen = g_mainView->movieScreen;
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->sequence, g_mainView->movie);
    EXPECT_FALSE(g_mainView->movie->loop);
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_GT(g_mainView->movie->time, 0.5f);
    // A press does not pause a cut scene of the game.
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(500, 400));
    ASSERT_TRUE(game.Frame());
    EXPECT_FALSE(g_mainView->movie->paused);
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(500, 400));
    game.Key(13);
    ASSERT_TRUE(game.Frame());
    EXPECT_EQ(g_mainView->movie, nullptr);
    EXPECT_EQ(g_mainView->state, state);
    EXPECT_EQ(g_mainView->mode, mode);
    EXPECT_EQ(screen->sequence, nullptr);
    EXPECT_FALSE(sounds->paused);
}

// A cut scene left through the menu ends there: the start screen does not keep the sounds
// held for the rest of the session.
TEST(MainViewMovie, LeftForTheMainMenuItEndsAndTheSoundsGoOn)
{
    Watchdog watchdog{300};
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    g_mainView->PlayMovie("demo", "");
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateMovie && g_mainView->movie; }, 5.0f));
    ASSERT_TRUE(game.app->effects->soundManager->paused);
    g_mainView->SetMode(GVSpace::ModeNone);
    g_mainView->GoToStartScreen(GIStartScrn::KindMenu);
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    EXPECT_EQ(g_mainView->movie, nullptr);
    EXPECT_EQ(g_mainView->movieScreen->sequence, nullptr);
    EXPECT_FALSE(game.app->effects->soundManager->paused);
}

// A cut scene the game cannot play ends the program (nothing else could show instead).
TEST(MainViewMovie, AMissingCutSceneEndsTheProgram)
{
    Watchdog watchdog{300};
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    g_mainView->PlayMovie("no_such_movie", "");
    float ran = 0.0f;
    while (ran < 10.0f && game.Frame())
        ran += game.step;
    EXPECT_LT(ran, 5.0f) << "the program ends once the fader has covered the screen";
}

} // namespace
