// Player command: break the target's hull. The pilot closes to short range at full aggression with
// its energy in the weapons and shields.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_DestroyHull

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setAttitude(this, 0, 160); setAttitude(this, 1, 200); setSystemPriority(this, 1, 180); setSystemPriority(this, 2, 120); setTerritory(this, TTarget, 0, 3000, 100); Timer(Steer, 2, 0)"
end

end
