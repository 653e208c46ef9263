// The inbox on the real game, headless, on the star map: a proposal answered with the mouse
// raises its answer's event once and brings the answer as a new mail; a proposal left
// unanswered leaves the inbox at the turn it expires, with its default answer.

#include "_game/GVSpace.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "screens/GIStartScrn.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <strings.h>

using namespace gamerun;

namespace {

float Var(const char* name) { return GetPool('U')->GetVarValue(name); }

class Inbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.5f));
        mail = g_mainView->mail;
        ASSERT_NE(mail, nullptr);
        // The answers are counted by rules of the test's own beside the strategy rules.
        rulesDir = testpaths::MakeTempDir("mailrules");
        const std::string path = rulesDir + "/rules.ini";
        std::ofstream(path, std::ios::binary)
            << "Rule Event DrosskUltimatumYielded Action \"Yields := Yields + 1\" end\r\n"
               "Rule Event DrosskUltimatumDefied Action \"Defiances := Defiances + 1\" end\r\n";
        DFilePtr file(g_FileSystem->Open(path.c_str(), nullptr, true, true, nullptr, false));
        ASSERT_TRUE(file);
        ASSERT_TRUE(g_strategyRuleSet.Load(file.get())) << cRuleSet::LastLoadError();
    }
    void TearDown() override { std::filesystem::remove_all(rulesDir); }

    UHistoryEvent* PostUltimatum()
    {
        auto* event = new UEventDiplomacy("DrosskUltimatum", nullptr);
        event->Finish();
        g_universe->PostEvent(event);
        return event;
    }
    bool Listed(UHistoryEvent* event) const
    {
        return std::find(mail->Mails().begin(), mail->Mails().end(), event) != mail->Mails().end();
    }
    // The middle of a list row on the screen.
    void ClickRow(DGuiListBox* list, int row)
    {
        const int x = int(mail->window->X() + list->def.x) + 60;
        const int y = int(mail->window->Y() + list->def.y) + row * (list->list.cellHeight + list->list.cellDy) +
                      list->list.cellHeight / 2;
        game.Click(x, y);
    }

    Watchdog watchdog{120};
    GameRun game;
    GIMail* mail = nullptr;
    std::string rulesDir;
};

} // namespace

TEST_F(Inbox, AProposalAnsweredWithTheMouseRaisesItsAnswerOnce)
{
    ASSERT_FALSE(mail->visible);
    UHistoryEvent* proposal = PostUltimatum();
    // A new mail opens the inbox on its first row, with the sender's portrait and answers.
    ASSERT_TRUE(mail->visible);
    EXPECT_EQ(mail->selected, proposal);
    EXPECT_EQ(mail->npc->npc, proposal->NPC);
    EXPECT_TRUE(mail->optionList->IsShown());
    EXPECT_EQ(mail->optionList->RowCount(), 2);
    EXPECT_FALSE(mail->okButton->IsShown()) << "a proposal waits for its answer";
    game.Run(0.3f);
    // The inbox is drawn over the map: the cyan edge of its frame.
    DFrameImage shot = game.Shot();
    const uint32_t edge = shot.pixels[size_t(300) * 1024 + 162];
    EXPECT_GT((edge >> 8) & 0xFF, 0xC0u);

    ClickRow(mail->optionList, 1); // "yield"
    EXPECT_EQ(Var("Yields"), 1.0f);
    EXPECT_EQ(Var("Defiances"), 0.0f);
    EXPECT_FALSE(Listed(proposal));
    EXPECT_TRUE(proposal->chosen);
    // The answer came as a new mail and is shown now; it needs no answer.
    ASSERT_EQ(mail->Mails().size(), 1u);
    EXPECT_EQ(mail->selected, mail->Mails()[0]);
    EXPECT_TRUE(mail->okButton->IsShown());
    // Dismissing it empties the inbox, which closes; nothing is answered again.
    game.Click(int(mail->window->X() + mail->okButton->def.x) + 40, int(mail->window->Y() + mail->okButton->def.y) + 15);
    EXPECT_FALSE(mail->visible);
    EXPECT_TRUE(mail->Mails().empty());
    EXPECT_EQ(Var("Yields"), 1.0f);
    EXPECT_EQ(Var("Defiances"), 0.0f);
}

