/*
 * Turns the text of the staged-file list into entries kept in list order, with an index from
 * normalised path to entry. Parse and Find both pass paths through Key, so a path matches whatever
 * its case or separators. Parsing is all or nothing: the first bad line empties the list again.
 */
#include "engine/DFileList.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ParseNumber(const std::string& word, int base, uint32_t& out)
{
    // Eight hexadecimal digits always fit 32 bits, but ten decimal digits can reach 9999999999, so
    // the value is tested again below. The digit test comes first because strtoull would also take
    // blanks, signs and a 0x prefix.
    if (word.empty() || word.size() > (base == 16 ? 8u : 10u))
        return false;
    for (char c : word)
        if (!(c >= '0' && c <= '9') && !(base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))
            return false;
    const unsigned long long value = std::strtoull(word.c_str(), nullptr, base);
    if (value > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

} // namespace

std::string DFileList::Key(const char* path)
{
    std::string key;
    for (const char* p = path ? path : ""; *p; ++p) {
        char c = *p == '\\' ? '/' : *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        // Drops leading and doubled separators: "\Universe\\Consts.ini" becomes
        // "universe/consts.ini".
        if (c == '/' && (key.empty() || key.back() == '/'))
            continue;
        key += c;
    }
    return key;
}

void DFileList::Clear()
{
    m_entries.clear();
    m_index.clear();
}

bool DFileList::Parse(const char* text, size_t size, std::string& error)
{
    Clear();
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("//", 0) == 0)
            continue;
        // "<size> <crc> <path>": the path is the rest of the line (it may hold blanks).
        const size_t a = line.find(' ');
        // In "2417 9a3c01fe universe/consts.ini" a is 4 and b is 13, so the path starts at 14.
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        Entry entry;
        if (b == std::string::npos || !ParseNumber(line.substr(0, a), 10, entry.size) ||
            !ParseNumber(line.substr(a + 1, b - a - 1), 16, entry.crc) || b + 1 >= line.size() ||
            line.find('\0') != std::string::npos) {
            error = "line " + std::to_string(lineNumber) + " is not \"<size> <crc> <path>\"";
            Clear();
            return false;
        }
        entry.path = line.substr(b + 1);
        const std::string key = Key(entry.path.c_str());
        if (key.empty() || m_index.count(key)) {
            error = "line " + std::to_string(lineNumber) + (key.empty() ? " names no file" : " names a file twice");
            Clear();
            return false;
        }
        // The index holds positions, not pointers, so it stays valid when the vector grows.
        m_index.emplace(key, m_entries.size());
        m_entries.push_back(std::move(entry));
    }
    return true;
}

const DFileList::Entry* DFileList::Find(const char* path) const
{
    if (m_entries.empty())
        return nullptr;
    auto it = m_index.find(Key(path));
    return it == m_index.end() ? nullptr : &m_entries[it->second];
}
