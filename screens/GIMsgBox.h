#pragma once
// The game's own modal question box ("MsgBox"): a title, a text and one, two or three
// buttons. GameApplication::MessageBox fills it and runs it modally; a click on a button, the
// window's close control or a key ends the run with 1 OK, 2 Cancel, 6 Yes or 7 No.

#include "gui/GIInterface.h"

class DGuiBounder;
class DGuiButton;
class DGuiEditBox;

class GIMsgBox : public GIInterface {
public:
    enum Result : int32_t { ResultOk = 1, ResultCancel = 2, ResultYes = 6, ResultNo = 7 };
    // Modes: which buttons show.
    enum Mode : int32_t { ModeOk = 0, ModeOkCancel = 1, ModeYesNoCancel = 3 };

    const char* GetName() override { return "MsgBox"; }
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;

    // The window with "Frame" and, inside it, "Msg", "ButA", "ButB" and "ButC"; false when
    // one is missing.
    bool Init();

    char titleKey[256] = {};
    char textKey[256] = {};
    int32_t mode = ModeOk;
    DGuiBounder* frame = nullptr;
    DGuiEditBox* message = nullptr;
    DGuiEditBox* message2 = nullptr;
    DGuiButton* buttonA = nullptr;
    DGuiButton* buttonB = nullptr;
    DGuiButton* buttonC = nullptr;

private:
    // Ends the modal run with the result; true.
    bool End(int result);
};
