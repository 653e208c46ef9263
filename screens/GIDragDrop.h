#pragma once
// The drag-and-drop screen ("dragdrop"): it carries a copy of a dragged component across the
// screen, its window centred on the mouse (kept whole on the screen near its edges) above
// every other window and drawn 60 % opaque.
// The copy shows only once the mouse has really moved; the screen itself takes no input, the
// screen that started the drag decides where it lands.

#include "gui/GIInterface.h"

class DGuiComponent;

class GIDragDrop : public GIInterface {
public:
    ~GIDragDrop() override;
    const char* GetName() override { return "dragdrop"; }
    bool OnInput(uint32_t, uint32_t, int32_t) override { return false; }
    void Tick(float dt) override;

    // The window with its settings: topmost, no hover tracking, colour (1, 1, 1, 0.6).
    // False without the window.
    bool Init();
    // Clones the component into the window and shows the screen; nothing during a drag.
    void StartDrag(DGuiComponent* component);
    // Drops the clone and hides the screen.
    void EndDrag();

    float startX = 0.0f, startY = 0.0f; // mouse position in window pixels at the start
    DGuiComponent* clone = nullptr;
};
