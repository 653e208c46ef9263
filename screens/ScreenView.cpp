/*
 * Forgets a destroyed main view, and turns one request into the moves that take it to a place.
 */
#include "screens/ScreenView.h"

ScreenView* ScreenView::main = nullptr;

ScreenView::~ScreenView() { Unregister(this); }

void ScreenView::Unregister(ScreenView* view)
{
    if (main == view)
        main = nullptr;
}

void ScreenView::GoDownToFleet(UEntity* place)
{
    SetTarget(place);
    if (InLocation()) {
        ZoomOut();
        return;
    }
    SetMode(ModeZoom);
    ZoomIn();
}
