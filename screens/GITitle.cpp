/*
 * Writes a caption into the window's list and shows it at once, or keeps it waiting while the
 * mission status screen is open. Init has to find the list first, because Show writes and shows
 * nothing without it. The held flag marks a waiting caption: Show and Hold set it, Release and
 * Dismiss clear it. Tick advances the clock that Show resets.
 */
#include "screens/GITitle.h"

#include "screens/GIPause.h"
#include "screens/ScreenView.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "strategy/UEntity.h"
#include "tactics/TScene.h"

#include <cstdio>

bool GITitle::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    lines = dynamic_cast<DGuiListBox*>(window->FindComponent("text"));
    return lines != nullptr;
}

void GITitle::Show(bool withDate, bool withSystem, bool withCelestial, const char* text, bool keep)
{
    persistent = keep;
    if (!lines)
        return;
    lines->ClearTexts();
    // Only a written line advances row, so a line left out or not found leaves no gap: with the
    // date alone, the text starts in row 1.
    int row = 0;
    if (withDate) {
        float date = 0.0f;
        if (ScriptObject* pool = GetPool('U'))
            pool->GetVar(&date, "Date");
        char line[32];
        std::snprintf(line, sizeof line, "%.0f", date);
        lines->SetCellText(0, row++, line);
    }
    TScene* scene = ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr;
    UEntity* where = scene ? scene->location : nullptr;
    if (withSystem && where) {
        if (UEntity* system = where->FindAncestor(KIND_SYSTEM))
            lines->SetCellText(0, row++, system->displayName);
    }
    if (withCelestial && where) {
        // The location can be the body itself, so its own kind is checked before its ancestors.
        UEntity* body = where->kind == KIND_CELESTIAL ? where : where->FindAncestor(KIND_CELESTIAL);
        if (body)
            lines->SetCellText(0, row++, body->displayName);
    }
    if (text)
        lines->SetColumnText(0, text, row);
    clock = 0.0f;
    const GIInterface* status = ScreenView::Main() ? ScreenView::Main()->pauseScreen : nullptr;
    if (status && status->visible) {
        if (visible)
            Hide();
        held = true;
        return;
    }
    if (!visible)
        GIInterface::Show();
}

void GITitle::Hold()
{
    if (!visible)
        return;
    Hide();
    held = true;
}

void GITitle::Release()
{
    // Without this check a caption that had already timed out would come back when the status
    // screen closes.
    if (!held)
        return;
    held = false;
    // Only over the battle it was written for.
    if (!visible && ScreenView::Main() && ScreenView::Main()->Tactical())
        GIInterface::Show();
}

void GITitle::Dismiss()
{
    held = false;
    if (visible)
        Hide();
}

void GITitle::Tick(float dt)
{
    if (persistent)
        return;
    clock += dt;
    if (clock >= kShowSeconds)
        Hide();
}
