/*
 * Runs a modal page that switches between two text lists, conclusions and consequences. Clear
 * empties both, AddLine fills them and marks which buttons are wanted, and OnShow applies those
 * marks, so lines belong between Clear and the showing. Afterwards the buttons swap the lists, and
 * Close or Escape ends the modal state through the ScreenHost.
 */
#include "screens/GIEvaluation.h"

#include "engine/TextList.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/ScreenHost.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Takes null, so callers need not check for a missing component.
void ShowEvaluationPart(DGuiComponent* c, bool show)
{
    if (!c)
        return;
    if (show)
        c->Show();
    else
        c->Hide();
}

// Shows one list and hides the other.
void ShowPage(DGuiListBox* on, DGuiListBox* off)
{
    ShowEvaluationPart(off, false);
    ShowEvaluationPart(on, true);
}

} // namespace

bool GIEvaluation::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    static const char* const kPairs[4][2] = {{"Conclusions", "eval_line2"},
                                             {"Consequences", "eval_line3"},
                                             {"Statistics", "eval_line4"},
                                             {"Close", "eval_line5"}};
    for (int i = 0; i < 4; ++i) {
        buttons[i] = window->FindComponent(kPairs[i][0]);
        if (!buttons[i])
            return false;
        // The button names are text keys too.
        if (buttons[i]->kind == GuiKindButton)
            if (DGuiEditBox* label = static_cast<DGuiButton*>(buttons[i])->title)
                label->SetText(TextList::Lookup(kPairs[i][0]));
        // Each button has a line that is shown and hidden with it through the same index.
        lines[i] = window->FindComponent(kPairs[i][1]);
        if (!lines[i])
            return false;
    }
    conclusions = dynamic_cast<DGuiListBox*>(window->FindComponent("conclusions_text"));
    consequences = dynamic_cast<DGuiListBox*>(window->FindComponent("consequences_text"));
    if (!conclusions || !consequences)
        return false;
    Clear();
    return true;
}

void GIEvaluation::Clear()
{
    shown[0] = shown[1] = shown[2] = false;
    // Index 3 is Close, which stays available even when no text was added.
    shown[3] = true;
    if (conclusions)
        conclusions->ClearTexts();
    if (consequences)
        consequences->ClearTexts();
    conclusionRows = consequenceRows = 0;
    conclusionTexts.clear();
    consequenceTexts.clear();
}

// Adds the text of a key once to one of the two lists; another index, a key without text or a
// repeated text changes nothing.
void GIEvaluation::AddLine(int index, const char* key)
{
    if (index != Conclusions && index != Consequences)
        return;
    const char* text = TextList::Lookup(key);
    if (!text)
        return;
    std::vector<const char*>& texts = index == Conclusions ? conclusionTexts : consequenceTexts;
    // By identity: the text list hands out one string per key.
    if (std::find(texts.begin(), texts.end(), text) != texts.end())
        return;
    DGuiListBox* list = index == Conclusions ? conclusions : consequences;
    int32_t& rows = index == Conclusions ? conclusionRows : consequenceRows;
    // The returned value is kept as the starting row for the next text, so the rows are not simply
    // counted up by one here.
    if (list)
        rows = list->SetColumnText(0, text, rows);
    texts.push_back(text);
    // Takes effect at the next OnShow; a page already on screen keeps its buttons as they are.
    shown[index] = true;
}

void GIEvaluation::OnShow()
{
    for (int i = 0; i < 4; ++i) {
        ShowEvaluationPart(buttons[i], shown[i]);
        ShowEvaluationPart(lines[i], shown[i]);
    }
    // Conclusions open first when both lists have lines. With neither, both lists keep the
    // visibility they had.
    if (shown[Conclusions])
        ShowPage(conclusions, consequences);
    else if (shown[Consequences])
        ShowPage(consequences, conclusions);
}

bool GIEvaluation::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    // 256 is the Windows key-down message and 27 the Escape key.
    if (msg != 256 || wParam != 27)
        return false;
    if (ScreenHost* host = ScreenHost::Current())
        host->EndModal(0);
    return true;
}

bool GIEvaluation::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    // The whole event is compared, so a 1000 with anything in its upper half is not taken as a
    // click.
    if (event == 1000) {
        if (strcasecmp(name, "Close") == 0) {
            if (ScreenHost* host = ScreenHost::Current())
                host->EndModal(0);
        } else if (strcasecmp(name, "Consequences") == 0) {
            ShowPage(consequences, conclusions);
        } else if (strcasecmp(name, "Conclusions") == 0) {
            ShowPage(conclusions, consequences);
        }
    }
    // The base class receives each named command as well, even after Close has ended the modal
    // state.
    return GIInterface::OnCommand(code, name, event);
}