TEST_F(Inbox, MoreMailsThanTheListShowsScrollInsideItsFrame)
{
    // A long absence: twelve messages, more than the list's frame shows at once.
    for (int i = 0; i < 12; ++i)
        PostUltimatum();
    ASSERT_TRUE(mail->visible);
    ASSERT_EQ(mail->msglist->RowCount(), 12);
    DGuiBounder* frame = mail->listFrame;
    ASSERT_NE(frame, nullptr);
    game.Run(0.3f);
    EXPECT_FALSE(frame->inner->ContentFits()) << "the rows overflow the frame, which clips them";

    // The wheel over the frame scrolls the list to its end.
    const int frameX = int(mail->window->X() + frame->def.x), frameY = int(mail->window->Y() + frame->def.y);
    game.Move(frameX + 200, frameY + 60);
    game.Frame();
    for (int notch = 0; notch < 10; ++notch) {
        game.Post(WM_MOUSEWHEEL, uint32_t(-120) << 16, GameRun::Point(frameX + 200, frameY + 60));
        game.Frame();
    }
    const float scrolled = frame->inner->scrollY;
    EXPECT_GT(scrolled, 0.0f);
    EXPECT_FLOAT_EQ(scrolled, float(frame->inner->contentH - frame->inner->def.h));

    // The last message, scrolled into the frame, is picked with the mouse.
    DGuiListBox* list = mail->msglist;
    const int rowStep = list->list.cellHeight + list->list.cellDy;
    const int lastY = frameY + int(frame->inner->def.y + list->def.y - scrolled) + 11 * rowStep + list->list.cellHeight / 2;
    ASSERT_LT(lastY, frameY + frame->def.h) << "the last row lies inside the frame";
    game.Click(frameX + int(frame->inner->def.x + list->def.x) + 60, lastY);
    EXPECT_EQ(mail->selected, mail->Mails()[11]);
}

// The row lit under the mouse is the row under it after the wheel scrolls the list, without
// a move of the mouse.
TEST_F(Inbox, TheRowLitUnderTheMouseFollowsTheWheel)
{
    for (int i = 0; i < 12; ++i)
        PostUltimatum();
    ASSERT_TRUE(mail->visible);
    DGuiBounder* frame = mail->listFrame;
    ASSERT_NE(frame, nullptr);
    DGuiListBox* list = mail->msglist;
    game.Run(0.3f);
    const int frameX = int(mail->window->X() + frame->def.x), frameY = int(mail->window->Y() + frame->def.y);
    const int rowStep = list->list.cellHeight + list->list.cellDy;
    const int x = frameX + int(frame->inner->def.x + list->def.x) + 60;
    const int y = frameY + int(frame->inner->def.y + list->def.y) + 2 * rowStep + list->list.cellHeight / 2;
    // The row under the mouse, from where the list stands in its frame.
    auto rowUnderMouse = [&] {
        const float inList = float(y - frameY) - frame->inner->def.y - list->def.y + frame->inner->scrollY;
        return int(inList) / rowStep;
    };
    // The list from its top (the newest mail, lit, may have scrolled it).
    game.Move(x, y);
    game.Frame();
    for (int notch = 0; notch < 10; ++notch) {
        game.Post(WM_MOUSEWHEEL, uint32_t(120) << 16, GameRun::Point(x, y));
        game.Frame();
    }
    ASSERT_EQ(frame->inner->scrollY, 0.0f);
    game.Move(x, y + 1);
    game.Frame();
    ASSERT_EQ(rowUnderMouse(), 2);
    ASSERT_EQ(list->hoveredRow, 2);
    for (int notch = 1; notch <= 3; ++notch) {
        game.Post(WM_MOUSEWHEEL, uint32_t(-120) << 16, GameRun::Point(x, y));
        game.Frame();
        ASSERT_GT(frame->inner->scrollY, 0.0f);
        EXPECT_EQ(list->hoveredRow, rowUnderMouse()) << "after notch " << notch << ", scrolled by " << frame->inner->scrollY;
    }
    EXPECT_GT(rowUnderMouse(), 2);
}

