#pragma once
// The inbox's View by the clicks a player gives, for the tests that follow a mail to its place:
// the date bar's mail button opens the inbox, the row of the mail about an entity is clicked
// and View is pressed.

#include "_game/GVSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

namespace gamerun {

// A click in the middle of a control of a window whose corner stands at (originX, originY).
inline void ClickControlOfWindow(GameRun& game, const DGuiComponent* c, float originX, float originY)
{
    game.Click(int(originX + c->def.x + float(c->def.w) / 2.0f), int(originY + c->def.y + float(c->def.h) / 2.0f));
    game.Frame();
}

inline void ViewInboxMailAbout(GameRun& game, UEntity* about)
{
    GIMail* mail = g_mainView->mail;
    if (!mail->visible) {
        GIDate* date = g_mainView->date;
        DGuiComponent* button = date->window->FindComponent("mailButt");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown()) << "the mail button is not shown";
        ClickControlOfWindow(game, button, date->window->X(), date->window->Y());
    }
    game.Run(0.2f);
    ASSERT_TRUE(mail->visible);
    int row = -1;
    for (size_t i = 0; i < mail->Mails().size(); ++i)
        if (mail->Mails()[i]->UEID == about->GetId())
            row = int(i);
    ASSERT_GE(row, 0) << "no mail about " << about->Name();
    const DGuiListBox* list = mail->msglist;
    const DGuiBounder* frame = mail->listFrame;
    float x = mail->window->X() + list->def.x, y = mail->window->Y() + list->def.y;
    // Where the row is seen: the frame scrolls the list (to the lit row, or by the wheel).
    if (frame) {
        x += frame->def.x + frame->inner->def.x;
        y += frame->def.y + frame->inner->def.y - frame->inner->scrollY;
    }
    game.Click(int(x) + 60, int(y) + row * (list->list.cellHeight + list->list.cellDy) + list->list.cellHeight / 2);
    game.Frame();
    ASSERT_EQ(mail->selected, mail->Mails()[size_t(row)]);
    ASSERT_TRUE(mail->viewButton->IsShown());
    ClickControlOfWindow(game, mail->viewButton, mail->window->X(), mail->window->Y());
}

} // namespace gamerun
