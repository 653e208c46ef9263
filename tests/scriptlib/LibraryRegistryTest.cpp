// The registry of the library's built-ins: every name with the signatures of its overloads,
// in registration order, kept here as data; and the rules every call follows: overloads told
// apart by their arguments, name parameters that take bare names only, object arguments
// that name nothing.

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/VarTree.h"
#include "scriptlib/ScriptEval.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int V = PARAM_ANY;   // a value parameter
constexpr int N = PARAM_NAME;  // a name parameter

// One overload: the script name and its parameter masks (the count is their number).
struct Signature {
    const char* name;
    std::vector<int> params;
};

// Mission and scene; dialogs, messages, evaluation and mail; warnings; tutorial and title;
// ship position and movement; detection; condition, combat record and docking; formations,
// jumps, small craft and traffic.
const Signature kMissionAndShips[] = {
    {"isname", {V, N}}, {"gethidden", {N}}, {"getSceneObj", {N}}, {"getUniverseObj", {N}},
    {"setstorymission", {V, V}}, {"setstorymission", {V, V, N, V}}, {"clearstorymission", {V}}, {"appear", {V}},
    {"appearFleet", {V, V}}, {"changeLocation", {V}}, {"enableGalaxy", {V}}, {"setPlayersRace", {V}},
    {"guiSelect", {V}}, {"guiEnable", {V, V}}, {"showMissionStatus", {V}}, {"soundEnable", {V}},
    {"playMusic", {V}}, {"playMovie", {N, N}}, {"setMotionFactor", {V}}, {"setScreenFilter", {V}},
    {"setFogDensity", {V}}, {"setFogColor", {V, V, V}}, {"setOwnRace", {V}}, {"scanEnable", {V}},
    {"setArea", {V, V, V}}, {"setAreaAbs", {V, V, V, V, V}}, {"clearArea", {V}}, {"area", {V}},
    {"inArea", {V, V}}, {"setImmediateJump", {V}}, {"enableUserQuit", {V}}, {"enemyThreat", {}},
    {"quitMission", {}}, {"gameover", {}}, {"missionreusable", {V, V}}, {"MissionObjective", {V, V}},
    {"enableGUIEvents", {V}}, {"setTemporary", {V, V}},

    {"dialog", {N, V, V}}, {"dialog", {N, V, V, V}}, {"message", {V, N, V, N}}, {"message", {V, N, V, N, V}},
    {"message", {V, N, V, N, V, V, V}}, {"message", {V, N, V, N, V, V, V, V}}, {"hidedialog", {N}},
    {"consequence", {N}}, {"conclusion", {N}}, {"mail", {V, V, N, N}}, {"mail", {N}}, {"mail", {N, V}},

    {"Warningsound", {N}}, {"setwarning", {N}}, {"clearwarning", {N}}, {"clearlocalwarnings", {}},
    {"disablewarning", {V}},

    {"tutorial", {V, V, N, N}}, {"tutorial", {V, V, N, N, V}}, {"tutorialXY", {V, V, N, V, V}},
    {"tutorialXY", {V, V, N, V, V, V}}, {"notutorial", {}}, {"title", {V, V, V}}, {"title", {V, V, V, N}},
    {"titlenotime", {V, V, V, N}}, {"notitle", {}},

    {"distance", {V, V}}, {"range", {V, V}}, {"ppos", {V}}, {"selectShip", {V}},
    {"putShip", {V, V, V, V, V, V, V}}, {"putShipRel", {V, V, V, V, V, V}}, {"closeShip", {V, V, V}},
    {"closeAbs", {V, V, V, V}}, {"closeOff", {V}}, {"enableDodge", {V, V}}, {"forceOrient", {V, V, V, V}},
    {"forceOrient", {V, V, V}}, {"clearOrient", {V}}, {"animateShip", {V, V}}, {"playShipAnim", {V, N, V}},
    {"addNavigPoint", {N, V, V, V, V, V, V}},

    {"hideShip", {V}}, {"unhideShip", {V, V}}, {"freezeReconState", {V, V}}, {"detectEnable", {V, V, V}},
    {"setDetected", {V, V, V}}, {"setDetectedFaded", {V, V, V}}, {"getDetected", {V, V}},
    {"setMisidentified", {V, V}}, {"setIdentified", {V, V, V}}, {"getIdentified", {V, V}},
    {"setScanned", {V, V, V}}, {"getScanned", {V, V}}, {"firstnotscanned", {V, V}}, {"makeFullyKnown", {V}},

    {"deleteShip", {V}}, {"alertShip", {V, V}}, {"makeMainShip", {V, N}}, {"systemLevel", {V, V, V}},
    {"systemLevel", {V, V}}, {"systemActLevel", {V, V}}, {"equalSysLevels", {V}}, {"setUndamageable", {V, V}},
    {"changeHealth", {V, V}}, {"addShipXP", {V, V}}, {"changeActionMoral", {V, V}}, {"isShot", {V, V}},
    {"everShot", {V, V}}, {"numShooters", {V}}, {"terminate", {V}}, {"explode", {V}},
    {"addDockPoint", {V, V, V, V, V, V, V}}, {"addBreachPoint", {V, V, V, V, V, V, V}}, {"numDockPoints", {V}},
    {"numBreachPoints", {V, V, V}}, {"dockOut", {V, V}},

    {"splitShip", {V, V, V, V}}, {"uniteShips", {V, V}}, {"startFormation", {V, V, V}},
    {"startJump", {V, V, V, V}}, {"startJumpEx", {V, V, V, V, V}}, {"endFormation", {V}},
    {"putFormationWings", {V}}, {"setFleetEntry", {V, V, V, V, V, V, V}}, {"jumpInShips", {V, V}},
    {"jumpInPlayerFleet", {V}}, {"sendBomber", {V, V}}, {"recallBomber", {V, V, V}}, {"sendCommando", {V, V}},
    {"recallCommando", {V, V, V}}, {"sendTransport", {V, V, V}}, {"evacuate", {V, V}},
    {"startTraffic", {V, V}}, {"endTraffic", {V}},
};

