// The date bar's list pages and the inbox, on the real game, headless, in the system view of
// Halvan: each list button opens a frame with that page's rows over the view and a press on
// empty space brings the view back; the mail button opens the inbox on the news it lights up
// for; the project page covers the list buttons.

#include "SystemScreenFixture.h"

#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIDate.h"
#include "screens/GIDateList.h"
#include "screens/GIMail.h"
#include "screens/GIStartScrn.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemPanels.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/UUniverse.h"

#include <cctype>
#include <cstdlib>
#include <string>

using namespace gamerun;

namespace {

// The text of a list cell as the screen shows it (the game's lettering is upper case).
std::string PageCell(DGuiListBox* list, int column, int row)
{
    char text[256] = {};
    if (auto* box = dynamic_cast<DGuiEditBox*>(list->GetCell(column, row)))
        box->GetText(text, sizeof text);
    return text;
}
std::string PageUpper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The row of a list whose first column reads that text, -1 for none.
int PageRowNamed(DGuiListBox* list, const std::string& name)
{
    for (int r = 0; r < list->RowCount(); ++r)
        if (PageUpper(PageCell(list, 0, r)) == PageUpper(name))
            return r;
    return -1;
}

class StrategyPages : public SystemScreenFixture {
protected:
    void SetUp() override
    {
        SystemScreenFixture::SetUp();
        if (HasFatalFailure())
            return;
        date = g_mainView->date;
        mail = g_mainView->mail;
        ASSERT_NE(date, nullptr);
        ASSERT_NE(date->lists, nullptr);
        ASSERT_NE(mail, nullptr);
    }
    // A click on a control of the date bar.
    void ClickBar(const char* name, bool dbl = false)
    {
        DGuiComponent* c = date->window->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        const int x = int(date->window->X() + c->def.x + c->def.w / 2);
        const int y = int(date->window->Y() + c->def.y + c->def.h / 2);
        dbl ? game.DoubleClick(x, y) : game.Click(x, y);
        game.Frame();
    }
    // The news of a finished project of Halvar Colony, as a turn posts it.
    void PostProjectNews()
    {
        UEntity* colony = g_universe->FindByName("Halvar Colony");
        ASSERT_NE(colony, nullptr);
        auto* event = new UEventProjectDone(colony, &g_universe->theories[1]);
        event->Finish();
        g_universe->PostEvent(event);
    }

    GIDate* date = nullptr;
    GIMail* mail = nullptr;
};

TEST_F(StrategyPages, EachListPageShowsItsRowsUntilAPressOnEmptySpace)
{
    // The history holds one piece of news (the inbox it opens is put away).
    PostProjectNews();
    mail->Hide();
    game.Frame();

    struct Case {
        const char* button;
        const char* name;  // the first column of a row that must be listed
        const char* other; // what another column of that row holds (a part of it)
    };
    const Case cases[] = {
        {"Events", "2100", "Project completed"},
        {"Theories", "Colonial Ecology", "In work at"},
        {"Technologies", "Corvette", "Known"},
        {"Crafts", "Warden", "Halvan"},
        {"NPCs", "Yusuf Aldane", "44"},
        {"Colonies", "Halvar Colony", "Halvan"},
    };
    GIDateList* lists = date->lists;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ClickBar(c.button);
        ASSERT_NE(date->page, 0);
        EXPECT_TRUE(lists->visible);
        EXPECT_FALSE(screen->visible); // the view is covered
        EXPECT_FALSE(date->turnButt->IsShown());
        const int row = PageRowNamed(lists->rows, c.name);
        ASSERT_GE(row, 0) << "no row " << c.name;
        bool found = false;
        for (int col = 1; col < GIDateList::kColumns; ++col)
            found = found || PageUpper(PageCell(lists->rows, col, row)).find(PageUpper(c.other)) != std::string::npos;
        EXPECT_TRUE(found) << c.other;
        EXPECT_FALSE(PageCell(lists->head, 0, 0).empty());

        // The rows are on screen: bright text on the first row, nothing below the last one.
        const DFrameImage shot = game.Shot();
        const DGuiListBox* rows = lists->rows;
        const int x0 = int(lists->window->X() + rows->def.x), y0 = int(lists->window->Y() + rows->def.y);
        const int pitch = rows->list.cellHeight + rows->list.cellDy;
        EXPECT_GT(MaxBrightness(shot, x0, y0, x0 + 300, y0 + rows->list.cellHeight), 450);
        const int after = y0 + pitch * rows->RowCount() + 4;
        if (after + pitch < int(lists->window->Y() + lists->window->def.h)) {
            EXPECT_LT(MaxBrightness(shot, x0, after, x0 + 300, after + pitch - 4), 300);
        }

        game.Click(40, 300); // empty space beside the frame
        game.Frame();
        EXPECT_EQ(date->page, 0);
        EXPECT_FALSE(lists->visible);
        EXPECT_TRUE(screen->visible);
        EXPECT_TRUE(date->turnButt->IsShown());
    }
}

