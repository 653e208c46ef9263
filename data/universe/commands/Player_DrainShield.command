// Player command: wear the target's shields down. The tactic button of the tactical interface gives it
// to the selected ships with the scene's target as E.target; the pool is the ship.

name Player_DrainShield

Rule
    Event CommandInit
    Action "CommandTarget := E.target"
end

Rule
    Event CO_EnergyLow
    Condition "E.ship = this"
    Action "DrainShots := DrainShots + 1"
end

end
