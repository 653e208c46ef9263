// Missions: the demo's story mission starts at its place with its rules, pool and entities,
// chooses its briefers, lists its objectives and ends with its evaluation; what may not
// start is refused; a reusable mission comes back; bad mission blocks and bad colony and
// project fields fail their loads.

#include "TurnFixture.h"

#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "strategy/EntityFactory.h"
#include "strategy/UColony.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UWork.h"

namespace {

// Each test starts the demo universe itself, because some must first change the data that Start()
// reads. Missions then run through StartMission and EndMission, and their effects are read back
// from the universe's variables, the mission's own pool, the entity tree and the texts handed to
// the evaluation. Parser tests go round the universe's mission table and read text into a mission
// of their own, but still need a started universe.
class Missions : public TurnFixture {
protected:
    // The base runs first because the view is used right after it. The view gets only a bare
    // pointer; the fixture keeps the ownership.
    void SetUp() override
    {
        TurnFixture::SetUp();
        evaluation = std::make_unique<TestView::Evaluation>();
        view->evaluation = evaluation.get();
    }
    // Taken down in reverse: the mission is cleared while the evaluation is still attached, the
    // view lets go of its pointer before the object is deleted, and the base comes last.
    void TearDown() override
    {
        // The tests end the missions they start, so one still active here means that an ASSERT
        // broke off a test between StartMission and EndMission.
        if (universe && universe->nActMission)
            universe->ClearActiveMission();
        view->evaluation = nullptr;
        evaluation.reset();
        TurnFixture::TearDown();
    }

    // Reads the body of a mission section, without its MISSION line, into a mission that is thrown
    // away on return. Only success or failure comes back; a test that needs the fields afterwards
    // must read into a mission of its own.
    bool ReadMission(const std::string& text)
    {
        DFilePtr file = OpenText("mission.ini", text);
        if (!file)
            return false;
        UMission mission;
        mission.id = 7;
        return mission.ReadSection(file.get());
    }

    std::unique_ptr<TestView::Evaluation> evaluation;
};

// One run from placing to evaluation. The steps build on each other: variables set for the
// objective rows stay in the pool until they are overwritten before the end.
TEST_F(Missions, TheSillBeaconStartsWithItsRulesPoolAndEntitiesAndEndsWithItsEvaluation)
{
    Start();
    UMission& m = universe->missions[1];
    ASSERT_TRUE(m.IsDefined());
    EXPECT_STREQ(m.Name, "The Sill Beacon");
    EXPECT_EQ(m.rules.GetPool(), m.pool.get());
    // The lookup ignores case: the machine made from this template is asked for as BeaconSignal
    // further down.
    ASSERT_NE(m.FindMachineTemplate("beaconsignal"), nullptr);
    EXPECT_EQ(m.FindMachineTemplate("Nothing"), nullptr);
    EXPECT_EQ(m.entitiesRoot, nullptr); // read when it starts

    UEntity* sill = Find("Sill");
    // The mark holds the mission's number, not a mere flag: 1 here, 2 for the drill of the next
    // test, and 0 for no mission.
    EXPECT_EQ(sill->hasStoryMission, 1);
    // Gives the start something to clear. Without this entry the check for an empty list after
    // StartMission would prove nothing.
    evaluation->AddConclusion("EV_Sill_Lost"); // from an earlier battle
    ASSERT_TRUE(universe->StartMission(1, sill));
    EXPECT_EQ(universe->nActMission, 1);
    EXPECT_EQ(g_missionRuleSet, &m.rules);
    EXPECT_EQ(GetPool('M'), m.pool.get());
    // The variable follows the mission's state: 0 is not placed, 1 placed, 2 running, 3 used up. A
    // reusable mission goes from 2 back to 1 when it ends.
    EXPECT_FLOAT_EQ(Var("Mission1"), 2.0f);
    EXPECT_FLOAT_EQ(Var("actstorymission"), 1.0f);
    // "MissionState" reached the strategy rules twice: placed at Sill, then running.
    EXPECT_FLOAT_EQ(Var("MissionChanges"), 2.0f);
    EXPECT_FLOAT_EQ(Var("LastMissionChanged"), 1.0f);
    EXPECT_TRUE(m.used);
    EXPECT_EQ(m.storyLocation, sill);
    EXPECT_TRUE(evaluation->conclusionTexts.empty());

    // The entities tree came under Sill, marked as the mission's; the reserve stayed apart.
    auto* relay = dynamic_cast<UShip*>(universe->FindByName("Lamplighter"));
    // The cast gives null for a missing entity and for one that is no ship, so this one check
    // covers both.
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(relay->IsInside(sill));
    EXPECT_TRUE(relay->fromMission);
    EXPECT_FLOAT_EQ(relay->Position[2], 2200.0f); // the scene's pose
    UEntity* pack = universe->FindByName("Husk Pack");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->Parent(), sill);
    ASSERT_NE(m.dynamicRoot, nullptr);
    EXPECT_NE(m.dynamicRoot->FindByName("Husk Reaver"), nullptr);
    EXPECT_EQ(sill->FindByName("Husk Reaver"), nullptr);

