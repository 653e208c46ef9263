/*
 * Parses a text file into a process-wide table that keeps one language, then answers lookups by
 * key or by index. Read collects the entries in a local vector and passes them to SetEntries only
 * when the whole file was good, so a failed read leaves the old table in place. Keys are folded to
 * lower case both when the index is built and when Lookup searches it. The reason for a failure is
 * kept apart from the table and is reset at the start of each read.
 */
#include "engine/TextList.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// The header the "txtlist" command line writes.
constexpr const char* kHeaderPath = "../vc/_game/txtlist.h";

bool IsEnd(const char* word) { return strcasecmp(word, "end") == 0; }

TextList::Error& LastFailure()
{
    static auto* error = new TextList::Error;
    return *error;
}
} // namespace

const TextList::Error& TextList::LastError() { return LastFailure(); }

// Records the file, the line and the reason, logs them and returns false, so that a caller can
// write "return Fail(...)".
bool TextList::Fail(DFile* file, const std::string& what)
{
    LastFailure() = {file->Path(), file->Line(), what};
    // The message quotes words of the file, which may hold "%", so it is passed as an argument and
    // not as the format.
    LogPrint("%s", what.c_str());
    file->ReportError();
    return false;
}

TextList::Table& TextList::TheTable()
{
    // Never destroyed: texts handed out stay valid until the process ends.
    static auto* table = new Table;
    return *table;
}

std::string TextList::FoldKey(std::string_view key)
{
    // The same folding as strcasecmp in the "C" locale: A-Z only.
    std::string folded(key);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Replaces the whole table. The index holds positions in the vector, so the two must be exchanged
// together.
void TextList::SetEntries(std::vector<Entry>&& entries)
{
    Table& table = TheTable();
    std::unordered_map<std::string, int> index;
    index.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        index.try_emplace(FoldKey(entries[i].key), static_cast<int>(i)); // first one stays
    table.entries = std::move(entries);
    table.index = std::move(index);
}

int TextList::Count() { return static_cast<int>(Entries().size()); }

void TextList::Clear() { SetEntries({}); }

bool TextList::LoadFile(const char* path, int language, bool writeHeader)
{
    LastFailure() = Error();
    if (!g_FileSystem || !path)
        return false;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file) {
        LastFailure() = {path, 0, "file not found"};
        return false;
    }
    return Read(file.get(), language, writeHeader);
}

bool TextList::Read(DFile* file, int language, bool writeHeader)
{
    if (!file)
        return false;
    LastFailure() = Error();
    std::vector<Entry> collected;
    char word[kTextSize];
    char key[kKeySize];
    // A word of an entry; the end of the file there cut the entry off (a quoted text that
    // never closes lands here too).
    auto text = [&](char* out, size_t cap, const char* what) {
        if (!SkipBlanks(file))
            return Fail(file, std::string("the file ends inside ") + what + " (an entry without its \"end\")");
        // ReadString moves the file position even when it fails; the start is kept so that the
        // word can be taken again below.
        const uint32_t from = file->TextPosition();
        if (SkipBlanks(file) && ReadString(file, out, true, cap))
            return true;
        // A word (not a quoted text) that the file ends on is whole: the last "end" of a
        // file without a final line end, say.
        const char* all = file->Text();
        const uint32_t size = file->Size();
        // With no quote up to the end, ReadString can only have failed because no blank followed
        // the word, so the rest of the file is that word.
        if (all && from < size && all[from] != '"' && !std::memchr(all + from, '"', size - from)) {
            const size_t n = std::min<size_t>(size - from, cap - 1);
            std::memcpy(out, all + from, n);
            out[n] = 0;
            file->SetTextPosition(size);
            return true;
        }
        return Fail(file, std::string("the file ends inside ") + what + " (a text without its closing quote, "
                                                                          "or an entry without its \"end\")");
    };
    for (;;) {
        if (!SkipBlanks(file))
            break; // the end of the file between entries
        // A failed read and a closing "end" both leave the loop here; the check of LastFailure
        // after the loop tells them apart.
        if (!text(word, kKeySize, "an entry") || IsEnd(word))
            break;
        if (strcasecmp(word, "name") != 0) {
            return Fail(file, std::string("Bad token ") + word);
        }
        if (!text(key, sizeof key, "an entry"))
            return false;
        // Texts are counted from 0: with language 1, "name k A B end" stores B. An entry with too
        // few texts stores nothing, so Lookup gives its key back.
        for (int column = 0;; ++column) {
            if (!text(word, sizeof word, (std::string("the entry ") + key).c_str()))
                return false;
            // ReadString drops the quotes, so a quoted "end" closes the entry just like the plain
            // word.
            if (IsEnd(word))
                break;
            // An eleventh text usually means that an "end" is absent and the next entry is being
            // read as more texts.
            if (column >= kMaxLanguages)
                return Fail(file, std::string(key) + " - too many languages (missing \"#name?\")");
            if (column == language)
                collected.push_back({key, word});
        }
    }
    if (!LastFailure().what.empty())
        return false;
    SetEntries(std::move(collected));
    // The new table is already in place here, so a false from this call concerns the header alone.
    if (writeHeader)
        return WriteHeader(kHeaderPath);
    return true;
}

const char* TextList::Lookup(const char* key)
{
    if (!key)
        return nullptr;
    const Table& table = TheTable();
    if (table.index.empty())
        return key;
    auto it = table.index.find(FoldKey(key));
    if (it == table.index.end())
        return key;
    return table.entries[it->second].text.c_str();
}

const char* TextList::TextByIndex(int index)
{
    if (index < 0 || index >= Count())
        return "???";
    return Entries()[index].text.c_str();
}

// For example "ship-name 2" becomes "T_SHIP_NAME_2". Each byte outside A-Z and 0-9 gives one "_"
// after the upper-casing.
std::string TextList::HeaderName(const char* key)
{
    std::string name = "T_";
    for (const char* p = key; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
        name += c;
    }
    return name;
}

std::string TextList::WithNumber(const char* text, long long number)
{
    const std::string digits = std::to_string(number);
    std::string out;
    bool placed = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // A code: flags, width, precision and length letters up to its conversion letter.
        const char* q = p + 1;
        // The width and flags are skipped and not applied: "%3d ships" with 5 gives "5 ships".
        while (*q && std::strchr("-+#0123456789.hlLqjzt", *q))
            ++q;
        // strchr also finds the closing zero of its list, so the end of the text has to be ruled
        // out first.
        const bool letter = *q && std::strchr("diouxXfFeEgGaAcsp", *q);
        if (placed || !letter) {
            // Only the "%" is copied; the loop goes on with the byte after it, so the rest of the
            // code stays as text.
            out += *p; // a lone "%" or a second code is text
            continue;
        }
        out += digits;
        placed = true;
        p = q;
    }
    if (!placed) {
        if (!out.empty())
            out += ' ';
        out += digits;
    }
    return out;
}

bool TextList::WriteHeader(const char* path)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "#ifndef _TXTLIST_H_\n#define _TXTLIST_H_\n\n");
    int i = 0;
    // The number written for a key is its position in the table, the one that TextByIndex takes.
    for (const Entry& e : Entries())
        std::fprintf(f, "#define %-32s %d\n", HeaderName(e.key.c_str()).c_str(), i++);
    std::fprintf(f, "\n\n#endif //_TXTLIST_H_\n");
    std::fclose(f);
    return true;
}
