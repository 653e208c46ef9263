#pragma once
// The counter that numbers script objects (characters, ships, variable sets), for a saved game
// that is refused: the game it brings back must go on numbering as if nothing had happened.

#include <cstdint>

namespace scriptids {

// The counter as it stands: the next object made takes the number after it.
uint32_t Counter();
// Puts the counter back to a value it held earlier. Only done when no object alive holds a
// higher number (a later object would otherwise be given that number again); whether it was.
bool RestoreCounter(uint32_t counter);

} // namespace scriptids
