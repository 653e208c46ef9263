// Modal screens on the real game, headless: the message box runs in nested frames and
// returns the button clicked or the key pressed; runs nest and return in order; input goes
// only to the modal screen meanwhile.

#include "_game/GVSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIGalaxy.h"
#include "_game/GameApplication.h"
#include "screens/GIStartScrn.h"
#include "screens/GIEvaluation.h"
#include "screens/GIMsgBox.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "engine/TextList.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

#include <string>

using namespace gamerun;

namespace {

// The centre of a button place of the message box on the screen: the window, the frame,
// the frame's inner container and the button, each relative to the one before.
void ButtonCentre(const GIMsgBox* box, const DGuiButton* button, int& x, int& y)
{
    const DGuiBounder* frame = box->frame;
    x = int(box->window->def.x + frame->def.x + frame->inner->def.x + button->def.x + button->def.w / 2);
    y = int(box->window->def.y + frame->def.y + frame->inner->def.y + button->def.y + button->def.h / 2);
}

class Modal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.3f));
    }
    // Queues a click at a point: the nested frames of the next modal run take it.
    void QueueClick(int button)
    {
        const GIMsgBox* box = game.app->messageBox;
        const DGuiButton* places[3] = {box->buttonA, box->buttonB, box->buttonC};
        int x = 0, y = 0;
        ButtonCentre(box, places[button], x, y);
        QueueClickAt(x, y);
    }
    void QueueClickAt(int x, int y)
    {
        game.Move(x, y);
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }
    Watchdog watchdog{60};
    GameRun game;
};

