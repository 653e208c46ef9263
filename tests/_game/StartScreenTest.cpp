// The start screen on the real game, headless: the opening slides, the main menu over the
// title picture (read back where Startscrn.gui puts it), Esc, and quitting through the
// closing slides.

#include "_game/GVSpace.h"
#include "engine/DSlides.h"
#include "engine/DSpace.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIGalaxy.h"
#include "screens/GIStartScrn.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "strategy/UEntity.h"
#include "tactics/TShip.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <set>

using namespace gamerun;

namespace {

// The menu of Startscrn.gui: 400 wide from x 312, rows of 34 + 4 from y 430.
constexpr int kMenuX = 312, kMenuY = 430, kMenuW = 400, kRowStep = 38;
int RowCentreY(int row) { return kMenuY + row * kRowStep + 17; }

// Light of lettering in a row: the brightest pixel in its middle band.
int RowLight(const DFrameImage& image, int row)
{
    return MaxBrightness(image, kMenuX + 60, RowCentreY(row) - 6, kMenuX + kMenuW - 60, RowCentreY(row) + 6);
}

class StartScreen : public ::testing::Test {
protected:
    void Start(const char* commandLine)
    {
        ASSERT_TRUE(game.Start(commandLine)) << game.Failure();
        game.Frame();
        ASSERT_NE(g_mainView, nullptr);
        start = g_mainView->startScreen;
        ASSERT_NE(start, nullptr);
    }
    float PlayTime() const { return start->slides ? start->slides->playTime : -1.0f; }

    GameRun game;
    GIStartScrn* start = nullptr;
};

TEST_F(StartScreen, OpeningSlidesThenTheMainMenuOverTheTitle)
{
    Start("");
    EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindOpening);
    // The time line: closing pictures first, then the logos and the title.
    EXPECT_FLOAT_EQ(start->closingStop1, 31.0f);
    EXPECT_FLOAT_EQ(start->closingStop2, 44.0f);
    EXPECT_FLOAT_EQ(start->closingEnd, 59.0f);
    EXPECT_FLOAT_EQ(start->openingStart, 63.0f);
    EXPECT_FLOAT_EQ(start->titleStart, 94.0f);
    EXPECT_FLOAT_EQ(start->openingEnd, 98.0f);

    // A second of black, then the first studio's logo fades in: its amber hexagon beside
    // the centre of the screen.
    EXPECT_LT(MaxBrightness(game.Shot(), 312, 184, 712, 584), 30);
    game.step = 0.25f;
    ASSERT_TRUE(game.Run(3.5f));
    const DFrameImage logo = game.Shot();
    const uint32_t hexagon = PixelAt(logo, 512 - 128, 300); // the hexagon's left corner
    EXPECT_GT(MaxBrightness(logo, 370, 280, 400, 320), 300);
    EXPECT_GT(Red(hexagon) + 40, Blue(hexagon));

    // A click skips to the menu: five entries over the title picture.
    game.step = 1.0f / 30.0f;
    game.Click(100, 100);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
    EXPECT_FLOAT_EQ(PlayTime() > 0 ? start->titleStart : -1.0f, 94.0f);
    ASSERT_TRUE(game.Run(1.0f));
    const DFrameImage menu = game.Shot();
    for (int row = 0; row < 5; ++row)
        EXPECT_GT(RowLight(menu, row), 450) << "row " << row;
    // The menu is what lights those rows: hidden, the title picture alone is darker there.
    start->menu->Hide();
    game.Frame();
    const DFrameImage bare = game.Shot();
    for (int row = 0; row < 5; ++row)
        EXPECT_LT(RowLight(bare, row), RowLight(menu, row) - 150) << "row " << row;
    EXPECT_LT(std::abs(RowLight(bare, 5) - RowLight(menu, 5)), 40); // no sixth entry
    start->menu->Show();

    // Esc does nothing while no game runs.
    game.Key(27);
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
}

