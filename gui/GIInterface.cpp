#include "gui/GIInterface.h"

#include "_game/Log.h"

#include <algorithm>
#include <strings.h>

namespace {
std::vector<GIInterface*>& Screens()
{
    static auto* screens = new std::vector<GIInterface*>;
    return *screens;
}
} // namespace

GIInterface::GIInterface() { Screens().push_back(this); }

GIInterface::~GIInterface()
{
    auto& screens = Screens();
    auto it = std::find(screens.begin(), screens.end(), this);
    if (it != screens.end())
        screens.erase(it);
}

const char* GIInterface::GetName() { return ""; }

void GIInterface::Show()
{
    if (visible)
        return;
    visible = true;
    OnShow();
}

void GIInterface::Hide()
{
    if (!visible)
        return;
    visible = false;
    OnHide();
}

GIInterface* GIInterface::Find(const char* name)
{
    if (name)
        for (GIInterface* screen : Screens())
            if (strcasecmp(screen->GetName(), name) == 0)
                return screen;
    LogPrint("Interface %s NOT FOUND", name ? name : "");
    return nullptr;
}

void GIInterface::RefreshAll()
{
    for (GIInterface* screen : Screens())
        if (screen->visible)
            screen->Refresh();
}

const std::vector<GIInterface*>& GIInterface::Registry() { return Screens(); }
