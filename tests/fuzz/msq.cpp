// Fuzz target: the movie sequence reader. Whatever a ".msq" file holds, the parse ends
// cleanly, every name it returns is non-empty and fits; loading the same file as a
// sequence (without a renderer, so every movie fails to build) leaves an empty sequence
// with a reason. The bytes are also read as a mesh object's name for its movie tag.

#include "engine/DFileSystem.h"
#include "tactics/MovieSequence.h"
#include "tactics/TMovie.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DFileSystem fs;
    static bool mounted = (fs.Init(nullptr, nullptr), g_FileSystem = &fs, true);
    (void)mounted;
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::string> names;
    std::string error;
    const bool ok = MovieSequence::Parse(text, size, &names, &error);
    if (!ok && error.empty())
        __builtin_trap();
    for (const std::string& n : names)
        if (n.empty() || n.size() > MovieSequence::MaxName)
            __builtin_trap();

    static const std::string base = fuzz::ScratchFile("msq");
    if (std::FILE* f = std::fopen((base + ".msq").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        MovieSequence sequence;
        const bool loaded = sequence.Load(nullptr, base.c_str());
        if (loaded != (ok && names.empty() && size <= MovieSequence::MaxFileSize) || !sequence.Empty() || (!loaded && sequence.error.empty()))
            __builtin_trap();
        sequence.Update(0.5f);
        sequence.Seek(3.0f);
        sequence.Render();
    }

    MovieTag tag;
    const std::string name(text, size);
    if (!MovieTag::Parse(name.c_str(), false, &tag, &error) && error.empty())
        __builtin_trap();
    return 0;
}
