#pragma once
// The virtual file system: every data file of the game is opened through the one DFileSystem,
// which serves it from the resource archive beside the program or, without one, from loose
// files under the program folder (the current folder).
//
// Archive: one scrambled DStream (no zero runs) whose signature is the program's name in
// lower case ("kestrune" for "kestrune.dat"). Plain content: the signature, the directory tree
// (one node record, the root, written depth first), then the data area starting at D, the
// offset just after the tree. Node record (little-endian):
//   u8 is directory; i16 name length L (0..259); L name bytes; u32 offset from D; u32 size;
//   directories only: u32 child count C, then C node records.
// The root must be a directory; its name, offset and size are not used.

#include "engine/DFileList.h"
#include "platform/PThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

class DFile;
class DFileFind;
class DStream;

// One directory entry of the archive. Names compare without case (ASCII letters only).
class DArchiveNode {
public:
    DArchiveNode() = default;
    virtual ~DArchiveNode();
    DArchiveNode(const DArchiveNode&) = delete;
    DArchiveNode& operator=(const DArchiveNode&) = delete;

    // Reads one node record (and, for a directory, its children). False on a short read or
    // a record that cannot be right (name length out of range, more children than bytes left,
    // a tree nested deeper than MaxDepth).
    bool Read(DStream& stream);
    // The node a path names below this one: parts split at "\" and "/" (empty parts skipped,
    // so "" gives this node); null when a part is missing or a file stands on the way.
    DArchiveNode* Find(const char* path);

    static constexpr int MaxNameLength = 259;
    static constexpr int MaxDepth = 64;

    bool m_isDir = false;
    char* m_name = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    int32_t m_childCount = 0;
    DArchiveNode* m_children = nullptr;

protected:
    void Free();

private:
    bool ReadNode(DStream& stream, int depth, uint32_t fileSize);
    bool FitsData(uint64_t dataStart, uint64_t fileSize) const;
    friend class DFileSystem;
};

// The file system. Its archive root directory is the object itself.
class DFileSystem : public DArchiveNode {
public:
    static constexpr int MaxPath = 260;
    static constexpr int MaxSignature = 33;

    DFileSystem() = default;
    // Closes and frees every listing and file still open, then the tree.
    ~DFileSystem() override;

    // Mounts the archive at archivePath (with its signature) or, with a null path, the loose
    // files. False when the archive is missing, its signature differs, or its tree is damaged;
    // the caller then mounts loose files instead.
    bool Init(const char* archivePath, const char* signature);

    // Opens a file (see DFile::OpenPath for the flags). A failed first try walks the search
    // path: prefixes separated by ";" or ",", each with its own trailing "\" (an empty prefix
    // tries the bare name). Null when nothing opens ("***** file not found" is logged).
    // End the file with DFile::Close and free (or hold it in a DFilePtr).
    DFile* Open(const char* name, const char* searchPath, bool wholeText, bool forceDisk, const char* signature,
                bool zeroRuns);

    // A listing of a folder positioned on its first entry; null when the folder is missing
    // or holds nothing that matches. extension: e.g. ".tex", or null for everything.
    // End it with DFileFind::Close and free.
    DFileFind* FindFirst(const char* directory, const char* extension, bool forceDisk);

    // ---- The list of the staged data files (DFileList) ----

    // Reads the list from the mounted data. 1: read; 0: the data holds no list (nothing is
    // checked, as for a data folder put together by hand); -1: the list is damaged (why in
    // error; nothing is checked).
    int LoadFileList(std::string& error);
    const DFileList& FileList() const { return m_fileList; }
    // One line for every listed file that is missing or whose size differs from the list's,
    // in the list's order: "<path> is missing" or "<path> holds N bytes, not the M ...".
    std::vector<std::string> CheckFileList();
    // A listed file, opened: its bytes are compared with the list the first time it is
    // opened in this process; a file whose bytes differ is named in a warning, once. The
    // comparison reads the file through a handle of its own on the checker thread, so that the
    // game's thread only opens it: the warning is given on the thread that next opens a file,
    // or by FinishChecks (and when the file system ends).
    void VerifyListed(DFile& file);
    // Waits for the comparisons under way and gives the warnings they found.
    void FinishChecks();
    // The listed file a name would open as (the name itself, then each prefix of the search
    // path, as Open tries them), as the list writes it; empty when the list names none. A file
    // that is not there is then named as the build staged it ("textures/icons/button.tex").
    std::string ListedCandidate(const char* name, const char* searchPath) const;
    // How many listed files have had their bytes compared (or are being compared), and how
    // many differed (once the comparisons under way are done).
    int FilesVerified() const { return m_verifiedCount; }
    int FilesDiffering()
    {
        FinishChecks();
        return m_differingCount;
    }

    bool IsLooseFiles() const { return m_looseFiles; }
    bool IsMounted() const { return m_looseFiles || m_archivePath[0] != 0; }
    const char* ArchivePath() const { return m_archivePath; }
    const char* Signature() const { return m_signature; }
    uint32_t DataStart() const { return m_dataStart; }
    // The files the game holds open (the checker's own handles on listed files are not
    // among them).
    int OpenFileCount() const;
    int SearchCount() const { return m_searches.count; }

private:
    friend class DFile;
    friend class DFileFind;

    // A file opened as Open does, checked against the list; a handle of the checker's own
    // (checkerHandle) is not checked and not counted as one of the game's files.
    DFile* OpenFile(const char* name, const char* searchPath, bool wholeText, bool forceDisk, const char* signature,
                    bool zeroRuns, bool checkerHandle);

    // One listed file to compare: a handle of its own at the start of the bytes, and what the
    // list says of them.
    struct Check {
        DFile* file = nullptr;
        std::string path; // as listed
        uint32_t size = 0;
        uint32_t crc = 0;
    };
    void CheckerLoop();
    // Gives the warnings the checker has found (on the calling thread).
    void ReportFindings();
    // Finishes the comparisons and ends the checker thread.
    void StopChecker();

    template <class T>
    struct List {
        T* first = nullptr;
        T* last = nullptr;
        int count = 0;
    };
    // checkerHandle: the file is one of the checker's handles (files only).
    template <class T>
    void Link(List<T>& list, T* item, bool checkerHandle = false);
    template <class T>
    void Unlink(List<T>& list, T* item);

    bool m_looseFiles = false;
    char m_archivePath[MaxPath] = {};
    char m_signature[MaxSignature + 1] = {};
    uint32_t m_dataStart = 0;
    List<DFile> m_files;
    List<DFileFind> m_searches;
    mutable PLock m_lock;
    // The open files that are the checker's handles (under m_lock).
    std::unordered_set<const DFile*> m_checkerFiles;
    DFileList m_fileList;
    std::unordered_set<std::string> m_verified;
    std::atomic<int> m_verifiedCount{0};
    std::atomic<int> m_differingCount{0};

    // The checker thread and its queue (all under m_checkMutex).
    std::mutex m_checkMutex;
    std::condition_variable m_checkWake; // a check queued, or the thread to end
    std::condition_variable m_checkDone; // the last check under way done
    std::deque<Check> m_checks;
    int m_checksLeft = 0; // queued and under way
    bool m_checkerQuit = false;
    std::thread m_checker;
    std::vector<std::string> m_findings; // warnings not given yet
    std::atomic<bool> m_hasFindings{false};
};

// The game's one file system, created at start-up.
extern DFileSystem* g_FileSystem;
