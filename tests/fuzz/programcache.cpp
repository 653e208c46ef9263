// Fuzz target: the program cache file reader. Any bytes must parse or be refused whole
// without reading out of bounds; what parses must write back to the same bytes.

#include "platform/PGfxProgramCache.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string identity = "fuzz\n";
    PGfxProgramCache cache;
    if (!cache.Parse(data, size, identity)) {
        if (cache.Size() != 0)
            std::abort();
        return 0;
    }
    const std::vector<uint8_t> again = cache.Serialize();
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    return 0;
}
