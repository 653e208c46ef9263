// The application's own share of what is on the screen, on the real game headless: the
// texts come from the chosen language column (a missing key shows itself), and
// Ctrl+Shift+F8 shows and removes the statistics line.

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DTextOverlay.h"
#include "screens/GIMsgBox.h"
#include "screens/GIStartScrn.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

using namespace gamerun;

namespace {

// Columns of a band of the screen that hold lettering (a bright pixel).
int LitColumns(const DFrameImage& image, int x0, int x1, int y0, int y1, int threshold = 450)
{
    int lit = 0;
    for (int x = x0; x < x1; ++x)
        if (MaxBrightness(image, x, y0, x + 1, y1) > threshold)
            ++lit;
    return lit;
}

// The fifth row of the start screen's menu (Startscrn.gui), freshly filled: "Quit".
int MenuRowWidth(GameRun& game)
{
    g_mainView->startScreen->SetKind(GIStartScrn::KindMenu);
    game.Run(0.3f);
    return LitColumns(game.Shot(), 312, 712, 430 + 4 * 38 + 10, 430 + 4 * 38 + 24);
}

TEST(ApplicationScreen, TextsComeFromTheChosenLanguageColumn)
{
    Watchdog watchdog(60);
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    game.Click(100, 100); // the opening slides skipped: the main menu

    // Column 0 (English): the menu's last entry is "Quit"; column 1 (German) "Beenden".
    EXPECT_STREQ(TextList::Lookup("GSS_Quit"), "Quit");
    const int english = MenuRowWidth(game);
    ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", 1));
    EXPECT_STREQ(TextList::Lookup("GSS_Quit"), "Beenden");
    const int german = MenuRowWidth(game);
    ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", 0));
    EXPECT_GT(english, 20);
    EXPECT_GT(german, english + english / 2); // seven letters against four

    // A key without a text shows as itself (in the box's capitals).
    game.Post(WM_KEYDOWN, 13, 0);
    game.app->MessageBox("MESSAGE", "No such key here", GIMsgBox::ModeOk);
    char text[256] = {};
    game.app->messageBox->message->GetText(text, sizeof text);
    EXPECT_STREQ(text, "NO SUCH KEY HERE");
}

// The text a button shows.
std::string ButtonTitle(DGuiButton* button)
{
    char text[256] = {};
    if (button && button->title)
        button->title->GetText(text, sizeof text);
    return text;
}

// The menu speaks the game's language (but for the two missions' entries, named as written),
// and so does the saved games' panel's button: on the start screen and in the menu of a
// running game.
TEST(ApplicationScreen, AGermanGameNamesTheMenuAndTheSavesPanelInGerman)
{
    struct Case {
        const char* argument;
        const char* where;
    };
    for (const Case& c : {Case{"", "the start screen"}, Case{"starmap", "a running game"}}) {
        SCOPED_TRACE(c.where);
        Watchdog watchdog(60);
        GameRun game;
        ASSERT_TRUE(game.Start(c.argument)) << game.Failure();
        ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", 1));
        struct English {
            ~English() { TextList::LoadFile("universe\\texts\\texts.ini", 0); }
        } english;
        g_mainView->startScreen->SetKind(GIStartScrn::KindMenu);
        game.Run(0.3f);
        // The two missions' entries are named as written, in any language; the others speak
        // the game's.
        EXPECT_GE(MenuRow("Start Movie Mode"), 0);
        EXPECT_GE(MenuRow("Start Demo Mission"), 0);
        EXPECT_GE(MenuRow(TextList::Lookup("GSS_Options")), 0);
        EXPECT_STRNE(TextList::Lookup("GSS_Options"), "Options");

        GIStartScrn* screen = g_mainView->startScreen;
        screen->PrepareLoad();
        game.Run(0.3f);
        EXPECT_EQ(ButtonTitle(screen->actionButt), "LADEN");
        if (*c.argument) { // saving only where a game runs
            screen->PrepareSave();
            game.Run(0.3f);
            EXPECT_EQ(ButtonTitle(screen->actionButt), "SPEICHERN");
        }
    }
}

TEST(ApplicationScreen, CtrlShiftF8ShowsTheStatisticsLineAndRemovesItAtOnce)
{
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    game.step = 0.25f;
    ASSERT_TRUE(game.Run(2.5f)); // past the fade in
    game.step = 1.0f / 30.0f;
    auto pressCtrlShiftF8 = [&] {
        game.Post(WM_KEYDOWN, 0x10, 0); // Shift
        game.Post(WM_KEYDOWN, 0x11, 0); // Ctrl
        game.Post(WM_KEYDOWN, 0x77, 0); // F8
        game.Post(WM_KEYUP, 0x77, 0);
        game.Post(WM_KEYUP, 0x11, 0);
        game.Post(WM_KEYUP, 0x10, 0);
        game.Frame();
    };
    // The top right corner of the virtual screen, where the line stands.
    auto line = [&] { return LitColumns(game.Shot(), 400, 1024, 2, 14, 200); };
    const int before = line();
    pressCtrlShiftF8();
    EXPECT_TRUE(game.app->statisticsOn);
    // It is written at the start of the next whole second.
    ASSERT_TRUE(game.Run(1.2f));
    const int shown = line();
    EXPECT_GT(shown, before + 150);
    // A second press takes it away at once.
    pressCtrlShiftF8();
    EXPECT_FALSE(game.app->statisticsOn);
    game.Frame();
    EXPECT_LT(line(), before + 10);
}

} // namespace