// The registered overloads of a name, as signatures, in registration order.
std::vector<std::vector<int>> Registered(const char* name)
{
    std::vector<std::vector<int>> found;
    for (ScriptFunction* fn = FindFunctionByName(name); fn; fn = FindNextOverload(fn)) {
        const ScriptParams* p = fn->Params();
        std::vector<int> masks;
        for (int i = 0; i < p->count; ++i)
            masks.push_back(p->masks[i]);
        EXPECT_STREQ(fn->Name(), name) << "registered under its name as written";
        found.push_back(masks);
    }
    return found;
}

void ExpectListed(const Signature* table, size_t count)
{
    for (size_t i = 0; i < count;) {
        // The overloads of one name stand together.
        const char* name = table[i].name;
        std::vector<std::vector<int>> expected;
        for (; i < count && std::string(table[i].name) == name; ++i)
            expected.push_back(table[i].params);
        EXPECT_EQ(Registered(name), expected) << name;
    }
}

using scripttest::Eval;

int CompiledCount(const char* text)
{
    ExprNode* tree = nullptr;
    const bool ok = ExprParser::Compile(text, &tree, nullptr);
    std::unique_ptr<ExprNode> owned(tree); // the caller owns the tree even when compiling fails
    if (!ok || !tree)
        return -1;
    return tree->Function() ? tree->Function()->Params()->count : -1;
}

}  // namespace

TEST(LibraryRegistry, EveryBuiltinIsRegisteredWithItsSignature)
{
    ExpectListed(kMissionAndShips, std::size(kMissionAndShips));
    std::string problem;
    EXPECT_TRUE(CheckBuiltinRegistry(problem)) << problem;
}

