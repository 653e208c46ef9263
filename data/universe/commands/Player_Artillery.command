// Player command: bombard the target from afar. The pilot keeps to the long range class of the
// target and puts its energy into the weapons.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Artillery

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setAttitude(this, 0, 80); setSystemPriority(this, 1, 200); setSystemPriority(this, 3, 60); setTerritory(this, TTarget, 9000, 20000, 100); Timer(Steer, 2, 0)"
end

end
