/*
 * Formats printf-style messages and hands them to stderr, to an observer, or to both. The print
 * functions differ in their tag and in whether they obey the on/off switch; each ends in Emit,
 * which reads the switch, the indent and the observer from the globals here.
 */
#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
bool g_enabled = false;
int g_indent = 0;
void (*g_observer)(const char* line) = nullptr;

void Emit(const char* tag, const char* format, va_list args, bool always = false)
{
    if ((!g_enabled && !always && !g_observer) || !format)
        return;
    // A message longer than 2047 bytes is cut off here, for the observer as well.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    if (g_observer) {
        // The observer gets the tag and the raw text: no indent, no escapes and no added line
        // feed.
        const std::string observed = std::string(tag) + text;
        g_observer(observed.c_str());
    }
    if (!g_enabled && !always)
        return;
    // Log lines quote the data files; a damaged file's control bytes must not reach the
    // terminal as they are: they are shown as \xNN (line feeds and tabs stay).
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = tag;
    // Warnings ignore the indent, so "kestrune: " is directly followed by the message.
    if (!always)
        line.append(size_t(g_indent) * 2, ' ');
    for (const char* p = text; *p; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        // Bytes from 0x7F up are escaped too, so an accented letter 0xE9 prints as \xE9.
        if ((u < 0x20 && u != '\n' && u != '\t') || u >= 0x7F) {
            line += "\\x";
            line += kHex[u >> 4];
            line += kHex[u & 15];
        } else {
            line += *p;
        }
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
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

void LogWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit("kestrune: ", format, args, true);
    va_end(args);
}

void LogIndent() { ++g_indent; }

void LogUnindent()
{
    if (g_indent > 0)
        --g_indent;
}

void LogEnable(bool on) { g_enabled = on; }

void LogSetObserver(void (*observer)(const char* line)) { g_observer = observer; }