// The proposals of the universe's diplomacy file are titled by their names: the inbox and the
// Events page show the title's text, in either language, never the name itself.
TEST_F(StrategyPages, TheEventsPageTitlesAProposalByItsText)
{
    for (const char* dialog : {"GlimmerPlea", "DrosskUltimatum", "BrokerDemandDevice"}) {
        SCOPED_TRACE(dialog);
        auto* plea = new UEventDiplomacy(dialog, nullptr);
        plea->Finish();
        g_universe->PostEvent(plea);
        mail->Hide();
        game.Run(0.2f);
        ClickBar("Events");
        ASSERT_EQ(date->page, 1);
        GIDateList* lists = date->lists;
        const std::string title = PageUpper(PageCell(lists->rows, 1, 0));
        EXPECT_NE(title, PageUpper(dialog)) << "the page shows the proposal's name";
        EXPECT_EQ(title, PageUpper(TextList::Lookup(dialog)));
        ClickBar("backButt");
        game.Frame();
        ASSERT_EQ(date->page, 0);
    }
}

// A row that leads somewhere takes the player there: a craft's row to the system view where
// it is, with the craft in the ship panel; a theory's row (one the player may take up or has
// in work) and a colony's row to the colony's project page, the theory described on it. The
// page closes on the way. A row that leads nowhere (a character) leaves the page as it is.
TEST_F(StrategyPages, ARowThatLeadsSomewhereTakesTheViewThere)
{
    GIDateList* lists = date->lists;
    auto clickRow = [&](const char* button, const std::string& name) {
        ClickBar(button);
        const int row = PageRowNamed(lists->rows, name);
        ASSERT_GE(row, 0) << name;
        const DGuiListBox* rows = lists->rows;
        game.Click(int(lists->window->X() + rows->def.x) + 60,
                   int(lists->window->Y() + rows->def.y) + row * (rows->list.cellHeight + rows->list.cellDy) +
                       rows->list.cellHeight / 2);
    };
    auto standing = [] { return g_mainView->state == GVSpace::StateSystem && !g_mainView->target && g_mainView->IsNotInTransition(); };
    UEntity* dawnward = g_universe->FindByName("Dawnward");
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    UEntity* cinderfall = g_universe->FindByName("Cinderfall");
    ASSERT_NE(dawnward, nullptr);
    ASSERT_NE(colony, nullptr);

    // The flagship, in Cinderfall.
    ASSERT_NO_FATAL_FAILURE(clickRow("Crafts", "Dawnward"));
    EXPECT_EQ(date->page, 0);
    EXPECT_FALSE(lists->visible);
    ASSERT_TRUE(FastForwardUntil(game, [&] { return standing() && screen->shipPanel->entity == dawnward; }, 40.0f))
        << "the craft's row led nowhere";
    EXPECT_EQ(g_mainView->system, cinderfall);
    EXPECT_TRUE(screen->visible);
    EXPECT_FALSE(screen->projectPageOpen);

    // From there, the academy's study in work at Halvar: back to Halvan, on the colony's page.
    UInventable& ecology = g_universe->theories[9];
    ASSERT_TRUE(ecology.running);
    ASSERT_NO_FATAL_FAILURE(clickRow("Theories", TextList::Lookup(ecology.Name)));
    ASSERT_TRUE(FastForwardUntil(game, [&] { return standing() && screen->projectPageOpen; }, 40.0f))
        << "the theory's row led nowhere";
    EXPECT_EQ(g_mainView->system, halvan);
    EXPECT_EQ(screen->projectPanel->entity, colony);
    EXPECT_TRUE(screen->projectPanel->infoPanel->IsShown()) << "the theory is not described";
    ClickBar("backButt");
    game.Frame();
    ASSERT_FALSE(screen->projectPageOpen);

    // The colony's own row, in the view of its system.
    ASSERT_NO_FATAL_FAILURE(clickRow("Colonies", colony->DisplayName()));
    ASSERT_TRUE(FastForwardUntil(game, [&] { return standing() && screen->projectPageOpen; }, 10.0f))
        << "the colony's row led nowhere";
    EXPECT_EQ(screen->projectPanel->entity, colony);
    ClickBar("backButt");
    game.Frame();

    // A character's row is for reading.
    ASSERT_NO_FATAL_FAILURE(clickRow("NPCs", "Yusuf Aldane"));
    game.Run(0.5f);
    EXPECT_EQ(date->page, 5);
    EXPECT_TRUE(lists->visible);
    EXPECT_FALSE(screen->Presenting());
}

