// An AI command: the ship fights to the end, alone: it leaves any formation it flew in or
// led, the ship it guarded and the ground it kept, so that nothing holds it back. Every gun
// it has is switched on and takes the larger share of its power. Its pilot's courage and
// aggression are raised
// and kept high (the race's strategy tick would restore them every few seconds), and its guns
// fire wildly: every weapon loses precision, and the salvos are counted. The pool is the ship
// itself.

name Frenzy

Rule
    Event CommandInit
    Action "tClearFormation(); tClearGuard(); tClearTerritory(); activateDevCat(this, 1, 1); systemLevel(this, 1, 60); clearselect(5); GetDevices(this, 5); execlist(5, if(S.weapon != 0, setPrecision(S.this, 45) + requestFiredEvent(S.this, 1), 0)); clearselect(5); Timer(Rage, 0, 0)"
end

Rule
    Event Rage
    Action "setUnitState(this, 2); setAttitude(this, 0, 200); setAttitude(this, 1, 200); setAttitude(this, 3, 50); Timer(Rage, 2, 0)"
end

Rule
    Event Fired
    Action "Salvos := Salvos + 1"
end

end
