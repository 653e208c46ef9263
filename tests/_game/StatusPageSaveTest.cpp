// The whole program, headless: the mission status screen opened over the demo battle with the
// status panel's button (it opens on the message log) goes with a game saved while it is open,
// saved at once or from the menu. The loaded battle shows it again on the log, held still until
// the player closes it.

#include "_game/GVSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "support/DemoStart.h"
#include "support/GameInOwnHome.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace gamerun;

namespace {

class StatusPageSave : public GameInOwnHome {
protected:
    // A click at a point of a panel's window, in interface units.
    void ClickWindow(DGuiWindow* w, float x, float y) { game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y)); }
    void ClickOk(GIPause* status)
    {
        DGuiComponent* ok = status->okButton;
        game.Click(int(status->window->X() + ok->def.x + ok->def.w / 2),
                   int(status->window->Y() + ok->def.y + ok->def.h / 2));
    }
    // Whether the battle's clock moves over half a second of frames.
    bool Runs()
    {
        const float before = g_mainView->tactical->time;
        game.Run(0.5f);
        return g_mainView->tactical->time > before + 0.1f;
    }

    // The status panel's page switch button of that index.
    GITacticsSwitchPanel* SwitchButton(GITactics* hud, int index)
    {
        for (GITacticsPanel* p = hud->firstPanel; p; p = p->next)
            if (typeid(*p) == typeid(GITacticsSwitchPanel) &&
                static_cast<GITacticsSwitchPanel*>(p)->buttonIndex == index)
                return static_cast<GITacticsSwitchPanel*>(p);
        return nullptr;
    }

    Watchdog watchdog{240};
};

TEST_F(StatusPageSave, ABattleSavedUnderTheMessageLogLoadsWithTheLogOpen)
{
    ASSERT_TRUE(ChooseStartDemo(game));
    ASSERT_TRUE(RunIntoBattle(game, 10.0f));
    ASSERT_TRUE(game.Run(1.0f)); // the interface's columns cascade in
    auto* hud = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(hud, nullptr);
    GIPause* status = g_mainView->pauseScreen;
    ASSERT_NE(status, nullptr);

    // A ship of the player's chosen by its panel, then the status panel's mission button.
    ASSERT_NE(hud->shipPanels[0], nullptr);
    ClickWindow(hud->shipPanels[0]->window, 90, 20);
    ASSERT_TRUE(game.Run(0.6f));
    GITacticsSwitchPanel* missionButton = nullptr;
    for (GITacticsPanel* p = hud->firstPanel; p; p = p->next)
        if (typeid(*p) == typeid(GITacticsSwitchPanel) && static_cast<GITacticsSwitchPanel*>(p)->buttonIndex == 3)
            missionButton = static_cast<GITacticsSwitchPanel*>(p);
    ASSERT_NE(missionButton, nullptr);
    ClickWindow(missionButton->window, 20.0f, 16.0f);
    game.Frame();
    ASSERT_TRUE(status->visible);
    ASSERT_EQ(status->page, GIPause::PageLog);
    ASSERT_FALSE(Runs()) << "the status screen holds the battle";

    // Saved at once, and from the menu (which puts the screen away while it is open).
    ASSERT_TRUE(game.app->SaveGame("LOG"));
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_FALSE(status->visible);
    ASSERT_TRUE(game.app->SaveGame("LOGMENU"));
    game.Key(27);
    ASSERT_TRUE(status->visible);
    ClickOk(status);
    ASSERT_FALSE(status->visible);
    ASSERT_TRUE(Runs());

    for (const char* save : {"LOG", "LOGMENU"}) {
        SCOPED_TRACE(save);
        ASSERT_TRUE(game.app->LoadGame(save));
        game.Frame();
        ASSERT_EQ(g_mainView->mode, GVSpace::ModeTactics);
        EXPECT_TRUE(status->visible) << "the status screen is open again";
        EXPECT_EQ(status->page, GIPause::PageLog);
        EXPECT_FALSE(Runs()) << "and holds the battle";
        ClickOk(status);
        EXPECT_FALSE(status->visible);
        EXPECT_TRUE(Runs()) << "closed, the battle goes on";
    }
}

} // namespace

// A player giving each ship its tactic goes from ship to ship on the tactic page: a ship taken
// in command keeps the page the bottom panel shows (a click where Close In was lands on Close
// In, not on the name bar of the weapons page), unless the player chose a page for that ship
// before, which it keeps.
TEST_F(StatusPageSave, AnotherShipTakenInCommandKeepsThePageShown)
{
    ASSERT_TRUE(ChooseStartDemo(game));
    ASSERT_TRUE(SkipLessons(game));
    ASSERT_TRUE(game.Run(1.0f));
    auto* hud = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(hud, nullptr);
    // The bottom panel done sliding (a click on a ship while it slides is not taken).
    auto settle = [&] {
        return game.RunUntil([&] { return !hud->bottomSlide->Moving() && hud->bottomLive; }, 5.0f) && game.Run(0.3f);
    };
    ASSERT_NE(hud->shipPanels[0], nullptr);
    ASSERT_NE(hud->shipPanels[1], nullptr);
    ClickWindow(hud->shipPanels[0]->window, 90, 20);
    ASSERT_TRUE(settle());
    TShip* first = g_mainView->tactical->firstSelected;
    ASSERT_NE(first, nullptr);
    GITacticsSwitchPanel* tactics = SwitchButton(hud, 2);
    GITacticsSwitchPanel* weapons = SwitchButton(hud, 0);
    ASSERT_NE(tactics, nullptr);
    ASSERT_NE(weapons, nullptr);
    ClickWindow(tactics->window, 20.0f, 16.0f);
    ASSERT_TRUE(settle());
    ASSERT_EQ(first->statusPage, 2);

    // The list's panel of another of the player's ships.
    GITacticsShipPanel* other = nullptr;
    for (GITacticsShipPanel* p : hud->shipPanels)
        if (p && p->ship && p->ship != first && p->window && p->window->shown)
            other = p;
    ASSERT_NE(other, nullptr);
    GITacticsShipPanel* own = nullptr;
    for (GITacticsShipPanel* p : hud->shipPanels)
        if (p && p->ship == first)
            own = p;
    ASSERT_NE(own, nullptr);
    ClickWindow(other->window, 90, 20);
    ASSERT_TRUE(settle());
    TShip* second = g_mainView->tactical->firstSelected;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->statusPage, 2) << "the bottom panel went back to the weapons page";
    EXPECT_TRUE(tactics->active);

    // The second ship put on the weapons page by the player; the first keeps its tactic page,
    // and the second its weapons page.
    ClickWindow(weapons->window, 20.0f, 16.0f);
    ASSERT_TRUE(settle());
    ASSERT_EQ(second->statusPage, 0);
    ClickWindow(own->window, 90, 20);
    ASSERT_TRUE(settle());
    ASSERT_EQ(g_mainView->tactical->firstSelected, first);
    EXPECT_EQ(first->statusPage, 2);
    ClickWindow(other->window, 90, 20);
    ASSERT_TRUE(settle());
    EXPECT_EQ(second->statusPage, 0);
}
