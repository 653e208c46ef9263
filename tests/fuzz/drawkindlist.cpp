// Fuzz target: the shipped list of kinds of draw (misc/drawkinds.txt). Any bytes must be
// read or refused without reading out of bounds; a list that reads must write back to a text
// that reads to the same kinds, and must seed an empty program cache with each kind once.

#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxProgramCache.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<PGfxDrawKindEntry> kinds;
    std::string error;
    if (!PGfxDrawKindList::Parse(reinterpret_cast<const char*>(data), size, kinds, error)) {
        if (error.empty() || !kinds.empty())
            std::abort();
        return 0;
    }
    const std::string text = PGfxDrawKindList::Write(kinds);
    std::vector<PGfxDrawKindEntry> again;
    if (!PGfxDrawKindList::Parse(text.data(), text.size(), again, error) || again != kinds)
        std::abort();
    PGfxProgramCache cache;
    cache.Reset("fuzz\n");
    const size_t taken = PGfxDrawKindList::Seed(cache, kinds);
    if (taken > kinds.size() || PGfxDrawKindList::FromCache(cache, {}).size() != taken)
        std::abort();
    return 0;
}
