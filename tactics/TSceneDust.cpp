/*
 * Hands out new dust nodes through a single registered function pointer.
 */
#include "tactics/TSceneDust.h"

namespace {

SceneDustMaker s_maker = nullptr;

} // namespace

void SetSceneDustMaker(SceneDustMaker maker) { s_maker = maker; }

TSceneDust* MakeSceneDust() { return s_maker ? s_maker() : nullptr; }
