#pragma once
// The list of the data files the build staged (datafiles.txt at the top of the data, packed
// into the archive with the rest): one line per file, its size in bytes, the CRC-32 of its
// bytes in hexadecimal and its path below the data folder, e.g.
//     2417 9a3c01fe universe/consts.ini
// Lines starting with "//" are comments. With the list the game knows what its data should
// hold: a listed file that is missing or of another size is named at start-up, and one whose
// bytes differ when it is read (damaged, or edited after the build). Files the list does not
// name (a player's own missions, say) load as they always did.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class DFileSystem;

class DFileList {
public:
    static constexpr const char* FileName = "datafiles.txt";

    struct Entry {
        std::string path; // as listed, "/" between folders
        uint32_t size = 0;
        uint32_t crc = 0;
    };

    // Reads the list from its text; false (and what is wrong in error, with the line) when a
    // line is not "<size> <crc> <path>". The list is then empty.
    bool Parse(const char* text, size_t size, std::string& error);
    // The listed file a game path names ("\" or "/" between folders, any case); null when the
    // list does not name it.
    const Entry* Find(const char* path) const;
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }
    void Clear();

    // The key of a path: ASCII lower case, "/" between folders, no leading separator.
    static std::string Key(const char* path);

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_index;
};
