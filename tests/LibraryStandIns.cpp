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
    "actcommand", "activateDevCat", "activateDevice", "activateDevType", "add2fleet", "addBreachPoint", "addDockPoint", "additem",
    "addlist", "addNavigPoint", "addNPC", "addRandomNPC", "addShipXP", "addXP", "alertShip", "Allnumof",
    "animateShip", "appear", "appearFleet", "BattleChance", "BrokerDemand", "call", "camBoatView", "camGoRound",
    "camLockPos", "camLookAt", "camMoveAndTurn", "camMoveTo", "camMoveToShip", "camOrient", "camOrientAbs", "camOrientRoll",
    "camRoll", "camShift", "camTargetView", "camTurnTo", "camViewedBoat", "camViewedWeapon", "camWeaponView", "canberepaired",
    "canpenetrate", "celestial", "Chance", "ChanceSystem", "changeActionMoral", "changeHealth", "chgglobalrelation",
    "clearArea", "clearlocalwarnings", "clearOrient", "ClearRaceTactics", "clearscript", "clearselect", "closeGate",
    "clearstorymission", "clearwarning", "closeAbs", "closeconduitgate", "closeOff", "closeShip", "colony",
    "conclusion", "conduit", "consequence", "constructioneverpercent", "copy", "copyif", "couldpenetrate",
    "CreateLocation", "deactivateEngine", "deleteselect", "deselect", "detectEnable", "Devicefocused",
    "devclassFreeze", "devicepercent", "dialog", "dim", "disablewarning", "distance", "dump", "empty", "enableDodge", "enableUnit",
    "enableUserQuit", "endFormation", "endTraffic", "enemyThreat", "equalSysLevels", "evacuate", "everShot", "execlist", "explode", "find", "findunder",
    "firstnotscanned", "FleetAttack", "focusDevice", "freezeReconState", "forceOrient", "getdamage", "getDetected", "GetDevices",
    "getDevScanned", "getfreesel", "getglobalrelation", "gethidden", "getIdentified", "getloc", "getn",
    "getRelation", "getScanned", "getSceneObj", "GetsDevices", "getUnitRelation", "getUniverseObj", "giveresource",
    "guiSelect", "hasDevType", "HasTravelTarget", "hidedialog", "hideShip", "inArea", "indexof", "inselection",
    "inSet", "isarriving", "isat", "isname", "isNPC", "isShot", "jumpInShips", "loadWeapon", "mail",
    "makeFullyKnown", "maxlist", "message", "MissionObjective", "missionreusable", "moveNPC", "mystery", "notitle",
    "notutorial", "npc", "npckeyword", "numBreachPoints", "numDockPoints", "numof", "numShooters", "openconduitgate", "openGate", "pick", "pickfirst", "pickmax",
    "pickn", "playEfx", "playMusic", "precacheNPC", "probe", "purpose", "putShip", "putShipRel", "quitMission", "race", "Race2Civilization",
    "RaiseMoral", "range", "removefirst", "removeitem", "requestFiredEvent", "scanEnable", "SearchUnit", "select",
    "selectex", "selectGate", "selectShip", "SendCommand", "sendNPC", "sendTransport", "setArea", "setAreaAbs", "setAttitude",
    "setBomberCallChance", "setBomberCallLimit", "setBomberReleaseChance", "setDetected", "setDetectedFaded",
    "setdevice", "setDevScanned", "setFleetEntry", "setFogColor", "setFogDensity", "setglobalrelation", "setHelpLimit",
    "setIdentified", "setMisidentified", "setMissileReleaseChance", "setMotionFactor", "setmystery", "setn",
    "setPrecision", "setPriority", "SetRaceTactics", "setRelation", "setRelationAll", "setRetreatLimit",
    "setScanned", "setScreenFilter", "setscript", "setshipclass", "setstorymission", "setSystemPriority", "setTemporary",
    "setTerrArea", "setTerritory",
    "settheory", "SetTravelTarget", "setUndamageable", "setUnitState", "setwarning", "shipclassFreeze", "shipclasspercent",
    "showMissionStatus", "splitShip", "startFormation", "startJump", "startTraffic", "sublist", "system", "systemActLevel", "systemLevel",
    "targetWeapon", "tChangeAttitude", "tChangeSystemPriority", "tClearAttitudes", "tClearCommand", "tClearFire", "tClearFollow",
    "tClearFormation", "tClearGuard", "tClearMove", "tClearSystemPriorities", "tClearTerritory", "tDamage",
    "tDamageRecalc", "tEngineMode", "terminate", "tFireMode", "tFireTo", "tFollow", "tForbid", "tGetMaxVelocity",
    "tGetVelocity", "tGuard", "theoryFreeze", "theorypercent", "title", "titlenotime", "tMoveTo", "Travel",
    "tRequestCriticalDamageEvent", "tRequestDetectionEvent", "tRequestNoShipsInRangeEvent",
    "tRequestOverforceEvent", "tRequestShipInRangeEvent", "tSearchUnit", "tSetAttitude", "tSetFormation", "tSetSystemPriority",
    "tSetTerritory", "tShieldMode", "tUnitType", "tUnitTypeValue", "tutorial", "tutorialXY", "unhideShip",
    "uniteShips", "Universemoveto", "UniverseUnHide", "utype", "weaponDamage", "Warningsound", "weaponMode",
};

} // namespace
