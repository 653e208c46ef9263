#pragma once
// The universe's settings blocks the battle AI reads: AISYSTEM and ENERGYSYSTEM, with empty
// blocks standing in while no universe is loaded.

#include "strategy/UUniverse.h"

namespace aisettings {

inline const UAISystem& AI()
{
    static const UAISystem none;
    return g_universe ? g_universe->aiSystem : none;
}

inline const UEnergySettings& Energy()
{
    static const UEnergySettings none;
    return g_universe ? g_universe->energy : none;
}

// The length of an energy tick (ENERGYSYSTEM Period), half a second when none is set.
inline float Period()
{
    const float p = Energy().Period;
    return p > 0.0f ? p : 0.5f;
}

} // namespace aisettings
