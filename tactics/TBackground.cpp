/*
 * Makes background scenes through one registered maker function, so callers need no concrete
 * class.
 */
#include "tactics/TBackground.h"

namespace {

BackgroundMaker s_backgroundMaker = nullptr;

} // namespace

void SetBackgroundMaker(BackgroundMaker maker) { s_backgroundMaker = maker; }

TBackground* MakeBackground() { return s_backgroundMaker ? s_backgroundMaker() : nullptr; }
