// Player command: wear the target's shields down. The pilot fights at medium range with its energy
// in the weapons; a ship that runs low on energy counts its drained shots.
// The tactic button of the tactical interface gives the command to the selected ships with
// the scene's target as E.target; the pool is the ship. The target stays in TTarget, which
// the interface reads to cancel the command. The race's strategy tick restores the pilot's
// standing values every few seconds, so the command lays its own on again every two seconds.

name Player_DrainShield

Rule
    Event CommandInit
    Action "TTarget := E.target; Timer(Steer, 0, 0)"
end

Rule
    Event Steer
    Action "setUnitState(this, 2); setAttitude(this, 1, 160); setSystemPriority(this, 1, 180); setTerritory(this, TTarget, 2000, 6000, 100); Timer(Steer, 2, 0)"
end

Rule
    Event CO_EnergyLow
    Condition "E.ship = this"
    Action "DrainShots := DrainShots + 1"
end

end
