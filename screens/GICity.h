#pragma once
// The city screen ("City"), the interface of the 3D city view: the right mouse button turns
// the camera, both buttons or the wheel fly it forward and back, the arrow keys turn it and
// fly it too, Caps Lock stops and restarts the city's time. Its window holds a line of hints
// and the button that leaves the city.

#include "gui/GIInterface.h"

class CCity;

class GICity : public GIInterface {
public:
    static constexpr float kTurnPerPixel = 0.007853982f;
    static constexpr float kZoomPerPixel = -0.2857143f;
    static constexpr float kZoomPerWheel = 0.05f;
    static constexpr float kMoveTime = 0.5f;
    static constexpr float kKeyTurn = 0.15f;   // radians per arrow press
    static constexpr float kKeyFly = 20.0f;    // units per arrow press

    const char* GetName() override { return "City"; }
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    // The window must be there.
    bool Init();

    CCity* city = nullptr;
    int32_t lastMouseX = 0, lastMouseY = 0;
};
