// Player command: close in on the target and stay at short range. The pilot moves on the target
// until it is at short range, keeps to a band within that range around it, fights at full
// courage and aggression and puts its energy into the engines until it is there. Reaching the
// target does not end the command: it holds the ship at short range until the player cancels
// it or gives another order.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Close

Rule
    Event CommandInit
    Action "TTarget := E.target; tMoveTo(TTarget, 2, 0, 200); Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setAttitude(this, 0, 180); setAttitude(this, 1, 180); setSystemPriority(this, 3, 160); setTerritory(this, TTarget, 0, 2500, 100); Timer(Steer, 2, 0)"
end

end
