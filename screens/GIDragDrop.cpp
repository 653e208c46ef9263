#include "screens/GIDragDrop.h"

#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "gui/GuiHost.h"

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
    if (clone)
        clone->Hide();
}

void GIDragDrop::EndDrag()
{
    if (clone) {
        clone->Hide();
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
        const int dx = static_cast<int>(mx - startX), dy = static_cast<int>(my - startY);
        if (std::sqrt(static_cast<float>(std::abs(dx) + std::abs(dy))) > 3.0f)
            clone->Show();
    }
    const float scale = app->space ? app->space->uiScale : 1.0f;
    window->MoveBy(mx / scale - static_cast<float>(window->def.w / 2) - window->def.x,
                   my / scale - static_cast<float>(window->def.h / 2) - window->def.y);
}
