#pragma once
// One race's commander in a battle: held in the tactical scene's race AI table under its
// race. It keeps one ship AI per scene slot and the race's tactic rule set, an instance of
// a ".tactic" template whose pool (letter T) holds "race".

#include <cstdint>

class ShipAI;
class TScene;
class VarTree;
class TShip;
class URaceAI;
class cRuleSet;

class RaceAI {
public:
    // Scene slots 1..29; slot 0 stays empty.
    static constexpr int kSlotCount = 30;

    // Joins the scene under the descriptor's race: the relation codes toward every race
    // (0 self, 1 ally above 50, 2 hostile below 0, 3 neutral) and a ship AI for every slotted
    // ship of the scene. False without a scene or a race, or when a ship cannot be added.
    bool Init(TScene* scene, URaceAI* descriptor);
    // A ship AI for the ship's scene slot (replacing one there); a ship without a slot is
    // ignored with success.
    bool AddShip(TShip* ship);
    // The ship leaves: the others forget it and its ship AI goes.
    void RemoveShip(TShip* ship);
    // Every other ship AI forgets the ship. The ship AIs hold no pilot records yet, so
    // there is nothing further to clear.
    void ForgetShip(TShip* ship, bool removed);
    // Every pilot whose object target is the object loses it (no pilots yet: nothing).
    void ForgetObject(class ScriptObject* object);
    // Whether the ship's slot holds a ship AI for this ship.
    bool HasShip(const TShip* ship) const;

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
    URaceAI* descriptor = nullptr;
    // Relation code toward every race: 0 self, 1 ally, 2 hostile, 3 neutral.
    uint8_t relations[50] = {};
    bool aiInitPending = false;
};