TEST_F(Modal, TheMessageBoxReturnsTheButtonClickedOrTheKeyPressed)
{
    GameApplication* app = game.app.get();
    struct Case {
        int mode;
        int button; // -1: a key instead
        uint32_t key;
        int result;
    } cases[] = {
        {GIMsgBox::ModeYesNoCancel, 0, 0, GIMsgBox::ResultYes}, {GIMsgBox::ModeYesNoCancel, 1, 0, GIMsgBox::ResultNo},
        {GIMsgBox::ModeYesNoCancel, 2, 0, GIMsgBox::ResultCancel}, {GIMsgBox::ModeOkCancel, 1, 0, GIMsgBox::ResultOk},
        {GIMsgBox::ModeOkCancel, 2, 0, GIMsgBox::ResultCancel}, {GIMsgBox::ModeOk, 2, 0, GIMsgBox::ResultOk},
        {GIMsgBox::ModeOk, -1, 27, GIMsgBox::ResultCancel}, // Esc cancels a box that shows only OK
        {GIMsgBox::ModeYesNoCancel, -1, 'N', GIMsgBox::ResultNo}, {GIMsgBox::ModeYesNoCancel, -1, 13, GIMsgBox::ResultYes},
        {GIMsgBox::ModeOkCancel, -1, 13, GIMsgBox::ResultOk},
    };
    for (const Case& c : cases) {
        if (c.button >= 0)
            QueueClick(c.button);
        else
            game.Post(WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(app->MessageBox("MESSAGE", "GSS_Quit", c.mode), c.result) << "mode " << c.mode << " button "
                                                                             << c.button << " key " << c.key;
        EXPECT_FALSE(app->messageBox->visible);
        EXPECT_EQ(app->modalDepth, 0);
        EXPECT_FALSE(app->guiManager->exclusive);
    }
    // Y and N do nothing outside mode 3: the box waits for the Enter after them.
    game.Post(WM_KEYDOWN, 'Y', 0);
    game.Post(WM_KEYDOWN, 'N', 0);
    game.Post(WM_KEYDOWN, 13, 0);
    EXPECT_EQ(app->MessageBox("MESSAGE", "GSS_Quit", GIMsgBox::ModeOkCancel), GIMsgBox::ResultOk);
    // Reused in mode 1 after mode 3: the first place is hidden, the second is "ok" again.
    EXPECT_FALSE(app->messageBox->buttonA->IsShown());
    EXPECT_STREQ(app->messageBox->buttonB->name, "ok");
}

TEST_F(Modal, TheBoxShowsItsTextsOverTheMapAndOnlyItTakesInput)
{
    GameApplication* app = game.app.get();
    const float before = GetPool('U')->GetVarValue("Date");
    // A click on the date bar's turn button while the box runs reaches nothing; then OK.
    QueueClickAt(956, 712 + 28);
    game.Post(WM_KEYDOWN, 13, 0);
    EXPECT_EQ(app->MessageBox("MESSAGE", "GSS_Quit", GIMsgBox::ModeOk), GIMsgBox::ResultOk);
    EXPECT_EQ(GetPool('U')->GetVarValue("Date"), before);
    // The map stayed shown behind the box.
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
    EXPECT_TRUE(g_mainView->date->visible);
    // The texts of the keys (the box writes in capitals).
    char text[256] = {};
    app->messageBox->message->GetText(text, sizeof text);
    EXPECT_STREQ(text, "QUIT");
    app->messageBox->message2->GetText(text, sizeof text);
    EXPECT_STREQ(text, "");

    // A message wider than its line (the fleet order refused) goes on in the second line
    // instead of running off both edges of the first.
    game.Post(WM_KEYDOWN, 13, 0);
    EXPECT_EQ(app->MessageBox("GS_orderfleet", "Enemy at conduit gate pls clear it", GIMsgBox::ModeOk),
              GIMsgBox::ResultOk);
    DGuiEditBox* lines[2] = {app->messageBox->message, app->messageBox->message2};
    std::string joined;
    for (DGuiEditBox* line : lines) {
        line->GetText(text, sizeof text);
        EXPECT_NE(text[0], 0);
        EXPECT_LE(line->TextExtentRange(text, nullptr), float(line->def.w) - 2.0f * line->box.spacing) << text;
        joined += joined.empty() ? text : std::string(" ") + text;
    }
    EXPECT_EQ(joined, "ENEMY SHIPS HOLD THE CONDUIT GATE. CLEAR IT BEFORE THE FLEET CAN JUMP.");
}

// A screen that, on its first tick, opens a message box from inside its own modal run and
// then ends its run with the box's answer plus 100.
class Nesting : public GIInterface {
public:
    void Tick(float) override
    {
        if (ticked)
            return;
        ticked = true;
        GameApplication* app = g_gameApplication;
        app->window->PostMessage(WM_KEYDOWN, 'Y', 0);
        depthInside = app->modalDepth;
        const int answer = app->MessageBox("MESSAGE", "GSS_Quit", GIMsgBox::ModeYesNoCancel);
        exclusiveAfterInner = app->guiManager->exclusive;
        screenAfterInner = app->modalScreen;
        app->EndModal(100 + answer);
    }
    bool ticked = false;
    int depthInside = 0;
    bool exclusiveAfterInner = false;
    GIInterface* screenAfterInner = nullptr;
};

TEST_F(Modal, RunsNestAndReturnInOrder)
{
    GameApplication* app = game.app.get();
    Nesting outer;
    EXPECT_EQ(app->RunModal(&outer, true), 100 + GIMsgBox::ResultYes);
    EXPECT_EQ(outer.depthInside, 1);
    EXPECT_TRUE(outer.exclusiveAfterInner); // the outer run keeps exclusive input
    EXPECT_EQ(outer.screenAfterInner, &outer);
    EXPECT_EQ(app->modalDepth, 0);
    EXPECT_EQ(app->modalScreen, nullptr);
    EXPECT_FALSE(app->guiManager->exclusive);
    // The screens hidden for the run are back.
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
    EXPECT_TRUE(g_mainView->date->visible);
}

TEST_F(Modal, AScreenShownBeforeItsRunIsShownAgainAfterIt)
{
    GameApplication* app = game.app.get();
    // The date bar runs modally over hidden others; it was shown, so it comes back.
    game.Post(WM_KEYDOWN, 'x', 0);
    app->modalDone = true; // a run asked to end before it starts runs no frame
    EXPECT_EQ(app->RunModal(g_mainView->date, true), 0);
    EXPECT_TRUE(g_mainView->date->visible);
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
    EXPECT_FALSE(app->modalDone);
}

// Watches a modal run from outside it: a screen that stays shown (the view hides every screen
// when it changes mode) and, once the view has left the mode it had when the run began, notes
// whether the modal screen is still up and answers it with Enter.
class ModeWatcher : public GIInterface {
public:
    void OnHide() override
    {
        if (!done)
            Show();
    }
    void Tick(float) override
    {
        GameApplication* app = g_gameApplication;
        if (!app || !app->modalScreen || answered)
            return;
        if (++frames == 1)
            startMode = g_mainView->mode;
        if (g_mainView->mode != startMode || frames > 3000) {
            modeChanged = g_mainView->mode != startMode;
            shownAfter = app->modalScreen->visible;
            answered = true;
            app->window->PostMessage(WM_KEYDOWN, 13, 0);
            app->window->PostMessage(WM_KEYUP, 13, 0);
        }
    }
    int frames = 0;
    int startMode = -1;
    bool modeChanged = false;
    bool shownAfter = false;
    bool answered = false;
    bool done = false;
};

// The view goes on in a modal run's frames: a flight asked for before the run (the mail's
// View, a battle left for another place) changes the view's mode under a message box or a
// battle's evaluation. The modal screen stays up over the new mode and can still be answered;
// hidden, it would hold the game for ever with nothing to click.
TEST_F(Modal, TheModalScreenStaysUpWhileTheViewChangesModeUnderIt)
{
    GameApplication* app = game.app.get();
    UEntity* halvan = g_universe->FindByName("Halvan");
    ASSERT_NE(halvan, nullptr);
    ModeWatcher watcher;
    watcher.Show();
    g_mainView->SetTarget(halvan);
    EXPECT_EQ(app->MessageBox("MESSAGE", "GSS_Quit", GIMsgBox::ModeOk), GIMsgBox::ResultOk);
    EXPECT_TRUE(watcher.modeChanged) << "the view never changed mode under the box";
    EXPECT_TRUE(watcher.shownAfter) << "the box was hidden by the view's change of mode";
    EXPECT_EQ(app->modalScreen, nullptr);
    watcher.done = true;
    watcher.Hide();
}

// Closes the modal screen with its Close button if it is still up some frames into its run,
// so that a run the key under test did not end still ends.
class LateCloser : public GIInterface {
public:
    void Tick(float) override
    {
        GIEvaluation* eval = g_mainView->evaluation;
        if (!eval->visible || closed || ++frames < 30)
            return;
        closed = true;
        DGuiComponent* close = eval->buttons[GIEvaluation::CloseButton];
        const int x = int(eval->window->def.x + close->def.x + close->def.w / 2);
        const int y = int(eval->window->def.y + close->def.y + close->def.h / 2);
        GameApplication* app = g_gameApplication;
        app->window->PostMessage(WM_MOUSEMOVE, 0, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }
    int frames = 0;
    bool closed = false;
};

// The mission's summary after a battle closes with Esc as with its Close button, as the other
// boxes that wait for the player do; another key leaves it up.
TEST_F(Modal, EscClosesTheEvaluationAsCloseDoes)
{
    GameApplication* app = game.app.get();
    GIEvaluation* eval = g_mainView->evaluation;
    ASSERT_NE(eval, nullptr);
    struct Case {
        uint32_t key;
        bool closes;
    } cases[] = {{27, true}, {'x', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        eval->AddConclusion("GSS_Quit");
        ASSERT_TRUE(eval->HasLines());
        LateCloser closer;
        closer.Show();
        game.Post(WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(app->RunModal(eval, false), 0);
        closer.Hide();
        EXPECT_EQ(closer.closed, !c.closes) << (c.closes ? "the key left the summary up" : "the key closed it");
        EXPECT_FALSE(eval->visible);
        EXPECT_FALSE(eval->HasLines()) << "a closed summary is emptied";
        EXPECT_EQ(app->modalDepth, 0);
        // The map is back to itself: the menu did not open behind the summary.
        EXPECT_FALSE(g_mainView->startScreen->visible);
    }
}

} // namespace
