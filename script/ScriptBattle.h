#pragma once
// What the script's event dispatch asks of the battle that runs in the main view: the race
// AIs present, each one's tactic rule set, the ships each AI knows by their places, and each
// ship's race and command rule set. The tactical scene answers it; the main view tells which
// scene runs (ScriptView), and a call made while no view or no battle is there finds none.
//
// The ships are the battle's objects as script objects (their race is their GetRace).

class ScriptObject;
class cRuleSet;

class ScriptBattle {
public:
    // Races a battle can hold, numbered 0..kRaceCount-1.
    static constexpr int kRaceCount = 50;

    virtual ~ScriptBattle() = default;

    // Whether the race has an AI in the battle.
    virtual bool HasRaceAI(int race) = 0;
    // The tactic rule set of the race's AI (nullptr without an AI or a tactic).
    virtual cRuleSet* RaceTactic(int race) = 0;
    // The number of ship places of a race AI, and the ship its AI knows at a place (nullptr
    // for an empty place or a race without an AI).
    virtual int RaceShipPlaces(int race) = 0;
    virtual ScriptObject* RaceShip(int race, int place) = 0;
    // A ship's command rule set (nullptr without one, or for an object that is no ship of
    // the battle), and dropping its command (its race hears "ClearCommand").
    virtual cRuleSet* ShipCommand(ScriptObject* ship) = 0;
    virtual void ClearShipCommand(ScriptObject* ship) = 0;
};

// The main view as the script sees it: the battle it runs, if any.
class ScriptView {
public:
    virtual ~ScriptView() = default;
    virtual ScriptBattle* RunningBattle() = 0;
};

// The main view registers itself while it exists (nullptr unregisters).
void SetScriptView(ScriptView* view);
ScriptView* GetScriptView();
// The battle of the registered view; nullptr without a view or a battle.
ScriptBattle* MainViewBattle();
