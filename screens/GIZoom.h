#pragma once
// The zoom screen ("Zoom"), shown while the main view's camera flies between the galaxy, a
// star system and a location: Esc, Space or a left press hurries the flight (the view then
// runs twenty times faster until it arrives). It swallows every key meanwhile.

#include "gui/GIInterface.h"

class GIZoom : public GIInterface {
public:
    const char* GetName() override { return "Zoom"; }
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    // False without its window: the hint it shows is part of the flight.
    bool Init() { return GIInterface::Init() && window; }
};
