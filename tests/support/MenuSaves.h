#pragma once
// A game saved and loaded through the start screen's menu as a player does it: the name typed
// on the "Save Game" page, the save's row chosen on the "Load Game" page.

#include "_game/GVSpace.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIStartScrn.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"

#include <cstdint>
#include <string>
#include <strings.h>

namespace gamerun {

// On the "Save Game" page: a click in the name box, the name typed and Enter, which saves and
// brings the menu back.
inline void TypeSaveName(GameRun& game, const std::string& name)
{
    game.Click(262 + 130, 200 + 322 + 14);
    for (char c : name + "\r") {
        if (c == '\r')
            game.Post(WM_KEYDOWN, 13, 0);
        game.Post(WM_CHAR, static_cast<uint8_t>(c), 0);
        game.Frame();
    }
}

// On the "Load Game" page: a click on the row of the save of that name (case aside), then on
// "Load". False when no row shows the save or the name box did not take it.
inline bool LoadSaveRow(GameRun& game, const char* name)
{
    GIStartScrn* start = g_mainView->startScreen;
    int row = -1;
    for (int r = 0; r < start->saveList->RowCount(); ++r)
        if (strcasecmp(CellText(start->saveList, 0, r).c_str(), name) == 0)
            row = r;
    if (row < 0)
        return false;
    game.Click(400, 225 + row * (start->saveList->list.cellHeight + start->saveList->list.cellDy));
    if (strcasecmp(start->nameBox->Text(), name) != 0)
        return false;
    game.Click(262 + 272 + 55, 200 + 322 + 14);
    return true;
}

} // namespace gamerun
