// Player command: run away from the target. The pilot turns defensive, loses its courage, puts its
// energy into the engines and keeps beyond the long range class of the target; after half a
// minute the task is done.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Runaway

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 1); setAttitude(this, 0, 20); setAttitude(this, 1, 20); setSystemPriority(this, 3, 200); setTerritory(this, TTarget, 22000, 40000, 100); Timer(Steer, 2, 0)"
end

Rule
    Event CommandInit
    Action "Timer(RunawayOver, 30, 0)"
end

Rule
    Event RunawayOver
    Action "tEvent(Accomplished, 0)"
end

end
