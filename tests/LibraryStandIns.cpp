// Linked into the test programs of the folders from the script engine up to the one below the
// script function library, which do not link the library. Their tests load the demo's
// universe, AI scripts and rules, whose scripts call the library's built-ins: each name they
// call is registered here as a stand-in that takes any arguments and does nothing (it yields
// 0), so that the scripts compile and the tests run the lower folders' code as the game does,
// without what the library's calls would change. A test that needs a built-in to act belongs
// with the library's tests (tests/scriptlib/). A script of the demo that calls a built-in of
// the library missing here fails to load in these programs, naming its file and line: add the
// name.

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

// The library's built-ins that the demo's scripts call (data/universe/).
LibraryStandIn g_libraryStandIns[] = {
    "actcommand", "activateDevCat", "activateDevType", "add2fleet", "addBreachPoint", "addDockPoint", "additem",
    "addNavigPoint", "addNPC", "addRandomNPC", "addShipXP", "addXP", "animateShip", "appear", "appearFleet",
    "BattleChance", "BrokerDemand", "call", "camBoatView", "camGoRound", "camLockPos", "camLookAt",
    "camMoveAndTurn", "camMoveTo", "camMoveToShip", "camOrientAbs", "camOrientRoll", "camRoll", "camShift",
    "camTurnTo", "camViewedBoat", "camWeaponView", "canberepaired", "Chance", "ChanceSystem", "changeActionMoral",
    "changeHealth", "chgglobalrelation", "clearArea", "clearlocalwarnings", "clearOrient", "ClearRaceTactics",
    "clearscript", "clearselect", "clearstorymission", "clearwarning", "closeAbs", "closeconduitgate", "closeShip",
    "conclusion", "conduit", "consequence", "constructioneverpercent", "copyif", "CreateLocation", "deselect",
    "devicepercent", "dialog", "disablewarning", "distance", "enableDodge", "enableUnit", "enableUserQuit",
    "enemyThreat", "equalSysLevels", "evacuate", "execlist", "firstnotscanned", "FleetAttack", "forceOrient",
    "getdamage", "getDetected", "GetDevices", "getglobalrelation", "gethidden", "getIdentified", "getloc", "getn",
    "getScanned", "getSceneObj", "GetsDevices", "getUniverseObj", "giveresource", "guiSelect", "hasDevType",
    "HasTravelTarget", "hidedialog", "hideShip", "inArea", "isarriving", "isat", "isname", "isNPC", "jumpInShips",
    "loadWeapon", "mail", "makeFullyKnown", "maxlist", "message", "MissionObjective", "missionreusable", "moveNPC",
    "mystery", "notitle", "notutorial", "npc", "numof", "openconduitgate", "pickfirst", "pickmax", "playEfx",
    "playMusic", "precacheNPC", "probe", "quitMission", "race", "Race2Civilization", "RaiseMoral", "range",
    "removeitem", "scanEnable", "SearchUnit", "select", "selectex", "SendCommand", "sendNPC", "sendTransport",
    "setArea", "setAreaAbs", "setAttitude", "setBomberCallChance", "setBomberCallLimit", "setBomberReleaseChance",
    "setDetectedFaded", "setdevice", "setFleetEntry", "setFogColor", "setFogDensity", "setglobalrelation",
    "setHelpLimit", "setIdentified", "setMisidentified", "setMissileReleaseChance", "setMotionFactor", "setmystery",
    "setPriority", "SetRaceTactics", "setRelationAll", "setRetreatLimit", "setScreenFilter", "setscript",
    "setstorymission", "setSystemPriority", "setTemporary", "setTerritory", "settheory", "SetTravelTarget",
    "setUndamageable", "setUnitState", "setwarning", "showMissionStatus", "startFormation", "startJump",
    "startTraffic",
    "systemLevel", "targetWeapon", "tChangeAttitude", "tChangeSystemPriority", "tClearAttitudes", "tClearFire",
    "tClearFollow", "tClearFormation", "tClearGuard", "tClearMove", "tClearSystemPriorities", "tClearTerritory",
    "tDamage", "tDamageRecalc", "tEngineMode", "terminate", "tFireMode", "tFireTo", "tFollow", "tForbid",
    "tGetMaxVelocity", "tGetVelocity", "tGuard", "theoryFreeze", "theorypercent", "title", "titlenotime", "tMoveTo",
    "Travel", "tRequestCriticalDamageEvent", "tRequestDetectionEvent", "tRequestNoShipsInRangeEvent",
    "tRequestOverforceEvent", "tRequestShipInRangeEvent", "tSearchUnit", "tSetAttitude", "tSetSystemPriority",
    "tSetTerritory", "tShieldMode", "tUnitType", "tUnitTypeValue", "tutorial", "tutorialXY", "unhideShip",
    "Universemoveto", "UniverseUnHide", "utype", "Warningsound", "weaponMode",
};

} // namespace