// A click during the opening jumps to the title picture behind the menu: the picture is read
// while the first logo shows, so that the click's frame makes no texture; not during the
// start-up or its first frames, which stay as light as they were.
TEST_F(StartScreen, TheTitlePictureIsReadWhileTheFirstLogoShows)
{
    Start("");
    DSpace* space = game.app->space;
    auto titleRead = [&] { return space->textures.Find("misc\\dr3") != nullptr; };
    EXPECT_FALSE(titleRead());
    ASSERT_TRUE(game.Run(2.5f)); // the black second and most of the logo's fading in
    EXPECT_FALSE(titleRead());
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_TRUE(titleRead());

    game.Move(100, 100);
    game.Frame();
    std::set<DSharedResource*> before;
    for (DSharedResource* t = space->textures.first; t; t = t->next)
        before.insert(t);
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(100, 100));
    game.drawAll = true; // the click's frame drawn whole, as a player sees it
    game.Frame();
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    for (DSharedResource* t = space->textures.first; t; t = t->next)
        EXPECT_TRUE(before.count(t)) << "made by the click: " << t->name;
    EXPECT_GT(MaxBrightness(game.Shot(), 0, 0, 1024, 300), 200); // the title shows
}

TEST_F(StartScreen, TheQuitEntryEndsTheProgramThroughTheClosingSlides)
{
    Start("");
    game.Click(100, 100);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    // The fifth row: "Quit" (after "Load Game" and "Options").
    game.Click(512, RowCentreY(4));
    EXPECT_EQ(start->kind, GIStartScrn::KindClosing);
    EXPECT_TRUE(start->skipped);
    EXPECT_NEAR(PlayTime(), 0.0f, 0.2f);
    // Two clicks jump to the next pictures, the third ends the program.
    game.Click(300, 300);
    EXPECT_NEAR(PlayTime(), 31.0f, 0.2f);
    game.Click(300, 300);
    EXPECT_NEAR(PlayTime(), 44.0f, 0.2f);
    game.Move(300, 300);
    game.Frame();
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(300, 300));
    EXPECT_FALSE(game.Frame() && game.Frame());
}

TEST_F(StartScreen, ClosingSlidesQuitAtTheirEndAfterTheQuitEntry)
{
    Start("");
    game.Click(100, 100);
    game.Click(512, RowCentreY(4));
    ASSERT_EQ(start->kind, GIStartScrn::KindClosing);
    game.step = 1.0f;
    EXPECT_TRUE(game.Run(58.0f));
    EXPECT_FALSE(game.Run(3.0f)); // ended at 59 s
}

TEST_F(StartScreen, ClosingSlidesLeftToRunFlowIntoTheOpening)
{
    Start("starmap");
    // Leaving a game: the closing slides, nobody clicks.
    g_mainView->GoToStartScreen(GIStartScrn::KindClosing);
    EXPECT_FALSE(start->skipped);
    game.step = 1.0f;
    ASSERT_TRUE(game.Run(62.0f));
    EXPECT_EQ(start->kind, GIStartScrn::KindClosing);
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(start->kind, GIStartScrn::KindOpening);
    EXPECT_GE(PlayTime(), 63.0f);
}

TEST_F(StartScreen, EscDuringAGameOpensTheMenuAndResumes)
{
    Start("starmap");
    game.Run(0.5f);
    ASSERT_TRUE(g_mainView->galaxyScreen->visible);
    game.Key(27);
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
    // The game's screens wait, suspended; the menu has eight entries, Resume first, and
    // offers saving (the galaxy map can be saved).
    EXPECT_FALSE(g_mainView->galaxyScreen->visible);
    EXPECT_FALSE(g_mainView->date->visible);
    int rows = 0;
    for (int r = 0; r < GIStartScrn::kMenuRows; ++r)
        rows += start->actions[r] != nullptr;
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(start->actions[0], &GIStartScrn::ActionResume);
    EXPECT_EQ(start->actions[3], &GIStartScrn::ActionSaveGame);
    EXPECT_EQ(start->actions[4], &GIStartScrn::ActionLoadGame);
    // Esc again: back to the game, its screens as they were.
    game.Key(27);
    EXPECT_FALSE(start->visible);
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
    EXPECT_TRUE(g_mainView->date->visible);
    // The Resume entry does the same.
    game.Key(27);
    game.Click(512, RowCentreY(0));
    EXPECT_FALSE(start->visible);
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
}

