/*
 * Turns the tally of one seed's game into lines of text, reads such lines back, and adds many
 * tallies up into one printed table. Write and Read are two halves of one format: each line starts
 * with a key, the numbers follow, and free text comes last, so a change to one half needs the same
 * change in the other. The closing "end" line tells Read that the text is whole. Table takes
 * records already in memory, sums them in one pass and then prints section by section, using the
 * name functions for its row labels.
 */
#include "autoplay/PlayRecord.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace autoplay {

// Table asks for each number from 1 to kInvariants, so a new invariant needs a case here as well,
// or its row is labelled "?".
const char* InvariantName(int invariant)
{
    switch (invariant) {
    case GameGoesOn: return "the game goes on";
    case BattlesEnd: return "battles end";
    case SavesLoad: return "saves load";
    case MissionsFair: return "missions fair";
    case ListsAgree: return "lists agree";
    case NothingBroken: return "nothing broken";
    case OrdersHold: return "orders hold";
    case NothingLost: return "nothing lost unsaid";
    case FreshStart: return "new games fresh";
    default: return "?";
    }
}

const char* TemperamentName(int temperament)
{
    // The names stand in the order of the enum's values, since the value is the index. The range
    // check keeps a stray number from reading outside the array.
    static const char* const names[] = {"commanding", "idle", "leaving"};
    return temperament >= 0 && temperament < kTemperaments ? names[temperament] : "?";
}

const char* BattleEndName(int end)
{
    static const char* const names[] = {"won", "lost", "left", "game over"};
    return end >= 0 && end < kBattleEnds ? names[end] : "?";
}

namespace {

// Texts are written on one line: line breaks become spaces.
std::string OneLine(std::string s)
{
    // Read takes the text line by line, so a line break left inside a name or a failure's text
    // would cut it short and make its remainder look like a new key. A "\r\n" pair becomes two
    // spaces.
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

} // namespace

std::string PlayRecord::Write() const
{
    std::ostringstream out;
    out << "seed " << seed << "\n";
    out << "turns " << turns << "\n";
    out << "steps " << steps << "\n";
    // One line for each temperament, its number first and then the ends in enum order: "battles 0
    // 5 2 1 0" says that commanding won 5, lost 2, left 1 and had no game over.
    for (int t = 0; t < kTemperaments; ++t) {
        out << "battles " << t;
        for (int e = 0; e < kBattleEnds; ++e)
            out << " " << battles[t][e];
        out << "\n";
    }
    for (const auto& [number, m] : missions) {
        const auto name = missionNames.find(number);
        // The name goes last because it may hold spaces: Read takes the six tallies by position
        // and then the remainder of the line. A mission without a name ends after its numbers.
        out << "mission " << number << " " << m.offered << " " << m.reached << " " << m.won << " " << m.lost << " "
            << m.commanded << " " << m.commandedWon << " " << (name == missionNames.end() ? std::string() : OneLine(name->second)) << "\n";
    }
    out << "saves " << savesWritten << " " << savesChecked << "\n";
    out << "loads " << loads << "\n";
    out << "newgames " << newGames << "\n";
    out << "equip " << equipScreens << "\n";
    out << "colonies " << colonies << "\n";
    out << "conduitsaves " << conduitSaves << "\n";
    // The count stands before the kind for the same reason, as a kind may be several words long.
    for (const auto& [kind, n] : orders)
        out << "order " << n << " " << OneLine(kind) << "\n";
    for (const auto& [kind, n] : paths)
        out << "path " << n << " " << OneLine(kind) << "\n";
    for (const auto& [kind, n] : answers)
        out << "answer " << n << " " << OneLine(kind) << "\n";
    // A failure takes two lines, and the state line has to follow its own failure directly,
    // because Read gives a state to the last failure it has seen.
    for (const Failure& f : failures)
        out << "failure " << f.invariant << " " << f.step << " " << OneLine(f.what) << "\n"
            << "state " << OneLine(f.state) << "\n";
    for (const std::string& s : trail)
        out << "trail " << OneLine(s) << "\n";
    out << "end\n";
    return out.str();
}

// Starts from an empty record, so nothing of an earlier one remains. It returns true only when
// both a readable seed and the "end" line were found; on false the fields read so far stay filled
// in, and the caller should discard them. Lines with an unknown key are passed over.
bool PlayRecord::Read(const std::string& text)
{
    *this = PlayRecord();
    std::istringstream in(text);
    std::string line;
    bool ended = false, seeded = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "seed") {
            seeded = bool(words >> seed);
        } else if (key == "turns") {
            words >> turns;
        } else if (key == "steps") {
            words >> steps;
        } else if (key == "battles") {
            int t = -1;
            words >> t;
            // The number read is used as an array index, so a line with a temperament out of range
            // is skipped.
            if (t >= 0 && t < kTemperaments)
                for (int e = 0; e < kBattleEnds; ++e)
                    words >> battles[t][e];
        } else if (key == "mission") {
            int number = 0;
            MissionTally m;
            // The mission is stored only when its number and all six tallies can be read. A second
            // line for the same mission replaces the first, unlike orders, paths and answers,
            // which add up.
            if (words >> number >> m.offered >> m.reached >> m.won >> m.lost >> m.commanded >> m.commandedWon) {
                missions[number] = m;
                std::string name;
                std::getline(words >> std::ws, name);
                if (!name.empty())
                    missionNames[number] = name;
            }
        } else if (key == "saves") {
            words >> savesWritten >> savesChecked;
        } else if (key == "loads") {
            words >> loads;
        } else if (key == "newgames") {
            words >> newGames;
        } else if (key == "equip") {
            words >> equipScreens;
        } else if (key == "colonies") {
            words >> colonies;
        } else if (key == "conduitsaves") {
            words >> conduitSaves;
        } else if (key == "order") {
            int n = 0;
            std::string kind;
            // The std::ws drops the blank after the count, which would otherwise become part of
            // the key. From "order 3 attack the leader" the kind is "attack the leader" and the
            // count 3.
            if (words >> n && std::getline(words >> std::ws, kind))
                orders[kind] += n;
        } else if (key == "path") {
            int n = 0;
            std::string kind;
            if (words >> n && std::getline(words >> std::ws, kind))
                paths[kind] += n;
        } else if (key == "answer") {
            int n = 0;
            std::string kind;
            if (words >> n && std::getline(words >> std::ws, kind))
                answers[kind] += n;
        } else if (key == "failure") {
            Failure f;
            words >> f.invariant >> f.step;
            std::getline(words >> std::ws, f.what);
            // Kept even when its text is empty, so that the record still counts as failed.
            failures.push_back(f);
        } else if (key == "state") {
            if (!failures.empty())
                std::getline(words >> std::ws, failures.back().state);
        } else if (key == "trail") {
            std::string s;
            std::getline(words >> std::ws, s);
            trail.push_back(s);
        } else if (key == "end") {
            // A text cut off before this line leaves ended false, which is how a process that
            // stopped while writing is noticed.
            ended = true;
            break;
        }
    }
    return seeded && ended;
}

