#pragma once
// One race's commander in a battle: held in the tactical scene's race AI table under its
// race. It keeps one ship AI per scene slot and the race's tactic rule set, an instance of
// a ".tactic" template whose pool (letter T) holds "race".

#include <cstdint>

class ShipAI;
class TScene;
class VarTree;
class cRuleSet;

class RaceAI {
public:
    // Scene slots 1..29; slot 0 stays empty.
    static constexpr int kSlotCount = 30;

    // Makes the race's tactic a copy of the tactic template of that name (case-insensitive)
    // with a new T pool; with caller variables "TacticInit" goes to the race. A name no
    // template has clears the tactic.
    void SetTactic(const char* name, VarTree* callerVariables);
    // Drops the tactic: the ships' commands are cleared and the tactic set (with its pool)
    // goes to the deletion queue.
    void ClearTactic();
    // Destroys the ship AIs, clears the tactic and leaves the scene's table.
    void Destroy();

    TScene* scene = nullptr;
    int32_t race = 0;
    cRuleSet* tactic = nullptr;
    VarTree* tacticVariables = nullptr;  // the tactic's pool, owned by the tactic set
    ShipAI* shipAIs[kSlotCount] = {};    // owned
};
