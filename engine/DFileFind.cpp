/*
 * Walks one folder, on disk through PFind or in the archive tree, and presents both the same way.
 * Start picks the source once and m_diskMode holds that choice for the later Next calls. Each
 * successful step copies the entry's name, kind and time into the object, so the accessors
 * describe the last entry taken.
 */
#include "engine/DFileFind.h"

#include "engine/DFileSystem.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool EndsWithNoCase(const char* name, const char* tail)
{
    size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= t && strcasecmp(name + n - t, tail) == 0;
}

void CopyName(char (&dst)[260], const char* src)
{
    std::strncpy(dst, src ? src : "", sizeof(dst) - 1);
    dst[sizeof(dst) - 1] = 0;
}

} // namespace

bool DFileFind::Start(const char* directory, const char* extension, bool forceDisk)
{
    m_diskMode = forceDisk || !m_owner || m_owner->IsLooseFiles();
    const char* dir = directory ? directory : "";
    if (m_diskMode) {
        std::string pattern = std::string(dir) + "*" + (extension ? extension : ".*");
        if (!m_find.First(pattern.c_str()))
            return false;
        TakeDiskEntry();
        return true;
    }
    m_filter[0] = 0;
    if (extension) {
        if (std::strlen(extension) > MaxFilter)
            return false;
        std::strcpy(m_filter, extension);
    }
    DArchiveNode* node = m_owner->Find(dir);
    if (!node || !node->m_isDir)
        return false;
    m_dir = node;
    // Next increments before it looks, so -1 makes the first step land on child 0.
    m_child = -1;
    return Next();
}

void DFileFind::TakeDiskEntry()
{
    CopyName(m_name, m_find.Name());
    m_isDir = m_find.IsDir();
    m_written = m_find.LastWriteUtc();
}

bool DFileFind::Next()
{
    if (m_diskMode) {
        if (!m_find.Next())
            return false;
        TakeDiskEntry();
        return true;
    }
    if (!m_dir)
        return false;
    while (++m_child < m_dir->m_childCount) {
        const DArchiveNode& child = m_dir->m_children[m_child];
        const char* name = child.m_name ? child.m_name : "";
        if (m_filter[0] && !EndsWithNoCase(name, m_filter))
            continue;
        CopyName(m_name, name);
        m_isDir = child.m_isDir;
        m_written = 0;
        return true;
    }
    // Without this, repeated calls past the end would push the index one higher each time.
    m_child = m_dir->m_childCount;
    return false;
}

void DFileFind::Close()
{
    m_find.Close();
    m_dir = nullptr;
    if (m_owner) {
        // The owner is cleared after the unlink, so a second Close does not take the listing out
        // of the list again.
        m_owner->Unlink(m_owner->m_searches, this);
        m_owner = nullptr;
    }
}
