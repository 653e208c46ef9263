// Fuzz target: the text list's reader over a texts file. Whatever the file holds, the read
// ends cleanly (true or false), and every lookup afterwards answers with a text or the key.

#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = fuzz::ScratchFile("texts.ini");
    static DFileSystem fs;
    static bool mounted = (fs.Init(nullptr, nullptr), g_FileSystem = &fs, true);
    (void)mounted;
    if (!fuzz::WriteScratch(path, data + 1, size - 1))
        return 0;
    // The first byte picks the language column (0..11: two past the last that may exist).
    const int language = data[0] % 12;
    // A read that fails says why, naming the file.
    if (!TextList::LoadFile(path.c_str(), language, false) &&
        (TextList::LastError().what.empty() || TextList::LastError().file.empty()))
        __builtin_trap();
    for (int i = -1; i <= TextList::Count(); ++i)
        if (!TextList::TextByIndex(i))
            __builtin_trap();
    for (const char* key : {"T_back", "name", "end", ""})
        if (!TextList::Lookup(key))
            __builtin_trap();
    return 0;
}
