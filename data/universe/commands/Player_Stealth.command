// Player command: stay unseen. The pilot turns passive, keeps apart from the other ships and far
// from the target, and saves the weapon energy for the engines.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Stealth

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 0); setAttitude(this, 2, 0); setAttitude(this, 3, 200); setSystemPriority(this, 1, 20); setSystemPriority(this, 3, 150); setTerritory(this, TTarget, 15000, 30000, 100); Timer(Steer, 2, 0)"
end

end
