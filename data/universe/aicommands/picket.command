// An AI command: a raider screens its carrier (the parameter "ward"). It flies in her
// formation, stays within a short reach of her and fires on whatever comes for her; once it
// knows what its guns do to the nearest enemy it may leave the screen to chase it. The pool
// is the ship itself.

name Picket

Rule
    Event CommandInit
    :Action
        Ward := E.ward;
        tFollow(Ward, 900, 80);
        tGuard(Ward, 2500, 70);
        tRequestNoShipsInRangeEvent(3, 2);
        Timer(PicketLook, 3, 0)
    :end
end

// Every three seconds: with the enemy's ship nearest to her in reach and the guns able to
// hurt it, the picket holds its fire on it.
Rule
    Event PicketLook
    Condition "Ward != 0 & Ward:ship = 1"
    Action "tDamageRecalc(); Prey := tSearchUnit(1, 1); if(Prey != 0 & tDamage(Prey, 3, 2) > 0, tFireTo(Prey, 60), 0); Timer(PicketLook, 3, 0)"
    Else "clearTimer(PicketLook); tClearGuard(); tClearFollow(); tClearFormation(); SendCommand(this, Frenzy, 2, 0)"
end

// Nothing hostile in mid range: the picket stops guarding and lets the formation carry it.
Rule
    Event CO_NoShipsInRange
    Condition "E.ship = this"
    Action "Quiet := Quiet + 1"
end

end
