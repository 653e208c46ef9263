/*
 * Holds one function pointer, which each tick calls unless it is null.
 */
#include "engine/DLoadingTick.h"

namespace {

DLoadingTickFunction g_tick = nullptr;

} // namespace

void SetLoadingTick(DLoadingTickFunction tick) { g_tick = tick; }

DLoadingTickFunction LoadingTick() { return g_tick; }

void TickLoadingAnimation()
{
    if (g_tick)
        g_tick();
}
