// Player command: scout the target. The pilot stays defensive at the edge of the medium range class,
// where its sensors reach the target and its weapons mostly do not, keeping its shields and
// engines strong; after forty seconds the task is done.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_Recon

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 1); setAttitude(this, 1, 30); setAttitude(this, 3, 160); setSystemPriority(this, 2, 150); setSystemPriority(this, 3, 150); setTerritory(this, TTarget, 9000, 14000, 100); Timer(Steer, 2, 0)"
end

Rule
    Event CommandInit
    Action "Timer(ReconOver, 40, 0)"
end

Rule
    Event ReconOver
    Action "tEvent(Accomplished, 0)"
end

end
