/*
 * Reads a folder once and then serves the listing from memory. First splits the pattern at its
 * last slash, keeps the names that Match accepts and sorts them; Next moves an index over this
 * snapshot, and the accessors read the entry it stands on. Files created or deleted later do not
 * show until First runs again.
 */
#include "platform/PFind.h"

#include "platform/PPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Changes ASCII letters alone and ignores the locale, so the sort order does not depend on the
// user's settings.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperName(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        c = Upper(c);
    return out;
}

} // namespace

bool PFind::Match(const char* wildcard, const char* name)
{
    // "*.*" is the classic "every file", also those without a dot.
    if (wildcard[0] == '*' && wildcard[1] == '.' && wildcard[2] == '*' && wildcard[3] == 0)
        return true;
    // Iterative match with one backtrack point per "*".
    const char* w = wildcard;
    const char* n = name;
    const char* starW = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*w == '*') {
            starW = ++w;
            starN = n;
        } else if (*w == '?' || (*w && Upper(*w) == Upper(*n))) {
            ++w;
            ++n;
        } else if (starW) {
            // The last star takes one more character and the rest is tried again: with "*.sav" on
            // "a.b.sav" it grows until it covers "a.b".
            w = starW;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*w == '*')
        ++w;
    return *w == 0;
}

bool PFind::First(const char* pattern)
{
    Close();
    if (!pattern)
        return false;
    std::string path = pattern;
    size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string wildcard = cut == std::string::npos ? path : path.substr(cut + 1);
    if (wildcard.empty())
        return false;
    std::string native = PPath::ToNative(folder.c_str());
    DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
    if (!dir)
        return false;
    if (!native.empty() && native.back() != '/')
        native += '/';
    while (dirent* ent = ::readdir(dir)) {
        if (ent->d_name[0] == '.' || !Match(wildcard.c_str(), ent->d_name))
            continue;
        // stat follows links: a link to a folder counts as a folder, and one whose target is gone
        // is left out.
        struct stat st;
        if (::stat((native + ent->d_name).c_str(), &st) != 0)
            continue;
        m_entries.push_back({ent->d_name, S_ISDIR(st.st_mode), st.st_mtime});
    }
    ::closedir(dir);
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        // readdir promises no order. Names that differ only in case, such as "A.sav" and "a.sav",
        // are ordered by their exact bytes, which keeps the result fixed.
        std::string ua = UpperName(a.name), ub = UpperName(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    m_index = 0;
    return !m_entries.empty();
}

bool PFind::Next()
{
    // Past the end the index stays at the size, so further calls return false and Name gives an
    // empty string.
    if (m_index >= m_entries.size())
        return false;
    return ++m_index < m_entries.size();
}

void PFind::Close()
{
    // Gives the memory back too: the owner of a listing may end it without a destructor.
    std::vector<Entry>().swap(m_entries);
    m_index = 0;
}

const char* PFind::Name() const { return m_index < m_entries.size() ? m_entries[m_index].name.c_str() : ""; }

bool PFind::IsDir() const { return m_index < m_entries.size() && m_entries[m_index].isDir; }

std::time_t PFind::LastWriteUtc() const { return m_index < m_entries.size() ? m_entries[m_index].written : 0; }
