// Packs the staged data tree into the game's resource archive.
// Usage: kestrune_pack <archive.dat> <program folder> [signature] [-x folder]...
// Every subfolder of the program folder goes in (except those given with -x), and the list of
// the staged data files (datafiles.txt) beside them; the other files directly in the program
// folder (the program, its settings, the archive itself) stay out.
// The signature defaults to the archive's base name in lower case.

#include "tools/ArchiveWriter.h"
#include "engine/DFileList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <archive.dat> <folder> [signature] [-x folder]...\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    std::string root = argv[2];
    std::string signature;
    std::vector<std::string> exclude;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "-x") == 0 && i + 1 < argc)
            exclude.push_back(argv[++i]);
        else
            signature = argv[i];
    }
    if (signature.empty()) {
        size_t slash = out.find_last_of('/');
        signature = out.substr(slash == std::string::npos ? 0 : slash + 1);
        size_t dot = signature.find('.');
        if (dot != std::string::npos)
            signature.resize(dot);
        for (char& c : signature)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    ArchiveWriter writer;
    if (!writer.AddSubfolders(root, exclude)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], root.c_str());
        return 1;
    }
    // The list of what the build staged goes in with the data it lists, where a disk listing
    // of the top folder would put it.
    // Files of the folders left out (-x) are left out of the list as well.
    std::ifstream list(root + "/" + DFileList::FileName, std::ios::binary);
    if (list) {
        std::string kept;
        std::string line;
        while (std::getline(list, line)) {
            const size_t a = line.find(' ');
            const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
            const std::string path = b == std::string::npos ? std::string() : DFileList::Key(line.c_str() + b + 1);
            bool skip = false;
            for (const std::string& x : exclude)
                skip = skip || path.rfind(DFileList::Key(x.c_str()) + "/", 0) == 0;
            if (!skip)
                kept += line + "\n";
        }
        writer.AddFile(DFileList::FileName, std::vector<uint8_t>(kept.begin(), kept.end()));
        auto& top = writer.Root().children;
        std::stable_sort(top.begin(), top.end(), [](const ArchiveWriter::Entry& a, const ArchiveWriter::Entry& b) {
            return Upper(a.name) < Upper(b.name);
        });
    }
    // Written beside the target and moved over it, so the game never mounts half an archive.
    if (!writer.Write(out.c_str(), signature.c_str())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
        return 1;
    }
    return 0;
}
