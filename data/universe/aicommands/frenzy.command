// An AI command: the ship fights to the end. Its pilot's courage and aggression are raised
// and kept high (the race's strategy tick would restore them every few seconds). The pool is
// the ship itself.

name Frenzy

Rule
    Event CommandInit
    Action "Timer(Rage, 0, 0)"
end

Rule
    Event Rage
    Action "setUnitState(this, 2); setAttitude(this, 0, 200); setAttitude(this, 1, 200); setAttitude(this, 3, 50); Timer(Rage, 2, 0)"
end

end
