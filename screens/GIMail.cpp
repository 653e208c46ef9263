#include "screens/GIMail.h"

#include "screens/GIStartScrn.h"
#include "screens/ScreenView.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {
float CurrentDate()
{
    float date = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        pool->GetVar(&date, "Date");
    return date;
}

void SetLabel(DGuiComponent* c, const char* key)
{
    if (auto* button = dynamic_cast<DGuiButton*>(c); button && button->title)
        button->title->SetText(TextList::Lookup(key));
    else if (auto* box = dynamic_cast<DGuiEditBox*>(c))
        box->SetText(TextList::Lookup(key));
}

} // namespace

bool GIMail::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    // The message list scrolls inside a frame of its own when the layout gives it one.
    listFrame = nullptr;
    for (DGuiComponent* c = window->first; c && !listFrame; c = c->next)
        if (strcasecmp(c->name, "msglist_frame") == 0)
            listFrame = dynamic_cast<DGuiBounder*>(c);
    if (listFrame)
        msglist = dynamic_cast<DGuiListBox*>(listFrame->FindChild("msglist"));
    else
        msglist = dynamic_cast<DGuiListBox*>(window->FindComponent("msglist"));
    msgtext = dynamic_cast<DGuiListBox*>(window->FindComponent("msgtext"));
    okButton = dynamic_cast<DGuiButton*>(window->FindComponent("ok"));
    viewButton = dynamic_cast<DGuiButton*>(window->FindComponent("view"));
    npc = dynamic_cast<DGuiNpc*>(window->FindComponent("npc"));
    optionList = dynamic_cast<DGuiListBox*>(window->FindComponent("options"));
    DGuiComponent* close = window->FindComponent("close");
    if (!msglist || !msgtext || !okButton || !viewButton || !npc || !optionList || !close)
        return false;
    SetLabel(okButton, "ok");
    SetLabel(viewButton, "View");
    SetLabel(close, "Clear & close");
    optionList->def.z = 100.0f;
    window->SortByZ();
    return true;
}

void GIMail::AddMail(UHistoryEvent* event)
{
    if (!event || event->year < CurrentDate() - 5.0f)
        return;
    mails.insert(mails.begin(), event);
    // The list first, so that the screen opens on its rows.
    RefreshList();
    Present();
}

void GIMail::Present()
{
    if (visible)
        return;
    // Shown beside the menu's pages it would lie over their buttons.
    ScreenView* view = ScreenView::Main();
    const bool menuOver = view && !view->AtStartScreen() &&
                          ((view->startScreen && view->startScreen->visible) ||
                           (view->optionScreen && view->optionScreen->visible));
    if (menuOver)
        GIInterface::SuspendAlso(this);
    else
        Show();
}

void GIMail::ExpireMails()
{
    float date = CurrentDate();
    TakeOut([date](UHistoryEvent* mail) { return mail->IsExpired(date); });
}

void GIMail::RemoveMails(bool all)
{
    TakeOut([all](UHistoryEvent* mail) { return all || !mail->sticky; });
    Hide();
}

