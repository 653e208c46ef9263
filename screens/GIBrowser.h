#pragma once
// The screen of the art file browser ("Browser"): the key line at the bottom of the screen
// and every key and mouse move of the browser view (BrowserControls: GVBrowser).
//
//   Esc           closes the browser (the program ends)
//   PgUp / PgDn   the previous / next file; Home / End the first / last
//   E, L, S       engines, double lights, shield on and off
//   Space         an explosion on the model's hull
//   1..9          plays animation 1..9 of the model (with Ctrl: backwards)
//   keypad + - /  zoom in, zoom out, the texture's blending
//   right drag    turns the camera (with Ctrl: the model); with the left button too: zoom
//   wheel         zoom

#include "gui/GIInterface.h"

#include <cstdint>

class BrowserControls;

class GIBrowser : public GIInterface {
public:
    const char* GetName() override { return "Browser"; }
    // Every key-down and every left-button press, release or double click is taken; other
    // messages are not. Esc deletes the view (and with it this screen) and returns at once.
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;

    // The base Init (the window of gui\Browser.gui) for the view it controls; false without
    // a view.
    bool Init(BrowserControls* view);

    BrowserControls* view = nullptr;

private:
    int32_t lastMove[5] = {-1, -1, -1, -1, -1};
};