    // Its rules run on its own pool, M.
    m.rules.Event(nullptr, "MissionInit");
    m.rules.Event(nullptr, "SceneInit");
    EXPECT_FLOAT_EQ(m.pool->GetVarValue("Started"), 1.0f);
    EXPECT_FLOAT_EQ(GetPool('M')->GetVarValue("Objective1"), 1.0f);
    EXPECT_FLOAT_EQ(Var("Objective1"), 0.0f); // not the universe's
    // The scene's start added the mission's own machine, which the global templates lack.
    ASSERT_NE(m.rules.FindMachine("BeaconSignal"), nullptr);
    EXPECT_EQ(m.rules.FindMachine("BeaconSignal")->current->name, "Faint");

    // The objectives as the interface lists them: all three now, in their states.
    m.pool->SetVar("Objective2", 2.0f); // OBJECTIVE_FAILED
    // A row's state comes from the pool variable of the same number: Objective1 is 1 and shows as
    // completed, Objective2 is 2 and shows as failed.
    std::vector<ObjectiveRow> rows = m.GetObjectiveRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].state, ObjectiveRow::COMPLETED);
    EXPECT_EQ(rows[0].text, "Our ships are at Sill.");
    EXPECT_STREQ(rows[0].picture, "icons\\obj_succeed");
    EXPECT_EQ(rows[1].state, ObjectiveRow::FAILED);
    EXPECT_EQ(rows[1].text, "The pack tore the relay apart.");
    EXPECT_EQ(rows[2].state, ObjectiveRow::IN_PROGRESS);
    EXPECT_EQ(rows[2].text, "Recover the relay's survey logs.");
    EXPECT_FALSE(rows[2].objective->primary);
    m.pool->SetVar("Objective3", -1.0f); // hidden
    m.pool->SetVar("Objective2", 7.0f);  // unknown values show as failed
    // The rows are a copy taken at the time of the call, so they must be fetched again after the
    // variables change. The hidden third objective gives no row at all, which leaves two.
    rows = m.GetObjectiveRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].state, ObjectiveRow::FAILED);

    // The briefers: the default, the best scientist, the seasoned officer.
    m.SelectBriefingNpcs();
    EXPECT_EQ(m.GetBriefingNpc(0), 3);
    EXPECT_EQ(m.GetBriefingNpc(1), 2);  // Sabine Orlay, science 7
    EXPECT_EQ(m.GetBriefingNpc(2), 10); // Maren Ostrava, military 9
    EXPECT_EQ(m.GetBriefingNpc(3), -1); // an unused slot
    // A slot number further out gets the same -1 as an unused slot.
    EXPECT_EQ(m.GetBriefingNpc(5), -1);
    EXPECT_STREQ(m.GetBriefingText(1),
                 "The relay keeps ten years of survey logs in its core. If the pack cuts it open, they are gone.");

    // While it runs no other mission starts, nor this one again.
    EXPECT_FALSE(universe->StartMission(1, sill));

    // The pack scattered (while the fight was still open) and the logs came home.
    m.pool->SetVar("Objective2", 0.0f);
    m.pool->SetVar("Objective3", 0.0f);
    m.rules.Event(nullptr, "PackScattered");
    m.rules.Event(nullptr, "LogsRecovered");
    // Undoes what the start set up and hands the consequence and conclusion texts to the
    // evaluation. The relay and the pack leave the universe here, so the checks below look for
    // them by name and do not use the earlier pointers.
    universe->EndMission();
    EXPECT_EQ(universe->nActMission, 0);
    EXPECT_EQ(g_missionRuleSet, nullptr);
    EXPECT_EQ(GetPool('M'), nullptr);
    EXPECT_FLOAT_EQ(Var("actstorymission"), 0.0f);
    EXPECT_FLOAT_EQ(Var("Mission1"), 3.0f); // used up
    EXPECT_EQ(sill->hasStoryMission, 0);
    EXPECT_EQ(universe->FindAnyByName("Lamplighter"), nullptr);
    EXPECT_EQ(universe->FindAnyByName("Husk Pack"), nullptr);
    EXPECT_EQ(universe->FindAnyByName("Husk Gnawer"), nullptr);
    EXPECT_EQ(m.entitiesRoot, nullptr);
    EXPECT_EQ(m.dynamicRoot, nullptr);
    ASSERT_EQ(evaluation->consequenceTexts.size(), 1u);
    EXPECT_STREQ(evaluation->consequenceTexts[0], "Lamplighter is ours again and Ebrine's sky is charted.");
    ASSERT_EQ(evaluation->conclusionTexts.size(), 1u);
    EXPECT_STREQ(evaluation->conclusionTexts[0], "Ten years of survey logs came home.");

    // Used up: it never starts again.
    EXPECT_FALSE(universe->StartMission(1, sill));
    EXPECT_FLOAT_EQ(Var("Mission1"), 3.0f);
}

