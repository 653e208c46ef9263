#pragma once
// The OpenGL driver's own disk cache of compiled shaders (Mesa's). The driver maps a file of
// that cache into memory; on a disk that is full, writing into the mapping brings the program
// down inside the driver. So before the driver starts, the cache folder is tried with a write
// of a few megabytes; when it cannot take it (a full disk, a folder that cannot be made or
// written), the driver's cache is turned off for the run (MESA_SHADER_CACHE_DISABLE and the
// older MESA_GLSL_CACHE_DISABLE, set in the process before the driver reads them). The game
// then compiles its shaders anew each start, and runs.

#include <cstdint>
#include <string>

namespace PDriverCache {

// How much room the cache folder must have: the driver's index file and its first entries.
constexpr uint64_t kRoomNeeded = 4u << 20;

// The folder the driver keeps its cache below: MESA_SHADER_CACHE_DIR (or the older
// MESA_GLSL_CACHE_DIR), else $XDG_CACHE_HOME, else the home's ".cache". Empty without any.
std::string Folder();
// Whether the driver's cache is turned off by the environment already.
bool TurnedOff();
// What a try of the native folder (made when missing) with a file of that many bytes found:
// the room is taken for real on the disk, not only noted as a size, and given back at once.
enum class Trial {
    Taken,      // the folder took the bytes
    NoFolder,   // there is no folder, or it cannot be made
    ReadOnly,   // no file can be made in it (no permission, a read-only disk)
    NoRoom,     // a file is made, but the disk (or the process's file size limit) has no room
};
Trial Try(const std::string& folder, uint64_t bytes);
// Before the OpenGL driver starts (the first call of a process does the work): when the cache
// is on and its folder cannot take kRoomNeeded bytes, turns the cache off for the run and
// gives the line that says so and why (the folder cannot be made, cannot be written, or has
// no room); else an empty text.
std::string Prepare();

} // namespace PDriverCache
