#include "scriptlib/ScriptLibrary.h"

#include "script/ScriptFunction.h"

#include <vector>

#define KESTRUNE_DECLARE_LIBRARY_FILE(name) void ScriptBuiltinFile_##name();
KESTRUNE_SCRIPT_LIBRARY_FILES(KESTRUNE_DECLARE_LIBRARY_FILE)
#undef KESTRUNE_DECLARE_LIBRARY_FILE

namespace {
// Each file by name with its anchor: referring to the anchors is what links the files.
struct LibraryFile {
    const char* name;
    void (*anchor)();
};

#define KESTRUNE_LIBRARY_FILE_ENTRY(name) {#name, &ScriptBuiltinFile_##name},
const LibraryFile kLibraryFiles[] = {KESTRUNE_SCRIPT_LIBRARY_FILES(KESTRUNE_LIBRARY_FILE_ENTRY)};
#undef KESTRUNE_LIBRARY_FILE_ENTRY
} // namespace

void RegisterScriptLibrary()
{
    std::vector<const char*> names;
    for (const LibraryFile& file : kLibraryFiles) {
        file.anchor();
        names.push_back(file.name);
    }
    RegisterBuiltinFiles(names);
}
