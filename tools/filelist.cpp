// Writes the list of the staged data files (datafiles.txt beside the data; see
// engine/DFileList.h): one line per file, its size, the CRC-32 of its bytes and its path.
// Usage: kestrune_filelist <list to write> <program folder> <paths file>...
// Each paths file names staged files relative to the program folder, one a line. A named file
// that is not there stops the tool, naming it: the build staged less than it meant to.

#include "engine/DCrc32.h"
#include "engine/DFileList.h"
#include "tools/ReplacedFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <list to write> <program folder> <paths file>...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    std::string root = argv[2];
    if (!root.empty() && root.back() != '/')
        root += '/';
    std::set<std::string> paths;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                paths.insert(line);
        }
    }
    std::string text = "// The data files the build staged: size in bytes, CRC-32, path. The game names a listed file\n"
                       "// that is missing or differs; files not listed here load as they are.\n";
    std::vector<char> bytes;
    for (const std::string& path : paths) {
        std::ifstream in(root + path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: the staged file %s is not there\n", argv[0], path.c_str());
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        char head[32];
        std::snprintf(head, sizeof(head), "%zu %08x ", bytes.size(), Crc32(bytes.data(), bytes.size()));
        text += head + path + "\n";
    }
    // Written beside the list and moved over it: the game never reads half a list.
    std::string error;
    if (!ReplaceFileWith(out, text.data(), text.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