// The inbox open on a proposal while more mails come in (a turn's news arriving one after
// another): they come in above it and push its row down past the frame's end. The frame
// scrolls with it: the row lit, whose text is shown, stands inside the frame, where the
// player sees it and can click it again.
TEST_F(Inbox, TheLitRowStaysInsideTheFrameWhenNewMailsPushItDown)
{
    UHistoryEvent* proposal = PostUltimatum();
    ASSERT_TRUE(mail->visible);
    ASSERT_EQ(mail->selected, proposal);
    for (int i = 0; i < 11; ++i) {
        PostUltimatum();
        game.Frame();
    }
    ASSERT_EQ(mail->selected, proposal) << "the shown mail changed";
    const int row = int(std::find(mail->Mails().begin(), mail->Mails().end(), proposal) - mail->Mails().begin());
    ASSERT_GT(row, 5) << "the new mails did not come in above it";
    DGuiBounder* frame = mail->listFrame;
    ASSERT_NE(frame, nullptr);
    game.Run(0.3f);
    ASSERT_FALSE(frame->inner->ContentFits());
    DGuiListBox* list = mail->msglist;
    const float top = list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) - frame->inner->scrollY;
    EXPECT_GE(top, 0.0f) << "the lit row is above the frame";
    EXPECT_LE(top + float(list->list.cellHeight), float(frame->inner->def.h)) << "the lit row is below the frame";
    // Clicked where it stands, it stays the mail shown, with its answers.
    const int frameX = int(mail->window->X() + frame->def.x), frameY = int(mail->window->Y() + frame->def.y);
    game.Click(frameX + int(frame->inner->def.x + list->def.x) + 60,
               frameY + int(frame->inner->def.y + top) + list->list.cellHeight / 2);
    EXPECT_EQ(mail->selected, proposal);
    EXPECT_TRUE(mail->optionList->IsShown());
}

TEST_F(Inbox, AnUnansweredProposalLeavesAtTheTurnItExpires)
{
    UHistoryEvent* proposal = PostUltimatum();
    ASSERT_NEAR(proposal->expire - proposal->year, 2.0f, 1e-4f);
    // A click outside the window closes the inbox and keeps the mail.
    game.Click(40, 700);
    EXPECT_FALSE(mail->visible);
    EXPECT_TRUE(Listed(proposal));

    // Each turn expires the mails whose time is up at its date (the demo's turns stop for
    // the battle at Ashmere, so the test sets the dates the turns would reach).
    ScriptObject* universe = GetPool('U');
    universe->SetVar("Date", proposal->expire - 1.0f);
    mail->ExpireMails();
    EXPECT_TRUE(Listed(proposal)) << "one year left";
    EXPECT_EQ(Var("Defiances"), 0.0f);
    universe->SetVar("Date", proposal->expire);
    mail->ExpireMails();
    EXPECT_FALSE(Listed(proposal));
    // Its default answer was given, once, and came as a mail.
    EXPECT_TRUE(proposal->chosen);
    EXPECT_EQ(Var("Defiances"), 1.0f);
    EXPECT_EQ(Var("Yields"), 0.0f);
    EXPECT_TRUE(mail->visible);
}

TEST_F(Inbox, OldMailIsIgnoredAndClearingKeepsWhatWaitsForAnAnswer)
{
    const float date = Var("Date");
    struct Case {
        float age;
        bool listed;
    } const cases[] = {{6.0f, false}, {5.0f, true}, {0.0f, true}};
    for (const Case& c : cases) {
        auto* news = new UEventMessage(nullptr, 1, "News", "Word from Halvar.", nullptr);
        news->Finish();
        news->year = date - c.age;
        g_universe->PostEvent(news);
        EXPECT_EQ(Listed(news), c.listed) << c.age;
    }
    UHistoryEvent* proposal = PostUltimatum();
    // The inbox opened on the first mail that came; the later ones came in above it. The lit
    // row stays on the mail whose text is shown, and "OK" dismisses that one.
    ASSERT_TRUE(mail->visible);
    const auto RowOf = [&](UHistoryEvent* m) {
        return int(std::find(mail->Mails().begin(), mail->Mails().end(), m) - mail->Mails().begin());
    };
    UHistoryEvent* shown = mail->selected;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(RowOf(shown), 2);
    EXPECT_EQ(mail->msglist->selectedRow, 2);
    game.Click(int(mail->window->X() + mail->okButton->def.x) + 40, int(mail->window->Y() + mail->okButton->def.y) + 15);
    EXPECT_FALSE(Listed(shown));
    ASSERT_NE(mail->selected, nullptr);
    EXPECT_EQ(mail->msglist->selectedRow, RowOf(mail->selected));
    // "Clear & close": every mail but the proposal goes, and the inbox closes all the same.
    mail->RemoveMails(false);
    EXPECT_FALSE(mail->visible);
    ASSERT_EQ(mail->Mails().size(), 1u);
    EXPECT_EQ(mail->Mails()[0], proposal);
    EXPECT_EQ(Var("Defiances"), 0.0f);
}

