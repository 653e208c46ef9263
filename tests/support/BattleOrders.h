#pragma once
// Orders given in a running battle as a player gives them on the tactical interface: a click
// on an own ship's entry in the ship list, one on the target's entry, the command page and
// the "Close" tactic.

#include "_game/GVSpace.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/PlayerCommand.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <iterator>
#include <typeinfo>
#include <vector>

namespace gamerun {

// The panels of one kind, in the screen's panel order.
template <class T> std::vector<T*> PanelsOf(GITactics* screen)
{
    std::vector<T*> out;
    for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
        if (typeid(*p) == typeid(T))
            out.push_back(static_cast<T*>(p));
    return out;
}

// A click at a point of a panel's window, in interface units.
inline void ClickPanelWindow(GameRun& game, DGuiWindow* w, float x, float y)
{
    game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y));
}

// The first entry of the target list that shows a fighting ship of a race at war with the
// player's (an ally's, a neutral's, a wreck's or a boat's entry is no target to close on);
// null when none does.
inline GITacticsPanel* FirstEnemyEntry(GITactics* screen)
{
    const int player = g_universe->PlayersRace();
    for (int i = 0; i < screen->targetCount && i < int(std::size(screen->targetPanels)); ++i) {
        GITacticsPanel* entry = screen->targetPanels[i];
        if (entry && entry->ship && entry->ship->RaceIndex() >= 0 && entry->ship->damageStage < 2 &&
            !entry->ship->IsBoat() && g_universe->Relation(entry->ship->RaceIndex(), player) < 0.0f)
            return entry;
    }
    return nullptr;
}

// Each own ship in the list, selected by a click on its panel, gets "Close" against the first
// enemy of the target list, on the command page. It stops when the battle ends or a briefing
// covers it; a ship that cannot close (no engines, or closing on that target already) is left
// as it is.
inline void OrderEveryShipToClose(GameRun& game, GITactics* screen)
{
    auto commandButtons = PanelsOf<GITacticsCommandPanel>(screen);
    ASSERT_EQ(commandButtons.size(), 9u);
    GITacticsCommandPanel* close = commandButtons[0];
    ASSERT_STREQ(close->command->GetName(), "Player_Close");
    GITacticsSwitchPanel* commandPage = nullptr;
    for (auto* p : PanelsOf<GITacticsSwitchPanel>(screen))
        if (p->buttonIndex == 2)
            commandPage = p;
    ASSERT_NE(commandPage, nullptr);
    TScene* scene = g_mainView->tactical;
    auto interrupted = [&] {
        return g_mainView->tactical != scene || g_mainView->pauseScreen->visible || scene->battleOver;
    };
    const int ships = screen->ownCount;
    for (int i = 0; i < ships && i < int(std::size(screen->shipPanels)); ++i) {
        if (interrupted() || !FirstEnemyEntry(screen))
            return;
        TShip* aimed = screen->shipPanels[i]->ship; // the ship the entry shows as it is clicked
        ClickPanelWindow(game, screen->shipPanels[i]->window, 90, 20);
        ASSERT_TRUE(game.Run(0.6f));
        GITacticsPanel* enemy = FirstEnemyEntry(screen);
        if (interrupted() || !enemy)
            return;
        TShip* clicked = scene->firstSelected;
        ClickPanelWindow(game, enemy->window, 60, 20);
        ASSERT_TRUE(game.Run(0.8f));
        if (interrupted())
            return;
        TShip* own = scene->firstSelected;
        // The ship the click selected, or the one it was aimed at before the click was taken,
        // was lost meanwhile (the list moves up under the click): none is selected, and the
        // next entry is tried.
        auto gone = [&](TShip* ship) {
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                if (s == ship)
                    return s->damageStage >= 2;
            return true;
        };
        if (!own && (i >= screen->ownCount || screen->shipPanels[i]->ship == nullptr ||
                     screen->shipPanels[i]->ship->damageStage >= 2 || (clicked && gone(clicked)) ||
                     (aimed && gone(aimed))))
            continue;
        ASSERT_NE(own, nullptr) << "own entry " << i << " selected no ship ("
                                << (screen->shipPanels[i]->ship ? screen->shipPanels[i]->ship->GetName() : "none")
                                << ", stage " << (screen->shipPanels[i]->ship ? int(screen->shipPanels[i]->ship->damageStage) : -1)
                                << ", " << screen->ownCount << " listed)";
        if (own->statusPage != 2) {
            ClickPanelWindow(game, commandPage->window, 20.0f, 16.0f);
            ASSERT_TRUE(game.Run(1.0f));
            if (interrupted())
                return;
            own = scene->firstSelected;
            if (!own)
                continue; // lost meanwhile
        }
        if (!close->visible)
            continue; // a ship without a command page (an unarmed ark has tactics of none)
        // Not usable: a ship that cannot move (all engines lost). Running against this
        // target: a click would call it off.
        if (!close->usable || (close->running && CommandTarget(own) == scene->playerTarget))
            continue;
        ClickPanelWindow(game, close->window, 25.0f, 15.0f);
        ASSERT_NE(own->command, nullptr);
    }
}

} // namespace gamerun
