#pragma once
// The game's random generators: 15-bit results (0..32767) from the classic linear congruence,
// so that a seed gives the same sequence on every machine.
//
// Three sequences of their own, so that what a player only sees or hears never moves what
// decides the game: the game's own (PRand) for everything that changes how a battle, a turn or
// a script goes; the look generator for what only shows on the screen; the sound generator
// for what only sounds. A frame drawn more or less, a click sound or a settings change of the
// picture leaves the battle's course as it was.

#include <cstdint>

constexpr int P_RAND_MAX = 0x7FFF;

// One of the generators below, for code that serves the game and the picture alike (a point
// on a mesh's surface: where a hit lands, or where a flame is drawn).
using PRandSource = int (*)();

void PSrand(uint32_t seed);
int PRand();

// Where each generator stands (what the next draw starts from), for a comparison of two runs.
uint32_t PRandState();
uint32_t PLookRandState();
uint32_t PSoundRandState();

// What only shows on the screen (the wobble of a gate's disc, the shades of a drive funnel, a
// corona's streams, the sparks of an effect, the clouds of a sky): drawing from it never moves
// the game's own sequence, so a battle goes on after a load exactly as it would have without
// one, however many frames are drawn.
void PLookSrand(uint32_t seed);
int PLookRand();

// What only sounds (which of a sound's variants plays, on which free voice, when a pilot's
// radio speaks): a sound played or not never moves the other two sequences.
void PSoundSrand(uint32_t seed);
int PSoundRand();
