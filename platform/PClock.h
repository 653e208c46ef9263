#pragma once
// The high-resolution counter behind the frame clock, the millisecond tick behind the
// random seed, and the time of day for file names.

#include <cstdint>
#include <ctime>

namespace PClock {
// Monotonic counter and its ticks per second. Counter() * 10000 never overflows int64.
int64_t Counter();
int64_t Frequency();
// Milliseconds since the process started, wrapping like a 32-bit tick count.
uint32_t Milliseconds();
// Calendar time, broken down in local time.
std::tm LocalTime(std::time_t t);
std::time_t Now();
}