template <class Which> void GIMail::TakeOut(Which which)
{
    // The mails leave the list before they expire: expiring answers a proposal, and the
    // answer arrives as a new mail meanwhile.
    std::vector<UHistoryEvent*> gone;
    for (size_t i = 0; i < mails.size();) {
        if (which(mails[i])) {
            gone.push_back(mails[i]);
            mails.erase(mails.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (UHistoryEvent* mail : gone)
        mail->Expire();
    RefreshList();
}

void GIMail::ForgetMail(UHistoryEvent* event)
{
    mails.erase(std::remove(mails.begin(), mails.end(), event), mails.end());
    if (selected == event)
        selected = nullptr;
    RefreshList();
}

void GIMail::RefreshList()
{
    if (std::find(mails.begin(), mails.end(), selected) == mails.end())
        selected = nullptr;
    if (msglist && msgtext) {
        msglist->ClearTexts();
        msgtext->ClearTexts();
        msglist->SetRowCount(int(mails.size()));
        int selectedRow = -1;
        for (size_t i = 0; i < mails.size(); ++i) {
            UHistoryEvent* mail = mails[i];
            char year[32];
            std::snprintf(year, sizeof year, "%.0f", mail->year);
            msglist->SetCellText(0, int(i), year);
            msglist->SetCellText(1, int(i), TextList::Lookup(mail->GetTitle()));
            if (mail == selected) {
                msgtext->SetColumnText(0, TextList::Lookup(mail->text.c_str()), 0);
                selectedRow = int(i);
            }
        }
        // The lit row stays on the mail whose text is shown: new mails come in above it, and
        // "OK" dismisses the mail the player sees lit.
        msglist->SelectRow(selectedRow);
        // The frame measures the list again: its scroll bar shows once the rows overflow it.
        if (listFrame)
            listFrame->LayoutContent();
        ScrollToRow(selectedRow);
    }
    if (mails.empty()) {
        selected = nullptr;
        Hide();
    }
}

void GIMail::ShowNamed(const char* name, bool show)
{
    DGuiComponent* c = window ? window->FindComponent(name) : nullptr;
    if (!c)
        return;
    if (show)
        c->Show();
    else
        c->Hide();
}

void GIMail::ScrollToRow(int row)
{
    // Mails that come in while a mail is read push its lit row down, out of the frame the
    // list scrolls in: the frame follows it, so that the text shown is the row seen lit.
    DGuiContainer* inner = listFrame ? listFrame->inner : nullptr;
    if (!inner || !msglist || row < 0)
        return;
    const float top = msglist->def.y + float(row * (msglist->list.cellHeight + msglist->list.cellDy));
    const float bottom = top + float(msglist->list.cellHeight);
    if (top < inner->scrollY)
        inner->SetScroll(inner->scrollX, top);
    else if (bottom > inner->scrollY + float(inner->def.h))
        inner->SetScroll(inner->scrollX, bottom - float(inner->def.h));
}

bool GIMail::Select(int row)
{
    selected = nullptr;
    if (msgtext)
        msgtext->ClearTexts();
    if (row < 0 || row >= int(mails.size()))
        return false;
    selected = mails[size_t(row)];
    if (msgtext)
        msgtext->SetColumnText(0, TextList::Lookup(selected->text.c_str()), 0);
    if (npc)
        npc->SetTalking(selected->NPC, 0.0f);
    if (msglist)
        msglist->SelectRow(row);
    ScrollToRow(row);
    const bool about = selected->UEID != 0;
    ShowNamed("mail_line3", about);
    if (viewButton)
        about ? viewButton->Show() : viewButton->Hide();
    const bool sticky = selected->sticky != 0;
    ShowNamed("mail_line2", !sticky);
    if (okButton)
        sticky ? okButton->Hide() : okButton->Show();
    if (optionList) {
        if (selected->options.empty()) {
            optionList->Hide();
        } else {
            optionList->ClearTexts();
            optionList->SetRowCount(int(selected->options.size()));
            for (size_t i = 0; i < selected->options.size(); ++i) {
                optionList->SetCellText(0, int(i), TextList::Lookup(selected->options[i].option.c_str()));
                optionList->EnableRow(int(i));
            }
            optionList->SelectRow(-1);
            optionList->Show();
        }
    }
    return true;
}

void GIMail::Dismiss()
{
    UHistoryEvent* mail = selected;
    if (!mail || mail->sticky)
        return;
    auto at = std::find(mails.begin(), mails.end(), mail);
    if (at == mails.end())
        return;
    const int row = int(at - mails.begin());
    mails.erase(at);
    selected = nullptr;
    mail->Expire();
    RefreshList();
    if (mails.empty()) {
        Hide();
        return;
    }
    Select(row > 0 ? row - 1 : 0);
}

void GIMail::Answer(int option)
{
    UHistoryEvent* mail = selected;
    if (!mail)
        return;
    mail->ChooseOption(option);
    mail->sticky = 0;
    // The answer arrived as a new mail in front: the selection follows its mail.
    selected = mail;
    Dismiss();
}

void GIMail::View()
{
    if (!selected || !selected->UEID || !ScreenView::Main())
        return;
    ScriptObject* object = ScriptObject::FindById(selected->UEID);
    UEntity* entity = object ? object->GetEntity() : nullptr;
    if (!entity)
        return;
    UEntity* const about = entity;
    if (entity->kind != KIND_SYSTEM && entity->kind != KIND_CELESTIAL) {
        UEntity* place = entity->FindAncestor(KIND_CELESTIAL);
        if (!place)
            place = entity->FindAncestor(KIND_CONDUIT);
        if (!place)
            place = entity->FindAncestor(KIND_SYSTEM);
        entity = place;
    }
    if (!entity)
        return;
    // A story mission's place is entered as the briefing's Accept enters it, which brings the
    // player's fleet there: looked at from here while the fleet is elsewhere (away, or at
    // another planet of the same system), the flight down would begin the mission without the
    // fleet and lose it. The view goes to the star system instead, where the place is marked
    // and Accept brings the fleet along. So it does for a mission at a marker beside a planet:
    // the planet itself shows no mission (and from the planet, View would not move at all);
    // the mark beside the planet's icon in the system's view is where it is accepted.
    if (entity->kind == KIND_CELESTIAL && (entity->hasStoryMission != 0 || about->hasStoryMission != 0)) {
        UEntity* system = entity->FindAncestor(KIND_SYSTEM);
        if (system && (about != entity || !entity->HasPlayersFleet()))
            entity = system;
    }
    ScreenView::Main()->SetTarget(entity);
    Dismiss();
    // The inbox gives way to the place it was asked to show: where the view stands in that
    // place's star system already, no change of mode puts it away, and with more mail left it
    // stayed open over the view.
    if (visible)
        Hide();
}

void GIMail::OnShow()
{
    Select(0);
    GIDate::CoverView(true);
}

void GIMail::OnHide() { GIDate::CoverView(false); }

bool GIMail::OnCommand(int code, const char* name, uint32_t event)
{
    if (code == 110) {
        Hide();
        return true;
    }
    if (code != 102 || !name)
        return false;
    const uint32_t what = event & 0xFFFF;
    const int row = int(event >> 16);
    if (strcasecmp(name, "options") == 0 && what == 3007) {
        Answer(row);
        return true;
    }
    if (strcasecmp(name, "msglist") == 0 && what == 3007) {
        Select(row);
        return true;
    }
    if (what != 1000)
        return false;
    if (strcasecmp(name, "ok") == 0) {
        Dismiss();
        return true;
    }
    if (strcasecmp(name, "close") == 0) {
        RemoveMails(false);
        return true;
    }
    if (strcasecmp(name, "view") == 0) {
        View();
        return true;
    }
    return false;
}
