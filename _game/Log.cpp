/*
 * Formats log lines for three front ends that differ only in the tag they pass to one shared
 * writer. The switch and the indent are shared as well, so an indent raised for one group shifts
 * every tagged line until it is lowered.
 */
#include "_game/Log.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool g_enabled = false;
int g_indent = 0;

void Emit(const char* tag, const char* format, va_list args)
{
    if (!g_enabled || !format)
        return;
    // The star takes its width from the argument, two columns per level: level 3 pads by six,
    // after the tag.
    std::fprintf(stderr, "%s%*s", tag, g_indent * 2, "");
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
} // namespace

void LogPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit("", format, args);
    va_end(args);
}

void ScriptLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit("[script] ", format, args);
    va_end(args);
}

void DebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit("[debug] ", format, args);
    va_end(args);
}

void LogIndent() { ++g_indent; }

void LogUnindent()
{
    // A surplus call stops at zero, so the next indent still starts from the left edge.
    if (g_indent > 0)
        --g_indent;
}

void LogEnable(bool on) { g_enabled = on; }
