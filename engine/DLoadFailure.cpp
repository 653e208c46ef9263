/*
 * Keeps one process-wide record of the latest failure and a running count, which an optional load
 * can wind back together.
 */
#include "engine/DLoadFailure.h"

namespace {
DLoadFailure& Last()
{
    static DLoadFailure failure;
    return failure;
}
uint64_t g_noted = 0;
} // namespace

std::string DLoadFailure::Text() const
{
    std::string text = file;
    if (line)
        text += ", line " + std::to_string(line);
    return text + ": " + what;
}

void NoteLoadFailure(const std::string& file, uint32_t line, const std::string& what)
{
    // An empty path is ignored, because Empty() takes it to mean that nothing was noted.
    if (!file.empty()) {
        Last() = {file, line, what};
        ++g_noted;
    }
}

uint64_t LoadFailuresNoted() { return g_noted; }

const DLoadFailure& LastLoadFailure() { return Last(); }

void ClearLoadFailure() { Last() = DLoadFailure(); }

void ForgetOptionalLoadFailure(const DLoadFailure& before, uint64_t notedBefore)
{
    Last() = before;
    g_noted = notedBefore;
}
