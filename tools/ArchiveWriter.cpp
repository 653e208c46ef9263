/*
 * Collects a tree of folders and files and writes it as one archive: the whole tree first, then
 * the bytes of all files in the same depth-first order. Files found on disk are only listed when
 * they are added; Write opens them twice, once for the size and again for the content. The list of
 * sizes filled by WriteNode ties the two passes together, so WriteData must visit the entries in
 * the same order. The output goes to a path given by ReplacedFile and is committed there only when
 * both passes succeeded.
 */
#include "tools/ArchiveWriter.h"

#include "engine/DStream.h"
#include "tools/ReplacedFile.h"
#include "platform/PFile.h"
#include "platform/PFind.h"
#include "platform/PPath.h"

#include <algorithm>
#include <cstring>

namespace {

void WriteU32(DStream& out, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.Write(b, 4);
}

bool FileSize(const ArchiveWriter::Entry& e, uint32_t& size)
{
    if (e.sourcePath.empty()) {
        size = static_cast<uint32_t>(e.bytes.size());
        return true;
    }
    PFile file;
    if (!file.OpenRead(e.sourcePath.c_str()))
        return false;
    int64_t s = file.Size();
    // Sizes are stored in 32 bits; a file of 2 GB or more fails here, as does a negative size.
    if (s < 0 || s > 0x7FFFFFFF)
        return false;
    size = static_cast<uint32_t>(s);
    return true;
}

// The tree, every file's size as it stands now; the sizes are kept in tree order for the copy.
bool WriteNode(DStream& out, const ArchiveWriter::Entry& e, uint32_t& offset, std::vector<uint32_t>& sizes)
{
    uint32_t size = 0;
    if (!e.isDir && !FileSize(e, size))
        return false;
    if (!e.isDir)
        sizes.push_back(size);
    if (e.name.size() > 259)
        return false;
    uint8_t head[3] = {uint8_t(e.isDir ? 1 : 0), uint8_t(e.name.size()), uint8_t(e.name.size() >> 8)};
    out.Write(head, 3);
    out.Write(e.name.data(), static_cast<uint32_t>(e.name.size()));
    // Offsets count from the first file's first byte, not from the start of the archive: files of
    // 10, 0 and 5 bytes get 0, 10 and 10.
    WriteU32(out, e.isDir ? 0 : offset);
    WriteU32(out, size);
    if (!e.isDir) {
        offset += size;
        return true;
    }
    WriteU32(out, static_cast<uint32_t>(e.children.size()));
    for (const ArchiveWriter::Entry& child : e.children)
        if (!WriteNode(out, child, offset, sizes))
            return false;
    return true;
}

// The files' bytes, each exactly as many as the tree gave it: a file that has grown or shrunk
// since its size was written would shift every entry after it, so it fails the archive.
bool WriteData(DStream& out, const ArchiveWriter::Entry& e, const std::vector<uint32_t>& sizes, size_t& next)
{
    if (e.isDir) {
        for (const ArchiveWriter::Entry& child : e.children)
            if (!WriteData(out, child, sizes, next))
                return false;
        return true;
    }
    if (next >= sizes.size())
        return false;
    uint32_t left = sizes[next++];
    if (e.sourcePath.empty()) {
        if (e.bytes.size() != left)
            return false;
        out.Write(e.bytes.data(), left);
        return true;
    }
    PFile file;
    if (!file.OpenRead(e.sourcePath.c_str()))
        return false;
    char buf[65536];
    while (left > 0) {
        // Never asks for more than the entry has left, 70000 bytes being 65536 and then 4464, so
        // that the read after the loop can tell whether the file goes on.
        const uint32_t n = file.Read(buf, std::min<uint32_t>(left, sizeof(buf)));
        if (n == 0)
            return false; // shorter than its entry says
        out.Write(buf, n);
        left -= n;
    }
    return file.Read(buf, 1) == 0; // longer than its entry says
}

} // namespace

bool ArchiveWriter::AddFolder(Entry& parent, const std::string& folder)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    PFind find;
    if (!find.First((base + "*").c_str()))
        return true; // an empty folder
    do {
        Entry e;
        e.name = find.Name();
        e.isDir = find.IsDir();
        if (e.isDir) {
            if (!AddFolder(e, base + e.name))
                return false;
        } else {
            e.sourcePath = base + e.name;
        }
        parent.children.push_back(std::move(e));
    } while (find.Next());
    return true;
}

bool ArchiveWriter::AddSubfolders(const std::string& root, const std::vector<std::string>& exclude)
{
    std::string base = root;
    if (!base.empty() && base.back() != '/')
        base += '/';
    PFind find;
    // Unlike in AddFolder, finding nothing to list is a failure here.
    if (!find.First((base + "*").c_str()))
        return false;
    do {
        if (!find.IsDir())
            continue;
        bool skip = false;
        for (const std::string& x : exclude)
            skip = skip || PPath::EqualNoCase(x.c_str(), find.Name());
        if (skip)
            continue;
        Entry e;
        e.name = find.Name();
        e.isDir = true;
        if (!AddFolder(e, base + e.name))
            return false;
        m_root.children.push_back(std::move(e));
    } while (find.Next());
    return true;
}

// Walks down one folder per path part, using an existing folder whose name matches without case
// and making one where none does; the last part becomes the file.
void ArchiveWriter::AddFile(const std::string& gamePath, std::vector<uint8_t> bytes)
{
    Entry* dir = &m_root;
    size_t i = 0;
    for (;;) {
        size_t j = gamePath.find_first_of("\\/", i);
        std::string part = gamePath.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (j == std::string::npos) {
            Entry e;
            e.name = part;
            e.bytes = std::move(bytes);
            dir->children.push_back(std::move(e));
            return;
        }
        i = j + 1;
        // A leading or doubled separator makes an empty part, which names no folder.
        if (part.empty())
            continue;
        Entry* next = nullptr;
        for (Entry& c : dir->children)
            if (c.isDir && PPath::EqualNoCase(c.name.c_str(), part.c_str()))
                next = &c;
        if (!next) {
            Entry e;
            e.name = part;
            e.isDir = true;
            dir->children.push_back(std::move(e));
            // Taken after push_back, which may move the folder's entries in memory and leave
            // earlier pointers to them stale.
            next = &dir->children.back();
        }
        dir = next;
    }
}

bool ArchiveWriter::Write(const char* path, const char* signature) const
{
    if (!path)
        return false;
    ReplacedFile file(path);
    DStream out;
    if (!out.OpenWrite(file.Path().c_str(), signature, true, false))
        return false;
    uint32_t offset = 0;
    std::vector<uint32_t> sizes;
    size_t next = 0;
    const bool ok = WriteNode(out, m_root, offset, sizes) && WriteData(out, m_root, sizes, next);
    std::string error;
    // out.Commit stands first so that it runs even after a failed pass; file.Commit, which puts
    // the new file in place, is reached only when all went well.
    return out.Commit() && ok && file.Commit(error);
}
