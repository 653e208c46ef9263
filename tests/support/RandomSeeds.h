#pragma once
// The game's three random generators (the game's own, the looks' and the sounds') set from one
// seed of the test's: what a test builds, runs and draws then starts from the same numbers
// whatever ran before it in the process.

#include "platform/PRandom.h"

#include <cstdint>

namespace gamerun {

inline void SeedRandomNumbers(uint32_t seed)
{
    PSrand(seed);
    PLookSrand(seed);
    PSoundSrand(seed);
}

} // namespace gamerun
