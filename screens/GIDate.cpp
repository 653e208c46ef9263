#include "screens/GIDate.h"

#include "screens/ScreenView.h"
#include "engine/TextList.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIBriefing.h"
#include "screens/GIDateList.h"
#include "screens/GIMail.h"
#include "screens/GISystem.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "strategy/UUniverse.h"

#include <cstdio>
#include <strings.h>

namespace {

bool Named(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

void SetComponentText(DGuiComponent* c, const char* text)
{
    if (!c || !text)
        return;
    c->def.text = text;
    c->def.hasText = true;
    c->Invalidate();
}

void ShowDatePart(DGuiComponent* c, bool show)
{
    if (!c)
        return;
    if (show)
        c->Show();
    else
        c->Hide();
}

// The main view's current screen, shown or hidden with the show and hide steps.
void ShowMainScreen(bool show)
{
    GIInterface* screen = ScreenView::Main() ? ScreenView::Main()->mainScreen : nullptr;
    if (!screen)
        return;
    if (show)
        screen->Show();
    else
        screen->Hide();
}

} // namespace

// ---- the date box --------------------------------------------------------------------------

void GIDateBox::Attach(GIInterface* screen)
{
    GIPart::Attach(screen);
    UpdateText();
}

void GIDateBox::UpdateText()
{
    float year = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        year = pool->GetVarValue("Date");
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", year);
    if (component && component->kind == GuiKindEditBox)
        static_cast<DGuiEditBox*>(component)->SetText(text);
}

// ---- the bar -------------------------------------------------------------------------------

GIDate::~GIDate()
{
    delete lists;
    lists = nullptr;
    if (dateBox) {
        // The part takes its edit box out of the window, which then no longer owns it.
        DGuiComponent* box = dateBox->owner && dateBox->owner->window ? dateBox->component : nullptr;
        RemovePart(dateBox);
        delete dateBox;
        dateBox = nullptr;
        delete box;
    }
}

bool GIDate::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    backButt = window->FindComponent("backButt");
    turnButt = window->FindComponent("turnButt");
    mailButt = window->FindComponent("mailButt");
    DGuiComponent* box = window->FindComponent("DateBox");
    if (!backButt || !turnButt || !mailButt || !box || box->kind != GuiKindEditBox)
        return false;
    SetComponentText(backButt, TextList::Lookup("T_back"));
    SetComponentText(turnButt, TextList::Lookup("T_turn"));
    mailButt->SetBlink(true);

    dateBox = new GIDateBox();
    AddPart(dateBox);
    dateBox->Attach(this);
    // The box's tooltip says what the turn button does; its text is the year.
    box->def.text = TextList::Lookup("T_turn");
    box->def.hasText = true;
    dateBox->UpdateText();

    window->z = 1.7014117e38f;
    // The list pages' frame, a screen of its own over the strategy view.
    lists = new GIDateList();
    if (!lists->Init())
        return false;
    SetPage(0);
    listButtonsEnabled = turnEnabled = true;
    return true;
}

void GIDate::Refresh()
{
    if (dateBox)
        dateBox->UpdateText();
}

void GIDate::ShowMail()
{
    GIMail* mail = ScreenView::Main() ? ScreenView::Main()->mail : nullptr;
    if (mail)
        mail->Present();
}

void GIDate::ListButtons(bool show)
{
    if (!window)
        return;
    for (const char* name : {"Crafts", "Events", "Theories", "Colonies", "Technologies", "NPCs"})
        ShowDatePart(window->FindComponent(name), show);
}

void GIDate::HideListButtons() { ListButtons(false); }

void GIDate::ShowListButtons() { ListButtons(true); }

void GIDate::HideTurnControls()
{
    if (dateBox)
        dateBox->Hide();
    ShowDatePart(turnButt, false);
}

void GIDate::ShowTurnControls()
{
    if (dateBox)
        dateBox->Show();
    ShowDatePart(turnButt, true);
}