// Mean brightness of a rectangle.
double MeanBrightness(const DFrameImage& image, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += Brightness(PixelAt(image, x, y));
    return sum / double((x1 - x0) * (y1 - y0));
}

// The in-game menu opens over whatever the game shows, the galaxy's bright nebula too: its
// rows lie on a dark backing, so the light lettering keeps its contrast.
TEST_F(StartScreen, TheInGameMenuRowsDarkenTheSkyBehindTheirLettering)
{
    Start("starmap");
    game.Run(3.0f); // the nebula fully in
    ASSERT_TRUE(g_mainView->galaxyScreen->visible);
    // The row bands beside the lettering (the ends of each row carry no text).
    auto sky = [](const DFrameImage& image) {
        double sum = 0.0;
        for (int row = 0; row < 8; ++row) {
            const int y = RowCentreY(row);
            sum += MeanBrightness(image, kMenuX + 4, y - 12, kMenuX + 88, y + 12);
            sum += MeanBrightness(image, kMenuX + kMenuW - 88, y - 12, kMenuX + kMenuW - 4, y + 12);
        }
        return sum / 16.0;
    };
    const double open = sky(game.Shot());
    ASSERT_GT(open, 60.0) << "the nebula behind the menu's place is not bright enough to tell";
    game.Key(27);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    const DFrameImage menu = game.Shot();
    EXPECT_LT(sky(menu), open * 0.7) << "sky " << open;
    // The lettering itself stays bright.
    for (int row = 0; row < 8; ++row)
        EXPECT_GT(RowLight(menu, row), 500) << "row " << row;
}

// "Start Movie Mode": the demo's film, a battle over Orrin that plays on its own without the
// interface while the camera cuts from ship to ship; when it is left the closing pictures
// come, and they run on into the opening (and so into the film again).
TEST_F(StartScreen, TheMovieModeEntryPlaysTheFilmAndEndsWithTheClosingPictures)
{
    Start("");
    game.Click(100, 100);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    game.Click(512, RowCentreY(0));
    EXPECT_FALSE(start->visible);
    int framesWithInterface = 0;
    auto interfaceShown = [&] {
        framesWithInterface += g_mainView->mode == GVSpace::ModeTactics ||
                               (g_mainView->tacticsScreen && g_mainView->tacticsScreen->visible);
    };
    ASSERT_TRUE(game.RunUntil(
        [&] {
            interfaceShown();
            return g_mainView->state == GVSpace::StateLocation;
        },
        5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->location, nullptr);
    EXPECT_STREQ(scene->location->name, "Orrin");
    int ships = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        ++ships;
    EXPECT_EQ(ships, 6);
    // No interface from the film's first frame on (not even for a moment before the first
    // cut), the camera on a ship of the fight a few seconds in.
    game.step = 0.1f;
    for (int frame = 0; frame < 40; ++frame) {
        interfaceShown();
        ASSERT_TRUE(game.Frame());
    }
    EXPECT_EQ(framesWithInterface, 0);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeNone);
    EXPECT_NE(scene->focusShip, nullptr);
    // Left after fifty seconds: the closing pictures, no game behind them.
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateStartScreen; }, 60.0f));
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindClosing);
    EXPECT_FALSE(start->skipped);
    EXPECT_EQ(g_mainView->tactical, nullptr);
}

