/*
 * Handles a group of window components as one panel: they are collected by name, then shown,
 * hidden or moved together. Moving relies on the origin last set by Move or UpdateOrigin. The free
 * functions fill list cells and child controls and do nothing when the control they need is
 * absent.
 */
#include "screens/GIInfoPanel.h"

#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"

#include <cstdio>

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

// Takes the smallest x and y separately, so the corner may belong to two different members. An
// empty group gives the starting value 100000.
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
    // Compares with the remembered origin, not the members' real positions; after moving members
    // directly, call UpdateOrigin first.
    if (x == originX && y == originY)
        return;
    originX = x;
    originY = y;
    float left, top;
    Corner(left, top);
    for (DGuiComponent* c : members) {
        // Shifting all by the same amount keeps their spacing: members at x 30 and 50 moved to 100
        // end at 100 and 120.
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

// ---- helpers -------------------------------------------------------------------------------

DGuiComponent* FindPanelChild(DGuiComponent* parent, const char* name)
{
    if (!parent || !name)
        return nullptr;
    if (auto* frame = dynamic_cast<DGuiBounder*>(parent))
        return frame->FindChild(name);
    if (auto* box = dynamic_cast<DGuiContainer*>(parent))
        return box->FindChild(name);
    return nullptr;
}

void SetCellKey(DGuiListBox* list, int column, int row, const char* key)
{
    if (list)
        list->SetCellText(column, row, TextList::Lookup(key));
}

void SetCellFormat(DGuiListBox* list, int column, int row, const char* format, float value)
{
    if (!list)
        return;
    char text[64];
    // Text beyond 63 characters is cut off. The format must hold one floating-point conversion, as
    // value is passed as a double.
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    list->SetCellText(column, row, text);
}

void SetRowChildText(DGuiListBox* list, int row, int index, const char* text)
{
    // Only column 0 is used, and its cell must be a container; otherwise nothing is written.
    auto* cell = list ? dynamic_cast<DGuiContainer*>(list->GetCell(0, row)) : nullptr;
    if (!cell || index >= cell->ChildCount())
        return;
    if (auto* box = dynamic_cast<DGuiEditBox*>(cell->GetChild(index)))
        box->SetText(text ? text : "");
}

void SetRowFilter(DGuiListBox* list, int row, const DColor& colour)
{
    if (DGuiComponent* cell = list ? list->GetCell(0, row) : nullptr)
        cell->SetFilter(colour);
}

void ShowIf(DGuiComponent* c, bool show)
{
    if (!c)
        return;
    if (show)
        c->Show();
    else
        c->Hide();
}
