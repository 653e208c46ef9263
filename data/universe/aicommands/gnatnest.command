// An AI command: the Broodmother's nest. She keeps to the far edge of the fight around the
// spot she started from (the parameter "nest"), puts her power into her shields and her
// bay, and lets her pilot send the gnats out and call them home: they go only when enough
// of them would live through the flak, and come back when too few are left. Once she has
// lost half her hull she calls every gnat home and falls back. She leads a wedge (the second
// formation) whose ships fire at what she fires at: a picket that screens her flies in it.
// The pool is the ship itself.

name GnatNest

Rule
    Event CommandInit
    :Action
        Nest := E.nest;
        tSetFormation(2, 1);
        tSetTerritory(Nest, 1500, 6000, 2000, 70, 1);
        tSetSystemPriority(2, 160);
        tShieldMode(0);
        setBomberReleaseChance(this, 30);
        setBomberCallChance(this, 25);
        setBomberCallLimit(this, 35);
        tRequestCriticalDamageEvent(race(), 50);
        Timer(NestLook, 5, 0)
    :end
end

// Every five seconds: how fast she goes, and whether her gnats are out.
Rule
    Event NestLook
    Action "Speed := tGetVelocity(); Top := tGetMaxVelocity(); Kind := tUnitType(); Fit := tUnitTypeValue(Kind); Timer(NestLook, 5, 0)"
end

Rule
    Event CO_BombersDestroyed
    Condition "E.ship = this"
    Action "Lost := Lost + 1"
end

Rule
    Event CO_CriticalDamage
    Condition "E.ship = this"
    Action "clearTimer(NestLook); tClearTerritory(); tClearSystemPriorities(); setBomberCallLimit(this, 100); SendCommand(this, Withdraw, 2, 0)"
end

end
