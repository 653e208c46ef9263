/*
 * Makes race AIs through one shared function pointer; setting another replaces it.
 */
#include "tactics/TRaceAI.h"

namespace {

RaceAIMaker s_maker = nullptr;

} // namespace

void SetRaceAIMaker(RaceAIMaker maker) { s_maker = maker; }

TRaceAI* MakeRaceAI() { return s_maker ? s_maker() : nullptr; }
