/*
 * Mounts the archive tree or the loose folder and hands out files and listings from it, while a
 * background thread compares listed files with their staged checksums. Open goes through OpenFile,
 * which links the new DFile, tries the name and then the search path, and passes a file opened
 * without a signature to VerifyListed. That queues a second handle for CheckerLoop, whose findings
 * wait until ReportFindings logs them on a caller's thread. LoadFileList has to follow Init, which
 * clears the list. m_lock guards the handle lists; m_checkMutex guards the checker's queue and
 * findings.
 */
#include "engine/DFileSystem.h"

#include "engine/Log.h"
#include "engine/DCrc32.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DStream.h"
#include "engine/DUtil.h"
#include "platform/PPath.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

DFileSystem* g_FileSystem = nullptr;

namespace {

// The smallest node record: flag, name length, offset, size.
constexpr uint32_t MinRecordSize = 1 + 2 + 4 + 4;

bool ReadU32(DStream& stream, uint32_t& out)
{
    uint8_t b[4];
    if (stream.Read(b, 4) != 4)
        return false;
    // The top byte is made unsigned before the shift, because 0x80 or more shifted by 24 as an int
    // would run into the sign bit.
    out = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    return true;
}

} // namespace

// ---- DArchiveNode ----

DArchiveNode::~DArchiveNode() { Free(); }

// Deleting the child array runs each child's destructor, which frees the whole subtree. The
// pointers are nulled so that the node can be read again or destroyed later without a double
// delete.
void DArchiveNode::Free()
{
    delete[] m_children;
    delete[] m_name;
    m_children = nullptr;
    m_name = nullptr;
    m_childCount = 0;
    m_isDir = false;
    m_offset = m_size = 0;
}

bool DArchiveNode::Read(DStream& stream) { return ReadNode(stream, 0, stream.SourceSize()); }

bool DArchiveNode::ReadNode(DStream& stream, int depth, uint32_t fileSize)
{
    Free();
    uint8_t head[3];
    if (stream.Read(head, 3) != 3)
        return false;
    // The length is signed in the record: bytes FF FF give -1, which the range test refuses before
    // anything is allocated.
    int16_t length = static_cast<int16_t>(head[1] | (head[2] << 8));
    if (length < 0 || length > MaxNameLength)
        return false;
    m_isDir = head[0] != 0;
    m_name = new char[length + 1];
    m_name[length] = 0;
    if (length && stream.Read(m_name, static_cast<uint32_t>(length)) != static_cast<uint32_t>(length))
        return false;
    if (!ReadU32(stream, m_offset) || !ReadU32(stream, m_size))
        return false;
    if (!m_isDir)
        return true;
    uint32_t count;
    if (!ReadU32(stream, count))
        return false;
    // Bounds the child count by the bytes left before allocating. A record takes at least 11
    // bytes, so with 110 bytes left a count of 11 is refused.
    uint32_t left = fileSize > stream.Position() ? fileSize - stream.Position() : 0;
    if (count > left / MinRecordSize || (count && depth >= MaxDepth))
        return false;
    if (count) {
        m_children = new DArchiveNode[count];
        // The count is set before the children are read. When one of them fails, the half-read
        // array still belongs to this node and goes with its next Free or its destructor.
        m_childCount = static_cast<int32_t>(count);
        for (uint32_t i = 0; i < count; ++i)
            if (!m_children[i].ReadNode(stream, depth + 1, fileSize))
                return false;
    }
    return true;
}

// The sums are done in 64 bits, so a large offset plus a large size cannot wrap round and appear
// to fit.
bool DArchiveNode::FitsData(uint64_t dataStart, uint64_t fileSize) const
{
    if (!m_isDir)
        return dataStart + m_offset + m_size <= fileSize;
    for (int32_t i = 0; i < m_childCount; ++i)
        if (!m_children[i].FitsData(dataStart, fileSize))
            return false;
    return true;
}

DArchiveNode* DArchiveNode::Find(const char* path)
{
    DArchiveNode* node = this;
    const char* p = path ? path : "";
    for (;;) {
        while (*p == '\\' || *p == '/')
            ++p;
        if (!*p)
            return node;
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        // Tested only when another part follows, so a trailing separator after a file name still
        // gives that file, while "a.ini\b" gives null.
        if (!node->m_isDir)
            return nullptr;
        size_t len = static_cast<size_t>(end - p);
        DArchiveNode* next = nullptr;
        for (int32_t i = 0; i < node->m_childCount && !next; ++i) {
            DArchiveNode& child = node->m_children[i];
            if (!child.m_name || std::strlen(child.m_name) != len)
                continue;
            size_t k = 0;
            while (k < len) {
                char a = child.m_name[k], b = p[k];
                if (a >= 'a' && a <= 'z')
                    a = static_cast<char>(a - 32);
                if (b >= 'a' && b <= 'z')
                    b = static_cast<char>(b - 32);
                if (a != b)
                    break;
                ++k;
            }
            if (k == len)
                next = &child;
        }
        if (!next)
            return nullptr;
        node = next;
        p = end;
    }
}

