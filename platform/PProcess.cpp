#include "platform/PProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

// The state letter and the start (clock ticks after boot) from /proc/<pid>/stat; false when
// it cannot be read.
bool ReadProcStat(int pid, char* state, unsigned long long* startTicks)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // "pid (name) S ..." — the name may hold spaces and brackets: the fields start after the
    // last ')'.
    const char* close = std::strrchr(line, ')');
    if (!close)
        return false;
    // Fields after the name: 3 state, 4 ppid, ... 22 starttime.
    char s = 0;
    unsigned long long start = 0;
    if (std::sscanf(close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &s, &start) != 2)
        return false;
    *state = s;
    *startTicks = start;
    return true;
}

// Seconds since boot; negative when unknown.
double Uptime()
{
    FILE* f = std::fopen("/proc/uptime", "r");
    if (!f)
        return -1.0;
    double up = -1.0;
    if (std::fscanf(f, "%lf", &up) != 1)
        up = -1.0;
    std::fclose(f);
    return up;
}

} // namespace

int PProcess::CurrentId() { return static_cast<int>(getpid()); }

bool PProcess::IsRunning(int pid, double* runSeconds)
{
    if (runSeconds)
        *runSeconds = -1.0;
    if (pid <= 0)
        return false;
    // EPERM: it runs, under another user.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char state = 0;
    unsigned long long start = 0;
    if (!ReadProcStat(pid, &state, &start))
        return true; // no /proc: it answered the signal, so it runs
    if (state == 'Z' || state == 'X')
        return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    const double up = Uptime();
    if (runSeconds && ticks > 0 && up >= 0.0) {
        const double ran = up - static_cast<double>(start) / static_cast<double>(ticks);
        *runSeconds = ran < 0.0 ? 0.0 : ran;
    }
    return true;
}
