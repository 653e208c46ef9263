#include "platform/PClock.h"

#include <chrono>

namespace PClock {

int64_t Counter()
{
    // Microseconds: ample resolution for 0.1 ms frame times, and 2^63 / 10^10 is centuries.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Frequency() { return 1000000; }

std::tm LocalTime(std::time_t t)
{
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}


std::time_t Now() { return std::time(nullptr); }

} // namespace PClock