TEST_F(StrategyPages, TheMailButtonOpensTheInboxOnTheNews)
{
    PostProjectNews();
    ASSERT_TRUE(mail->visible); // new mail opens the inbox
    game.Run(0.2f);
    // A press beside it puts the inbox away; the mail button stays lit.
    game.Click(40, 300);
    game.Run(0.2f);
    ASSERT_FALSE(mail->visible);
    ASSERT_EQ(mail->Mails().size(), 1u);
    ASSERT_TRUE(date->mailButt->IsShown());

    for (bool dbl : {false, true}) {
        SCOPED_TRACE(dbl ? "double click" : "click");
        ClickBar("mailButt", dbl);
        game.Run(0.2f);
        ASSERT_TRUE(mail->visible);
        EXPECT_EQ(PageCell(mail->msglist, 0, 0), "2100");
        EXPECT_EQ(PageUpper(PageCell(mail->msglist, 1, 0)), "PROJECT COMPLETED");
        EXPECT_FALSE(PageCell(mail->msgtext, 0, 0).empty());
        // The inbox covers the view and the bar's list buttons.
        EXPECT_FALSE(screen->visible);
        EXPECT_FALSE(date->window->FindComponent("Events")->IsShown());
        // On screen: the frame stands where the view was.
        const DFrameImage shot = game.Shot();
        const DGuiListBox* list = mail->msglist;
        // (The list sits in its scrolling frame.)
        const DGuiBounder* frame = mail->listFrame;
        ASSERT_NE(frame, nullptr);
        const int x0 = int(mail->window->X() + frame->def.x + frame->inner->def.x + list->def.x);
        const int y0 = int(mail->window->Y() + frame->def.y + frame->inner->def.y + list->def.y);
        EXPECT_GT(MaxBrightness(shot, x0, y0, x0 + 200, y0 + list->list.cellHeight), 450);
        game.Click(40, 300);
        game.Run(0.2f);
        ASSERT_FALSE(mail->visible);
        EXPECT_TRUE(screen->visible);
    }
}

TEST_F(StrategyPages, TheProjectPageCoversTheListButtons)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    screen->shipPanel->SetEntity(colony);
    screen->OpenProjectPage();
    game.Run(0.2f);
    for (const char* name : GIDate::kListButtons)
        EXPECT_FALSE(date->window->FindComponent(name)->IsShown()) << name;
    EXPECT_FALSE(date->turnButt->IsShown());
    // The back button closes the page; the list buttons come back.
    ClickBar("backButt");
    game.Run(0.2f);
    EXPECT_FALSE(screen->projectPageOpen);
    for (const char* name : GIDate::kListButtons)
        EXPECT_TRUE(date->window->FindComponent(name)->IsShown()) << name;
}

} // namespace

