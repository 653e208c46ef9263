// Fuzz target: the record of a kind of draw kept in the program cache (for every scene of its
// group or for a place), and the record of the counts of runs without a draw. Any bytes must
// be read or refused without reading out of bounds; a kind read must write back to the same
// bytes, and its fixed-function key must make program text; counts read must read back the
// same from what they write.

#include "platform/PGfxDrawJournal.h"
#include "platform/PGfxGLProgram.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PGfxDrawJournal::Ages ages;
    if (PGfxDrawJournal::DecodeAges(data, size, ages)) {
        const std::vector<uint8_t> written = PGfxDrawJournal::EncodeAges(ages);
        PGfxDrawJournal::Ages again;
        if (!PGfxDrawJournal::DecodeAges(written.data(), written.size(), again) || again != ages)
            std::abort();
    }
    PGfxDrawKind kind;
    uint32_t group = 0;
    std::string place;
    if (!PGfxDrawJournal::DecodeRecord(data, size, kind, group, &place))
        return 0;
    // Read without a place asked for: the same kind, or refused for its place.
    PGfxDrawKind plain;
    uint32_t plainGroup = 0;
    if (PGfxDrawJournal::DecodeRecord(data, size, plain, plainGroup) != place.empty())
        std::abort();
    const std::vector<uint8_t> again = PGfxDrawJournal::EncodeRecord(kind, group, place);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    if (PGfxFFVertexSource(kind.ff).empty() || PGfxFFFragmentSource(kind.ff).empty())
        std::abort();
    return 0;
}
