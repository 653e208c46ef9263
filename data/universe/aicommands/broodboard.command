// An AI command for a Brood boarding tender: close on the prize to medium range with the
// shields up, and once the prize is that near, send every pinnace of the pod bay at it. The
// pool is the ship itself; the prize comes as E.prize.

name BroodBoard

Rule
    Event CommandInit
    Action "Prize := E.prize; tMoveTo(Prize, 3, 1, 100); tShieldMode(1); tForbid(1, xx1xxxx); tSetAttitude(0, 160); tRequestShipInRangeEvent(3, 2)"
end

// The prize is within medium range: the pods go, and the tender holds where it is. It notes
// how many of the prize's breach points are still free to the Brood.
Rule
    Event CO_ShipInRange
    Condition "E.ship = this & E.shipinrange = Prize"
    Action "clearselect(2); GetDevices(this, 2); PodBay := pickmax(2, S.devtype = 16); clearselect(2); if(PodBay != 0, weaponMode(PodBay, 1, Prize), 0); Breaches := numBreachPoints(Prize, 1, race()); Sent := Sent + 1; tClearMove()"
end

// Another ship came into range first: the request is renewed.
Rule
    Event CO_ShipInRange
    Condition "E.ship = this & E.shipinrange != Prize"
    Action "tRequestShipInRangeEvent(3, 2)"
end

end
