// The files a fuzz program writes its input to and reads saved bytes back from.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

// This process's scratch folder: made on first use (in memory, /dev/shm, where it can be, as
// the inputs are written and read back at every run) and removed with all it holds when the
// program ends, so that fuzzing leaves nothing behind. Without it nothing can be fuzzed.
inline const std::string& ScratchDir()
{
    struct Folder {
        std::string path;
        Folder()
        {
            std::error_code ignored;
            std::filesystem::path parent = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                          : std::filesystem::temp_directory_path(ignored);
            std::string name = (parent / "kestrune-fuzz-XXXXXX").string();
            if (!mkdtemp(name.data()))
                std::abort();
            path = name;
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

// A file (or folder) of that name in the scratch folder.
inline std::string ScratchFile(const std::string& name)
{
    return ScratchDir() + "/" + name;
}

// Scratch file i (0 or 1) of this program.
inline std::string ScratchPath(const char* program, int i)
{
    return ScratchFile(std::string(program) + (i ? "-b.bin" : "-a.bin"));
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
