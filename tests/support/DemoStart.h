#pragma once
// The player's first steps in the running game, shared by the tests that play the demo: the
// start screen's menu, the main view's flights hurried with Space, the way from the menu
// into the battle at Ashmere, and its lessons skipped.

#include "_game/GVSpace.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIStartScrn.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "support/GameRun.h"

#include <strings.h>

namespace gamerun {

// The text of a list box's cell ("" for a cell that shows none).
inline std::string CellText(DGuiListBox* list, int column, int row)
{
    char text[256] = {};
    if (auto* box = dynamic_cast<DGuiEditBox*>(list->GetCell(column, row)))
        box->GetText(text, sizeof text);
    return text;
}

// The start screen's menu rows are 38 pixels apart from y 430; the middle of a row.
constexpr int kMenuCentreX = 512;
constexpr int MenuRowY(int row) { return 430 + 38 * row + 17; }
constexpr int kStartDemoRow = 1; // "Start Demo Mission"

// The menu row showing that text (case aside), -1 when none does.
inline int MenuRow(const char* text)
{
    DGuiListBox* menu = g_mainView->startScreen->menu;
    for (int row = 0; row < GIStartScrn::kMenuRows; ++row)
        if (strcasecmp(CellText(menu, 0, row).c_str(), text) == 0)
            return row;
    return -1;
}

// A click on the menu row showing that text; false when no row shows it.
inline bool ChooseFromMenu(GameRun& game, const char* text)
{
    const int row = MenuRow(text);
    if (row < 0)
        return false;
    game.Click(kMenuCentreX, MenuRowY(row));
    return true;
}

// Frames until the condition holds (at most limit seconds), each flight of the main view
// hurried with Space as a player would; whether it held.
template <class Condition> bool FastForwardUntil(GameRun& game, Condition done, float limit)
{
    return game.RunUntil(
        [&] {
            if (g_mainView && g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                game.Post(WM_KEYDOWN, ' ', 0);
            return done();
        },
        limit);
}

// Frames until a battle runs, the flight into its place hurried.
inline bool RunIntoBattle(GameRun& game, float limit = 15.0f)
{
    return FastForwardUntil(
        game,
        [] { // (the view is gone once the game has ended)
            return g_mainView && g_mainView->state == GVSpace::StateLocation && g_mainView->mode == GVSpace::ModeTactics;
        },
        limit);
}

// A commander who knows the bridge skips the first battle's lessons with Backspace, so that
// its story keeps its own pace: once the battle's interface takes keys, before the lessons'
// first box comes three seconds in. Whether the mission took it.
inline bool SkipLessons(GameRun& game)
{
    if (!RunIntoBattle(game))
        return false;
    game.Key(8);
    ScriptObject* mission = GetPool('M');
    return mission && mission->GetVarValue("Tut") == 11.0f;
}

// From the opening pictures of a game just started: a click gives way to the menu, and
// "Start Demo Mission" is chosen. Whether the menu was there to choose from.
inline bool ChooseStartDemo(GameRun& game)
{
    game.Click(100, 100);
    if (g_mainView->startScreen->kind != GIStartScrn::KindMenu)
        return false;
    game.Click(kMenuCentreX, MenuRowY(kStartDemoRow));
    return true;
}

} // namespace gamerun
