// An AI command: the ship falls back. It drops whatever it was doing (its orders, the ship it
// guarded, the ground it kept and the formation it flew in, which would otherwise hold it in
// the fight); its pilot turns
// defensive (it only answers ships that shoot at it and keeps away from them), loses its
// courage and puts its energy into the engines; a ship of a swarm leaves it. The race's
// strategy tick restores the pilot's standing values every few seconds, so the command lays
// them on again every two seconds.
// Half a minute after it began to fall back, a ship of another race than the commander's
// leaves the battle: it jumps out where it stands (a drone outruns any chaser, and one that
// hung about out of reach would hold the battle open). The pool is the ship itself.

name Withdraw

Rule
    Event CommandInit
    Action "Withdrawals := Withdrawals + 1; closeOff(this); tClearGuard(); tClearFollow(); tClearTerritory(); Timer(FallBack, 0, 0); Timer(JumpOut, 30, 0)"
end

Rule
    Event JumpOut
    Condition "race() != U.PlayersRace"
    Action "clearselect(9); additem(9, this); startJump(9, this, 0, 1); clearselect(9)"
end

Rule
    Event FallBack
    Action "setUnitState(this, 1); setAttitude(this, 0, 25); setAttitude(this, 3, 160); setSystemPriority(this, 3, 200); tForbid(5, x0); Timer(FallBack, 2, 0)"
end

end
