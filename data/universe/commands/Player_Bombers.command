// Player command: send the bomber squadrons at the target. The pilot releases and calls its bombers
// at every chance and keeps its carrier out of the short range class.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Bombers

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setBomberReleaseChance(this, 100); setBomberCallChance(this, 100); setTerritory(this, TTarget, 9000, 18000, 100); Timer(Steer, 2, 0)"
end

end
