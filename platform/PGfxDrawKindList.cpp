/*
 * Converts draw kinds between three forms: the text of a list, entries in memory, and the records
 * of a program cache. Parse and Write handle the text, FromCache and Seed the cache, and
 * JoinPlaces rewrites entries without touching either. Parse rebuilds each line as a journal
 * record and runs it through the decoder FromCache uses, so both sources pass the same check.
 * Entry order matters throughout: where two entries compete, JoinPlaces and Seed let the earlier
 * one win. No state is kept between calls.
 */
#include "platform/PGfxDrawKindList.h"

#include "platform/PByteFields.h"
#include "platform/PGfxProgramCache.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// The next space-separated word of a line (empty at its end).
std::string_view Word(std::string_view& line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    // The last word has no blank after it, so the search gives npos; the minimum turns that into
    // the length left and keeps remove_prefix in range.
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view word = line.substr(0, end);
    // The blank after the word stays in the line and is skipped by the next call: "kind 3 0a"
    // gives "kind" and leaves " 3 0a".
    line.remove_prefix(end);
    return word;
}

// A decimal number of at most nine digits.
bool Decimal(std::string_view word, uint32_t& value)
{
    // Nine digits reach 999999999 at most, which fits 32 bits, so the sum below cannot overflow.
    // On failure value is not to be used: "12x" leaves 12 in it.
    if (word.empty() || word.size() > 9)
        return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    return true;
}

} // namespace

bool PGfxDrawKindList::Parse(const char* text, size_t size, std::vector<PGfxDrawKindEntry>& out, std::string& error)
{
    out.clear();
    error.clear();
    // Entries gather here and move to out only after the last check, so a list refused halfway
    // leaves out empty.
    std::vector<PGfxDrawKindEntry> entries;
    auto fail = [&](uint32_t line, const std::string& what) {
        error = line ? "line " + std::to_string(line) + ": " + what : what;
        return false;
    };
    // A null text of size 0 passes this test and is refused as "empty" after the loop.
    if (!text && size)
        return fail(0, "no text");
    if (size > MaxBytes)
        return fail(0, "larger than " + std::to_string(MaxBytes) + " bytes");
    std::string_view rest(text ? text : "", size);
    uint32_t number = 0;
    bool ended = false;
    bool places = true; // the list's version names places
    std::vector<uint8_t> record;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // Without a final line break eol is npos, and eol + 1 would wrap to 0: nothing would be
        // removed and the loop would not end.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        ++number;
        // Taken off before the first line is compared, since that comparison is exact and a CR
        // would fail it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (number == 1) {
            if (line == MagicWithoutPlaces)
                places = false;
            else if (line != Magic)
                return fail(number, std::string("not a list of kinds of draw (the first line is not \"") + Magic + "\")");
            continue;
        }
        std::string_view words = line;
        const std::string_view keyword = Word(words);
        // Tested ahead of `ended`, which is what lets blank lines and comments follow "end".
        if (keyword.empty() || keyword.front() == '#')
            continue;
        if (ended)
            return fail(number, "more after \"end\"");
        if (keyword == "end") {
            uint32_t count = 0;
            // The second Word call has to come back empty: "end 5" is taken, "end 5 6" is not.
            if (!Decimal(Word(words), count) || !Word(words).empty())
                return fail(number, "\"end\" without the number of kinds");
            if (count != entries.size())
                return fail(number, "\"end\" counts " + std::to_string(count) + " kinds, the list has " +
                                        std::to_string(entries.size()));
            ended = true;
            continue;
        }
        if (keyword != "kind")
            return fail(number, "not \"kind\" or \"end\"");
        // Tested before the kind is added, so 4096 kinds are accepted and the 4097th is refused.
        if (entries.size() >= MaxKinds)
            return fail(number, "more than " + std::to_string(MaxKinds) + " kinds");
        PGfxDrawKindEntry e;
        if (!Decimal(Word(words), e.group) || e.group >= MaxGroup)
            return fail(number, "no group below " + std::to_string(MaxGroup));
        const std::string_view hex = Word(words);
        if (hex.empty() || hex.size() % 2 != 0)
            return fail(number, "the kind is not one run of hex digit pairs");
        // The place: the rest of the line, without the spaces around it.
        const size_t placeStart = words.find_first_not_of(" \t");
        if (placeStart != std::string_view::npos) {
            // In a list of the first version, anything after the hex is an error rather than a
            // place.
            if (!places)
                return fail(number, "the kind is not one run of hex digit pairs");
            words.remove_prefix(placeStart);
            // Counts the blanks at the end: for "lake" and two blanks the size is 6 and the last
            // other character is at 3, so 6 - 1 - 3 = 2 go. A non-blank is known to exist here, so
            // the search cannot give npos.
            words.remove_suffix(words.size() - 1 - words.find_last_not_of(" \t"));
            if (!PGfxDrawJournal::PlaceNameValid(words))
                return fail(number, "no place's name after the kind (at most " +
                                        std::to_string(PGfxDrawJournal::MaxPlace) + " bytes, no control characters)");
            e.place = words;
        }
        // Rebuilds the record DecodeRecord reads: the group in four bytes, lowest first (group 5
        // is 05 00 00 00), then the kind's bytes. The buffer is shared by all lines, hence the
        // clear.
        record.clear();
        for (int i = 0; i < 4; ++i)
            record.push_back(uint8_t(e.group >> (8 * i)));
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int high = PHexDigit(hex[i]), low = PHexDigit(hex[i + 1]);
            if (high < 0 || low < 0)
                return fail(number, "the kind is not one run of hex digit pairs");
            record.push_back(uint8_t(high * 16 + low));
        }
        // Receives the group just packed into the record; e.group already holds it. The place is
        // not part of this record and stays as read from the line.
        uint32_t group = 0;
        if (!PGfxDrawJournal::DecodeRecord(record.data(), record.size(), e.kind, group))
            return fail(number, "not a kind of draw of this version");
        entries.push_back(e);
    }
    // Only a text without a single line gets here with number 0; it must be told apart before the
    // test for "end", which reports a line number.
    if (number == 0)
        return fail(0, "empty");
    if (!ended)
        return fail(number, "cut short: no \"end\"");
    out = std::move(entries);
    return true;
}

