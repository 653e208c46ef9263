// The commander events: the edge rules of the event classes, each CO event going out exactly
// when its condition is first met in a small battle, and the "off" switch of the delivery.

#include "ai/AIFixture.h"

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DMath.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "support/TestPaths.h"
#include "strategy/UDevice.h"
#include "tactics/TShot.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// A mission rule set (which hears every battle event first) counting the named events in
// U.<name> and keeping their parameters "system", "device", "devtype" and "shipinrange" in
// U.<name>_<parameter>; extra rule text is appended as written.
class EventLog {
public:
    // Builds one rule per name, loads the rules from a file and makes them the mission's. For
    // CO_HullLow the text reads: Rule Event CO_HullLow Action "U.CO_HullLow := U.CO_HullLow + 1;
    // U.CO_HullLow_system := E.system; ..." end. The checks are EXPECTs, so a failed load marks
    // the test and the constructor carries on.
    EventLog(std::initializer_list<const char*> names, const std::string& extra = "")
    {
        ClearPools();
        // Bound after the clearing, so that the U. names in the rules reach this object's own
        // counters, which start from nothing.
        pool.BindPool();
        std::string text;
        for (const char* n : names) {
            text += std::string("Rule Event ") + n + " Action \"U." + n + " := U." + n + " + 1";
            for (const char* p : {"system", "device", "devtype", "shipinrange", "race"})
                text += std::string("; U.") + n + "_" + p + " := E." + p;
            text += "\" end\r\n";
        }
        text += extra;
        const std::string path = dir + "/events.ini";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is opened for reading below.
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_TRUE(fs.Init(nullptr, nullptr));
        DFilePtr file(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
        EXPECT_TRUE(file);
        set = std::make_unique<cRuleSet>();
        set->SetPool(new VarTree, true);
        // The test of the file comes first so that a failed open is reported as a failure and not
        // passed on as a null pointer.
        EXPECT_TRUE(file && set->Load(file.get())) << cRuleSet::LastLoadError();
        g_missionRuleSet = set.get();
    }
    // The global pointer goes first, since the set is destroyed only after this body has run. The
    // pools are cleared while the bound one still exists.
    ~EventLog()
    {
        g_missionRuleSet = nullptr;
        DeleteQueuedRuleSets();
        ClearPools();
        std::filesystem::remove_all(dir);
    }
    int Count(const std::string& name) { return int(pool.GetVarValue(name.c_str())); }
    // Each event overwrites the parameters of the one before, so this reads the values of the last
    // event only, under a key such as CO_EnergyLow_system.
    float Param(const std::string& name, const char* param) { return pool.GetVarValue((name + "_" + param).c_str()); }
    float U(const char* name) { return pool.GetVarValue(name); }

private:
    // Members are set up in this order and destroyed in reverse: the directory name is ready
    // before the constructor body writes into it, and the rule set goes before the pool and the
    // file system.
    std::string dir = testpaths::MakeTempDir("aievents");
    DFileSystem fs;
    VarTree pool{'U'};
    std::unique_ptr<cRuleSet> set;
};

// A rule set from text, for a race's tactic or a ship's command.
cRuleSet* RulesFromText(const std::string& dir, const char* file, const std::string& text)
{
    const std::string path = dir + "/" + file;
    std::ofstream(path, std::ios::binary) << text;
    DFileSystem fs;
    EXPECT_TRUE(fs.Init(nullptr, nullptr));
    DFilePtr f(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
    auto* set = new cRuleSet();
    EXPECT_TRUE(f && set->Load(f.get())) << cRuleSet::LastLoadError();
    return set;
}

} // namespace

using AIEvents = AIScene;

// An event is silent on a tick that directly follows one on which it was raised. Ticks 1, 2, 4, 5
// give two events: 1 starts a run, 2 continues it, 4 starts another because 3 was missed, and 5
// continues that.
TEST_F(AIEvents, AnEdgeEventGoesOutOnTheFirstTickOfEachRun)
{
    struct Case {
        const char* what;
        // Whether the class may go out on tick 0. Where it may not, a raise on tick 0 still starts
        // the run: 0, 1, 2, 3 gives nothing at all, while 0, 2 gives one event for the tick after
        // the gap.
        bool tickZero;
        std::vector<int> ticks;
        int out;
    } cases[] = {
        {"every tick from 0", true, {0, 1, 2, 3}, 1},
        {"every tick from 0, not on tick 0", false, {0, 1, 2, 3}, 0},
        {"a gap of one tick", true, {1, 2, 4, 5}, 2},
        {"not on tick 0, then after a gap", false, {0, 2}, 1},
        {"every other tick", true, {1, 3, 5}, 3},
    };
    for (const Case& c : cases) {
        // A new log for each case, so that every count starts from zero.
        EventLog log{"CO_HullLow", "CO_WeaponsDisabled"};
        CO_HullLow zeroYes;
        CO_WeaponsDisabled zeroNo;
        // The two classes stand for the two kinds: CO_HullLow goes out on tick 0,
        // CO_WeaponsDisabled does not.
        AIEvent& e = c.tickZero ? static_cast<AIEvent&>(zeroYes) : static_cast<AIEvent&>(zeroNo);
        e.Bind(0, nullptr);
        for (int t : c.ticks)
            e.Raise(t);
        EXPECT_EQ(log.Count(e.GetName()), c.out) << c.what;
        EXPECT_EQ(log.Param(e.GetName(), "race"), c.out ? 0.0f : 0.0f);
    }
}

TEST_F(AIEvents, SystemAndDeviceEventsKeepTheirEdgesApartAndOnMaxFiresOncePerArming)
{
    TShip* ship = Slotted(0, {Gun, Blaster});
    EventLog log{"CO_EnergyLow", "CO_EnergyOnMax", "CO_DeviceDisabled"};
    ShipAIEvents events;
    events.Bind(0, nullptr);
    // Everything up to the call of Tick() happens on this one tick, so a second event of the same
    // name can only come from a separate edge per system or device.
    events.tickCount = 1;
    events.EnergyLow(1);
    events.EnergyLow(2);
    events.EnergyLow(5); // ignored
    EXPECT_EQ(log.Count("CO_EnergyLow"), 2);
    // Systems 1 and 2 both got through; the parameter is that of the later one.
    EXPECT_EQ(log.Param("CO_EnergyLow", "system"), 2.0f);
    events.DeviceDisabled(Device(ship, Gun));
    events.DeviceDisabled(Device(ship, Blaster));
    EXPECT_EQ(log.Count("CO_DeviceDisabled"), 2);
    EXPECT_EQ(log.Param("CO_DeviceDisabled", "devtype"), float(Blaster));
    EXPECT_EQ(log.Param("CO_DeviceDisabled", "device"), Device(ship, Blaster)->GetIdValue());
    events.EnergyOnMax(3); // not armed
    events.ArmEnergyOnMax(3);
    events.EnergyOnMax(3);
    events.EnergyOnMax(3); // disarmed by the first
    EXPECT_EQ(log.Count("CO_EnergyOnMax"), 1);
    // Moves on to the directly following tick, so the runs begun above are still going and the
    // raises below add nothing to the counts.
    events.Tick();
    events.EnergyLow(1);
    events.EnergyLow(2);
    events.DeviceDisabled(Device(ship, Gun));
    events.ArmEnergyOnMax(3);
    events.EnergyOnMax(3); // armed again: out, though it went out on the tick before
    EXPECT_EQ(log.Count("CO_EnergyLow"), 2);
    EXPECT_EQ(log.Count("CO_DeviceDisabled"), 2);
    // Arming and the edge must both allow the event. System 3 is armed again, but its last event
    // was on the tick just before, so the count stays at 1.
    EXPECT_EQ(log.Count("CO_EnergyOnMax"), 1); // the edge rule still holds for its system
}

// Each row builds the condition just short of its threshold, runs two commander ticks (the
// event stays silent), crosses the threshold (the event goes out once) and runs one more
// tick with the condition still met (nothing more).
TEST_F(AIEvents, EachCommanderEventGoesOutWhenItsThresholdIsCrossed)
{
    // Two more device types, defined afresh for each row after the scene is set up.
    enum { Bay = 11, FlakGun = 12 };
    // What the two steps of a row share. Each row gets a new one, filled with the ships of a new
    // scene.
    struct Ctx {
        AIScene* t = nullptr;
        TShip* own = nullptr;
        TShip* hostile = nullptr;
        TShip* craft = nullptr;
        std::unique_ptr<TShot> shot;
        // Race 0's view of its own ship; it can be used only once the race AIs are built.
        ShipAI* mine() { return t->View(0, own); }
        ShipPilot* pilot() { return mine()->pilot.get(); }
        // The update by zero seconds follows the placing so that the ship is brought up to date at
        // its new place without any time passing.
        void Move(TShip* s, float z)
        {
            s->Place({0.0f, 0.0f, z}, ZeroVector);
            s->Update(0.0f);
        }
        // A craft of race 1, made after the race AIs and given no scene slot. Kind 3 sets off the
        // missile alert, kind 5 the bomber alert.
        TShip* Craft(int kind, float z)
        {
            craft = t->MakeShip(1, {}, {0, 0, z});
            craft->boatKind = kind;
            return craft;
        }
    };
    using Step = std::function<void(Ctx&)>;
    struct Row {
        const char* event;
        Step before, cross;
        const char* param = nullptr;
        // A negative value stands for the id of the hostile ship, which is not known until the row
        // runs.
        float value = 0.0f;
        int out = 1; // the device checks run in every race's view of an own or hostile ship
    };
    auto damage = [](TShip* s, int type) { Device(s, type)->damageState = 1; };
    const Row rows[] = {
        {"CO_HullLow", [](Ctx& c) { c.own->entity->HPrecent = 590.0f; },
         [](Ctx& c) { c.own->entity->HPrecent = 600.0f; }},
        {"CO_CriticalDamage",
         [](Ctx& c) {
             // HPrecent grows with damage, zero being a healthy hull. A limit of 0.5 is met at 500
             // and not at 499, as for a hull of 1000; likewise HullLow at 0.4 is met at 600, with
             // 400 left, and not at 590.
             c.mine()->criticalDamage = 0.5f;
             c.own->entity->HPrecent = 499.0f;
         },
         [](Ctx& c) { c.own->entity->HPrecent = 500.0f; }},
        {"CO_ShieldDown",
         [](Ctx& c) {
             // The shields stay ordered up in both steps; only whether they are shown changes, and
             // that is what the event follows.
             c.own->energy.shieldsRaised = true;
             c.own->energy.shieldShown = true;
         },
         [](Ctx& c) { c.own->energy.shieldShown = false; }},
        {"CO_ShieldUp", [](Ctx& c) { c.own->energy.shieldsRaised = true; },
         [](Ctx& c) { c.own->energy.shieldShown = true; }},
        {"CO_EnergyLow", [](Ctx& c) { c.own->energy.systems[1].stored = 2.1f; },
         [](Ctx& c) { c.own->energy.systems[1].stored = 2.0f; }, "system", 1.0f},
        {"CO_EnergyDrain",
         [](Ctx& c) {
             // The limit is UsedEngOver, 1.2 in the fixture: with 10 generated, 11.9 used is still
             // below it and 12.0 meets it.
             c.own->energy.systems[1].generatedTotal = 10.0f;
             c.own->energy.systems[1].usedTotal = 11.9f;
         },
         [](Ctx& c) {
             // Both totals are written again, so that the ratio is exactly 1.2 whatever the two
             // ticks in between left in them.
             c.own->energy.systems[1].generatedTotal = 10.0f;
             c.own->energy.systems[1].usedTotal = 12.0f;
         },
         "system", 1.0f},
        {"CO_EnergyOnMax", [](Ctx& c) { c.own->energy.systems[1].stored = 4.0f; },
         [](Ctx& c) { c.own->energy.systems[1].stored = 12.0f; }, "system", 1.0f},
        {"CO_MissileAlert", [](Ctx& c) { c.Craft(3, 20000.0f); }, [](Ctx& c) { c.Move(c.craft, 3000.0f); }},
        {"CO_BomberAlert", [](Ctx& c) { c.Craft(5, 20000.0f); }, [](Ctx& c) { c.Move(c.craft, 3000.0f); }},
        {"CO_WeaponsDisabled", [](Ctx&) {},
         [&](Ctx& c) {
             // All three weapons of the ship go down together. The event is then counted twice,
             // once from each race's view of the ship.
             for (int type : {int(Gun), int(Blaster), int(Bay)})
                 damage(c.own, type);
         },
         nullptr, 0.0f, 2},
        {"CO_PurposeDisabled", [](Ctx& c) { c.pilot()->purpose = 2; }, [&](Ctx& c) { damage(c.own, Gun); }},
        {"CO_ShieldsDisabled", [](Ctx&) {}, [&](Ctx& c) { damage(c.own, Screen); }, nullptr, 0.0f, 2},
        {"CO_EnginesDisabled", [](Ctx&) {}, [&](Ctx& c) { damage(c.own, Drive); }, nullptr, 0.0f, 2},
        {"CO_DeviceDisabled", [](Ctx&) {}, [&](Ctx& c) { damage(c.own, Gun); }, "devtype", float(Gun)},
        {"CO_FlakActivated", [](Ctx&) {}, [](Ctx& c) { Device(c.hostile, FlakGun)->SetActive(true); }},
        {"CO_ChargingWeapons", [](Ctx&) {}, [](Ctx& c) { Device(c.hostile, Gun)->SetActive(true); }},
        {"CO_TargetReached",
         [](Ctx& c) { c.pilot()->move = PilotMoveOrder{true, nullptr, 0, {0, 0, 1000}, false, 1.0f, false, false}; },
         [](Ctx& c) { c.pilot()->move.point = {0, 0, 150}; }},
        {"CO_Detected",
         [](Ctx& c) {
             // The event has to be asked for. A shot 3.5 seconds old is too long ago to count, one
             // a second old is recent enough; the scene's time stands still between the steps.
             c.mine()->detectionRequested = true;
             c.own->lastShotBySlot[c.hostile->sceneSlot] = c.t->scene->time - 3.5f;
         },
         [](Ctx& c) { c.own->lastShotBySlot[c.hostile->sceneSlot] = c.t->scene->time - 1.0f; }},
        {"CO_Overforce",
         [](Ctx& c) {
             c.mine()->overforceRatio = 1.0f;
             c.Move(c.hostile, 12000.0f); // class 4: not counted
         },
         [](Ctx& c) { c.Move(c.hostile, 8000.0f); }},
        {"CO_WeaponRunOut", [](Ctx&) {}, [](Ctx& c) { Device(c.own, Blaster)->entity->Count = 0; }},
        {"CO_BombersDestroyed", [](Ctx&) {}, [](Ctx& c) { Device(c.own, Bay)->entity->Count = 0; }},
        {"CO_ShipInRange",
         [](Ctx& c) {
             c.mine()->shipInRangeKind = 2;
             c.mine()->shipInRangeClass = 2;
         },
         [](Ctx& c) { c.Move(c.hostile, 3000.0f); }, "shipinrange", -1.0f},
        {"CO_NoShipsInRange",
         [](Ctx& c) {
             // The hostile starts at 8000, so it is first brought into class 2 to keep the event
             // silent.
             c.Move(c.hostile, 3000.0f);
             c.mine()->noShipsInRangeKind = 2;
             c.mine()->noShipsInRangeClass = 2;
         },
         // Closer than class 2 counts toward no class from 2 on.
         [](Ctx& c) { c.Move(c.hostile, 500.0f); }},
        {"CO_ClearSky",
         [](Ctx& c) {
             // A bomber 40000 away is enough to keep the sky from being clear. Setting its kind to
             // 0 later takes it out of the count without removing the ship.
             c.Craft(5, 40000.0f);
             c.shot = std::make_unique<TShot>();
             c.shot->shooter = c.hostile;
             c.craft->boatShot = c.shot.get();
         },
         [](Ctx& c) { c.craft->boatKind = 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        // The framework has already set up a scene for the test; each row replaces it, and the
        // last one is torn down by the framework.
        TearDown();
        SetUp();
        DefineType(Bay, "Bay", DeviceWeapon);
        UDeviceType& bay = universe->deviceTypes[Bay];
        bay.HPmax = 100.0f;
        // An end of kind 5 makes this weapon a bomber bay, which the row for CO_BombersDestroyed
        // needs.
        bay.End = {5, 0.0f, 0, 1.0f};
        bay.Travel = {1, 1000.0f, 0, 1.0f};
        DefineWeapon(FlakGun, "FlakGun", 50.0f, true);
        // Only the gun is given purpose 2, so damaging it alone disables the purpose of a pilot
        // set to 2.
        universe->deviceTypes[Gun].Purpose[2] = 1;
        // Makes the blaster use up its count, so that a count of 0 means it has run out.
        universe->deviceTypes[Blaster].CountDec = 1;
        Ctx c;
        c.t = this;
        c.own = Slotted(0, {Gun, Blaster, Bay, Screen, Drive});
        c.hostile = Slotted(1, {Gun, Screen, Drive, FlakGun}, {0, 0, 8000});
        // Comes after both ships have their slots, since the views are looked up by slot, and
        // before the row's first step, which may already change a view.
        BuildAI();
        EventLog log{row.event};
        row.before(c);
        // Two ticks also take the events past tick 0, on which some of them never go out; the
        // silence checked here is thus not just that of the first tick.
        CommanderTick();
        CommanderTick();
        EXPECT_EQ(log.Count(row.event), 0) << "before the threshold";
        row.cross(c);
        CommanderTick();
        EXPECT_EQ(log.Count(row.event), row.out) << "at the threshold";
        if (row.param) {
            EXPECT_EQ(log.Param(row.event, row.param), row.value < 0.0f ? c.hostile->GetIdValue() : row.value);
        }
        // The condition holds on the directly following tick, so this continues the same run and
        // the count must not move.
        CommanderTick();
        EXPECT_EQ(log.Count(row.event), row.out) << "while it holds";
        // The shot dies with the context at the end of this round, while the craft lives on until
        // the next teardown; the pointer must not outlast the shot.
        if (c.craft)
            c.craft->boatShot = nullptr;
    }
}

// The event passes from the mission to the race's tactic and then to the ship's command; whoever
// sets E.off keeps it from those after.
TEST_F(AIEvents, AMissionOrTacticSettingOffStopsTheDelivery)
{
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    Slotted(1, {Gun, Screen, Drive}, {0, 0, 8000});
    BuildAI();
    const std::string dir = testpaths::MakeTempDir("offrules");
    // Writes E.off on every delivery, as 0 or 1 from U.tacticOff, so that one rule serves the
    // cases with and without the stop.
    cRuleSet* tacticTemplate = RulesFromText(dir, "race.tactic",
        "Rule Event CO_HullLow Action \"U.tactic := U.tactic + 1; E.off := U.tacticOff\" end\r\n");
    cRuleSet* commandTemplate = RulesFromText(dir, "ship.command",
        "Rule Event CO_HullLow Action \"U.command := U.command + 1\" end\r\n");
    RaceAI* ai = Race(0);
    // The AI and the ship get copies; the templates stay with the test, which deletes them at the
    // end.
    ai->tactic = new cRuleSet(*tacticTemplate);
    ai->tacticVariables = new VarTree('T');
    ai->tactic->SetPool(ai->tacticVariables, true);
    own->command = new cRuleSet(*commandTemplate);
    // The ship itself serves as the command's variable pool. The counters are in the U pool, which
    // is bound anew for each case.
    own->command->SetPool(own, false);

    // The event's parameters outlive a delivery: an "off" left from the last one stops
    // nothing.
    struct Case {
        bool missionOff, tacticOff;
        // How often tactic and command should hear the event. The third case repeats the first
        // straight after the mission's stop: a leftover "off" would show as 0 and 0.
        int tactic, command;
    } cases[] = {{false, false, 1, 1}, {true, false, 0, 0}, {false, false, 1, 1}, {false, true, 1, 0}};
    for (const Case& c : cases) {
        // The mission hears it first and may stop it.
        const std::string dirRules = testpaths::MakeTempDir("offmission");
        cRuleSet* mission = RulesFromText(dirRules, "mission.ini",
            std::string("Rule Event CO_HullLow Action \"U.mission := U.mission + 1") + (c.missionOff ? "; E.off := 1" : "") +
                "\" end\r\n");
        mission->SetPool(new VarTree, true);
        g_missionRuleSet = mission;
        ClearPools();
        // New counters for each case, bound after the old pools are cleared, so the expected
        // counts are per case and not running totals.
        VarTree counts('U');
        counts.BindPool();
        counts.SetVar("tacticOff", c.tacticOff ? 1.0f : 0.0f);
        // Without this healthy tick the hull would stay low from one case to the next, the run
        // would go on, and no event would come after the first case.
        own->entity->HPrecent = 0.0f;
        CommanderTick(); // healthy: the edge resets
        // Beyond the 600 at which the hull counts as low.
        own->entity->HPrecent = 700.0f;
        CommanderTick();
        EXPECT_EQ(counts.GetVarValue("mission"), 1.0f);
        EXPECT_EQ(counts.GetVarValue("tactic"), float(c.tactic)) << c.missionOff << c.tacticOff;
        EXPECT_EQ(counts.GetVarValue("command"), float(c.command)) << c.missionOff << c.tacticOff;
        // Cleared before the set is deleted, so the global never points at a dead one; the pools
        // are cleared likewise before the counters go out of scope.
        g_missionRuleSet = nullptr;
        delete mission;
        ClearPools();
        std::filesystem::remove_all(dirRules);
    }
    // The command lets go of the ship as its pool before it is deleted, and the ship's pointer is
    // emptied so that nothing finds the deleted set at teardown.
    own->command->SetPool(nullptr, false);
    delete own->command;
    own->command = nullptr;
    delete tacticTemplate;
    delete commandTemplate;
    std::filesystem::remove_all(dir);
}
