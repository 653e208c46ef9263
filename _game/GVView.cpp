/*
 * Links a view to the application and unlinks it on destruction; the borrowed devices are not
 * freed here.
 */
#include "_game/GVView.h"

#include "_game/GameApplication.h"

GVView::~GVView()
{
    // A view already replaced must not clear its successor's registration.
    if (g_gameApplication && g_gameApplication->view == this)
        g_gameApplication->view = nullptr;
}

void GVView::Update(float) {}

void GVView::Render() {}

bool GVView::Init()
{
    GameApplication* app = g_gameApplication;
    if (!app)
        return false;
    space = app->space;
    waveIO = app->waveIO;
    mainOverlay = app->mainOverlay;
    app->view = this;
    return true;
}
