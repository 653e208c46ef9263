/*
 * Keeps the registered view's pointer without owning it, and forwards ShowMailScreen when one is
 * set.
 */
#include "strategy/UViewRequests.h"

namespace {
UViewRequests* g_viewRequests = nullptr;
} // namespace

void SetViewRequests(UViewRequests* view) { g_viewRequests = view; }

UViewRequests* ViewRequests() { return g_viewRequests; }

void ShowMailScreen()
{
    if (g_viewRequests)
        g_viewRequests->ShowMail();
}
