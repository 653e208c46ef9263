#include "_game/GVSpace.h"

#include "_game/Log.h"
#include "tactics/TScene.h"

GVSpace* g_mainView = nullptr;

GVSpace::~GVSpace()
{
    DeleteScenes();
    if (g_mainView == this)
        g_mainView = nullptr;
}

bool GVSpace::Init(UEntity*)
{
    g_mainView = this;
    LogPrint("initializing GVSpace");
    return GVView::Init();
}

void GVSpace::DeleteScenes()
{
    delete tactical;
    tactical = nullptr;
}
