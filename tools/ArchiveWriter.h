#pragma once
// Writes a resource archive in the format DFileSystem reads (see DFileSystem.h): the build's
// packer makes kestrune.dat with it from the staged data tree. Folders are stored in the order
// a disk listing gives (sorted by upper-cased name), so the game loads the same files in the
// same order from the archive as from loose files.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter {
public:
    struct Entry {
        std::string name;
        bool isDir = false;
        std::string sourcePath;     // a disk file to copy, or
        std::vector<uint8_t> bytes; // the file's bytes when sourcePath is empty
        std::vector<Entry> children;
    };

    // Adds a disk folder's entries (recursively) below parent, names starting "." skipped.
    // False when the folder cannot be listed or a file cannot be read.
    bool AddFolder(Entry& parent, const std::string& folder);
    // Adds every subfolder of root below the archive root, except those named in exclude
    // (compared without case). Files directly in root are left out: that is where the
    // program and its settings live.
    bool AddSubfolders(const std::string& root, const std::vector<std::string>& exclude);
    // Adds one file with the given bytes at a game path ("universe\\engine\\x.ini"),
    // creating folders on the way.
    void AddFile(const std::string& gamePath, std::vector<uint8_t> bytes);

    // Writes the archive with the signature, moved over the file at path once it is whole
    // (ReplacedFile). False when a file cannot be written or read; the file at path is then
    // left as it was.
    bool Write(const char* path, const char* signature) const;

    Entry& Root() { return m_root; }

private:
    Entry m_root{"", true, {}, {}, {}};
};
