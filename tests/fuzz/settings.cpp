// Fuzz target: the settings file ("settings.cfg", the registry-like text store) read into the
// settings record. Whatever the file holds, the store reads without a fault, the record
// loads (defaults where a value is missing, of the wrong kind or out of range), and the record saved to a
// store of its own and loaded back is the same record.

#include "engine/DSettings.h"
#include "platform/PRegistry.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::ScratchFile("settings.cfg");
    if (!fuzz::WriteScratch(path, data, size))
        return 0;
    DSettings loaded;
    {
        PRegistry store(path);
        loaded.Load(store);
    }
    // Nothing out of range gets through: the record checks clean.
    if (loaded.Check("fuzz") != 0)
        __builtin_trap();
    PRegistry memory;
    if (!loaded.Save(memory))
        __builtin_trap();
    DSettings again;
    if (!again.Load(memory) || std::memcmp(&loaded, &again, sizeof loaded) != 0)
        __builtin_trap();
    return 0;
}