// ---- DFileSystem ----

DFileSystem::~DFileSystem()
{
    // The checker's handles are files of this system too.
    StopChecker();
    // Closing an item unlinks it, which moves first on to the next one and ends the loop. The tree
    // outlives the listings, which point into it, because the base destructor runs after this one.
    while (m_searches.first) {
        DFileFind* find = m_searches.first;
        find->Close();
        std::free(find);
    }
    while (m_files.first) {
        DFile* file = m_files.first;
        file->Close();
        std::free(file);
    }
}

// Appends the item at the tail. A checker handle enters m_checkerFiles under the same lock as the
// list, so OpenFileCount never subtracts one without the other.
template <class T>
void DFileSystem::Link(List<T>& list, T* item, bool checkerHandle)
{
    PLockGuard guard(m_lock);
    if constexpr (std::is_same_v<T, DFile>) {
        if (checkerHandle)
            m_checkerFiles.insert(item);
    }
    item->m_prev = list.last;
    item->m_next = nullptr;
    if (list.last)
        list.last->m_next = item;
    else
        list.first = item;
    list.last = item;
    ++list.count;
}

template <class T>
void DFileSystem::Unlink(List<T>& list, T* item)
{
    PLockGuard guard(m_lock);
    if (item->m_prev)
        item->m_prev->m_next = item->m_next;
    else
        list.first = item->m_next;
    if (item->m_next)
        item->m_next->m_prev = item->m_prev;
    else
        list.last = item->m_prev;
    item->m_prev = item->m_next = nullptr;
    --list.count;
    if constexpr (std::is_same_v<T, DFile>)
        m_checkerFiles.erase(item);
}

// The template bodies live in this file, so both item types are instantiated here for callers in
// other files, such as DFileFind::Close.
template void DFileSystem::Link(List<DFile>&, DFile*, bool);
template void DFileSystem::Unlink(List<DFile>&, DFile*);
template void DFileSystem::Link(List<DFileFind>&, DFileFind*, bool);
template void DFileSystem::Unlink(List<DFileFind>&, DFileFind*);

bool DFileSystem::Init(const char* archivePath, const char* signature)
{
    // Comparisons under way are finished and reported first, since the checker can still raise
    // m_differingCount, which is reset below.
    FinishChecks();
    Free();
    {
        PLockGuard guard(m_lock);
        m_fileList.Clear();
        m_verified.clear();
        m_verifiedCount = m_differingCount = 0;
    }
    m_archivePath[0] = 0;
    m_signature[0] = 0;
    m_dataStart = 0;
    m_looseFiles = false;
    if (!archivePath) {
        m_looseFiles = true;
        return true;
    }
    if (!signature || std::strlen(archivePath) >= MaxPath || std::strlen(signature) > MaxSignature)
        return false;
    DStream stream;
    if (!stream.OpenRead(archivePath, signature, false, true, false))
        return false;
    uint32_t fileSize = stream.SourceSize();
    // After the tree is read the stream stands at the start of the data area, so its position
    // serves as the base for checking that every file lies inside the archive. The path and
    // signature are stored only after these checks, which keeps IsMounted false after a failure.
    if (!ReadNode(stream, 0, fileSize) || !m_isDir || !FitsData(stream.Position(), fileSize)) {
        Free();
        return false;
    }
    m_dataStart = stream.Position();
    std::strcpy(m_archivePath, archivePath);
    std::strcpy(m_signature, signature);
    return true;
}

DFile* DFileSystem::Open(const char* name, const char* searchPath, bool wholeText, bool forceDisk,
                         const char* signature, bool zeroRuns)
{
    // The flag is only a cheap hint, so relaxed order is enough: the findings themselves are read
    // under m_checkMutex, and one missed here is given by a later call.
    if (m_hasFindings.load(std::memory_order_relaxed))
        ReportFindings();
    return OpenFile(name, searchPath, wholeText, forceDisk, signature, zeroRuns, false);
}

int DFileSystem::OpenFileCount() const
{
    PLockGuard guard(m_lock);
    return m_files.count - static_cast<int>(m_checkerFiles.size());
}

