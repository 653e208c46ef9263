#include "engine/DUtil.h"

#include <cstdlib>
#include <cstring>

void* AllocZeroed(size_t size)
{
    // calloc zero-fills in one step; a zero size still gives a block that free accepts.
    return std::calloc(1, size ? size : 1);
}
