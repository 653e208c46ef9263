/*
 * Carries a clone of a dragged component under the mouse. StartDrag makes the clone and puts it
 * into the screen's window, Tick moves that window and reveals the clone once the mouse has
 * travelled, and EndDrag takes it out and frees it. The clone pointer doubles as the sign that a
 * drag is under way, so a drag needs its EndDrag before the next can start.
 */
#include "screens/GIDragDrop.h"

#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "gui/GuiHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

GIDragDrop::~GIDragDrop() { EndDrag(); }

bool GIDragDrop::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    window->z = 3.4028235e38f;
    window->noHover = true;
    window->SetColor({1.0f, 1.0f, 1.0f, 0.6f});
    return true;
}

void GIDragDrop::StartDrag(DGuiComponent* component)
{
    // A second start would overwrite the pointer to the first clone and leak it.
    if (clone || !component)
        return;
    clone = component->Clone();
    if (clone && window) {
        clone->MoveTo(0.0f, 0.0f);
        window->AddComponent(clone);
        window->def.w = clone->def.w;
        window->def.h = clone->def.h;
    }
    Show();
    if (DApplication* app = GuiHost::HostApplication()) {
        startX = static_cast<float>(app->mouseX);
        startY = static_cast<float>(app->mouseY);
    }
    // Shown again by Tick, so a plain click never flashes a copy.
    if (clone)
        clone->Hide();
}

void GIDragDrop::EndDrag()
{
    if (clone) {
        clone->Hide();
        // The window must let go of the clone before it is deleted, or it would keep a dangling
        // component.
        if (window)
            window->RemoveComponent(clone);
        delete clone;
        clone = nullptr;
    }
    Hide();
}

void GIDragDrop::Tick(float)
{
    DApplication* app = GuiHost::HostApplication();
    if (!app || !window)
        return;
    const float mx = static_cast<float>(app->mouseX), my = static_cast<float>(app->mouseY);
    if (clone && !clone->IsShown()) {
        // The root is taken of |dx| + |dy|, so the sum must exceed 9 pixels: 5 and 4 give exactly
        // 3 and stay hidden, 6 and 4 give 3.16 and show.
        const int dx = static_cast<int>(mx - startX), dy = static_cast<int>(my - startY);
        if (std::sqrt(static_cast<float>(std::abs(dx) + std::abs(dy))) > 3.0f)
            clone->Show();
    }
    const float scale = app->space && app->space->uiScale > 0.0f ? app->space->uiScale : 1.0f;
    // Centred on the mouse, but whole on the screen: a copy wider than the room left of the
    // mouse (a slot row dragged at the screen's left edge) keeps its left end, and so its
    // text, in sight.
    float x = mx / scale - static_cast<float>(window->def.w / 2);
    float y = my / scale - static_cast<float>(window->def.h / 2);
    if (app->space && app->space->width > 0 && app->space->height > 0) {
        const float screenW = static_cast<float>(app->space->width) / scale;
        const float screenH = static_cast<float>(app->space->height) / scale;
        // The outer max wins when the window is wider than the screen, which pins its left end at
        // 0.
        x = std::max(0.0f, std::min(x, screenW - static_cast<float>(window->def.w)));
        y = std::max(0.0f, std::min(y, screenH - static_cast<float>(window->def.h)));
    }
    window->MoveBy(x - window->def.x, y - window->def.y);
}