DFile* DFileSystem::OpenFile(const char* name, const char* searchPath, bool wholeText, bool forceDisk,
                             const char* signature, bool zeroRuns, bool checkerHandle)
{
    if (!name)
        return nullptr;
    void* memory = AllocZeroed(sizeof(DFile));
    if (!memory)
        return nullptr;
    // Built in raw memory because its owners release it with std::free. That runs no destructor,
    // so Close has to let go of what the object holds.
    DFile* file = new (memory) DFile();
    file->m_owner = this;
    Link(m_files, file, checkerHandle);

    bool ok = file->OpenPath(name, searchPath, wholeText, forceDisk, signature, zeroRuns);
    // An include failure or a refusal ends the search, here and in the loop, so that the real
    // reason is not hidden by trying further prefixes.
    if (!ok && !file->m_includeFailure && !file->m_refused && searchPath && *searchPath) {
        const char* p = searchPath;
        for (;;) {
            size_t len = std::strcspn(p, ";,");
            // With the search path "a\;b\" and the name "x.ini" this tries "a\x.ini" and then
            // "b\x.ini". Nothing is put between prefix and name.
            std::string candidate = std::string(p, len) + name;
            ok = file->OpenPath(candidate.c_str(), searchPath, wholeText, forceDisk, signature, zeroRuns);
            if (ok || file->m_includeFailure || file->m_refused || !p[len])
                break;
            p += len + 1;
        }
    }
    if (ok) {
        // VerifyListed opens the checker's copy through this same function, so checkerHandle keeps
        // that copy from being checked in turn.
        if (!checkerHandle && !signature && !m_fileList.Empty())
            VerifyListed(*file);
        return file;
    }
    if (file->m_includeFailure)
        file->ReportError();
    else if (!file->m_refused) // a refused file has said why
        LogPrint("***** file not found: \"%s\"", name);
    file->Close();
    std::free(file);
    return nullptr;
}

DFileFind* DFileSystem::FindFirst(const char* directory, const char* extension, bool forceDisk)
{
    void* memory = AllocZeroed(sizeof(DFileFind));
    if (!memory)
        return nullptr;
    DFileFind* find = new (memory) DFileFind();
    find->m_owner = this;
    Link(m_searches, find);
    if (find->Start(directory, extension, forceDisk))
        return find;
    find->Close();
    std::free(find);
    return nullptr;
}

// ---- The list of the staged data files ----

int DFileSystem::LoadFileList(std::string& error)
{
    FinishChecks();
    {
        PLockGuard guard(m_lock);
        m_fileList.Clear();
        m_verified.clear();
        m_verifiedCount = m_differingCount = 0;
    }
    // The list is looked for quietly: a data folder without one is no fault.
    const bool there = m_looseFiles ? PPath::FileSize(PPath::ToNative(DFileList::FileName).c_str()) >= 0
                                    : Find(DFileList::FileName) != nullptr;
    if (!there)
        return 0;
    // The list was emptied above, so opening the list file starts no comparison of its own.
    DFilePtr file(Open(DFileList::FileName, nullptr, false, false, nullptr, false));
    if (!file) {
        error = "cannot be read";
        return -1;
    }
    std::string text(file->Size(), '\0');
    if (file->Read(text.data(), file->Size()) != file->Size()) {
        error = "cannot be read whole";
        return -1;
    }
    DFileList list;
    if (!list.Parse(text.data(), text.size(), error))
        return -1;
    // Parsing worked on a local list, so a damaged one leaves m_fileList empty, and the lock is
    // held only for the move.
    PLockGuard guard(m_lock);
    m_fileList = std::move(list);
    return 1;
}

std::vector<std::string> DFileSystem::CheckFileList()
{
    std::vector<std::string> findings;
    for (const DFileList::Entry& entry : m_fileList.Entries()) {
        // Stays -1 when the archive has no such entry or has a folder under that name; an empty
        // file gives 0 and so counts as present.
        long long size = -1;
        if (m_looseFiles) {
            size = PPath::FileSize(PPath::ToNative(entry.path.c_str()).c_str());
        } else if (const DArchiveNode* node = Find(entry.path.c_str()); node && !node->m_isDir) {
            size = node->m_size;
        }
        if (size < 0)
            findings.push_back(entry.path + " is missing");
        else if (size != entry.size)
            findings.push_back(entry.path + " holds " + std::to_string(size) + " bytes, not the " +
                               std::to_string(entry.size) + " the build staged (cut short or damaged)");
    }
    return findings;
}