// The film is no game: Esc over it offers no saving, and a click gives way to the main menu
// over the title picture (the opening's slides skip the same way).
TEST_F(StartScreen, TheFilmIsSkippedByAClickAndOffersNoSaving)
{
    Start("");
    game.Click(100, 100);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    game.Click(512, RowCentreY(0)); // Start Movie Mode
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    ASSERT_TRUE(g_mainView->ShowsFilm());
    game.Run(2.0f);

    game.Key(27);
    ASSERT_TRUE(start->visible);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    for (int r = 0; r < GIStartScrn::kMenuRows; ++r)
        EXPECT_NE(start->actions[r], &GIStartScrn::ActionSaveGame) << "row " << r;
    // A click while the menu is over the film belongs to the menu (beside its rows: nothing).
    game.Click(100, 100);
    EXPECT_NE(g_mainView->tactical, nullptr);
    game.Key(27);
    ASSERT_FALSE(start->visible);

    game.Click(300, 200);
    EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
    EXPECT_EQ(start->actions[0], &GIStartScrn::ActionMovieMode);
    // The menu stays: no closing pictures or film come after it by themselves.
    game.Run(3.0f);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
    EXPECT_EQ(g_mainView->tactical, nullptr);
}

} // namespace

namespace {

// The light of a menu row's band beside its lettering.
int RowBand(const DFrameImage& image, int row)
{
    return MaxBrightness(image, kMenuX + 4, RowCentreY(row) - 3, kMenuX + 40, RowCentreY(row) + 3);
}

TEST_F(StartScreen, TheMenuLightsOnlyTheRowUnderThePointer)
{
    Start("");
    game.Click(100, 100); // past the opening: the menu over the still title picture
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    const int options = 3; // Start Movie Mode, Start Demo Mission, Load Game, Options, Quit
    game.Move(100, 100);
    game.Run(0.5f);
    const int dark = RowBand(game.Shot(), options);
    game.Move(512, RowCentreY(options));
    game.Run(0.3f);
    const int lit = RowBand(game.Shot(), options);
    ASSERT_GT(lit, dark + 60);

    // "Options" under the pointer, the pointer away, Esc back: the menu comes back unlit.
    game.Click(512, RowCentreY(options));
    ASSERT_EQ(start->kind, GIStartScrn::KindOptions);
    game.Move(100, 100);
    game.Run(0.3f);
    game.Key(27);
    ASSERT_TRUE(start->visible);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    game.Run(0.5f);
    EXPECT_LT(RowBand(game.Shot(), options), dark + 30);
}

} // namespace

// The menu opened during the flight into a star system stays open while the flight goes on
// under it through its stages, each of which sets the view's screens anew; the battle the
// flight reaches meanwhile waits for it to close. Closed, it gives back the screens of the
// mode the game is in by then.
TEST_F(StartScreen, TheMenuOpenedDuringTheFlightStaysUntilClosed)
{
    Watchdog watchdog(180);
    Start("");
    ASSERT_TRUE(ChooseStartDemo(game));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateGalaxyFlight; }, 5.0f));
    game.Key(27);
    ASSERT_TRUE(start->visible);
    bool stayed = true;
    const auto menuStays = [&] {
        stayed = stayed && start->visible;
        return false;
    };
    ASSERT_TRUE(game.RunUntil([&] { return menuStays() || g_mainView->tactical != nullptr; }, 120.0f));
    game.RunUntil(menuStays, 5.0f);
    EXPECT_TRUE(stayed) << "the menu closed by itself";
    ASSERT_TRUE(start->visible);
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_TRUE(g_mainView->tactical->frozen) << "the battle ran behind the menu";
    EXPECT_NE(g_mainView->state, GVSpace::StateLocation);
    game.Key(27);
    EXPECT_FALSE(start->visible);
    EXPECT_FALSE(g_mainView->tactical->frozen);
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateLocation; }, 60.0f));
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    ASSERT_NE(g_mainView->mainScreen, nullptr);
    EXPECT_TRUE(g_mainView->mainScreen->visible);
}
