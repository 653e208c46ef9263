/*
 * Reads keyed texts for one language into a process-wide table and answers lookups by key,
 * ignoring case, or by position. A load gathers entries in a local list and installs them only
 * after parsing, so a rejected file leaves the earlier table in place. Entries and index are
 * replaced together because the index stores positions in the entry list.
 */
#include "_game/TextList.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"

#include <cstdio>
#include <strings.h>

namespace {
// The header the "txtlist" command line writes.
constexpr const char* kHeaderPath = "../vc/_game/txtlist.h";

bool IsEnd(const char* word) { return strcasecmp(word, "end") == 0; }
} // namespace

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

void TextList::SetEntries(std::vector<Entry>&& entries)
{
    Table& table = TheTable();
    std::unordered_map<std::string, int> index;
    index.reserve(entries.size());
    // A repeated key keeps its own slot in the list, so positions stay in step with the generated
    // header, but lookup by key reaches only the first. This must run before the entries are moved
    // away.
    for (size_t i = 0; i < entries.size(); ++i)
        index.try_emplace(FoldKey(entries[i].key), static_cast<int>(i)); // first one stays
    table.entries = std::move(entries);
    table.index = std::move(index);
}

int TextList::Count() { return static_cast<int>(Entries().size()); }

void TextList::Clear() { SetEntries({}); }

bool TextList::LoadFile(const char* path, int language, bool writeHeader)
{
    if (!g_FileSystem || !path)
        return false;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file)
        return false;
    return Read(file.get(), language, writeHeader);
}

bool TextList::Read(DFile* file, int language, bool writeHeader)
{
    if (!file)
        return false;
    std::vector<Entry> collected;
    char word[kTextSize];
    char key[kKeySize];
    for (;;) {
        if (!ureader::Text(file, word, kKeySize) || IsEnd(word))
            break;
        if (strcasecmp(word, "name") != 0) {
            LogPrint("Bad token %s", word);
            file->ReportError();
            return false;
        }
        if (!ureader::Text(file, key, sizeof key))
            break;
        // Texts are counted from zero, so with language 1 an entry reading "name k a b end" keeps
        // b. An entry with too few texts is not stored at all, and later entries move up one
        // position.
        for (int column = 0;; ++column) {
            if (!ureader::Text(file, word, sizeof word) || IsEnd(word))
                break;
            // Tested after the end word, so exactly kMaxLanguages texts are accepted and one more
            // rejects the whole file.
            if (column >= kMaxLanguages) {
                LogPrint("%s - too many languages (missing \"#name?\")", key);
                file->ReportError();
                return false;
            }
            if (column == language)
                collected.push_back({key, word});
        }
    }
    SetEntries(std::move(collected));
    // The header is written from the installed table, so it has to come after SetEntries; if
    // writing fails, the new texts stay loaded.
    if (writeHeader)
        return WriteHeader(kHeaderPath);
    return true;
}

const char* TextList::Lookup(const char* key)
{
    if (!key)
        return nullptr;
    const Table& table = TheTable();
    // With no table or no match the caller's own pointer comes back, so the key itself shows as
    // the text.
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

std::string TextList::HeaderName(const char* key)
{
    std::string name = "T_";
    for (const char* p = key; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Runs after the upper-casing, so "menu.Start-2" becomes T_MENU_START_2.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
        name += c;
    }
    return name;
}

bool TextList::WriteHeader(const char* path)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "#ifndef _TXTLIST_H_\n#define _TXTLIST_H_\n\n");
    // Numbers follow list order from zero, the same positions TextByIndex takes.
    int i = 0;
    for (const Entry& e : Entries())
        std::fprintf(f, "#define %-32s %d\n", HeaderName(e.key.c_str()).c_str(), i++);
    std::fprintf(f, "\n\n#endif //_TXTLIST_H_\n");
    std::fclose(f);
    return true;
}
