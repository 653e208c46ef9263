// An AI command: a dart raider's run on its mark (the parameter "mark"). The raider closes
// to middle range and holds its guns on the mark; once the mark is in reach (short or middle
// range) its crew aims the dart rack at it and the cinder darts go. It wants word when a
// Concord ship comes close and when its own hull is half gone. Hurt that badly, or facing
// four times its number, it breaks off: it stops firing, drops its orders and falls back (the
// Withdraw command takes over). The pool is the ship itself; times are seconds.

name DartRun

Rule
    Event CommandInit
    :Action
        Mark := E.mark;
        Runs := Runs + 1;
        clearselect(1); GetDevices(this, 1); Rack := pickmax(1, S.devtype = 32); clearselect(1);
        tClearAttitudes();
        tSetAttitude(1, 150);
        tChangeAttitude(0, 20, 0);
        tMoveTo(Mark, 3, 1, 80);
        tFireTo(Mark, 90);
        setMissileReleaseChance(this, 20);
        tRequestShipInRangeEvent(2, 2);
        tRequestCriticalDamageEvent(race(), 50);
        tRequestOverforceEvent(400);
        tRequestDetectionEvent();
        Timer(DartLook, 2, 0)
    :end
end

// Every two seconds: a mark that is gone gives way to the weakest hostile the race sees
// (outside a race tactic, the sturdiest one the race knows of); a mark in reach gets the
// darts while the rack holds any.
Rule
    Event DartLook
    Condition "Mark = 0 | Mark:ship = 0"
    Action "Mark := tSearchUnit(1, 1); if(Mark = 0, set(Mark, SearchUnit(race(), 0, 1)), 0); if(Mark != 0, tMoveTo(Mark, 3, 1, 80) + tFireTo(Mark, 90), 0); Timer(DartLook, 2, 0)"
    Else "if(Rack != 0 & Rack:ammo > 0 & range(this, Mark) >= 2 & range(this, Mark) <= 3, targetWeapon(Rack, Mark), 0); Timer(DartLook, 2, 0)"
end

// Its rack empty and its last dart burst, the run is over: the raider drops the command and
// its race's tactic takes it on from there.
Rule
    Event DartLook
    Condition "Rack != 0 & Rack:ammo = 0"
    Action "clearselect(2); select(2, S.missile = 1 & S.launcher = this); if(numof(2) = 0, clearTimer(DartLook) + set(Spent, 1) + tClearCommand(), 0); clearselect(2)"
end

// A Concord ship within close range: the raider turns to it and keeps its speed up.
Rule
    Event CO_ShipInRange
    Condition "E.ship = this & E.shipinrange != 0"
    Action "Close := E.shipinrange; tFireTo(Close, 70); tEngineMode(1); Closes := Closes + 1"
end

// Shot at out of the dark: the raider knows it has been seen.
Rule
    Event CO_Detected
    Condition "E.ship = this"
    Action "Seen := 1; tChangeSystemPriority(2, 30, 1)"
end

Rule
    Event CO_CriticalDamage
    Condition "E.ship = this"
    Action "localEvent(BreakOff)"
end

Rule
    Event CO_Overforce
    Condition "E.ship = this"
    Action "localEvent(BreakOff)"
end

Rule
    Event BreakOff
    Action "clearTimer(DartLook); tFireMode(0); tClearFire(); tClearMove(); tClearSystemPriorities(); SendCommand(this, Withdraw, 2, 0)"
end

end
