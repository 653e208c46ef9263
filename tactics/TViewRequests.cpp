/*
 * Holds one unowned pointer to the current view; a later registration simply replaces the earlier
 * one.
 */
#include "tactics/TViewRequests.h"

namespace {

TViewRequests* s_view = nullptr;

} // namespace

TViewRequests* TacticalView() { return s_view; }

void RegisterTacticalView(TViewRequests* view) { s_view = view; }

void UnregisterTacticalView(TViewRequests* view)
{
    if (s_view == view)
        s_view = nullptr;
}
