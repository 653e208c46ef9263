#pragma once
// What one seed's game came to: the turns played, the battles by the player's temperament and
// how they ended, the missions reached, won and lost, the saves written and checked, and the
// failures of what must always hold, each with the step and the state to replay it. A record
// is written as lines of text (one process a seed) and read back to make the table of a run.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace autoplay {

// What must always hold, by number (the table's failure columns).
enum Invariant : int {
    GameGoesOn = 1,     // the date advances; no battle comes back that can neither be won nor left
    BattlesEnd = 2,     // a battle ends or may be left in bounded game time; closing ships close
    SavesLoad = 3,      // every save loads back, here and in a fresh process, byte for byte
    MissionsFair = 4,   // an idle player wins no mission that asks for action
    ListsAgree = 5,     // lost ships are gone everywhere; ships are where they are said to be
    NothingBroken = 6,  // no text key on screen, no ERROR in the log, no crash
    OrdersHold = 7,     // a battle order given with the mouse does what it says
    NothingLost = 8,    // what the player owns goes only with a battle, a founding or a message
    FreshStart = 9,     // a new game starts as the first of the process did, whatever came before
    kInvariants = 9,
};
const char* InvariantName(int invariant);

enum Temperament : int { Commanding = 0, Idle = 1, Leaving = 2, kTemperaments = 3 };
const char* TemperamentName(int temperament);

// How a battle ended for the player.
enum BattleEnd : int { EndWon = 0, EndLost = 1, EndLeft = 2, EndGame = 3, kBattleEnds = 4 };
const char* BattleEndName(int end);

struct MissionTally {
    int offered = 0; // times a place came to carry the mission (the mail and the views name it)
    int reached = 0; // battles of the mission entered
    int won = 0;
    int lost = 0;
    int commanded = 0;    // battles of the mission the commanding temperament fought
    int commandedWon = 0; // ... and won
};

struct Failure {
    int invariant = 0;
    int step = 0;
    std::string what;
    std::string state;
};

struct PlayRecord {
    uint32_t seed = 0;
    int turns = 0;
    int steps = 0;
    int battles[kTemperaments][kBattleEnds] = {};
    std::map<int, MissionTally> missions;
    std::map<int, std::string> missionNames;
    int savesWritten = 0;
    int savesChecked = 0;
    int loads = 0;
    int newGames = 0;
    int equipScreens = 0; // times the equipment screen was opened over a ship
    int colonies = 0;     // colonies the player's colony ships were sent to found
    int conduitSaves = 0; // saves written while the player's fleet travelled a conduit
    std::map<std::string, int> orders; // the battle orders given with the mouse, by kind
    std::map<std::string, int> paths;  // the ways back to the start and the saves at chosen moments, by kind
    // The answers given to the inbox's proposals and the battles' hails ("kind: answer"), and
    // those left to run out ("kind: left to expire").
    std::map<std::string, int> answers;
    std::vector<Failure> failures;
    std::vector<std::string> trail; // the last steps before the first failure

    // Lines "key value..." ending with "end".
    std::string Write() const;
    // False when the text holds no whole record.
    bool Read(const std::string& text);
};

// The table of a run over several seeds.
std::string Table(const std::vector<PlayRecord>& records);

} // namespace autoplay
