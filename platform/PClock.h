#pragma once
// The high-resolution counter behind the frame clock, and the time of day for file names.

#include <cstdint>
#include <ctime>

namespace PClock {
// Monotonic counter and its ticks per second. Counter() * 10000 never overflows int64.
int64_t Counter();
int64_t Frequency();
// Calendar time, broken down in local time.
std::tm LocalTime(std::time_t t);
std::time_t Now();
}
