/*
 * Steps three independent 32-bit seeds with one shared recurrence, each moved only by its own draw
 * function and its own seeding function.
 */
#include "platform/PRandom.h"

namespace {
uint32_t g_seed = 1;
uint32_t g_lookSeed = 1;
uint32_t g_soundSeed = 1;

int Next(uint32_t& seed)
{
    // Seed 1 becomes 2745024, and bits 16 to 30 of that give 41.
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
}
} // namespace

void PSrand(uint32_t seed) { g_seed = seed; }
int PRand() { return Next(g_seed); }

void PLookSrand(uint32_t seed) { g_lookSeed = seed; }
int PLookRand() { return Next(g_lookSeed); }

void PSoundSrand(uint32_t seed) { g_soundSeed = seed; }
int PSoundRand() { return Next(g_soundSeed); }

uint32_t PRandState() { return g_seed; }
uint32_t PLookRandState() { return g_lookSeed; }
uint32_t PSoundRandState() { return g_soundSeed; }