TEST_F(Missions, WhatMayNotStartAndAReusableMissionsReturn)
{
    // The drill file must be in the copied folder before Start(folder) reads the missions. Its
    // word "reusable" is what keeps the mission from being used up when it ends.
    std::string folder = CopyDemoData();
    Put("universe/missions/drill.ini", "MISSION 2\r\nName \"Drill\"\r\nreusable\r\n"
                                       "rules\r\nRule\r\n Event Go\r\n Action \"Runs := Runs + 1\"\r\nend\r\nend\r\n"
                                       "entities\r\nSHIP\r\n\tName \"Drill Marker\"\r\n\tRace 0\r\n\tClass 5\r\nEND\r\nend\r\nend\r\n");
    Start(folder);
    UEntity* sill = Find("Sill");
    UEntity* ashmere = Find("Ashmere");
    struct Case {
        const char* what;
        int id;
        UEntity* where;
    };
    // The last case names the mission that starts without trouble below, so the absent place is
    // the reason for its refusal.
    const Case refused[] = {
        {"no such mission", 9, ashmere},
        {"an id out of range", 100, ashmere},
        {"no place", 2, nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(universe->StartMission(c.id, c.where));
        EXPECT_EQ(universe->nActMission, 0);
    }

    ASSERT_TRUE(universe->StartMission(2, ashmere));
    EXPECT_FALSE(universe->StartMission(1, sill)); // one runs already
    UMission& drill = universe->missions[2];
    EXPECT_FALSE(drill.used);
    EXPECT_NE(ashmere->FindAnyByName("Drill Marker"), nullptr);
    universe->EndMission();
    EXPECT_FLOAT_EQ(Var("Mission2"), 1.0f); // placed again
    EXPECT_EQ(universe->FindAnyByName("Drill Marker"), nullptr);
    // It comes back at its place, not elsewhere.
    EXPECT_FALSE(universe->StartMission(2, sill));
    ASSERT_TRUE(universe->StartMission(2, ashmere));
    // Go was not sent during the first run, so the count reaches 1 here. It shows that the rules
    // and the pool still work after an end and a second start.
    drill.rules.Event(nullptr, "Go");
    EXPECT_FLOAT_EQ(drill.pool->GetVarValue("Runs"), 1.0f);
    EXPECT_NE(ashmere->FindAnyByName("Drill Marker"), nullptr);
    universe->EndMission();

    // Placing and removing a story mission.
    drill.SetStoryLocation(sill);
    // Moving the mission clears the mark at the old place as well as setting the new one. That
    // write to the old place is why a deleted place must not stay in storyLocation.
    EXPECT_EQ(ashmere->hasStoryMission, 0);
    EXPECT_EQ(sill->hasStoryMission, 2);
    drill.SetStoryLocation(nullptr);
    EXPECT_EQ(sill->hasStoryMission, 0);
    EXPECT_FLOAT_EQ(Var("Mission2"), 0.0f);

    // A place made for the mission that goes away takes the mission's place with it; placing
    // the mission anew then touches nothing freed.
    auto* spot = new ULocation();
    spot->SetParent(ashmere, 0);
    drill.SetStoryLocation(spot);
    EXPECT_EQ(drill.storyLocation, spot);
    delete spot;
    EXPECT_EQ(drill.storyLocation, nullptr);
    drill.SetStoryLocation(sill);
    EXPECT_EQ(sill->hasStoryMission, 2);
    drill.SetStoryLocation(nullptr);

    // So does the place of a mission that ran and ended there: the place has lost the mark,
    // the mission still names it.
    spot = new ULocation();
    spot->SetParent(ashmere, 0);
    drill.used = 0;
    ASSERT_TRUE(universe->StartMission(2, spot));
    universe->EndMission();
    EXPECT_EQ(spot->hasStoryMission, 0);
    EXPECT_EQ(drill.storyLocation, spot);
    // The mark is already 0 here while the mission still points at the place, so a clean-up that
    // went by the mark alone would miss this case.
    delete spot;
    EXPECT_EQ(drill.storyLocation, nullptr);
    drill.SetStoryLocation(sill);
    EXPECT_EQ(sill->hasStoryMission, 2);
}

TEST_F(Missions, BadMissionBlocksFailTheirSection)
{
    Start();
    const std::string brief = "Brief b\r\n defaultnpc 1\r\nend\r\n";
    std::string sixBriefs;
    for (int i = 0; i < 6; ++i)
        sixBriefs += brief;
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // In a fleet entry the first number after Ship is the slot and the second the class: "Ship 21
    // 2" fails for slot 21, "Ship 0 200" for class 200. The good section comes first and shows
    // that the reader accepts well-formed text.
    const Case cases[] = {
        {"a good section", "Name \"Good\"\r\nrules\r\nname G\r\nend\r\n" + brief + "end\r\n", true},
        {"six briefings", sixBriefs, false},
        {"mixed briefing types", "Brief b\r\n ifexists \"1\"\r\n selectmax \"1\"\r\nend\r\n", false},
        {"a briefing word it does not know", "Brief b\r\n shout\r\nend\r\n", false},
        {"a briefing condition that does not compile", "Brief b\r\n selectmax \"(1\"\r\nend\r\n", false},
        {"a scene body that is nowhere", "scene\r\n celestial \"Nowhere\" 1 2 \"x\"\r\nend\r\n", false},
        {"a scene naming a ship as a body", "scene\r\n celestial \"Warden\" 1 2 \"x\"\r\nend\r\n", false},
        {"a scene word it does not know", "scene\r\n sky 1\r\nend\r\n", false},
        {"a nameless machine template", "MachineTemplate\r\n States A end\r\nend\r\n", false},
        {"a machine template cut short", "MachineTemplate\r\n Name M\r\n", false},
        {"a rule that does not compile", "rules\r\nRule\r\n Event e\r\n Action \"(\"\r\nend\r\nend\r\n", false},
        {"rules cut short after a whole rule", "rules\r\nRule\r\n Event e\r\n Action \"a := 1\"\r\nend\r\n", false},
        {"rules cut short before their end", "rules\r\nname G\r\n", false},
        {"a fleet entry out of range", "fleetentry 6\r\nend\r\n", false},
        {"a fleet entry slot out of range", "fleetentry 1\r\n Ship 21 2 0 0 0 0 0 0\r\nend\r\n", false},
        {"a fleet entry class out of range", "fleetentry 1\r\n Ship 0 200 0 0 0 0 0 0\r\nend\r\n", false},
        {"a fleet entry point cut short", "fleetentrypoint 1 2\r\n", false},
        {"an objective without a number", "OBJECTIVES\r\n first a b c\r\nend\r\n", false},
        {"an objective cut short", "OBJECTIVES\r\n 1 Primary a b\r\n", false},
        {"a consequence that is no item", "CONSEQUENCES\r\n thing\r\nend\r\n", false},
        {"a conclusion word it does not know", "CONCLUSIONS\r\n item\r\n colour red\r\n end\r\nend\r\n", false},
        {"a description without a number", "description many\r\n", false},
        {"an unknown keyword", "briefing x\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadMission(c.text), c.ok);
    }
}

TEST_F(Missions, AScriptThatDoesNotCompileIsNamedByItsLineAndText)
{
    Start();
    struct Case {
        const char* what;
        std::string text;
        uint32_t line;
        const char* named;
    } cases[] = {
        {"an unknown function", "rules\r\nRule\r\n Event e\r\n Action \"x := 1; frobnicate(3)\"\r\nend\r\nend\r\n", 4,
         "bad action \"x := 1; frobnicate(3)\""},
        {"a call with too many arguments", "vars\r\n a 0\r\nend\r\nrules\r\nRule\r\n Event e\r\n Condition \"max(1, 2, 3)\"\r\nend\r\nend\r\n",
         7, "bad condition \"max(1, 2, 3)\""},
        {"a bracket left open", "rules\r\nRule\r\n Event e\r\n Action \"a := 1\"\r\n Else \"a := ((2\"\r\nend\r\nend\r\n", 5,
         "bad else \"a := ((2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error is kept by the universe and outlives the mission that was read, so each case
        // must start without the one before it.
        universe->ClearError();
        EXPECT_FALSE(ReadMission(c.text));
        EXPECT_EQ(universe->ErrorLine(), c.line);
        EXPECT_EQ(universe->ErrorText(), c.named);
    }
}

TEST_F(Missions, OnlyAMissionThatPlacesFleetsHoldsFleetEntries)
{
    Start();
    // Unlike ReadMission, this fills the caller's mission, whose entries are examined afterwards.
    auto read = [&](UMission& m, const std::string& text) {
        DFilePtr file = OpenText("mission.ini", text);
        return file && m.ReadSection(file.get());
    };
    UMission plain;
    ASSERT_TRUE(read(plain, "Name \"Plain\"\r\nend\r\n"));
    EXPECT_FALSE(plain.fleetEntries.Made());
    // Reading an entry of such a mission finds an unused one and makes none.
    const UMission& seen = plain;
    EXPECT_EQ(seen.fleetEntries[3].used, 0);
    EXPECT_FALSE(seen.fleetEntries[3].ships[0].used);
    EXPECT_FALSE(plain.fleetEntries.Made());

    UMission fleets;
    ASSERT_TRUE(read(fleets, "fleetentry 2\r\n Gate 1 2 3 0 0 1\r\n Ship 4 5 10 20 30 0 0 0\r\nend\r\nend\r\n"));
    ASSERT_TRUE(fleets.fleetEntries.Made());
    const FleetEntry& e = fleets.fleetEntries[2];
    EXPECT_EQ(e.used, 1);
    EXPECT_EQ(e.gate, 1);
    // The first vector starts with the first number after Gate, giving 1 2 3. The gate's own 1 is
    // therefore no separate number on the line.
    EXPECT_FLOAT_EQ(e.vectors[0][2], 3.0f);
    EXPECT_EQ(e.ships[4].used, 1);
    EXPECT_EQ(e.ships[4].shipClass, 5);
    EXPECT_FLOAT_EQ(e.ships[4].position[1], 20.0f);
    // Making the entries for number 2 leaves the others unused.
    EXPECT_EQ(fleets.fleetEntries[1].used, 0);
}

// Two stages can fail: reading the text, and then resolving its links. "Base 0 99" is well-formed
// and loads, but fails when the project looks for what it works on.
TEST_F(Missions, BadColonyAndProjectFieldsFailTheirBlocks)
{
    Start();
    struct Case {
        const char* what;
        const char* text;
        bool loads;
        bool resolves;
    };
    const Case cases[] = {
        {"a good colony with a project",
         "COLONY\r\n Race 0\r\n Moral 90\r\n blocade\r\n UWORKSHOP\r\n  RESEARCH\r\n  UWORK\r\n   Base 0 3\r\n"
         "   Progress 12.5\r\n  END\r\n END\r\nEND\r\n",
         true, true},
        {"morale that is no number", "COLONY\r\n Moral high\r\nEND\r\n", false, false},
        {"a colony class outside its types", "COLONY\r\n Class 2\r\nEND\r\n", false, false},
        {"a workshop word it does not know", "UWORKSHOP\r\n FORGE\r\nEND\r\n", false, false},
        {"a project base without its index", "UWORK\r\n Base 0\r\nEND\r\n", false, false},
        {"a project progress that is no number", "UWORK\r\n Progress most\r\nEND\r\n", false, false},
        {"a project on nothing", "UWORK\r\n Base 0 99\r\nEND\r\n", true, false},
        {"a project on no type", "UWORK\r\n Base 7 1\r\nEND\r\n", true, false},
        {"a pool's energy that is no number", "RESOURCEPOOL\r\n ENERGY lots\r\nEND\r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DFilePtr file = OpenText("block.txt", c.text);
        ASSERT_NE(file, nullptr);
        UEntity holder;
        holder.Init();
        bool failed = false;
        LoadEntityList(file.get(), &holder, &failed);
        EXPECT_EQ(!failed, c.loads);
        // After a failed load the tree may be incomplete, so its links are not resolved.
        if (!c.loads)
            continue;
        // The search itself does the resolving: it calls ResolveLinks on the descendants and looks
        // for one that fails. Finding none means that all links were resolved, and the checks
        // below depend on that having happened.
        bool resolved = !holder.FindAnyDescendant([](UEntity* e, void*) { return !e->ResolveLinks(); }, nullptr);
        EXPECT_EQ(resolved, c.resolves);
        if (c.resolves) {
            // The cast holds because the only case that resolves has a colony as its outermost
            // block. Another resolving case would need the same shape, or checks of its own.
            auto* colony = static_cast<UColony*>(holder.FirstChild());
            // The file gives morale in percent, the colony keeps it as a fraction: 90 becomes 0.9.
            EXPECT_FLOAT_EQ(colony->Moral, 0.9f);
            EXPECT_TRUE(colony->blocade);
            UWork* work = colony->FindWork();
            ASSERT_NE(work, nullptr);
            EXPECT_FLOAT_EQ(work->Progress, 12.5f);
            // Base gives the type first and the index second, so "Base 0 3" leads to theory 3.
            // Resolving also records the project's parent, the workshop, as the place where that
            // theory is being worked on.
            EXPECT_EQ(work->base, universe->GetInventable(INV_THEORY, 3));
            EXPECT_EQ(work->base->runningPlace, work->Parent());
        }
    }
}

} // namespace
