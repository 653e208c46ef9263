#pragma once
// The CRC-32 of a run of bytes (the polynomial of zip and PNG, 0xEDB88320 reflected): any
// change of up to four bytes in a row changes it. Saved games end with the CRC of everything
// before it, so that a damaged save is refused before any of it is read into the game.

#include <cstddef>
#include <cstdint>

// The CRC of size bytes, going on from the CRC of the bytes before them (0 for none).
uint32_t Crc32(const void* data, size_t size, uint32_t previous = 0);
