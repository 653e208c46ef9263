#pragma once
// Small shared helpers of the engine: the zero-filling allocator and string functions.

#include <cstddef>

// The program's allocator: malloc of size bytes, every byte set to 0. Objects made with it
// go back with free. Null when the memory cannot be had.
void* AllocZeroed(size_t size);
