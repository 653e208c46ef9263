#pragma once
// The kinds of draw the game is known to make, as a text file shipped with its data: a
// machine that has never run the game has no draw journal (PGfxDrawJournal) yet, and without
// one the first battle would build the renderer's code for each kind at the frame that first
// draws it. The list seeds the journal of such a machine, so that loading a scene draws its
// kinds ahead as the journal of an earlier run would have.
//
// The file, one entry a line (lines end in LF or CR LF):
//   kestrune draw kinds 2          the first line, exactly
//   # ...                          a comment; blank lines are skipped
//   kind <group> <hex> [<place>]   a kind of draw: its group (decimal, below MaxGroup), the
//                                  kind's bytes (PGfxDrawKind::Encode) in lower- or upper-case
//                                  hex, and the place whose scenes of the group draw it (the
//                                  rest of the line, PGfxDrawJournal::PlaceNameValid; none:
//                                  every scene of the group). A kind may be listed for
//                                  several places.
//   end <count>                    the last line: the number of kinds above it
// A list of the first version ("kestrune draw kinds 1") reads too; it names no places.
// Nothing but blank lines and comments may follow "end". A list cut short (no "end", or a count
// that does not match), a line of another keyword, a kind that cannot be a draw (another
// version of the record, a value out of range), a file over MaxBytes or more than MaxKinds
// kinds are refused whole, with the line that is wrong.

#include "platform/PGfxDrawJournal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PGfxDrawKindEntry {
    uint32_t group = 0;
    PGfxDrawKind kind;
    std::string place = {}; // none: every scene of the group
    bool operator==(const PGfxDrawKindEntry&) const = default;
};

class PGfxDrawKindList {
public:
    static constexpr const char* Magic = "kestrune draw kinds 2";
    static constexpr const char* MagicWithoutPlaces = "kestrune draw kinds 1";
    static constexpr size_t MaxBytes = 4u << 20;
    static constexpr size_t MaxKinds = 4096;
    static constexpr uint32_t MaxGroup = 256;

    // Reads a list into out (cleared first, left empty on failure); false with what is wrong,
    // and where, in error.
    static bool Parse(const char* text, size_t size, std::vector<PGfxDrawKindEntry>& out, std::string& error);
    // The text of a list, in the order given (a comment line first when one is given).
    static std::string Write(const std::vector<PGfxDrawKindEntry>& entries, const std::string& comment = {});
    // The kinds the records of a program cache keep (PGfxDrawJournal::RecordFormat), in the
    // order they were kept, those of groups other than the ones asked for left out (none
    // asked: every group's).
    static std::vector<PGfxDrawKindEntry> FromCache(const PGfxProgramCache& cache, const std::vector<uint32_t>& groups);
    // The entries of a list as a first run takes them best: a kind listed for a group at two
    // or more places and at one in `share` of the places the list names for that group (1:
    // every place) is listed once for the whole group, where its first entry stood (when it is
    // listed for another whole group already, for each of the group's places there instead: a
    // cache keeps a kind for one whole group, Seed takes the first); a kind listed for a whole
    // group is not listed for its places as well; an entry listed twice, once. The others
    // keep their order.
    static std::vector<PGfxDrawKindEntry> JoinPlaces(const std::vector<PGfxDrawKindEntry>& entries, uint32_t share = 1);
    // Whether a cache keeps a journal: any record of a kind of draw.
    static bool HasJournal(const PGfxProgramCache& cache);
    // Keeps the kinds of a list in a cache as if an earlier run had drawn them, so that the
    // journal hands them out for drawing ahead (PGfxDrawJournal::TakeUndrawn): for a machine
    // without a journal (its first run, or a cache just dropped). A kind the cache keeps
    // already (for every scene or for the place listed) stays in its group, as does a kind
    // listed twice in its first. The number of kinds taken.
    static size_t Seed(PGfxProgramCache& cache, const std::vector<PGfxDrawKindEntry>& entries);
};
