// An AI command: a raider screens its carrier (the parameter "ward"). It flies in her
// formation, stays within a short reach of her and fires on whatever comes for her: the
// weakest enemy it can hurt draws its guns, and its darts too once that enemy is in reach
// (short or middle range) and a dart would hurt its shield or hull there. The pool is the
// ship itself.

name Picket

Rule
    Event CommandInit
    :Action
        Ward := E.ward;
        clearselect(1); GetDevices(this, 1); Rack := pickmax(1, S.devtype = 32); clearselect(1);
        tFollow(Ward, 900, 80);
        tGuard(Ward, 2500, 70);
        tRequestNoShipsInRangeEvent(3, 2);
        Timer(PicketLook, 3, 0)
    :end
end

// Every three seconds, while she lives: the weakest enemy the race sees (the sturdiest
// outside a race tactic), its guns' fire when they can hurt it, and its darts when it is in
// reach.
Rule
    Event PicketLook
    Condition "Ward != 0 & Ward:ship = 1"
    :Action
        tDamageRecalc();
        Prey := tSearchUnit(1, 1); if(Prey = 0, set(Prey, SearchUnit(race(), 0, 1)), 0);
        if(Prey != 0 & tDamage(Prey, 3, 2) > 0, tFireTo(Prey, 60), 0);
        Reach := if(Prey != 0, range(this, Prey), 0);
        if(Rack != 0 & Rack:ammo > 0 & Reach >= 2 & Reach <= 3 & weaponDamage(Rack, Prey, Reach, 1) + weaponDamage(Rack, Prey, Reach, 2) > 0, targetWeapon(Rack, Prey), 0);
        Timer(PicketLook, 3, 0)
    :end
    Else "clearTimer(PicketLook); tClearGuard(); tClearFollow(); tClearFormation(); SendCommand(this, Frenzy, 2, 0)"
end

// Nothing hostile in mid range: the picket stops guarding and lets the formation carry it.
Rule
    Event CO_NoShipsInRange
    Condition "E.ship = this"
    Action "Quiet := Quiet + 1"
end

end
