#include "platform/PRandom.h"

namespace {
uint32_t g_seed = 1;
uint32_t g_lookSeed = 1;
}

void PSrand(uint32_t seed) { g_seed = seed; }

int PRand()
{
    g_seed = g_seed * 214013u + 2531011u;
    return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

void PLookSrand(uint32_t seed) { g_lookSeed = seed; }

int PLookRand()
{
    g_lookSeed = g_lookSeed * 214013u + 2531011u;
    return static_cast<int>((g_lookSeed >> 16) & 0x7FFF);
}
