#pragma once
// A folder listing: find-first / find-next over the entries of one folder that match a
// wildcard ("*", "*.ext", "*.*"; "?" matches one character), compared without regard to
// case. Entries come back sorted by their upper-cased names, the order the game's loaders
// rely on for ids; names starting with "." never appear.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class PFind {
public:
    // pattern: a game path whose last component is the wildcard, e.g. "save\*.sav" or
    // "universe\systems\*.system". False when the folder is missing or nothing matches;
    // otherwise the listing stands on its first entry.
    bool First(const char* pattern);
    // Moves to the next entry; false past the last.
    bool Next();
    void Close();

    const char* Name() const;
    bool IsDir() const;
    // Last write time of the entry, seconds since 1970 (UTC).
    std::time_t LastWriteUtc() const;

    // Whether name matches the wildcard, ASCII letters compared without case.
    static bool Match(const char* wildcard, const char* name);

private:
    struct Entry {
        std::string name;
        bool isDir;
        std::time_t written;
    };
    std::vector<Entry> m_entries;
    size_t m_index = 0;
};
