// Writes the list of the kinds of draw the game ships (data/misc/drawkinds.txt) from the
// program caches of runs that played the demo: the kinds their draw journals kept for the
// start screen (group 0), the battles (group 1) and the flight into a star system and its
// view (group 2). The battles' kinds are kept for the place of the battle that drew them: a
// kind that the battles at a sixth or more of the places the caches name drew is listed for
// every battle, the others for each place that drew them.
// Usage: kestrune_drawkinds <programs.bin> <list.txt> [group | more programs.bin]...
// (groups 0, 1 and 2 when none is named; the kinds of several caches are listed together,
// each once for each place).
//
// To make the list anew (after a change to what the game draws, the shader files or the
// kinds' record), run tools/drawkinds-survey.sh: it plays three roads of the demo and a battle
// at every place of the universe, each with a cache folder of its own, then writes the list
// from their caches with this program.

#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxProgramCache.h"
#include "tools/ReplacedFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The share of the places at which a battle's kind is listed for every battle.
constexpr uint32_t kShare = 6;

// Reads a program cache file; false, said on stderr, when it cannot be read or is none.
bool ReadCache(const char* program, const char* path, PGfxProgramCache& cache)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path);
        return false;
    }
    std::string identity;
    if (!PGfxProgramCache::IdentityOf(bytes.data(), bytes.size(), identity) ||
        !cache.Parse(bytes.data(), bytes.size(), identity)) {
        std::fprintf(stderr, "%s: %s is not a program cache file (or a damaged one)\n", program, path);
        return false;
    }
    return true;
}

bool IsNumber(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <programs.bin> <list.txt> [group | more programs.bin]...\n", argv[0]);
        return 2;
    }
    std::vector<const char*> caches = {argv[1]};
    std::vector<uint32_t> groups;
    for (int i = 3; i < argc; ++i) {
        if (IsNumber(argv[i]))
            groups.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
        else
            caches.push_back(argv[i]);
    }
    if (groups.empty())
        groups = {0, 1, 2};
    // Every cache's kinds, the first cache's first: a kind two caches keep for a whole group
    // (in the groups their runs first drew it in) is listed once, in the group of the first
    // that keeps it; one kept for a place, once for each place.
    std::vector<PGfxDrawKindEntry> kinds;
    std::unordered_set<PGfxProgramCache::Digest, PGfxProgramCache::DigestHash> listed;
    for (const char* path : caches) {
        PGfxProgramCache cache;
        if (!ReadCache(argv[0], path, cache))
            return 1;
        for (const PGfxDrawKindEntry& e : PGfxDrawKindList::FromCache(cache, groups))
            if (listed.insert(PGfxDrawJournal::DigestOf(e.kind.Encode(), e.place)).second)
                kinds.push_back(e);
    }
    // A kind that the battles at a sixth of the places drew is no longer the scenery or the
    // ships of a few: an explosion, a gun's fire or a hull that a battle anywhere may show,
    // which a survey's battle of a few seconds at a place need not have met.
    const std::vector<PGfxDrawKindEntry> list = PGfxDrawKindList::JoinPlaces(kinds, kShare);
    const std::string text = PGfxDrawKindList::Write(
        list, "the kinds of draw of the start screen (group 0), the demo's battles (group 1: every battle's, then "
              "those of the battles at one place) and the flight into a star system (group 2); "
              "written by kestrune_drawkinds (tools/drawkinds-survey.sh makes it anew)");
    std::string error;
    if (!ReplaceFileWith(argv[2], text.data(), text.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    size_t atPlaces = 0;
    for (const PGfxDrawKindEntry& e : list)
        atPlaces += e.place.empty() ? 0 : 1;
    std::printf("%zu kinds of draw written to %s (%zu of them for one place)\n", list.size(), argv[2], atPlaces);
    return 0;
}
