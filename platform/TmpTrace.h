/*
 * Prints the time since the first traced call and the resident memory to stderr, and does so only
 * when TMPTRACE is set in the environment.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
inline void TmpMark(const char* what)
{
    /* Read once per process: setting the variable later has no effect. */
    static const bool on = std::getenv("TMPTRACE") != nullptr;
    if (!on) return;
    timespec t; clock_gettime(CLOCK_MONOTONIC, &t);
    static double t0 = 0;
    double ms = t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    if (t0 == 0) t0 = ms;
    long kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) { char line[256]; while (std::fgets(line, sizeof line, f)) if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break; std::fclose(f); }
    std::fprintf(stderr, "TRACE %8.1f ms  rss %6.1f MiB  %s\n", ms - t0, kib / 1024.0, what);
}
