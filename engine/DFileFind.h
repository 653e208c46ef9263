#pragma once
// A folder listing of the virtual file system. Disk listings come sorted by upper-cased
// name; archive listings keep the stored order (the packer stores them sorted the same way).
// Names starting with "." never appear.

#include "platform/PFind.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>

class DArchiveNode;
class DFileSystem;

class DFileFind {
public:
    static constexpr int MaxFilter = 13;

    // Starts the listing of directory (a game path ending in "\" or empty) with an optional
    // extension filter (".tex"); stands on the first entry. False when the folder is missing
    // or holds nothing that matches.
    bool Start(const char* directory, const char* extension, bool forceDisk);
    // Moves to the next entry; false past the last.
    bool Next();
    // Ends the listing and unlinks it from its file system; the caller then frees it.
    void Close();

    const char* Name() const { return m_name; }
    bool IsDir() const { return m_isDir; }
    // Last write time (UTC seconds) of a disk entry; 0 in the archive.
    std::time_t LastWriteUtc() const { return m_written; }

    DFileSystem* m_owner = nullptr;
    DFileFind* m_prev = nullptr;
    DFileFind* m_next = nullptr;

private:
    void TakeDiskEntry();

    PFind m_find;
    char m_name[260] = {};
    bool m_isDir = false;
    bool m_diskMode = false;
    char m_filter[MaxFilter + 1] = {};
    DArchiveNode* m_dir = nullptr;
    int32_t m_child = -1;
    std::time_t m_written = 0;
};

struct DFileFindCloser {
    void operator()(DFileFind* find) const
    {
        if (find) {
            find->Close();
            std::free(find);
        }
    }
};
using DFileFindPtr = std::unique_ptr<DFileFind, DFileFindCloser>;
