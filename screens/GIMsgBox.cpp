#include "screens/GIMsgBox.h"

#include "_game/GameApplication.h"
#include "_game/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiWindow.h"

#include <cstdio>
#include <cstring>

namespace {

// A button place: hidden, or shown under a result word with the caption of a text key.
void SetUp(DGuiButton* button, const char* word, const char* captionKey)
{
    if (!button)
        return;
    if (!word) {
        button->Hide();
        return;
    }
    std::snprintf(button->name, sizeof button->name, "%s", word);
    if (button->title)
        button->title->SetText(TextList::Lookup(captionKey));
    button->Show();
}

} // namespace

bool GIMsgBox::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    frame = dynamic_cast<DGuiBounder*>(window->FindComponent("Frame"));
    if (!frame)
        return false;
    message = dynamic_cast<DGuiEditBox*>(frame->FindChild("Msg"));
    buttonA = dynamic_cast<DGuiButton*>(frame->FindChild("ButA"));
    buttonB = dynamic_cast<DGuiButton*>(frame->FindChild("ButB"));
    buttonC = dynamic_cast<DGuiButton*>(frame->FindChild("ButC"));
    return message && buttonA && buttonB && buttonC;
}

void GIMsgBox::OnShow()
{
    if (frame)
        frame->SetTitle(TextList::Lookup(titleKey));
    if (message)
        message->SetText(TextList::Lookup(textKey));
    switch (mode) {
    case ModeOk:
        SetUp(buttonA, nullptr, nullptr);
        SetUp(buttonB, nullptr, nullptr);
        SetUp(buttonC, "ok", "Dialog_ok");
        break;
    case ModeOkCancel:
        SetUp(buttonA, nullptr, nullptr);
        SetUp(buttonB, "ok", "Dialog_ok");
        SetUp(buttonC, "cancel", "Dialog_cancel");
        break;
    case ModeYesNoCancel:
        SetUp(buttonA, "yes", "Dialog_yes");
        SetUp(buttonB, "no", "Dialog_no");
        SetUp(buttonC, "cancel", "Dialog_cancel");
        break;
    default:
        break; // the buttons stay as they were
    }
}

bool GIMsgBox::End(int result)
{
    if (g_gameApplication)
        g_gameApplication->EndModal(result);
    return true;
}

bool GIMsgBox::OnCommand(int code, const char* name, uint32_t event)
{
    if (code == 103)
        return End(ResultCancel);
    if (code != 102 || !name || (event != 1000 && event != 1001))
        return false;
    // The result words compare exactly.
    static const struct {
        const char* word;
        int result;
    } kWords[] = {{"ok", ResultOk}, {"cancel", ResultCancel}, {"yes", ResultYes}, {"no", ResultNo}};
    for (const auto& w : kWords)
        if (std::strcmp(name, w.word) == 0)
            return End(w.result);
    return false;
}

bool GIMsgBox::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (msg != 256)
        return false;
    if (wParam == 13 && (mode == ModeOk || mode == ModeOkCancel))
        return End(ResultOk);
    if (wParam == 13 && mode == ModeYesNoCancel)
        return End(ResultYes);
    if (wParam == 27)
        return End(ResultCancel);
    if (mode == ModeYesNoCancel && wParam == 'N')
        return End(ResultNo);
    if (mode == ModeYesNoCancel && wParam == 'Y')
        return End(ResultYes);
    return false;
}