std::string Table(const std::vector<PlayRecord>& records)
{
    std::map<int, std::string> missionNames;
    std::ostringstream out;
    char line[256];
    int turns = 0, steps = 0, written = 0, checked = 0, loads = 0, newGames = 0;
    int equip = 0, equipSeeds = 0, conduitSaves = 0, conduitSeeds = 0, colonies = 0;
    int battles[kTemperaments][kBattleEnds] = {};
    std::map<int, MissionTally> missions;
    std::map<int, int> seedsReaching, seedsOffered;
    std::map<std::string, int> orders, paths, answers;
    std::map<std::string, int> answerSeeds; // seeds that gave each answer
    // Indexed by the invariant's own number, from 1, so slot 0 stays unused.
    int failures[kInvariants + 1] = {};
    std::set<uint32_t> failedSeeds;
    // The range starts from a real seed; starting from 0 would make 0 the lowest seed of every
    // run.
    uint32_t first = records.empty() ? 0 : records.front().seed, last = first;
    for (const PlayRecord& r : records) {
        first = std::min(first, r.seed);
        last = std::max(last, r.seed);
        turns += r.turns;
        steps += r.steps;
        written += r.savesWritten;
        checked += r.savesChecked;
        loads += r.loads;
        newGames += r.newGames;
        equip += r.equipScreens;
        // The comparison adds 1 or 0, so this counts seeds while the line above counts openings:
        // records with 3, 0 and 2 openings give 5 times in 2 seeds.
        equipSeeds += r.equipScreens > 0;
        colonies += r.colonies;
        conduitSaves += r.conduitSaves;
        conduitSeeds += r.conduitSaves > 0;
        for (const auto& [kind, n] : r.orders)
            orders[kind] += n;
        for (const auto& [kind, n] : r.paths)
            paths[kind] += n;
        for (const auto& [kind, n] : r.answers) {
            answers[kind] += n;
            answerSeeds[kind] += n > 0;
        }
        for (int t = 0; t < kTemperaments; ++t)
            for (int e = 0; e < kBattleEnds; ++e)
                battles[t][e] += r.battles[t][e];
        for (const auto& [number, name] : r.missionNames)
            missionNames[number] = name;
        for (const auto& [number, m] : r.missions) {
            missions[number].offered += m.offered;
            missions[number].reached += m.reached;
            missions[number].won += m.won;
            missions[number].lost += m.lost;
            missions[number].commanded += m.commanded;
            missions[number].commandedWon += m.commandedWon;
            seedsReaching[number] += m.reached > 0;
            seedsOffered[number] += m.offered > 0;
        }
        for (const Failure& f : r.failures) {
            // An invariant outside the range has no row to count in, but its seed is still listed
            // as failed below.
            if (f.invariant >= 1 && f.invariant <= kInvariants)
                ++failures[f.invariant];
            failedSeeds.insert(r.seed);
        }
    }
    // Gives a mission that has a name but no tally a row of zeros. try_emplace leaves tallies
    // already summed as they are.
    for (const auto& [number, name] : missionNames)
        missions.try_emplace(number);

    // Without records the average is given as 0.0 instead of dividing by zero; 30 turns over 4
    // records print as 7.5.
    std::snprintf(line, sizeof line, "seeds %u to %u (%zu), turns played %d (%.1f a seed), steps %d\n", first, last,
                  records.size(), turns, records.empty() ? 0.0 : double(turns) / double(records.size()), steps);
    out << line;
    out << "\nbattles by temperament     won   lost   left   game over\n";
    for (int t = 0; t < kTemperaments; ++t) {
        std::snprintf(line, sizeof line, "  %-22s %6d %6d %6d %6d\n", TemperamentName(t), battles[t][EndWon],
                      battles[t][EndLost], battles[t][EndLeft], battles[t][EndGame]);
        out << line;
    }
    out << "\nmissions                    offered  seeds  battles   won   lost   commanding: won of\n";
    for (const auto& [number, m] : missions) {
        const auto name = missionNames.find(number);
        // The first two figures count seeds, those in which the mission was offered and those in
        // which it was reached; the others count battles. The last pair reads as won of fought
        // under the commanding temperament.
        std::snprintf(line, sizeof line, "  %3d %-24s %6d %6d %8d %5d %6d   %9d %5d\n", number,
                      name == missionNames.end() ? "" : name->second.c_str(), seedsOffered[number],
                      seedsReaching[number], m.reached, m.won, m.lost, m.commandedWon, m.commanded);
        out << line;
    }
    std::snprintf(line, sizeof line, "\nsaves written %d, checked %d; loads from the menu %d; new games %d\n", written,
                  checked, loads, newGames);
    out << line;
    std::snprintf(line, sizeof line, "equipment screen opened %d times in %d seeds; saves in a conduit %d in %d seeds\n",
                  equip, equipSeeds, conduitSaves, conduitSeeds);
    out << line;
    if (colonies > 0) {
        std::snprintf(line, sizeof line, "colonies founded by the player's colony ships: %d\n", colonies);
        out << line;
    }
    if (!orders.empty()) {
        out << "battle orders with the mouse:";
        const char* sep = " ";
        for (const auto& [kind, n] : orders) {
            out << sep << kind << " " << n;
            sep = ", ";
        }
        out << "\n";
    }
    if (!paths.empty()) {
        out << "paths back to the start, saves at chosen moments, list pages:";
        const char* sep = " ";
        for (const auto& [kind, n] : paths) {
            out << sep << kind << " " << n;
            sep = ", ";
        }
        out << "\n";
    }
    if (!answers.empty()) {
        // One line a proposal or hail: each answer with the times given and in how many seeds.
        out << "answers to the inbox's proposals and the battles' hails (times, seeds):\n";
        std::string kind;
        for (const auto& [key, n] : answers) {
            // Keys have the form "kind: answer", and the map's order puts answers with the same
            // "kind: " start side by side, so one line can gather them. With "trade: no" given 2
            // times in 1 seed and "trade: yes" 3 times in 2 seeds, the line is "trade: no 2 (1),
            // yes 3 (2)".
            const size_t colon = key.find(": ");
            const std::string k = colon == std::string::npos ? key : key.substr(0, colon);
            const std::string answer = colon == std::string::npos ? std::string() : key.substr(colon + 2);
            if (k != kind) {
                // Only the first kind goes without a line break before it, as the heading has
                // already ended its line.
                out << (kind.empty() ? "" : "\n") << "  " << k << ":";
                kind = k;
            } else {
                out << ",";
            }
            out << " " << answer << " " << n << " (" << answerSeeds[key] << ")";
        }
        out << "\n";
    }
    out << "\nfailures by invariant\n";
    for (int i = 1; i <= kInvariants; ++i) {
        std::snprintf(line, sizeof line, "  %d %-20s %d\n", i, InvariantName(i), failures[i]);
        out << line;
    }
    if (!failedSeeds.empty()) {
        out << "\nfailed seeds:";
        for (uint32_t s : failedSeeds)
            out << " " << s;
        out << "\n";
        for (const PlayRecord& r : records)
            for (const Failure& f : r.failures) {
                // Only the short, bounded beginning is formatted in the fixed buffer; the
                // failure's text and state go straight to the stream, where their length does not
                // matter. The failures follow the order of the records passed in, while the seed
                // list above is sorted by the set.
                std::snprintf(line, sizeof line, "  seed %u step %d, %d (%s): ", r.seed, f.step, f.invariant,
                              InvariantName(f.invariant));
                out << line << f.what << "\n      at " << f.state << "\n";
            }
    }
    return out.str();
}

} // namespace autoplay
