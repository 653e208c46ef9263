/*
 * Holds the current host pointer and clears it when that host goes.
 */
#include "gui/GuiHost.h"

GuiHost* GuiHost::current = nullptr;

GuiHost::~GuiHost() { Unregister(this); }

void GuiHost::Unregister(GuiHost* host)
{
    if (current == host)
        current = nullptr;
}
