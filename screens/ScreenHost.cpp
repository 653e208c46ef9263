/*
 * Keeps the registered host pointer from outliving the host itself.
 */
#include "screens/ScreenHost.h"

ScreenHost* ScreenHost::current = nullptr;

ScreenHost::~ScreenHost() { Unregister(this); }

void ScreenHost::Unregister(ScreenHost* host)
{
    if (current == host)
        current = nullptr;
}
