// The universe's save sections and Reset: what the UNIVERSE body holds and leaves out, what
// Reset empties, a played universe written, emptied, read and written again, the missions'
// block with the running mission, the characters' states, and bodies that must not read.

#include "strategy/TurnFixture.h"

#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/URaceLogic.h"
#include "strategy/UResourcePool.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UWork.h"

#include <cstring>

namespace {

class UniverseSave : public TurnFixture {
protected:
    // The five sections as the save game writes them: keyword line, body, "END".
    std::string WriteSections()
    {
        return SaveText([&](DStream* s) {
            size_t count = 0;
            const UUniverse::SaveSection* sections = UUniverse::SaveSections(&count);
            for (size_t i = 0; i < count; ++i) {
                s->Printf("%s\n", sections[i].keyword);
                sections[i].write(*universe, s);
                s->Printf("END\n\n");
            }
        });
    }

    // Reset, then each keyword's body handed to its reader.
    bool ReadSections(const std::string& text)
    {
        universe->Reset();
        DFilePtr file = OpenText("sections.txt", text);
        if (!file)
            return false;
        char word[256];
        while (file->NextToken(word, sizeof word)) {
            const UUniverse::SaveSection* section = UUniverse::FindSaveSection(word);
            if (!section || !section->read(*universe, file.get()))
                return false;
        }
        return true;
    }

    // The body of the UNIVERSE section alone.
    std::string UniverseBody()
    {
        return SaveText([&](DStream* s) {
            std::string indent;
            universe->SaveState(s, indent);
        });
    }

    bool ReadUniverseBody(const std::string& body)
    {
        DFilePtr file = OpenText("universe.txt", body);
        return file && universe->LoadState(file.get());
    }

    int CountEntities()
    {
        EntityList all;
        universe->CollectAll(&all);
        return all.Count();
    }

