// Where the battle's interface puts things, read back from the drawn frame of the demo battle
// at Ashmere on the real game, headless: the numbers of the own-ship list read on their
// frames whether the entry is selected or not, and the mission status screen's title stands
// clear of its page tabs on every page, and the scene caption waits while that screen is open.

#include "TacticsBattle.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITacticsPanel.h"
#include "screens/GIPause.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/PlayerCommand.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITitle.h"
#include "tactics/TDevice.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

// Relative luminance of a pixel (sRGB channels made linear).
double Luminance(uint32_t p)
{
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(Red(p)) + 0.7152 * linear(Green(p)) + 0.0722 * linear(Blue(p));
}

// The contrast between the lightest and the darkest pixel within a diamond of the given
// radius round a point (1 when all alike, 21 for black on white): a number drawn on the face
// of its diamond frame shows as the two; the frame's rim lies outside.
double Contrast(const DFrameImage& image, int cx, int cy, int radius)
{
    double lo = 1.0, hi = 0.0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (std::abs(x - cx) + std::abs(y - cy) > radius)
                continue;
            const double l = Luminance(PixelAt(image, x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return (hi + 0.05) / (lo + 0.05);
}

class BattleLayout : public TacticsBattle {
protected:
    // The page switch button of the left column with the given index (3: mission status).
    GITacticsSwitchPanel* SwitchButton(int index)
    {
        for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
            if (auto* s = dynamic_cast<GITacticsSwitchPanel*>(p); s && s->buttonIndex == index)
                return s;
        return nullptr;
    }
    // A click in the middle of a control of a window, as a player gives it.
    void ClickOn(const DGuiWindow* window, const DGuiComponent* c, float parentX = 0.0f, float parentY = 0.0f)
    {
        game.Click(int(window->X() + parentX + c->def.x + float(c->def.w) / 2.0f),
                   int(window->Y() + window->yOffset + parentY + c->def.y + float(c->def.h) / 2.0f));
    }
};

} // namespace

TEST_F(BattleLayout, EveryOwnEntryShowsItsNumberOnItsFrameSelectedOrNot)
{
    ASSERT_GE(screen->ownCount, 2);
    game.Key(19); // the battle stands still
    ASSERT_TRUE(scene->paused);
    game.Move(600, 400);
    // Each entry in turn is the selected one; every entry's number must read on its frame.
    for (int selected = 0; selected < 2; ++selected) {
        screen->ClickShip(screen->ownList[selected]);
        ASSERT_TRUE(game.Run(1.0f));
        const DFrameImage shot = game.Shot();
        for (int i = 0; i < screen->ownCount; ++i) {
            GITacticsShipPanel* panel = screen->shipPanels[i];
            ASSERT_TRUE(panel->hasShip);
            SCOPED_TRACE("entry " + std::to_string(i + 1) + (panel->ship->selected ? ", selected" : ""));
            EXPECT_EQ(panel->ship->selected != 0, i == selected);
            EXPECT_EQ(std::string(panel->indexBox->Text()), std::to_string(panel->ship->serial));
            // The face of the number's frame, where the digit stands.
            const DGuiIcon* frame = panel->indexBorder;
            const int cx = int(panel->window->X() + frame->def.x);
            const int cy = int(panel->window->Y() + panel->window->yOffset + frame->def.y);
            EXPECT_GE(Contrast(shot, cx, cy, frame->def.w / 3), 3.0);
        }
    }
    game.Key(19);
}

TEST_F(BattleLayout, TheMissionStatusTitleStandsClearOfThePageTabsOnEveryPage)
{
    // Opened as a player opens it: the information button of the left column.
    GITacticsSwitchPanel* info = SwitchButton(3);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->window->IsShown());
    ClickOn(info->window, info->activateButton);
    GIPause* status = g_mainView->pauseScreen;
    ASSERT_TRUE(status->visible);
    ASSERT_NE(status->titleFrame, nullptr);
    DGuiEditBox* title = status->titleFrame->title;
    ASSERT_NE(title, nullptr);

    const DGuiBounder* frame = status->titleFrame;
    struct Page {
        const char* what;
        const DGuiComponent* tab; // clicked to reach the page
        bool inFrame;             // the control lies inside the frame (a portrait button)
    };
    const DGuiBounder* firstBorder = status->npcBorders[0];
    ASSERT_TRUE(firstBorder && firstBorder->IsShown()) << "the demo mission has a briefing speaker";
    const Page pages[] = {{"message log", status->logButton, false},
                          {"objectives", status->objectivesButton, false},
                          {"a speaker's message", status->npcButtons[0], true}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.what);
        if (page.inFrame)
            ClickOn(status->window, page.tab, frame->def.x + firstBorder->def.x, frame->def.y + firstBorder->def.y);
        else
            ClickOn(status->window, page.tab);
        game.Frame();
        ASSERT_TRUE(status->visible);
        ASSERT_TRUE(title->IsShown());
        ASSERT_NE(std::string(title->Text()), "");
        // The tabs look the same with the title drawn and without it.
        const DFrameImage with = game.Shot();
        title->Hide();
        status->titleFrame->Invalidate();
        game.Frame();
        const DFrameImage without = game.Shot();
        title->Show();
        status->titleFrame->Invalidate();
        game.Frame();
        for (const DGuiButton* tab : {status->logButton, status->objectivesButton}) {
            const int x0 = int(status->window->X() + tab->def.x), y0 = int(status->window->Y() + tab->def.y);
            int differing = 0;
            for (int y = y0; y <= y0 + tab->def.h; ++y)
                for (int x = x0; x <= x0 + tab->def.w; ++x)
                    differing += PixelAt(with, x, y) != PixelAt(without, x, y);
            EXPECT_EQ(differing, 0) << tab->Name();
        }
        // And the title is drawn (it shows where the tabs are not).
        int drawn = 0;
        const int tx = int(status->window->X() + frame->def.x + title->def.x);
        const int ty = int(status->window->Y() + frame->def.y + title->def.y);
        for (int y = ty; y < ty + title->def.h; ++y)
            for (int x = tx; x < tx + title->def.w; ++x)
                drawn += PixelAt(with, x, y) != PixelAt(without, x, y);
        EXPECT_GT(drawn, 20);
    }
    ClickOn(status->window, status->okButton);
    EXPECT_FALSE(status->visible);
}

