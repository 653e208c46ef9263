#pragma once
// What the universe asks of the battle that runs (the tactical scene): to let go of universe
// objects that are deleted, to bring in a ship that arrives at the battle's place, and to
// take a mission's reserve ships. The tactical scene answers it; the universe never looks
// inside the battle.

class ScriptObject;
class UEntity;
class UShip;

class UBattleRequests {
public:
    virtual ~UBattleRequests() = default;

    // A universe object is about to be deleted: everything of the battle lets go of it.
    virtual void ForgetUniverseObject(ScriptObject* object) = 0;
    // A ship entity is about to be deleted: its tactical ship goes first.
    virtual void ForgetShipEntity(UShip* entity) = 0;
    // The location the battle is at (nullptr while it has none).
    virtual UEntity* SceneLocation() = 0;
    // Whether the ship entity has a tactical ship in the battle already.
    virtual bool HasTacticalShip(UShip* entity) = 0;
    // The ship entity appears in the battle in a free place.
    virtual void BringInShip(UShip* entity) = 0;
    // The ships under the entity join the battle's reserve; false when one cannot.
    virtual bool AddReserve(UEntity* entity) = 0;
};

// The battle the universe talks to: the main view's tactical scene, or else the scene that
// runs without the view; nullptr when no battle runs.
UBattleRequests* CurrentBattle();
// A tactical scene says that it runs once it has started, and that it is gone (which only
// clears the battle when it is the one that runs).
void SetRunningBattle(UBattleRequests* battle);
void ClearRunningBattle(UBattleRequests* battle);