// Writes the current first line even when no entry has a place. Entries are not checked here:
// groups, places and the number of kinds must be within Parse's limits for the text to be read
// back. The comment must be a single line, as only its start gets the "#".
std::string PGfxDrawKindList::Write(const std::vector<PGfxDrawKindEntry>& entries, const std::string& comment)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s = std::string(Magic) + "\n";
    if (!comment.empty())
        s += "# " + comment + "\n";
    for (const PGfxDrawKindEntry& e : entries) {
        s += "kind " + std::to_string(e.group) + " ";
        for (uint8_t b : e.kind.Encode()) {
            // The high half goes first, as Parse expects: byte 79 is written "4f" and read as 4 *
            // 16 + 15.
            s += kHex[b >> 4];
            s += kHex[b & 15];
        }
        if (!e.place.empty())
            s += " " + e.place;
        s += "\n";
    }
    s += "end " + std::to_string(entries.size()) + "\n";
    return s;
}

std::vector<PGfxDrawKindEntry> PGfxDrawKindList::FromCache(const PGfxProgramCache& cache,
                                                           const std::vector<uint32_t>& groups)
{
    std::vector<PGfxDrawKindEntry> out;
    cache.ForEachOf(PGfxDrawJournal::RecordFormat,
                    [&](const PGfxProgramCache::Digest&, const PGfxProgramCache::Record& r) {
                        PGfxDrawKindEntry e;
                        // A record that does not decode, or whose group a list could not hold, is
                        // passed over without an error, so the result can be shorter than the
                        // journal.
                        if (!PGfxDrawJournal::DecodeRecord(r.binary.data(), r.binary.size(), e.kind, e.group, &e.place) ||
                            e.group >= MaxGroup)
                            return;
                        if (groups.empty() || std::find(groups.begin(), groups.end(), e.group) != groups.end())
                            out.push_back(e);
                    });
    return out;
}

