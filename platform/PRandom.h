#pragma once
// The game's own random generator: 15-bit results (0..32767) from the classic linear
// congruence, so that a seed gives the same sequence on every machine.

#include <cstdint>

constexpr int P_RAND_MAX = 0x7FFF;

void PSrand(uint32_t seed);
int PRand();

// A second generator for what only shows on the screen (the wobble of a gate's disc, the
// shades of a drive funnel, a corona's streams): drawing from it never moves the game's own
// sequence, so a battle goes on after a load exactly as it would have without one.
void PLookSrand(uint32_t seed);
int PLookRand();