    // A defined record of the table that is neither available nor advanced.
    UInventable* UntouchedTheory()
    {
        for (int i = 1; i < UUniverse::kTheories; ++i) {
            UInventable* t = universe->GetInventable(INV_THEORY, i);
            if (t && !t->available && !(t->Progress > 0.0f))
                return t;
        }
        return nullptr;
    }
};

TEST_F(UniverseSave, AQuietGameWritesNoSwitchLinesAndSwitchesComeBack)
{
    Start();
    std::string body = UniverseBody();
    for (const char* line : {"maneuver", "GUIlimitedmode", "GUInostarmap", "nActMission"})
        EXPECT_EQ(body.find(line), std::string::npos) << line;
    // Inventables first, the tree next, the missions last.
    size_t invention = body.find("Invention_state\r\n");
    size_t tree = body.find("\r\nSYSTEM\r\n");
    size_t missions = body.find("MISSIONS\r\n\tID 1\r\n\tused false\r\n");
    ASSERT_NE(invention, std::string::npos);
    ASSERT_NE(tree, std::string::npos);
    ASSERT_NE(missions, std::string::npos);
    EXPECT_LT(invention, tree);
    EXPECT_LT(tree, missions);

    universe->maneuverEnabled[0] = 1;
    universe->maneuverEnabled[9] = 1;
    view->interfaceFlags.limitedMode = true;
    view->interfaceFlags.starmapEnabled = false;
    body = UniverseBody();
    size_t first = body.find("maneuver 0\r\nmaneuver 9\r\nGUIlimitedmode\r\nGUInostarmap\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(body.find("Invention_state"), first);
    EXPECT_LT(first, body.find("\r\nSYSTEM\r\n"));

    universe->Reset();
    EXPECT_FALSE(view->interfaceFlags.limitedMode);
    EXPECT_TRUE(view->interfaceFlags.starmapEnabled);
    EXPECT_FALSE(universe->maneuverEnabled[0]);
    ASSERT_TRUE(ReadUniverseBody(body + "END\r\n\r\n"));
    EXPECT_TRUE(universe->maneuverEnabled[0]);
    EXPECT_TRUE(universe->maneuverEnabled[9]);
    EXPECT_FALSE(universe->maneuverEnabled[5]);
    EXPECT_TRUE(view->interfaceFlags.limitedMode);
    EXPECT_FALSE(view->interfaceFlags.starmapEnabled);
}

// Only records with progress or once available are written. A record left out had no
// progress when the game was saved: one the game advanced after the save (the end rules of
// a battle that goes with the load, say) has none again once the save is read, and the game
// writes the very body it read.
TEST_F(UniverseSave, OnlyAdvancedOrAvailableRecordsAreWrittenAndTheOthersReadBackWithoutProgress)
{
    Start();
    UInventable* untouched = UntouchedTheory();
    ASSERT_NE(untouched, nullptr);
    UInventable* advanced = universe->GetInventable(INV_THEORY, 1);
    ASSERT_NE(advanced, nullptr);
    advanced->Progress = 30.0f;
    std::string body = UniverseBody();
    char block[64];
    std::snprintf(block, sizeof block, "Invention_state\r\n\t%d\r\n\t%d\r\n", INV_THEORY, untouched->id);
    EXPECT_EQ(body.find(block), std::string::npos);
    EXPECT_NE(body.find("Invention_state\r\n\t0\r\n\t1\r\n\tProgress 30.000000\r\n\tprevavailable "),
              std::string::npos);

    untouched->Progress = 40.0f;
    advanced->Progress = 70.0f;
    universe->Reset();
    EXPECT_FALSE(advanced->available);
    ASSERT_TRUE(ReadUniverseBody(body + "END\r\n"));
    EXPECT_FLOAT_EQ(advanced->Progress, 30.0f);
    EXPECT_FLOAT_EQ(untouched->Progress, 0.0f); // not in the save: none, as when it was written
    EXPECT_TRUE(UniverseBody() == body) << "the body read does not write back as it was";
}

// A record no save lists keeps the progress its table gave it through Reset and a load.
TEST_F(UniverseSave, ARecordNeverSavedKeepsItsTableProgressThroughALoad)
{
    Start();
    UInventable* fixed = nullptr;
    for (int i = 1; i < UUniverse::kShipClasses && !fixed; ++i)
        if (UInventable* c = universe->GetInventable(INV_SHIPCLASS, i); c && c->bNotReallyInventable && c->Progress > 0.0f)
            fixed = c;
    ASSERT_NE(fixed, nullptr);
    const float progress = fixed->Progress;
    std::string body = UniverseBody();
    universe->Reset();
    ASSERT_TRUE(ReadUniverseBody(body + "END\r\n"));
    EXPECT_FLOAT_EQ(fixed->Progress, progress);
}

TEST_F(UniverseSave, ResetEmptiesTheUniverseAndWhatPointedIntoIt)
{
    Start();
    for (int i = 0; i < 4; ++i)
        Turn();
    // Something of everything Reset clears.
    UInventable* theory = universe->GetInventable(INV_THEORY, 1);
    theory->Progress = 55.0f;
    theory->available = 1;
    universe->maneuverEnabled[2] = 1;
    view->interfaceFlags.limitedMode = true;
    view->target = universe->FindByName("Ashmere");
    universe->SetRelation(0, 1, -42.0f);
    auto* dying = new cRuleSet();
    QueueRuleSetDeletion(dying);
    ASSERT_GT(universe->history.size(), 0u);
    ASSERT_NE(universe->races[1].logic, nullptr);
    ASSERT_FALSE(universe->races[1].logic->plans.empty());
    bool living = false;
    for (int i = 0; i < UUniverse::kNpcDefs; ++i)
        living = living || universe->npcDefs[i].state == NPC_LIVING;
    ASSERT_TRUE(living);

    universe->Reset();
    EXPECT_EQ(universe->FirstChild(), nullptr);
    EXPECT_FALSE(theory->available);
    EXPECT_FALSE(theory->running);
    EXPECT_EQ(theory->runningPlace, nullptr);
    EXPECT_FLOAT_EQ(theory->Progress, 0.0f); // the save read next gives it back
    for (int i = 0; i < UUniverse::kNpcDefs; ++i)
        EXPECT_EQ(universe->npcDefs[i].state, NPC_UNBORN) << i;
    EXPECT_TRUE(universe->history.empty());
    EXPECT_FALSE(universe->maneuverEnabled[2]);
    EXPECT_FALSE(view->interfaceFlags.limitedMode);
    EXPECT_EQ(view->target, nullptr);
    EXPECT_EQ(QueuedRuleSetCount(), 0u);
    EXPECT_TRUE(universe->races[1].logic->plans.empty());
    // The relations and the date are the sections' to overwrite.
    EXPECT_FLOAT_EQ(universe->Relation(0, 1), -42.0f);
    EXPECT_FLOAT_EQ(Date(), 2103.0f);
}

TEST_F(UniverseSave, APlayedUniverseReadsBackToTheSameSections)
{
    Start();
    PSrand(11);
    int whole = 0;
    for (int turn = 0; turn < 30; ++turn)
        whole += Turn() ? 1 : 0;
    EXPECT_EQ(whole, 28); // the opening battle and the raid on Halvar each take a press
    // The universe lived meanwhile: the player's projects completed (Halvar's shipyards and
    // academy; the Brood's are no news), a character joined, the Brood built.
    auto told = [&](int kind) {
        return std::count_if(universe->history.begin(), universe->history.end(),
                             [kind](const auto& e) { return e->kind == kind; });
    };
    EXPECT_GE(told(HEK_PROJECT_DONE), 2);
    EXPECT_GE(told(HEK_NPC_ENTERS), 1);
    EXPECT_NE(universe->FindByName("Drossk Reaver"), nullptr);
    const std::string first = WriteSections();
    const int entities = CountEntities();
    const float relation = universe->Relation(0, 1);

    // Play on, so that the load has something to undo.
    for (int turn = 0; turn < 3; ++turn)
        Turn();
    ASSERT_TRUE(ReadSections(first)) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                     << universe->ErrorText();
    EXPECT_EQ(CountEntities(), entities);
    EXPECT_FLOAT_EQ(universe->Relation(0, 1), relation);
    EXPECT_EQ(WriteSections(), first);
    // A second load of the same save replaces the first copy.
    ASSERT_TRUE(ReadSections(first));
    EXPECT_EQ(CountEntities(), entities);
    EXPECT_EQ(WriteSections(), first);

    // The race plans hold the loaded fleets, both ways.
    const auto& plans = universe->races[1].logic->plans;
    ASSERT_FALSE(plans.empty());
    ASSERT_FALSE(plans[0]->units.empty());
    UStrategyUnit* unit = plans[0]->units[0].get();
    ASSERT_NE(unit->fleet, nullptr);
    EXPECT_EQ(unit->fleet->aiUnit, unit);
    EXPECT_TRUE(unit->fleet->IsInside(universe.get()));
    EXPECT_STREQ(plans[0]->system->name, "Drossa");
}

// A conduit the player charted stays charted in a saved game: the notices of fleets moving
// through it go on after a load.
TEST_F(UniverseSave, AChartedConduitStaysChartedOverALoad)
{
    Start();
    EntityCommand reveal(CMD_REVEAL_CONDUIT);
    Find("Drossk Spiral")->HandleCommand(&reveal);
    ASSERT_TRUE(reveal.handled);
    ASSERT_TRUE(ReadSections(WriteSections()));
    auto* spiral = Find<UConduit>("Drossk Spiral");
    EXPECT_TRUE(spiral->revealed);
    EXPECT_TRUE(Find<UConduit>("Amber Run")->revealed); // charted from the start
    EXPECT_FALSE(Find<UConduit>("Silver Thread")->revealed);
    EntityCommand again(CMD_REVEAL_CONDUIT);
    spiral->HandleCommand(&again);
    EXPECT_FALSE(again.handled); // charted once
}

// A gate closed when the game is saved comes back closed, and opens again as in the game
// that was saved (the guilds reopen Glimmer's gate to the Concord after a deal).
TEST_F(UniverseSave, AClosedGateComesBackClosedAndOpensAgain)
{
    Start();
    auto* amber = Find<UConduit>("Amber Run");
    ASSERT_TRUE(amber->CloseGate(Find<UCelestial>("Glimmer")));
    UFleet* guard = Find<UFleet>("Home Guard");
    auto* lanterne = Find<USystem>("Lanterne");
    EXPECT_FALSE(guard->CanJumpToSystem(lanterne));
    const std::string saved = WriteSections();
    ASSERT_TRUE(ReadSections(saved));
    EXPECT_EQ(WriteSections(), saved);
    amber = Find<UConduit>("Amber Run");
    guard = Find<UFleet>("Home Guard");
    lanterne = Find<USystem>("Lanterne");
    ASSERT_EQ(amber->closedGates.size(), 1u);
    EXPECT_EQ(amber->closedGates.front().celestial, Find("Glimmer"));
    EXPECT_EQ(amber->gates.size(), 2u);
    EXPECT_FALSE(guard->CanJumpToSystem(lanterne));
    ASSERT_TRUE(amber->OpenGate(Find<UCelestial>("Glimmer")));
    EXPECT_TRUE(guard->CanJumpToSystem(lanterne));
}

// A system's pool comes back with the figures of the last turn that the system view shows
// beside its stores (what was produced, consumed, and the limit of the stores), not with
// nothing until the next turn.
TEST_F(UniverseSave, AResourcePoolKeepsItsLastTurnsFiguresOverALoad)
{
    Start();
    PSrand(5);
    for (int turn = 0; turn < 4; ++turn)
        Turn();
    auto pool = [&] {
        auto* system = Find("Halvan");
        return system ? static_cast<UResourcePool*>(system->FindFirstOfKind(KIND_RESOURCEPOOL)) : nullptr;
    };
    ASSERT_NE(pool(), nullptr);
    // Emptied stores, so that the last turn brings in something below the limit.
    pool()->STOCK = pool()->ENERGY = 0.0f;
    for (int turn = 0; turn < 3 && !Turn(); ++turn) {
    }
    struct Figure {
        const char* name;
        float UResourcePool::*field;
    };
    const Figure figures[] = {
        {"energy produced", &UResourcePool::energyProduced}, {"stock produced", &UResourcePool::stockProduced},
        {"energy consumed", &UResourcePool::energyConsumed}, {"stock consumed", &UResourcePool::stockConsumed},
        {"energy limit", &UResourcePool::energyCapacity},    {"stock limit", &UResourcePool::stockCapacity},
    };
    std::vector<float> before;
    for (const Figure& f : figures)
        before.push_back(pool()->*f.field);
    EXPECT_GT(pool()->energyCapacity, 0.0f);
    EXPECT_GT(pool()->stockProduced, 0.0f);
    const std::string saved = WriteSections();
    ASSERT_TRUE(ReadSections(saved)) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                     << universe->ErrorText();
    ASSERT_NE(pool(), nullptr);
    for (size_t i = 0; i < std::size(figures); ++i)
        EXPECT_NEAR(pool()->*figures[i].field, before[i], 0.001f) << figures[i].name;
}

TEST_F(UniverseSave, AnEntityKeywordTheFactoryDoesNotKnowFailsWhereItStands)
{
    Start();
    universe->Reset();
    EXPECT_FALSE(ReadUniverseBody("\nSYSTEM\n\tName \"Lone\"\nEND\n\nGALAXY\n\tName \"Far\"\nEND\nEND\n"));
    EXPECT_EQ(universe->ErrorLine(), 6u);
    EXPECT_EQ(universe->ErrorText(), "GALAXY");
}

TEST_F(UniverseSave, UniverseBodiesThatDoNotRead)
{
    Start();
    const std::string system = "\nSYSTEM\n\tName \"Lone\"\nEND\n";
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"no such inventable", "Invention_state\n\t0\n\t99\n\tProgress 5\nEND\nEND\n"},
        {"inventable type out of range", "Invention_state\n\t7\n\t1\n\tProgress 5\nEND\nEND\n"},
        {"inventable keyword", "Invention_state\n\t0\n\t1\n\tSpeed 5\nEND\nEND\n"},
        {"inventable value", "Invention_state\n\t0\n\t1\n\tProgress lots\nEND\nEND\n"},
        {"maneuver out of range", "maneuver 10\nEND\n"},
        {"unknown keyword", "Weather calm\nEND\n"},
        {"running mission not defined", system + "nActMission 7\nEND\n"},
        {"mission not defined", system + "MISSIONS\n\tID 4\nEND\n\nEND\n"},
        {"mission word before its id", system + "MISSIONS\n\tused true\nEND\n\nEND\n"},
        {"entity block", system + "SYSTEM\n\tName \"Broken\"\n\tRoll sideways\nEND\nEND\n"},
        {"entity placed at nothing", "SYSTEM\n\tName \"Stray\"\n\tLocation Nowhere 0\nEND\nEND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        universe->Reset();
        EXPECT_FALSE(ReadUniverseBody(c.body));
    }
    universe->Reset();
    EXPECT_TRUE(ReadUniverseBody(system + "maneuver 9\nMISSIONS\nEND\n\nEND\n"));
}

TEST_F(UniverseSave, CharacterStatesSkipPairsWithoutADefinition)
{
    Start();
    std::string text = SaveText([&](DStream* s) {
        std::string indent;
        universe->SaveNpcStates(s, indent);
    });
    std::string expected;
    for (int i = 0; i < UUniverse::kNpcDefs; ++i)
        if (universe->npcDefs[i].id)
            expected += std::to_string(i) + (universe->npcDefs[i].state == NPC_LIVING ? " LIVING\r\n" : " UNBORN\r\n");
    EXPECT_EQ(text, expected);
    ASSERT_TRUE(universe->npcDefs[2].id);
    ASSERT_FALSE(universe->npcDefs[69].id);

    struct Case {
        const char* text;
        bool ok;
        int state2;
    };
    const Case cases[] = {
        {"2 DECEASED\nend\n", true, NPC_DECEASED},
        {"70 LIVING\n2 LIVING\nend\n", true, NPC_LIVING},     // 70 skipped, then "LIVING" (index 0)
        {"69 DECEASED\n2 DECEASED\nend\n", true, NPC_DECEASED}, // 69 has no definition
        {"2 ASLEEP\nend\n", false, NPC_UNBORN},
        {"2\n", false, NPC_UNBORN},                           // the state is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        universe->npcDefs[2].state = NPC_UNBORN;
        DFilePtr file = OpenText("npcs.txt", c.text);
        EXPECT_EQ(universe->LoadNpcStates(file.get()), c.ok);
        if (c.ok) {
            EXPECT_EQ(universe->npcDefs[2].state, c.state2);
        }
    }
}

TEST_F(UniverseSave, ASavedCharacterWhoseDefinitionLivesAlreadyFailsTheLoad)
{
    Start();
    const std::string body = UniverseBody();
    ASSERT_NE(body.find("DEFID"), std::string::npos);
    universe->Reset();
    ASSERT_TRUE(ReadUniverseBody(body + "END\n"));
    // Read again without Reset: the characters' definitions live already.
    while (universe->FirstChild())
        delete universe->FirstChild();
    for (int i = 0; i < UUniverse::kNpcDefs; ++i)
        if (universe->npcDefs[i].state == NPC_DECEASED)
            universe->npcDefs[i].state = NPC_LIVING;
    EXPECT_FALSE(ReadUniverseBody(body + "END\n"));
}

// ---- missions ----

class MissionSave : public UniverseSave {
protected:
    void StartWithMission()
    {
        Start(CopyDemoData());
        UMission& m = universe->missions[3];
        ASSERT_TRUE(m.IsDefined());
        // The mission's reserve: a ship in its dynamic tree, posed by the scene.
        DFilePtr dynamic = OpenText("dynamic.txt", "SHIP\n\tName \"Warden\"\n\tRace 0\n\tClass 6\nEND\nend\n");
        ASSERT_TRUE(m.ReadEntityBlock(dynamic.get(), "dynamic", true));
        m.storyLocation = universe->FindByName("Ashmere");
        ASSERT_NE(m.storyLocation, nullptr);
        m.used = 1;
        m.pool->SetVar("Stage", 2.0f);
        ASSERT_TRUE(universe->SetActiveMission(3));
    }
};

TEST_F(MissionSave, TheMissionsBlockCarriesStatePoolReserveAndPlace)
{
    tempDir = testpaths::MakeTempDir("missionsave");
    Put("universe/missions/trial.ini", "MISSION 3\nName \"Trial\"\nreusable\n"
                                        "scene\n\tship \"Warden\" 10 20 30 0 90 0\n"
                                        "\tcelestial \"Ashmere\" 45 0 \"here\"\nend\n"
                                        "vars\n\tStage 0\nend\nentities\nend\n");
    StartWithMission();
    UMission& m = universe->missions[3];
    ASSERT_EQ(m.celestialPoses.size(), 1u);
    auto* warden = static_cast<UShip*>(m.dynamicRoot->FirstChild());
    ASSERT_NE(warden, nullptr);
    EXPECT_FLOAT_EQ(warden->Position[2], 30.0f); // the scene's pose
    EXPECT_TRUE(warden->fromMission);
    EXPECT_EQ(g_missionRuleSet, &m.rules);
    EXPECT_EQ(GetPool('M'), m.pool.get());

    const std::string body = UniverseBody();
    EXPECT_NE(body.find("\tID 3\r\n\tused true\r\n\treusable true\r\n\tVars\r\n"), std::string::npos);
    EXPECT_NE(body.find("\tdynamic\r\n"), std::string::npos);
    EXPECT_NE(body.find("\tlocation " + std::to_string(m.storyLocation->GetId()) + "\r\n"), std::string::npos);
    const std::string end = "END\r\n\r\nnActMission 3\r\n";
    EXPECT_EQ(body.substr(body.size() - end.size()), end);

    universe->Reset();
    EXPECT_EQ(m.dynamicRoot, nullptr);
    EXPECT_EQ(m.storyLocation, nullptr);
    EXPECT_EQ(m.celestialPoses[0].body, nullptr);
    EXPECT_EQ(universe->nActMission, 0);
    EXPECT_EQ(g_missionRuleSet, nullptr);
    EXPECT_EQ(GetPool('M'), nullptr);
    m.used = 0;
    m.pool->SetVar("Stage", 0.0f);

    ASSERT_TRUE(ReadUniverseBody(body + "END\r\n"));
    EXPECT_TRUE(m.used);
    EXPECT_FLOAT_EQ(m.pool->GetVarValue("Stage"), 2.0f);
    ASSERT_NE(m.dynamicRoot, nullptr);
    ASSERT_NE(m.dynamicRoot->FirstChild(), nullptr);
    EXPECT_STREQ(m.dynamicRoot->FirstChild()->name, "Warden");
    ASSERT_NE(m.storyLocation, nullptr);
    EXPECT_EQ(m.storyLocation, universe->FindByName("Ashmere"));
    EXPECT_EQ(m.celestialPoses[0].body, m.storyLocation);
    EXPECT_EQ(universe->nActMission, 3);
    EXPECT_EQ(g_missionRuleSet, &m.rules);
    EXPECT_EQ(GetPool('M'), m.pool.get());
    EXPECT_TRUE(UniverseBody() == body) << "the body read does not write back as it was";
}

TEST_F(MissionSave, AStoryLocationThatNamesNothingFailsTheUniverse)
{
    tempDir = testpaths::MakeTempDir("missionsave");
    Put("universe/missions/trial.ini", "MISSION 3\nName \"Trial\"\nentities\nend\n");
    StartWithMission();
    std::string body = UniverseBody();
    const std::string id = std::to_string(universe->missions[3].storyLocation->GetId());
    size_t at = body.find("\tlocation " + id);
    ASSERT_NE(at, std::string::npos);
    uint32_t unused = 0xFF7FFFFFu;
    while (ScriptObject::FindById(unused))
        --unused;
    body.replace(at + 10, id.size(), std::to_string(unused));
    universe->Reset();
    EXPECT_FALSE(ReadUniverseBody(body + "END\r\n"));
}

} // namespace
