#pragma once
// The process-wide table of display texts: a text key in, the text of the chosen language
// out. Loaded once by the universe's start-up from "universe\texts\texts.ini"; a key that
// the table does not hold reads as the key itself.
//
// File: entries "name <key> <text of language 0> <text of language 1> ... end", each key
// and text a word or a quoted text; the list ends at the end of the file or at an "end"
// where "name" would stand. An entry the end of the file cuts off (inside a quoted text, or
// before its "end") fails the read.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DFile;

class TextList {
public:
    static constexpr int kMaxLanguages = 10;
    static constexpr size_t kKeySize = 128;
    static constexpr size_t kTextSize = 1024;

    // Reads a file of the virtual file system; false when it cannot be opened or is malformed
    // (the table then keeps what it held before).
    static bool LoadFile(const char* path, int language, bool writeHeader = false);
    static bool Read(DFile* file, int language, bool writeHeader = false);
    // The text of the first entry whose key equals key (case-insensitive over A-Z only; other
    // bytes, Latin-1 letters included, must match exactly); key itself when none does; null
    // for null.
    static const char* Lookup(const char* key);
    // The text of entry index, "???" outside the table.
    static const char* TextByIndex(int index);
    static int Count();
    static void Clear();
    // The "#define" header of every key's index ("T_" and the key in upper case, anything
    // but A-Z and 0-9 turned to "_"), written to a disk file.
    static bool WriteHeader(const char* path);
    static std::string HeaderName(const char* key);
    // A text with a number in it: the text's first "%" code (a "%" with flags, width and a
    // letter, such as "%u" or "%3d") is replaced by the number, "%%" gives "%", every other
    // byte stays as it is. A text with no code gets the number after a space. Texts are data
    // written by translators, never formats handed to printf.
    static std::string WithNumber(const char* text, long long number);
    // Why the last read failed (what empty after a read that loaded).
    struct Error {
        std::string file;
        uint32_t line = 0;
        std::string what;
    };
    static const Error& LastError();

private:
    struct Entry {
        std::string key;
        std::string text;
    };
    struct Table {
        std::vector<Entry> entries;
        // Case-folded key -> index of its first entry in table order.
        std::unordered_map<std::string, int> index;
    };
    static Table& TheTable();
    static std::vector<Entry>& Entries() { return TheTable().entries; }
    static void SetEntries(std::vector<Entry>&& entries);
    static std::string FoldKey(std::string_view key);
    static bool Fail(DFile* file, const std::string& what);
};
