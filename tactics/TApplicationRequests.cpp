/*
 * Holds one application pointer without owning it; an application that was already replaced cannot
 * unregister its successor.
 */
#include "tactics/TApplicationRequests.h"

namespace {

TApplicationRequests* s_application = nullptr;

} // namespace

TApplicationRequests* TacticalApplication() { return s_application; }

void RegisterTacticalApplication(TApplicationRequests* application) { s_application = application; }

void UnregisterTacticalApplication(TApplicationRequests* application)
{
    if (s_application == application)
        s_application = nullptr;
}
