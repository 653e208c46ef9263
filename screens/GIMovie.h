#pragma once
// The movie screen ("Movie"), shown while a cut-scene sequence plays: in the main view's
// movie mode and in the movie view of the command line. Enter ends the sequence; where the
// screen is seekable (the movie view) a held left button pauses the picture and moving the
// mouse scrubs through the sequence, 500 screen units for its whole length.

#include "gui/GIInterface.h"

class MovieSequence;

class GIMovie : public GIInterface {
public:
    const char* GetName() override { return "Movie"; }
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool Init() { return GIInterface::Init(); }

    MovieSequence* sequence = nullptr;
    bool seekable = false;
    bool dragging = false;
    int32_t lastX = 0; // the mouse x of the last scrub step
};