// On the game's own strategy rules: the Brood's stance toward the player follows the answer
// given on the mail screen.
TEST(InboxOnTheGameRules, AnsweringTheUltimatumChangesTheBroodsStance)
{
    Watchdog watchdog{120};
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    ASSERT_TRUE(game.Run(0.3f));
    GIMail* mail = g_mainView->mail;
    // The first turn's rules put the stance machine into its first state (the turn itself
    // would run the whole year; the test raises only its event).
    VarTree turn;
    g_strategyRuleSet.Event(&turn, "turn");
    ASSERT_EQ(Var("DrosskHostility"), 0.0f);
    const float changes = Var("DrosskStanceChanges");
    auto* proposal = new UEventDiplomacy("DrosskUltimatum", nullptr);
    proposal->Finish();
    g_universe->PostEvent(proposal);
    ASSERT_TRUE(mail->visible);
    ASSERT_EQ(mail->selected, proposal);
    // The message's text and title are shown in the player's language, not as their keys.
    const char* first = static_cast<DGuiEditBox*>(mail->msgtext->GetCell(0, 0))->Text();
    EXPECT_EQ(strncasecmp(first, "The Brood lays claim", 20), 0) << first;
    const char* title = static_cast<DGuiEditBox*>(mail->msglist->GetCell(1, 0))->Text();
    EXPECT_STRCASEEQ(title, "The Brood's ultimatum");
    game.Run(0.2f);
    // The first answer, "defy", clicked in the options list.
    DGuiListBox* list = mail->optionList;
    game.Click(int(mail->window->X() + list->def.x) + 60,
               int(mail->window->Y() + list->def.y) + list->list.cellHeight / 2);
    EXPECT_TRUE(proposal->chosen);
    EXPECT_EQ(Var("DrosskHostility"), 1.0f) << "defied";
    EXPECT_EQ(Var("DrosskStanceChanges"), changes + 1.0f);
    EXPECT_EQ(Var("DrosskSnubs"), 0.0f) << "the stance machine took the answer";
}

// The inbox covers the view while it shows. Closed, it gives the view back as it found it: the
// system screen and the turn controls, or the list page that was open under it, which keeps
// them hidden until the player closes the page.
TEST_F(Inbox, ClosedItGivesBackTheViewOrTheListPageUnderIt)
{
    GIDate* date = g_mainView->date;
    ASSERT_NE(date, nullptr);
    GIInterface* main = g_mainView->mainScreen;
    ASSERT_NE(main, nullptr);
    const auto clickBar = [&](const char* name) {
        DGuiComponent* c = date->window->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        game.Click(int(date->window->X() + c->def.x + c->def.w / 2), int(date->window->Y() + c->def.y + c->def.h / 2));
    };
    for (const bool pageOpen : {false, true}) {
        SCOPED_TRACE(pageOpen ? "over the Events page" : "over the system screen");
        if (pageOpen) {
            clickBar("Events");
            ASSERT_EQ(date->page, 1);
        }
        ASSERT_FALSE(mail->visible);
        PostUltimatum();
        ASSERT_TRUE(mail->visible);
        EXPECT_FALSE(main->visible);
        EXPECT_FALSE(date->turnButt->IsShown());
        mail->Hide();
        ASSERT_TRUE(game.Run(0.2f));
        EXPECT_EQ(date->page, pageOpen ? 1 : 0);
        EXPECT_EQ(main->visible, !pageOpen);
        EXPECT_EQ(date->turnButt->IsShown(), !pageOpen);
        if (pageOpen) {
            EXPECT_TRUE(date->backButt->IsShown()); // the page's way out, on the star map too
        }
        if (pageOpen) {
            // A left press away from the buttons closes the page, and the view is back.
            game.Click(500, 400);
            ASSERT_TRUE(game.Run(0.2f));
            EXPECT_EQ(date->page, 0);
            EXPECT_TRUE(main->visible);
            EXPECT_TRUE(date->turnButt->IsShown());
        }
    }
}

// The in-game menu opened over the inbox suspends it with the rest: the screen the inbox
// covered does not come back behind the menu. Closed, the menu gives the inbox back, still
// covering it.
TEST_F(Inbox, TheMenuOpenedOverItLeavesNoScreenBehind)
{
    GIInterface* main = g_mainView->mainScreen;
    ASSERT_NE(main, nullptr);
    PostUltimatum();
    ASSERT_TRUE(mail->visible);
    ASSERT_FALSE(main->visible);
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    EXPECT_FALSE(mail->visible);
    EXPECT_FALSE(main->visible) << "the covered screen came back behind the menu";
    game.Key(27);
    ASSERT_FALSE(g_mainView->startScreen->visible);
    EXPECT_TRUE(mail->visible);
    EXPECT_FALSE(main->visible);
    mail->Hide();
    EXPECT_TRUE(main->visible);
}
