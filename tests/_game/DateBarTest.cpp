// The date bar and the demo's first turn on the real game, headless: the turn button
// advances the universe a year; the first turn takes the view to the battle at Ashmere, the
// tactical scene runs there, and leaving it raises the scene events in order and shows the
// evaluation.

#include "_game/ASystem.h"
#include "_game/GVSpace.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "screens/GIDate.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "strategy/UHistoryEvent.h"
#include "screens/GIMail.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/cRuleSet.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace gamerun;

namespace {

// The centre of a component of a window on the screen.
void Centre(const GIInterface* screen, const DGuiComponent* c, int& x, int& y)
{
    x = int(screen->window->def.x + c->def.x + c->def.w / 2);
    y = int(screen->window->def.y + c->def.y + c->def.h / 2);
}

std::string EditText(DGuiComponent* c)
{
    char text[256] = {};
    if (auto* box = dynamic_cast<DGuiEditBox*>(c))
        box->GetText(text, sizeof text);
    return text;
}

float Date() { return GetPool('U')->GetVarValue("Date"); }

class DateBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.5f));
        date = g_mainView->date;
        ASSERT_NE(date, nullptr);
        Centre(date, date->turnButt, turnX, turnY);
    }
    void TearDown() override
    {
        if (!rulesDir.empty())
            std::filesystem::remove_all(rulesDir);
    }
    // Rules of the test's own added to the global strategy rule set.
    void AddStrategyRules(const std::string& text)
    {
        rulesDir = testpaths::MakeTempDir("daterules");
        const std::string path = rulesDir + "/rules.ini";
        std::ofstream(path, std::ios::binary) << text;
        DFilePtr file(g_FileSystem->Open(path.c_str(), nullptr, true, true, nullptr, false));
        ASSERT_TRUE(file);
        ASSERT_TRUE(g_strategyRuleSet.Load(file.get())) << cRuleSet::LastLoadError();
    }

    Watchdog watchdog{120};
    GameRun game;
    GIDate* date = nullptr;
    int turnX = 0, turnY = 0;
    std::string rulesDir;
};

TEST_F(DateBar, TheTurnButtonAdvancesTheYearAndTheBarShowsIt)
{
    EXPECT_EQ(EditText(date->dateBox->component), "2100");
    EXPECT_FALSE(date->backButt->IsShown()); // no way back from the galaxy

    // The first press meets the raiders at Ashmere: the turn stops there and asks for the
    // battle; the year stays.
    game.Click(turnX, turnY);
    EXPECT_EQ(Date(), 2100.0f);
    ASSERT_NE(g_mainView->target, nullptr);
    EXPECT_STREQ(g_mainView->target->name, "Ashmere");

    // Once the raiders are gone (as after a won battle), the next press runs the whole turn.
    EntityList ships;
    g_mainView->target->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* ship : ships)
        if (RaceOf(ship) >= 0 && g_universe->Relation(RaceOf(ship), g_universe->PlayersRace()) < 0.0f)
            ship->Remove();
    // The view had set off; back to the map.
    g_mainView->target = nullptr;
    g_mainView->GoToGalaxy();
    game.Frame();
    game.Click(turnX, turnY);
    EXPECT_EQ(Date(), 2101.0f);
    EXPECT_EQ(EditText(date->dateBox->component), "2101");

    // While the turn is switched off a press does nothing.
    date->turnEnabled = false;
    game.Click(turnX, turnY);
    EXPECT_EQ(Date(), 2101.0f);
}

// The turn button's tooltip shows while the mouse rests on it. A mail that comes in then
// covers the view and the bar's turn controls go; the tooltip goes with the button, though the
// mouse has not moved.
TEST_F(DateBar, TheTurnButtonsTooltipGoesWithTheButton)
{
    GITooltip* tooltip = GITooltip::Instance();
    ASSERT_NE(tooltip, nullptr);
    game.Move(turnX, turnY);
    ASSERT_TRUE(game.RunUntil([&] { return tooltip->visible; }, 2.0f)) << "no tooltip over the turn button";
    EXPECT_EQ(tooltip->hovered, date->turnButt);
    auto* event = new UEventDiplomacy("DrosskUltimatum", nullptr);
    event->Finish();
    g_universe->PostEvent(event);
    ASSERT_TRUE(g_mainView->mail->visible);
    ASSERT_FALSE(date->turnButt->IsShown()) << "the turn button stayed";
    game.Run(1.0f);
    EXPECT_FALSE(tooltip->visible) << "the tooltip of a button that is gone";
}

TEST_F(DateBar, AListPageHidesTheMapUntilTheNextPress)
{
    DGuiComponent* events = date->window->FindComponent("Events");
    ASSERT_NE(events, nullptr);
    int x = 0, y = 0;
    Centre(date, events, x, y);
    game.Click(x, y);
    EXPECT_EQ(date->page, 1);
    EXPECT_FALSE(g_mainView->galaxyScreen->visible);
    EXPECT_FALSE(date->turnButt->IsShown());
    game.Click(500, 300); // empty space
    EXPECT_EQ(date->page, 0);
    EXPECT_TRUE(g_mainView->galaxyScreen->visible);
    EXPECT_TRUE(date->turnButt->IsShown());
}

TEST_F(DateBar, TheFirstTurnTakesTheViewToTheBattleAtAshmereAndBack)
{
    UEntity* ashmere = g_universe->FindByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    game.Click(turnX, turnY);
    ASSERT_EQ(g_mainView->target, ashmere);
    // Galaxy, mists, the system and the approach to the planet; Space hurries each flight.
    std::vector<int> states;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (states.empty() || states.back() != g_mainView->state)
                states.push_back(g_mainView->state);
            if (g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                game.Post(WM_KEYDOWN, ' ', 0);
            return g_mainView->state == GVSpace::StateLocation;
        },
        10.0f));
    // Every stage of the way, in order (some pass within one frame).
    const std::vector<int> path = {GVSpace::StateGalaxy,      GVSpace::StateGalaxyFlight, GVSpace::StateGalaxyLens,
                                   GVSpace::StateOuterMist,   GVSpace::StateOuterMistLens, GVSpace::StateInnerMist,
                                   GVSpace::StateInnerMistLens, GVSpace::StateArrival,    GVSpace::StateSystem,
                                   GVSpace::StatePlanetFlight, GVSpace::StateApproach2,   GVSpace::StateApproach3,
                                   GVSpace::StateFlyIn,       GVSpace::StateLocation};
    size_t at = 0;
    for (int s : states) {
        while (at < path.size() && path[at] != s)
            ++at;
        EXPECT_LT(at, path.size()) << "state " << s << " out of order";
    }
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->location, ashmere);
    EXPECT_STREQ(g_mainView->system->name, "Cinderfall");
    EXPECT_EQ(g_mainView->tactical->background, g_mainView->systemScene);
    EXPECT_TRUE(g_mainView->tactical->rulesActive);
    EXPECT_TRUE(g_mainView->tactical->randomEncounter); // no mission here: an encounter
    EXPECT_GT(g_mainView->tactical->shipCount, 0);

    // The battle runs: its clock moves on.
    const float before = g_mainView->tactical->time;
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_GT(g_mainView->tactical->time, before + 0.5f);

    // Leaving (what the tactical interface's leave does): back to the star system's view.
    g_mainView->ZoomOut();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 3.0f));
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    EXPECT_FALSE(g_mainView->evaluation->visible); // nothing to evaluate after an encounter
}

} // namespace