// Works in two passes. The first gathers the places of each group and kind and the kinds listed
// for whole groups; the second decides for each entry. The split is needed because a whole-group
// entry late in the list also removes place entries that come before it.
std::vector<PGfxDrawKindEntry> PGfxDrawKindList::JoinPlaces(const std::vector<PGfxDrawKindEntry>& entries,
                                                            uint32_t share)
{
    // A kind of a group, by its group and bytes.
    auto keyOf = [](const PGfxDrawKindEntry& e) {
        const std::vector<uint8_t> bytes = e.kind.Encode();
        // The group is all digits, so the first colon ends it and no two pairs of group and bytes
        // share a key, whatever the bytes are.
        return std::to_string(e.group) + ":" + std::string(bytes.begin(), bytes.end());
    };
    // Sets, so that an entry listed twice does not count as two places in the share test.
    std::map<uint32_t, std::set<std::string>> groupPlaces;
    std::unordered_map<std::string, std::set<std::string>> kindPlaces;
    std::unordered_set<std::string> whole;
    // The kinds listed for a whole group, by their bytes, with the first such group.
    std::unordered_map<std::string, uint32_t> wholeGroup;
    for (const PGfxDrawKindEntry& e : entries) {
        if (e.place.empty()) {
            whole.insert(keyOf(e));
            const std::vector<uint8_t> bytes = e.kind.Encode();
            // emplace leaves an existing value alone, so the first whole group listed for these
            // bytes is kept.
            wholeGroup.emplace(std::string(bytes.begin(), bytes.end()), e.group);
        } else {
            groupPlaces[e.group].insert(e.place);
            kindPlaces[keyOf(e)].insert(e.place);
        }
    }
    std::vector<PGfxDrawKindEntry> out;
    std::unordered_set<std::string> written;
    for (const PGfxDrawKindEntry& e : entries) {
        const std::string key = keyOf(e);
        if (e.place.empty()) {
            if (written.insert(key).second)
                out.push_back(e);
            continue;
        }
        if (whole.count(key))
            continue;
        // A cache keeps a kind for one whole group: one listed for a whole group already stays
        // listed for each place of another.
        const std::vector<uint8_t> bytes = e.kind.Encode();
        const auto other = wholeGroup.find(std::string(bytes.begin(), bytes.end()));
        const bool wholeElsewhere = other != wholeGroup.end() && other->second != e.group;
        const std::set<std::string>& all = groupPlaces[e.group];
        const size_t at = kindPlaces[key].size();
        // With share 2 and five places in the group, a kind at two places stays apart (2 * 2 < 5)
        // and one at three is joined (3 * 2 >= 5). A share of 0 counts as 1, and the 64-bit
        // product cannot overflow.
        if (at <= 1 || uint64_t(at) * std::max(share, 1u) < all.size()) {
            // The place is part of this key, so the same kind can be written once for each place;
            // the bare key marks a kind already written for the group.
            if (written.insert(key + "\n" + e.place).second)
                out.push_back(e);
        } else if (!wholeElsewhere) {
            if (written.insert(key).second)
                out.push_back({e.group, e.kind});
        } else if (written.insert(key).second) {
            // Listed for each of the group's places instead, where its first entry stood.
            for (const std::string& place : all)
                out.push_back({e.group, e.kind, place});
        }
    }
    return out;
}

// One record of the journal's format is enough. Its bytes are not decoded, so a record FromCache
// would pass over counts too.
bool PGfxDrawKindList::HasJournal(const PGfxProgramCache& cache)
{
    bool journal = false;
    cache.ForEachOf(PGfxDrawJournal::RecordFormat,
                    [&](const PGfxProgramCache::Digest&, const PGfxProgramCache::Record&) { journal = true; });
    return journal;
}

size_t PGfxDrawKindList::Seed(PGfxProgramCache& cache, const std::vector<PGfxDrawKindEntry>& entries)
{
    // Holds the digests already in the cache and, as the loop runs, those added from the list, so
    // one test covers both kinds of duplicate.
    std::unordered_set<PGfxProgramCache::Digest, PGfxProgramCache::DigestHash> kept;
    cache.ForEachOf(PGfxDrawJournal::RecordFormat,
                    [&](const PGfxProgramCache::Digest& d, const PGfxProgramCache::Record&) { kept.insert(d); });
    size_t taken = 0;
    for (const PGfxDrawKindEntry& e : entries) {
        const std::vector<uint8_t> bytes = e.kind.Encode();
        // The group is not part of the digest: a kind listed without a place for groups 1 and 2
        // gives the same digest twice, and only group 1 gets it.
        const PGfxProgramCache::Digest digest = PGfxDrawJournal::DigestOf(bytes, e.place);
        // The insert must stay last: an entry refused for its group or place then leaves no digest
        // behind that would block a valid later one.
        if (e.group >= MaxGroup || (!e.place.empty() && !PGfxDrawJournal::PlaceNameValid(e.place)) ||
            !kept.insert(digest).second)
            continue;
        cache.Put(digest, PGfxDrawJournal::RecordFormat, PGfxDrawJournal::EncodeRecord(e.kind, e.group, e.place));
        ++taken;
    }
    return taken;
}
