#pragma once
// The game's own random generator: 15-bit results (0..32767) from the classic linear
// congruence, so that a seed gives the same sequence on every machine.

#include <cstdint>

constexpr int P_RAND_MAX = 0x7FFF;

void PSrand(uint32_t seed);
int PRand();
