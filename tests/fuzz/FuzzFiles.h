// The files a fuzz program writes its input to and reads saved bytes back from.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

// Scratch file i (0 or 1) of this program and process, under /tmp.
inline std::string ScratchPath(const char* program, int i)
{
    return "/tmp/kestrune-fuzz-" + std::string(program) + "-" + std::to_string(getpid()) + (i ? "-b.bin" : "-a.bin");
}

// The input as a file: false when it cannot be written (the input is then skipped).
inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace fuzz
