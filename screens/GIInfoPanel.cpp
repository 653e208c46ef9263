#include "screens/GIInfoPanel.h"

#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"

void GIInfoPanel::Show()
{
    visible = true;
    for (DGuiComponent* c : members)
        c->Show();
}

void GIInfoPanel::Hide()
{
    visible = false;
    for (DGuiComponent* c : members)
        c->Hide();
}

void GIInfoPanel::Corner(float& x, float& y) const
{
    x = y = 100000.0f;
    for (const DGuiComponent* c : members) {
        if (c->def.x < x)
            x = c->def.x;
        if (c->def.y < y)
            y = c->def.y;
    }
}

void GIInfoPanel::Move(float x, float y)
{
    if (x == originX && y == originY)
        return;
    originX = x;
    originY = y;
    float left, top;
    Corner(left, top);
    for (DGuiComponent* c : members) {
        c->MoveBy(-left, -top);
        c->MoveBy(x, y);
    }
}

void GIInfoPanel::UpdateOrigin(bool takeX, bool takeY)
{
    float left, top;
    Corner(left, top);
    if (takeX)
        originX = left;
    if (takeY)
        originY = top;
}

DGuiComponent* GIInfoPanel::AddMember(const char* name)
{
    DGuiComponent* c = owner && owner->window ? owner->window->FindComponent(name) : nullptr;
    if (c)
        members.push_back(c);
    return c;
}