void DFileSystem::VerifyListed(DFile& file)
{
    const DFileList::Entry* entry = m_fileList.Find(file.Path());
    if (!entry)
        return;
    {
        PLockGuard guard(m_lock);
        // The insertion is both test and mark in one step under the lock. Of two threads opening
        // the same file only one goes on, and the normalised key makes other spellings of the path
        // count as the same file.
        if (!m_verified.insert(DFileList::Key(file.Path())).second)
            return;
    }
    ++m_verifiedCount;
    // A handle of its own on the same bytes, opened here (the reader may move the current
    // folder or close its file before the checker comes to it); the bytes are read and
    // summed on the checker thread.
    DFile* copy = OpenFile(file.Path(), nullptr, false, file.m_diskMode, nullptr, false, true);
    // The copy was opened with the reader's own disk mode, so it has the same source, and without
    // wholeText, so the sum covers the raw bytes and not a text with its includes expanded.
    if (!copy)
        return;
    std::lock_guard<std::mutex> lock(m_checkMutex);
    m_checks.push_back(Check{copy, entry->path, entry->size, entry->crc});
    ++m_checksLeft;
    // The thread starts with the first check. The mutex is held here, so it cannot look at the
    // queue before this function returns.
    if (!m_checker.joinable()) {
        m_checkerQuit = false;
        m_checker = std::thread([this] { CheckerLoop(); });
    }
    m_checkWake.notify_one();
}

void DFileSystem::CheckerLoop()
{
    static constexpr uint32_t Chunk = 64 * 1024;
    std::vector<uint8_t> buffer(Chunk);
    std::unique_lock<std::mutex> lock(m_checkMutex);
    for (;;) {
        // The quit flag alone does not end the loop: checks still queued are worked off first, and
        // the thread returns once the queue is empty.
        m_checkWake.wait(lock, [this] { return m_checkerQuit || !m_checks.empty(); });
        if (m_checks.empty())
            return; // told to end, and nothing left to compare
        Check check = std::move(m_checks.front());
        m_checks.pop_front();
        // The lock is released while the file is read, so that threads opening files can queue
        // more checks without waiting for the disk.
        lock.unlock();
        uint32_t sum = 0, total = 0;
        for (;;) {
            const uint32_t got = check.file->Read(buffer.data(), Chunk);
            if (!got)
                break;
            // The running sum is fed back in, so the chunks together give the CRC of the whole
            // file.
            sum = Crc32(buffer.data(), got, sum);
            total += got;
        }
        // The handle is closed before the count drops below, so once FinishChecks returns no
        // finished check still holds a file open.
        DFileCloser()(check.file);
        lock.lock();
        if (total != check.size || sum != check.crc) {
            ++m_differingCount;
            // A size that differs was named at start-up already.
            if (total == check.size) {
                m_findings.push_back(check.path + " is not the file the build staged (its bytes differ: damaged, or "
                                                  "changed since); it is read as it is");
                m_hasFindings = true;
            }
        }
        // Lowered only after the finding is stored, so a waiter that sees zero also sees every
        // warning. The count includes the check being read, which has already left m_checks.
        if (--m_checksLeft == 0)
            m_checkDone.notify_all();
    }
}

// Takes the findings out under the lock and logs them after releasing it, so that logging does not
// hold up the checker. The flag is cleared under the same lock, so a finding added afterwards sets
// it again.
void DFileSystem::ReportFindings()
{
    std::vector<std::string> findings;
    {
        std::lock_guard<std::mutex> lock(m_checkMutex);
        findings.swap(m_findings);
        m_hasFindings = false;
    }
    for (const std::string& finding : findings)
        LogWarning("%s", finding.c_str());
}

void DFileSystem::FinishChecks()
{
    {
        std::unique_lock<std::mutex> lock(m_checkMutex);
        m_checkDone.wait(lock, [this] { return m_checksLeft == 0; });
    }
    if (m_hasFindings)
        ReportFindings();
}

// Asks the thread to end and waits until its queue is done. After the join nothing can add
// findings, so the last report is complete. If no check was ever queued there is no thread to
// join.
void DFileSystem::StopChecker()
{
    {
        std::lock_guard<std::mutex> lock(m_checkMutex);
        m_checkerQuit = true;
        m_checkWake.notify_one();
    }
    if (m_checker.joinable())
        m_checker.join();
    ReportFindings();
}

// Looks only in the list and opens nothing. For "button.tex" with the prefix "textures\icons\" the
// joined path matches the entry "textures/icons/button.tex", whose listed spelling is returned.
std::string DFileSystem::ListedCandidate(const char* name, const char* searchPath) const
{
    if (!name || m_fileList.Empty())
        return {};
    if (const DFileList::Entry* entry = m_fileList.Find(name))
        return entry->path;
    for (const char* p = searchPath ? searchPath : ""; *p;) {
        const size_t len = std::strcspn(p, ";,");
        if (const DFileList::Entry* entry = m_fileList.Find((std::string(p, len) + name).c_str()))
            return entry->path;
        if (!p[len])
            break;
        p += len + 1;
    }
    return {};
}
