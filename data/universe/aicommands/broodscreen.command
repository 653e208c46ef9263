// An AI command for a Brood raider that screens a boarding tender: it keeps within reach of
// the tender and fires at whatever comes closest to it. The pool is the ship itself; the
// tender comes as E.ward.

name BroodScreen

Rule
    Event CommandInit
    Action "Ward := E.ward; tGuard(Ward, 2500, 80); tForbid(1, xx1xxxx); tSetAttitude(1, 170); tRequestShipInRangeEvent(2, 2); tRequestNoShipsInRangeEvent(3, 2)"
end

// A hostile ship came within short range: it is the one to hit.
Rule
    Event CO_ShipInRange
    Condition "E.ship = this"
    Action "tFireTo(E.shipinrange, 100); tRequestShipInRangeEvent(2, 2)"
end

// Nothing hostile left within medium range: the raider stops chasing and keeps to its ward.
Rule
    Event CO_NoShipsInRange
    Condition "E.ship = this"
    Action "tClearFire(); tGuard(Ward, 2500, 80); tRequestNoShipsInRangeEvent(3, 2)"
end

end
