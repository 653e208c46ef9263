#pragma once
// The last data file that did not load since the last clear: its path, the line where it
// went wrong (0 for a binary file or one that is missing) and what was wrong. Loaders deep
// below a start-up step (meshes, star clouds, backdrops) note their file here, so that the
// step's failure line can name the file instead of only the step.

#include <cstdint>
#include <string>

struct DLoadFailure {
    std::string file;
    uint32_t line = 0;
    std::string what;
    bool Empty() const { return file.empty(); }
    // "<file>, line <n>: <what>", or "<file>: <what>" without a line.
    std::string Text() const;
};

// Replaces what was noted before: the failure a start-up step ends on is the last one its
// loaders noted (an optional file missing earlier in the step is forgotten by then).
void NoteLoadFailure(const std::string& file, uint32_t line, const std::string& what);
const DLoadFailure& LastLoadFailure();
void ClearLoadFailure();
// Counts the failures noted so far: a loader compares it before and after the files it
// reads itself, to tell a failure of its own from one of a file it needed (a mesh's
// texture, say).
uint64_t LoadFailuresNoted();
// A file that may be missing (a planet's bump map) is no failure: what was noted before it
// (taken with LastLoadFailure and LoadFailuresNoted before the optional load) comes back.
void ForgetOptionalLoadFailure(const DLoadFailure& before, uint64_t notedBefore);
