#pragma once
// The Date bar of the strategy screens: the game date, the end-of-turn button, the back
// and mail buttons and the list buttons. The strategic layer asks it to bring up the mail
// screen when news arrives.

#include "gui/GIInterface.h"

class GIDate : public GIInterface {
public:
    const char* GetName() override { return "Date"; }

    // Shows the mail screen ("mail") when it is hidden.
    static void ShowMail();

    int32_t page = 0;
    bool listButtonsEnabled = true;
    bool turnEnabled = true;
};
