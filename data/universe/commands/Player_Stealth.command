// Player command: keep out of sight of the target. The tactic button of the tactical interface gives it
// to the selected ships with the scene's target as E.target; the pool is the ship.

name Player_Stealth

Rule
    Event CommandInit
    Action "CommandTarget := E.target"
end

Rule
    Event CO_Detected
    Condition "E.ship = this"
    Action "tEvent(Failed, 0)"
end

end