TEST_F(BattleLayout, TheSceneCaptionWaitsWhileTheMissionStatusStandsWhereItWouldBe)
{
    game.Key(19); // the battle stands still under both
    ASSERT_TRUE(scene->paused);
    game.Move(1000, 300);
    GITitle* caption = g_mainView->titleScreen;
    GIPause* status = g_mainView->pauseScreen;
    ASSERT_TRUE(caption && status);
    // The caption's rows and the status screen's window share a part of the screen.
    const DGuiWindow* cw = caption->window;
    const DGuiWindow* sw = status->window;
    const int x0 = int(std::max(cw->X(), sw->X())), y0 = int(std::max(cw->Y(), sw->Y()));
    const int x1 = int(std::min(cw->X() + float(cw->def.w), sw->X() + float(sw->def.w)));
    const int y1 = int(std::min(cw->Y() + float(cw->def.h), sw->Y() + float(sw->def.h)));
    ASSERT_TRUE(x0 < x1 && y0 < y1);
    auto differing = [&](const DFrameImage& a, const DFrameImage& b) {
        int n = 0;
        for (int y = int(cw->Y()); y < int(cw->Y()) + cw->def.h; ++y)
            for (int x = int(cw->X()); x < int(cw->X()) + cw->def.w; ++x)
                n += PixelAt(a, x, y) != PixelAt(b, x, y);
        return n;
    };
    auto openStatus = [&] {
        status->Open(GIPause::PageLog);
        game.Frame();
        ASSERT_TRUE(status->visible);
    };
    auto closeStatus = [&] {
        ClickOn(sw, status->okButton);
        ASSERT_FALSE(status->visible);
        game.Frame();
    };
    const DFrameImage bare = game.Shot();

    struct Case {
        const char* what;
        bool writtenBefore; // the caption is up when the status screen opens
        bool dismissed;     // the script takes it away while the screen is open
    };
    for (const Case& c : {Case{"caption written while the screen is open", false, false},
                          Case{"caption up when the screen opens", true, false},
                          Case{"caption taken away meanwhile", true, true}}) {
        SCOPED_TRACE(c.what);
        if (c.writtenBefore) {
            caption->Show(true, true, true, "The caption of the test", false);
            game.Frame();
            ASSERT_TRUE(caption->visible);
            EXPECT_GT(differing(game.Shot(), bare), 50) << "the caption is drawn";
        }
        openStatus();
        const DFrameImage statusAlone = game.Shot();
        if (!c.writtenBefore)
            caption->Show(true, true, true, "The caption of the test", false);
        game.Run(1.0f);
        EXPECT_FALSE(caption->visible);
        EXPECT_EQ(differing(game.Shot(), statusAlone), 0) << "drawn over the status screen";
        const float clock = caption->clock;
        if (c.dismissed)
            caption->Dismiss();
        closeStatus();
        EXPECT_EQ(caption->visible, !c.dismissed);
        EXPECT_EQ(differing(game.Shot(), bare) > 50, !c.dismissed);
        EXPECT_LE(caption->clock - clock, 0.5f) << "its twelve seconds ran on while it waited";
        caption->Dismiss();
        game.Frame();
    }
    game.Key(19);
}

