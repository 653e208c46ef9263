// Player command: fly close enough to scan the target. The tactic button of the tactical interface gives it
// to the selected ships with the scene's target as E.target; the pool is the ship.

name Player_Recon

Rule
    Event CommandInit
    Action "CommandTarget := E.target"
end

Rule
    Event CO_TargetReached
    Condition "E.ship = this"
    Action "Scanned := Scanned + 1; tEvent(Accomplished, 0)"
end

end
