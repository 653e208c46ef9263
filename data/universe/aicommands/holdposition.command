// An AI command: the ship holds its place for a while, then reports back to its race.
// The pool is the ship itself; times are seconds.

name HoldPosition

Rule
    Event CommandInit
    Action "HoldTarget := E.target; Timer(HoldOver, 20, 0)"
end

Rule
    Event HoldOver
    Action "tEvent(Accomplished, 0)"
end

// Losing its shield ends the hold early.
Rule
    Event CO_ShieldDown
    Condition "E.ship = this"
    Action "clearTimer(HoldOver); tEvent(Failed, 0)"
end

end