TEST(LibraryRegistry, CallsFindTheOverloadTheirArgumentsFit)
{
    // A number, a bare key, a number, a bare event: the four-parameter message.
    EXPECT_EQ(CompiledCount("message(3, MSG_Hello, 0, HelloDone)"), 4);
    EXPECT_EQ(CompiledCount("MESSAGE(3, MSG_Hello, 0, HelloDone, 2 + 3)"), 5);
    EXPECT_EQ(CompiledCount("message(3, MSG_Hello, 0, HelloDone, 0, 0, 1, 5)"), 8);
    EXPECT_EQ(CompiledCount("message(3, MSG_Hello, 0, HelloDone, 0, 0)"), -1);  // no six
    // A literal where a name belongs fits no overload; "this" passes for a name.
    EXPECT_EQ(CompiledCount("message(3, 7, 0, HelloDone)"), -1);
    EXPECT_EQ(CompiledCount("mail(12)"), -1);
    EXPECT_EQ(CompiledCount("mail(this)"), 1);
    EXPECT_EQ(CompiledCount("mail(D_Offer, x + 1)"), 2);
    // The literal tries the next overload of the name: the object form of forceOrient takes
    // three values, the angle form four.
    EXPECT_EQ(CompiledCount("forceOrient(s, t, 0.5)"), 3);
    EXPECT_EQ(CompiledCount("title(1, 0, 0)"), 3);
    EXPECT_EQ(CompiledCount("title(1, 0, 0, 5)"), -1);
    EXPECT_EQ(CompiledCount("systemLevel(s, 1)"), 2);
}

TEST(LibraryRegistry, ObjectArgumentsThatNameNothingFailSilently)
{
    // An id of nothing: 0, a deleted object's id, a plain number.
    VarTree context;
    float deleted = 0.0f;
    {
        VarTree gone;
        deleted = gone.GetIdValue();
    }
    context.SetVar("deleted", deleted);
    for (const char* call : {"distance(0, this)", "distance(deleted, this)", "isname(deleted, Ashmere)",
                             "range(this, 5)", "ppos(deleted)", "setTemporary(deleted, 1)", "appear(deleted)",
                             "setstorymission(deleted, 5)", "selectShip(this)", "hideShip(deleted)"})
        EXPECT_EQ(Eval(call, &context), 0.0f) << call;
    // The object itself is fine: distance to itself is 0, but ppos knows it.
    EXPECT_EQ(Eval("ppos(this)", &context), 1.0f);
}

