// Player command: close in on the target. The tactic button of the tactical interface gives it
// to the selected ships with the scene's target as E.target; the pool is the ship.

name Player_Close

Rule
    Event CommandInit
    Action "CommandTarget := E.target"
end

Rule
    Event CO_TargetReached
    Condition "E.ship = this"
    Action "tEvent(Accomplished, 0)"
end

end