void GIDate::CoverView(bool cover)
{
    if (!ScreenView::Main())
        return;
    GIDate* date = ScreenView::Main()->date;
    const bool listPage = date && date->page != 0;
    // The inbox or the briefing and a list page share the middle of the screen: an open page
    // is put out of sight under them (its frame's title would show through theirs) and comes
    // back as it was when they close.
    if (date && date->lists && listPage) {
        if (cover)
            date->lists->Hide();
        else if (!GIInterface::HidingAll())
            date->lists->ShowPage(date->page);
    }
    if (GIInterface* main = ScreenView::Main()->mainScreen) {
        if (cover && main->visible)
            main->Hide();
        else if (!cover && !main->visible && !listPage && !GIInterface::HidingAll())
            main->Show();
    }
    if (!date)
        return;
    if (cover) {
        date->HideListButtons();
        date->HideTurnControls();
        if (date->backButt)
            date->backButt->Hide();
        return;
    }
    date->ShowListButtons();
    if (!listPage) {
        date->ShowTurnControls();
        if (date->backButt)
            date->backButt->Show();
    }
}

void GIDate::SetPage(int newPage)
{
    ShowMainScreen(newPage == 0);
    page = newPage;
    ApplyPage();
}

void GIDate::ApplyPage()
{
    if (lists && page >= 0 && page <= 6)
        lists->ShowPage(page);
    if (page == 0) {
        if (dateBox)
            dateBox->Show();
        ShowDatePart(turnButt, true);
        ShowDatePart(backButt, true);
    } else if (page >= 1 && page <= 6) {
        // Back stays as the page's visible way out (a click beside the page leaves it too).
        ShowDatePart(backButt, true);
        if (dateBox)
            dateBox->Hide();
        ShowDatePart(turnButt, false);
    }
}

bool GIDate::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name)
        return false;
    if (event == 1000) {
        for (int i = 0; i < 6; ++i)
            if (Named(name, kListButtons[i])) {
                SetPage(i + 1);
                return true;
            }
        if (Named(name, "turnButt") && turnEnabled) {
            if (g_universe)
                g_universe->TurnUpdate(1.0f);
            GIInterface::RefreshAll();
            return true;
        }
        if (Named(name, "mailButt")) {
            ShowMail();
            return true;
        }
        if (Named(name, "backButt") && page != 0) {
            SetPage(0);
            return true;
        }
        if (Named(name, "backButt") && ScreenView::Main()) {
            if (ScreenView::Main()->mode == ScreenView::ModeSystem) {
                if (GISystem* system = SystemScreen(); system && system->projectPageOpen) {
                    system->CloseProjectPage();
                    return true;
                }
                ScreenView::Main()->SetTarget(g_universe);
                ScreenView::Main()->ZoomOut();
            } else if (ScreenView::Main()->mode == ScreenView::ModeEquip) {
                ScreenView::Main()->SetMode(ScreenView::ModeSystem);
            }
            return true;
        }
        return true; // any other button: handled, nothing done
    }
    return event == 3007 || event == 3009 || event == 3010;
}

void GIDate::OnHide()
{
    // Put away under the in-game menu: the open page comes back as it was when the menu
    // closes (the page's frame is put away and brought back with the rest).
    if (GIInterface::IsSuspended(this))
        return;
    page = 0;
    if (lists)
        lists->Hide();
}

bool GIDate::OnInput(uint32_t msg, uint32_t, int32_t)
{
    if (msg == 513 && page != 0) {
        SetPage(0);
        return true;
    }
    return false;
}

void GIDate::Reset()
{
    SetPage(0);
    ShowListButtons();
    // A loaded game brings its own year.
    if (dateBox)
        dateBox->UpdateText();
}

void GIDate::Tick(float)
{
    const int viewMode = ScreenView::Main() ? ScreenView::Main()->mode : 0;
    ShowDatePart(backButt, true);
    // On the galaxy map Back leads nowhere, but out of a list page.
    if (viewMode == ScreenView::ModeGalaxy && page == 0)
        ShowDatePart(backButt, false);
    if (viewMode == ScreenView::ModeEquip)
        HideListButtons();
    else
        ShowListButtons();
    // The project page covers the place of the list buttons.
    if (GISystem* system = SystemScreen(); system && system->visible && system->projectPageOpen)
        HideListButtons();
    GIMail* mail = ScreenView::Main() ? ScreenView::Main()->mail : nullptr;
    ShowDatePart(mailButt, mail && !mail->Mails().empty());
    if (mail && mail->visible) {
        HideListButtons();
        ShowDatePart(backButt, false);
    }
    ScreenView* view = ScreenView::Main();
    if (GIInterface* briefing = view ? view->briefingScreen : nullptr; briefing && briefing->visible) {
        HideListButtons();
        ShowDatePart(backButt, false);
    }
    if (!listButtonsEnabled)
        HideListButtons();
}
