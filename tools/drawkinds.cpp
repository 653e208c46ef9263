// Writes the list of the kinds of draw the game ships (data/misc/drawkinds.txt) from the
// program cache of a run that played the demo: the kinds its draw journal kept for the
// start screen (group 0), the battle (group 1) and the flight into a star system and its view
// (group 2).
// Usage: kestrune_drawkinds <programs.bin> <list.txt> [group]...
//
// To make the list anew (after a change to what the game draws, the shader files or the
// kinds' record), run tools/drawkinds-survey.sh: it fills one cache folder with battles at
// every place of the universe and three roads of the demo, then writes the list with this
// program.

#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxProgramCache.h"
#include "tools/ReplacedFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <programs.bin> <list.txt> [group]...\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string identity;
    PGfxProgramCache cache;
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    if (!PGfxProgramCache::IdentityOf(bytes.data(), bytes.size(), identity) ||
        !cache.Parse(bytes.data(), bytes.size(), identity)) {
        std::fprintf(stderr, "%s: %s is not a program cache file (or a damaged one)\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<uint32_t> groups;
    for (int i = 3; i < argc; ++i)
        groups.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    if (groups.empty())
        groups = {0, 1, 2};
    const std::vector<PGfxDrawKindEntry> kinds = PGfxDrawKindList::FromCache(cache, groups);
    const std::string text = PGfxDrawKindList::Write(
        kinds, "the kinds of draw of the start screen (group 0), the demo's battles (group 1) and the flight into a "
               "star system (group 2); "
               "written by kestrune_drawkinds (tools/drawkinds-survey.sh makes it anew)");
    std::string error;
    if (!ReplaceFileWith(argv[2], text.data(), text.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("%zu kinds of draw written to %s\n", kinds.size(), argv[2]);
    return 0;
}