namespace {
// How much two pictures differ in a rectangle: the sum of the brightness differences.
long Difference(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
{
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += std::abs(Brightness(PixelAt(a, x, y)) - Brightness(PixelAt(b, x, y)));
    return sum;
}
} // namespace

// A list page shows Back, the way out of it, in the system view and on the galaxy map; Back
// leaves the page. The inbox and a page are never drawn over each other: the inbox, opened by
// mail arriving or by the mail button, puts the page out of sight until it closes.
TEST_F(StrategyPages, AListPageIsLeftByBackAndIsNotDrawnUnderTheInbox)
{
    PostProjectNews();
    mail->Hide();
    game.Run(0.2f);
    GIDateList* lists = date->lists;
    const DGuiComponent* back = date->backButt;
    const int bx = int(date->window->X() + back->def.x), by = int(date->window->Y() + back->def.y);
    // A strip of the page frame's left border beside the inbox (which starts further right).
    const int fx = int(lists->window->X()), fy = int(lists->window->Y()) + 260;
    ASSERT_LT(fx + 6, int(mail->window->X()));

    for (const char* place : {"system view", "galaxy map"}) {
        SCOPED_TRACE(place);
        if (std::string(place) == "galaxy map") {
            ClickBar("backButt");
            ASSERT_TRUE(FastForwardUntil(
                game, [] { return g_mainView->state == GVSpace::StateGalaxy && g_mainView->mode == GVSpace::ModeGalaxy; },
                20.0f));
            game.Run(0.5f);
            EXPECT_FALSE(back->IsShown()); // Back leads nowhere from the map itself
        }
        ClickBar("Colonies");
        ASSERT_EQ(date->page, 6);
        game.Frame();
        EXPECT_TRUE(back->IsShown());
        const DFrameImage open = game.Shot();
        EXPECT_GT(MaxBrightness(open, bx, by, bx + back->def.w, by + back->def.h), 450) << "Back is not drawn";
        ClickBar("backButt");
        game.Frame();
        EXPECT_EQ(date->page, 0);
        EXPECT_FALSE(lists->visible);
        EXPECT_TRUE(date->turnButt->IsShown());
        const DFrameImage closed = game.Shot();
        EXPECT_GT(Difference(open, closed, fx, fy, fx + 4, fy + 100), 4L * 100 * 20) << "the page was not drawn";
    }

    // Mail arriving over an open page, then the mail button on an open page.
    for (const char* way : {"mail arrives", "mail button"}) {
        SCOPED_TRACE(way);
        const DFrameImage before = game.Shot();
        ClickBar("Events");
        ASSERT_EQ(date->page, 1);
        const DFrameImage open = game.Shot();
        if (std::string(way) == "mail arrives") {
            PostProjectNews();
        } else {
            ASSERT_TRUE(date->mailButt->IsShown());
            ClickBar("mailButt");
        }
        game.Run(0.2f);
        EXPECT_TRUE(mail->visible);
        EXPECT_EQ(date->page, 1); // under the inbox
        EXPECT_FALSE(lists->visible);
        const DFrameImage shown = game.Shot();
        EXPECT_LT(Difference(before, shown, fx, fy, fx + 4, fy + 100), 4L * 100 * 10) << "the page is drawn";
        // The inbox put away: the page is back as it was.
        mail->Hide();
        game.Run(0.2f);
        EXPECT_TRUE(lists->visible);
        EXPECT_EQ(date->page, 1);
        const DFrameImage back = game.Shot();
        EXPECT_LT(Difference(open, back, fx, fy, fx + 4, fy + 100), 4L * 100 * 10) << "the page is not back";
        ClickBar("backButt");
        game.Frame();
        ASSERT_EQ(date->page, 0);
    }
}

TEST_F(StrategyPages, TheMenuOverAListPageGivesThePageAndThenTheViewBack)
{
    GIDateList* lists = date->lists;
    GIInterface* view = g_mainView->mainScreen;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->visible);
    const int fx = int(lists->window->X()), fy = int(lists->window->Y()) + 260;
    const DFrameImage before = game.Shot();

    for (const char* way : {"Esc", "Resume"}) {
        SCOPED_TRACE(way);
        ClickBar("Events");
        ASSERT_EQ(date->page, 1);
        const DFrameImage open = game.Shot();
        game.Key(27);
        game.Run(0.2f);
        ASSERT_TRUE(g_mainView->startScreen->visible);
        EXPECT_FALSE(lists->visible);
        if (std::string(way) == "Esc")
            game.Key(27);
        else
            game.Click(512, 430 + 17); // "Resume"
        game.Run(0.2f);
        ASSERT_FALSE(g_mainView->startScreen->visible);
        // The page as it was, with the view still under it.
        EXPECT_EQ(date->page, 1);
        EXPECT_TRUE(lists->visible);
        EXPECT_FALSE(view->visible);
        EXPECT_LT(Difference(open, game.Shot(), fx, fy, fx + 4, fy + 100), 4L * 100 * 10) << "the page is not back";
        // Back: the view with its panels.
        ClickBar("backButt");
        game.Run(0.2f);
        EXPECT_EQ(date->page, 0);
        EXPECT_TRUE(view->visible);
        EXPECT_LT(Difference(before, game.Shot(), fx, fy, fx + 4, fy + 100), 4L * 100 * 10) << "the view is not back";
    }

    // Main Menu from over an open page, then a new game: no page of the old game comes back.
    ClickBar("Events");
    ASSERT_EQ(date->page, 1);
    game.Key(27);
    ASSERT_TRUE(ChooseFromMenu(game, "Main Menu"));
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_TRUE(ChooseFromMenu(game, "Start Demo Mission"));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->tactical != nullptr && g_mainView->state == GVSpace::StateLocation; },
                              20.0f));
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_FALSE(lists->visible);
    EXPECT_EQ(date->page, 0);
}
