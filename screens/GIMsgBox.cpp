#include "screens/GIMsgBox.h"

#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiWindow.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// Writes a text into the message line and, where it is wider than the line, the words that
// do not fit into the second line (when the window has one).
void WriteLines(DGuiEditBox* first, DGuiEditBox* second, const char* text)
{
    const std::string all = text ? text : "";
    if (!second) {
        first->SetText(all.c_str());
        return;
    }
    const float room = float(first->def.w) - 2.0f * first->box.spacing;
    size_t cut = all.size();
    if (first->TextExtentRange(all.c_str(), nullptr) > room) {
        // The last space before the text runs out of room.
        cut = 0;
        for (size_t i = all.find(' '); i != std::string::npos; i = all.find(' ', i + 1)) {
            if (first->TextExtentRange(all.c_str(), all.c_str() + i) > room)
                break;
            cut = i;
        }
        if (cut == 0)
            cut = all.size(); // one long word: it stays whole
    }
    first->SetText(all.substr(0, cut).c_str());
    const size_t rest = all.find_first_not_of(' ', cut);
    second->SetText(rest == std::string::npos ? "" : all.substr(rest).c_str());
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
    // A second line for a message longer than the first (optional).
    message2 = dynamic_cast<DGuiEditBox*>(frame->FindChild("Msg2"));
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
        WriteLines(message, message2, TextList::Lookup(textKey));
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
