// Player command: knock out the target's devices. The pilot fights at short range and marks the
// target as its race's priority so that the shots seek its marked devices.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_AttackDevice

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setAttitude(this, 1, 170); setSystemPriority(this, 1, 170); setTerritory(this, TTarget, 1000, 3500, 100); Timer(Steer, 2, 0)"
end

end
