// Linked into the script engine's test program, which does not link the script function
// library above it. Its tests load the demo's AI scripts and strategy rules, which call the
// library's built-ins: each of those names is registered here as a stand-in that takes any
// arguments and does nothing (it yields 0), so that the scripts compile and the tests run the
// script engine's code as the game does, without what the library's calls would change. A
// test that needs a built-in to act belongs with the library's tests.

#include "script/ScriptFunction.h"

namespace {

class LibraryStandIn final : public ScriptFunction {
public:
    LibraryStandIn(const char* name) : name(name) {}
    const char* Name() override { return name; }
    const ScriptParams* Params() override
    {
        static const ScriptParams any{PARAMS_ANY, nullptr};
        return &any;
    }
    float Evaluate(ExprNode*, ScriptObject*) override { return 0.0f; }

private:
    const char* name;
};

// The library's built-ins that the AI's tactics, commands, scripts and subroutines and the
// strategy rules of the demo call.
LibraryStandIn g_libraryStandIns[] = {
    "addRandomNPC", "BrokerDemand", "call", "canberepaired", "Chance", "ChanceSystem", "chgglobalrelation",
    "ClearRaceTactics", "clearscript", "clearselect", "clearstorymission", "CreateLocation", "dialog", "execlist",
    "FleetAttack", "getdamage", "GetDevices", "getloc", "getUniverseObj", "HasTravelTarget", "isarriving", "isNPC",
    "mail", "numof", "openconduitgate", "pickmax", "playMusic", "SearchUnit", "select", "SendCommand",
    "setAttitude", "setBomberCallChance", "setBomberReleaseChance", "setglobalrelation", "setHelpLimit",
    "SetRaceTactics", "setRetreatLimit", "setstorymission", "setSystemPriority", "setTerritory", "SetTravelTarget",
    "setUnitState", "tClearFire", "tClearMove", "tFireTo", "tForbid", "tGuard", "tMoveTo", "Travel",
    "tRequestNoShipsInRangeEvent", "tRequestShipInRangeEvent", "tSetAttitude", "tShieldMode", "weaponMode",
};

} // namespace