// Unit AI, characters, tactics commands, selections, race tactics and switches, universe
// objects, research, relations, fleets, devices, camera and debug.
namespace {
const Signature kScriptsAndBattle[] = {
    // unit AI
    {"enableAI", {V}}, {"setRelation", {V, V, V}}, {"getRelation", {V, V}}, {"getUnitRelation", {V, V}},
    {"setRelationAll", {V, V}}, {"setHelpLimit", {V, V}}, {"setRetreatLimit", {V, V}}, {"enableUnit", {V, V}},
    {"setUnitState", {V, V}}, {"setTerritory", {V, V, V, V, V}}, {"setTerrArea", {V, V, V}},
    {"setAttitude", {V, V, V}}, {"setSystemPriority", {V, V, V}}, {"setMissileReleaseChance", {V, V}},
    {"setBomberReleaseChance", {V, V}}, {"setBomberCallChance", {V, V}}, {"setBomberCallLimit", {V, V}},
    {"setPriority", {V, V, V}},

    // characters
    {"isNPC", {V, V, V, V}}, {"addRandomNPC", {V, V, V, V, V}}, {"addNPC", {V, V, V, V, V, V}},
    {"moveNPC", {V, V}}, {"sendNPC", {V, V}}, {"precacheNPC", {V}},

    // tactics commands
    {"tSetAttitude", {V, V}}, {"tChangeAttitude", {V, V, V}}, {"tClearAttitudes", {}},
    {"tSetSystemPriority", {V, V}}, {"tChangeSystemPriority", {V, V, V}}, {"tClearSystemPriorities", {}},
    {"tSetTerritory", {V, V, V, V, V, V}}, {"tSetTerritory", {V, V, V}}, {"tClearTerritory", {}},
    {"tMoveTo", {V, V, V, V, V}}, {"tMoveTo", {V, V, V, V}}, {"tClearMove", {}}, {"tFireTo", {V, V}},
    {"tClearFire", {}}, {"tGuard", {V, V, V}}, {"tClearGuard", {}}, {"tSetFormation", {V, V}},
    {"tClearFormation", {}}, {"tFollow", {V, V, V}}, {"tClearFollow", {}}, {"tClearCommand", {}},
    {"tFireMode", {V}}, {"tShieldMode", {V}}, {"tEngineMode", {V}}, {"tForbid", {V, N}},
    {"tRequestDetectionEvent", {}}, {"tRequestOverforceEvent", {V}}, {"tRequestShipInRangeEvent", {V, V}},
    {"tRequestNoShipsInRangeEvent", {V, V}}, {"tRequestCriticalDamageEvent", {V, V}}, {"tUnitType", {}},
    {"tUnitTypeValue", {V}}, {"SearchUnit", {V, V, V}}, {"tSearchUnit", {V, V}}, {"tGetVelocity", {}},
    {"tGetMaxVelocity", {}}, {"tDamage", {V, V, V}}, {"tDamageRecalc", {}},

    // selections
    {"select", {V, V}}, {"find", {N, V, V}}, {"find", {V, V}}, {"findunder", {V, V, V}}, {"GetDevices", {V, V}},
    {"additem", {V, V}}, {"addlist", {V, V}}, {"copy", {V, V}}, {"copyif", {V, V, V}}, {"maxlist", {V, V, V}},
    {"dim", {V, V}}, {"setn", {V, V, V}}, {"numof", {V}}, {"Allnumof", {V}}, {"getn", {V, V}}, {"pickn", {V, V}},
    {"pickfirst", {V}}, {"pick", {V}}, {"pickmax", {V, V}}, {"inselection", {V, V}}, {"indexof", {V, V}},
    {"getfreesel", {}}, {"deselect", {V, V}}, {"removeitem", {V, V}}, {"removefirst", {V}}, {"sublist", {V, V}},
    {"deleteselect", {V}}, {"clearselect", {V}}, {"empty", {V}}, {"execlist", {V, V}}, {"selectex", {V, V}},
    {"dump", {V}},

    // race tactics, commands, subroutines and switches
    {"call", {N, V}}, {"SetRaceTactics", {V, N, V}}, {"ClearRaceTactics", {V}}, {"SendCommand", {V, N, V, V}},
    {"actcommand", {N}}, {"giveresource", {N, V, V}}, {"EnableManeuver", {V, V}}, {"guistarmapenable", {V}},

    // universe objects and locations
    {"race", {}}, {"utype", {}}, {"npc", {}}, {"colony", {}}, {"celestial", {}}, {"system", {}}, {"Conduit", {}},
    {"isat", {V}}, {"getloc", {V}}, {"npckeyword", {N}}, {"CreateLocation", {N, V}}, {"Universemoveto", {V, V}},
    {"UniverseHide", {V}}, {"UniverseUnHide", {V}}, {"probe", {V}}, {"blocade", {V, V}},

    // research, ship classes and civilizations
    {"settheory", {V, V}}, {"setshipclass", {V, V}}, {"setdevice", {V, V}}, {"theorypercent", {V}},
    {"shipclasspercent", {V}}, {"devicepercent", {V}}, {"constructioneverpercent", {V}},
    {"changeshipclass", {V, V}}, {"shipclassFreeze", {V, V}}, {"shipclassFreeze", {V, V, N}},
    {"devclassFreeze", {V, V}}, {"devclassFreeze", {V, V, N}}, {"theoryFreeze", {V, V}},
    {"theoryFreeze", {V, V, N}}, {"setmystery", {V, V}}, {"mystery", {V}}, {"Race2Civilization", {V}},

    // relations, morale, experience and battle odds
    {"addXP", {V, V, V, V}}, {"RaiseMoral", {V, V}}, {"getglobalrelation", {V, V}},
    {"setglobalrelation", {V, V, V}}, {"chgglobalrelation", {V, V, V}}, {"BattleChance", {V}},
    {"isarriving", {V}},

    // fleets, travel and conduit gates
    {"add2fleet", {V}}, {"HasTravelTarget", {}}, {"Travel", {}}, {"SetTravelTarget", {V}}, {"Chance", {V}},
    {"ChanceSystem", {N}}, {"getdamage", {}}, {"canberepaired", {}}, {"FleetAttack", {}}, {"BrokerDemand", {}},
    {"GetsDevices", {V, V}}, {"setscript", {N, V}}, {"clearscript", {}}, {"closeconduitgate", {}},
    {"openconduitgate", {}},

    // devices, weapons and gates
    {"hasDevType", {V, V}}, {"inSet", {V, V}}, {"activateDevice", {V, V}}, {"activateDevType", {V, V, V}},
    {"activateDevCat", {V, V, V}}, {"deactivateEngine", {V}}, {"purpose", {V, V}}, {"weaponDamage", {V, V, V, V}},
    {"loadWeapon", {V, V}}, {"targetWeapon", {V, V}}, {"focusDevice", {V, V, V}}, {"Devicefocused", {V, V}},
    {"weaponMode", {V, V, V}}, {"setPrecision", {V, V}}, {"requestFiredEvent", {V, V}},
    {"setDevScanned", {V, V, V}}, {"getDevScanned", {V, V}}, {"selectGate", {V}}, {"openGate", {V}},
    {"closeGate", {V, V}}, {"canpenetrate", {V, V}}, {"couldpenetrate", {V, V}},

    // camera and effects
    {"playEfx", {V, V, V, V, V}}, {"tripleHead", {}}, {"camTripleMode", {V}}, {"camGoRound", {V}},
    {"camLookAt", {V, V}}, {"camShift", {V, V, V, V}}, {"camRoll", {V, V}}, {"camTurnTo", {V, V}},
    {"camMoveTo", {V, V, V, V, V, V, V, V}}, {"camMoveToShip", {V, V, V, V, V, V}},
    {"camMoveAndTurn", {V, V, V, V, V}}, {"camOrient", {V, V, V, V, V}}, {"camOrientRoll", {V, V, V, V, V, V}},
    {"camOrientAbs", {V, V, V, V, V, V}}, {"camLockPos", {V}}, {"camTargetView", {V}}, {"camWeaponView", {V}},
    {"camViewedWeapon", {}}, {"camBoatView", {V}}, {"camViewedBoat", {}},

    // debug
    {"DEBUG", {}}, {"DEBUG", {V}}, {"WRITE", {N}}, {"break", {}},
};
} // namespace

TEST(LibraryRegistry, ScriptAndBattleBuiltinsAreRegisteredWithTheirSignatures)
{
    ExpectListed(kScriptsAndBattle, std::size(kScriptsAndBattle));
    // Every call of "DEBUG" compiles to the form with any number of arguments.
    EXPECT_EQ(CompiledCount("DEBUG(x)"), PARAMS_ANY);
    EXPECT_EQ(CompiledCount("tSetTerritory(1, 50, 2)"), 3);
    EXPECT_EQ(CompiledCount("tMoveTo(s, 3, 0, 100)"), 4);
    EXPECT_EQ(CompiledCount("find(U, 1, S.kind = 100)"), 3);
    EXPECT_EQ(CompiledCount("find(1, S.kind = 100)"), 2);
    EXPECT_EQ(CompiledCount("tForbid(1, 3)"), -1); // the flags are a name
    EXPECT_EQ(CompiledCount("theoryFreeze(5, 1, Council)"), 3);
}