TEST_F(BattleLayout, TheTacticButtonsStandClearOfTheShipBox)
{
    ASSERT_NE(scene->firstSelected, nullptr);
    GITacticsSwitchPanel* commandPage = SwitchButton(2);
    ASSERT_NE(commandPage, nullptr);
    ClickOn(commandPage->window, commandPage->activateButton);
    ASSERT_TRUE(game.Run(1.5f)); // the group slides out and back in with the command page
    ASSERT_EQ(scene->firstSelected->statusPage, 2);
    std::vector<GITacticsCommandPanel*> buttons;
    for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
        if (auto* b = dynamic_cast<GITacticsCommandPanel*>(p))
            buttons.push_back(b);
    ASSERT_EQ(buttons.size(), 9u);
    // The pictures stand still: the battle paused, the panels left as they are.
    game.Key(19);
    game.Move(600, 300);
    screen->bottomLive = false;
    game.Frame();
    const DFrameImage with = game.Shot();
    for (GITacticsCommandPanel* b : buttons) {
        ASSERT_TRUE(b->window->IsShown());
        b->window->Hide();
    }
    game.Frame();
    const DFrameImage without = game.Shot();
    for (GITacticsCommandPanel* b : buttons)
        b->window->Show();
    screen->bottomLive = true;

    // The ship box's left edge, from the first row of buttons to the last, and two pixels on
    // either side of it, look the same with the buttons and without them; each button is
    // drawn in its own place.
    const DGuiComponent* box = screen->Control("Status_commandframe");
    ASSERT_NE(box, nullptr);
    const int edge = int(screen->window->X() + box->def.x);
    int top = 10000, bottom = 0;
    for (GITacticsCommandPanel* b : buttons) {
        const int x0 = int(b->window->X()), y0 = int(b->window->Y() + b->window->yOffset);
        top = std::min(top, y0);
        bottom = std::max(bottom, y0 + b->window->def.h);
        int drawn = 0;
        for (int y = y0; y < y0 + b->window->def.h; ++y)
            for (int x = x0; x < x0 + b->window->def.w; ++x)
                drawn += PixelAt(with, x, y) != PixelAt(without, x, y);
        EXPECT_GT(drawn, 50) << b->command->GetName();
    }
    int touched = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = edge - 2; x <= edge + 2; ++x)
            touched += PixelAt(with, x, y) != PixelAt(without, x, y);
    EXPECT_EQ(touched, 0);
    game.Key(19);
}

TEST_F(BattleLayout, TheEntryOfALoneUnarmedShipOpensItsPanels)
{
    // One own ship left, its devices taken out: a lone ship with nothing to fire, nothing
    // selected.
    const int player = PlayerRace();
    std::vector<TShip*> others;
    TShip* lone = nullptr;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && s->Can(CapSelectable))
            (lone ? others.push_back(s) : void(lone = s));
    ASSERT_NE(lone, nullptr);
    scene->DeselectAll();
    for (TShip* s : others)
        delete s;
    while (TDevice* d = lone->devices.first) {
        lone->devices.Remove(d);
        delete d;
    }
    game.Key(19); // the battle stands still
    ASSERT_TRUE(scene->paused);
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_EQ(screen->ownCount, 1);
    GITacticsShipPanel* entry = screen->shipPanels[0];
    ASSERT_EQ(entry->ship, lone);
    ASSERT_TRUE(entry->window->IsShown());

    // The bottom of the screen where the status panel stands, with the interface drawn and
    // without it: alike while nothing is selected, the panel drawn once the entry is clicked.
    const DGuiComponent* box = screen->Control("Status_kepernyo");
    ASSERT_NE(box, nullptr);
    auto panelPixels = [&] {
        game.Move(600, 300);
        game.Frame();
        const DFrameImage with = game.Shot();
        game.app->hideInterface = true;
        game.Frame();
        const DFrameImage without = game.Shot();
        game.app->hideInterface = false;
        game.Frame();
        int n = 0;
        const int x0 = int(box->def.x), y0 = int(box->def.y);
        for (int y = y0; y < y0 + box->def.h; ++y)
            for (int x = x0; x < x0 + box->def.w; ++x)
                n += PixelAt(with, x, y) != PixelAt(without, x, y);
        return n;
    };
    EXPECT_EQ(panelPixels(), 0);
    game.Click(int(entry->window->X() + 90.0f), int(entry->window->Y() + 20.0f));
    ASSERT_TRUE(game.Run(1.5f)); // the bottom group slides in
    EXPECT_EQ(scene->firstSelected, lone);
    EXPECT_EQ(screen->statusPanel->ship, lone);
    EXPECT_GT(panelPixels(), box->def.w * box->def.h / 4);
    game.Key(19);
}
