// Player command: run away from the target. The tactic button of the tactical interface gives it
// to the selected ships with the scene's target as E.target; the pool is the ship.

name Player_Runaway

Rule
    Event CommandInit
    Action "CommandTarget := E.target; Timer(RunawayOver, 30, 0)"
end

Rule
    Event RunawayOver
    Action "tEvent(Accomplished, 0)"
end

end
