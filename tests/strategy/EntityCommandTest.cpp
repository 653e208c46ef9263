// The commands every entity answers: building ships and colony ships, founding a colony
// and starting a project, on the demo universe.

#include "TurnFixture.h"
#include "UniverseFixture.h"

#include "engine/DStream.h"
#include "strategy/UBattleRequests.h"
#include "strategy/UColony.h"
#include "strategy/UDevice.h"
#include "strategy/UShip.h"
#include "strategy/UWork.h"

#include <fstream>
#include <set>
#include <sstream>

namespace {

class Commands : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        UseDemoData();
        ASSERT_TRUE(universe->Init()) << universe->ErrorText();
    }
};

TEST_F(Commands, BuildShipNamesEquipsAndPlacesIt)
{
    UEntity* halvar = universe->FindByName("Halvar");
    BuildCommand build(CMD_BUILD_SHIP);
    build.value = 2;
    std::strcpy(build.name, "Corvette");
    halvar->FindByName("Halvar Colony")->HandleCommand(&build);
    ASSERT_TRUE(build.handled);
    auto* ship = dynamic_cast<UShip*>(universe->FindByName("Corvette I"));
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->Parent(), halvar); // the nearest celestial body
    EXPECT_EQ(ship->GetRace(), universe->PlayersRace());
    EXPECT_EQ(ship->GetClassIndex(), 2);
    int devices = 0;
    for (UDevice* d : ship->slots)
        devices += d ? 1 : 0;
    EXPECT_EQ(devices, 5);
    // A free spot, away from the ships already there.
    for (UEntity* e = halvar->FirstChild(); e; e = e->Next())
        if (e != ship && e->IsKind(KIND_SHIP)) {
            auto* other = static_cast<UShip*>(e);
            float dx = other->Position[0] - ship->Position[0], dy = other->Position[1] - ship->Position[1],
                  dz = other->Position[2] - ship->Position[2];
            EXPECT_GE(dx * dx + dy * dy + dz * dz, 1000.0f * 1000.0f);
        }
    // The next one gets the next numeral; a handled command is left alone.
    BuildCommand again(CMD_BUILD_SHIP);
    again.value = 2;
    halvar->HandleCommand(&again);
    EXPECT_NE(universe->FindByName("Corvette II"), nullptr);
    halvar->HandleCommand(&again);
    EXPECT_EQ(universe->FindByName("Corvette III"), nullptr);
    // A class that is not defined builds nothing.
    BuildCommand none(CMD_BUILD_SHIP);
    none.value = 77;
    halvar->HandleCommand(&none);
    EXPECT_FALSE(none.handled);

    BuildCommand ark(CMD_BUILD_COLONYSHIP);
    ark.value = 4;
    halvar->HandleCommand(&ark);
    ASSERT_TRUE(ark.handled);
    ASSERT_NE(ark.result, nullptr);
    EXPECT_EQ(ark.result->kind, KIND_COLONYSHIP);
}

TEST_F(Commands, FoundColonyAndStartProject)
{
    UEntity* tirn = universe->FindByName("Tirn");
    auto* ship = new UShip();
    ship->Init();
    ship->SetName("Founder");
    ship->SetParent(tirn, 0);
    BuildCommand bad(CMD_FOUND_COLONY_HERE);
    bad.value = 2;
    ship->HandleCommand(&bad);
    EXPECT_FALSE(bad.handled);
    BuildCommand found(CMD_FOUND_COLONY_HERE);
    found.value = 1;
    ship->HandleCommand(&found);
    ASSERT_TRUE(found.handled);
    auto* colony = dynamic_cast<UColony*>(found.result);
    ASSERT_NE(colony, nullptr);
    EXPECT_EQ(colony->Parent(), tirn);
    EXPECT_EQ(colony->colonyType, 1);
    EXPECT_EQ(colony->GetClassIndex(), 1);
    UEntity* research = colony->FirstChild()->Next();
    ASSERT_NE(research, nullptr);
    EXPECT_EQ(static_cast<UWorkshop*>(research)->workshopKind, UWorkshop::RESEARCH);

    // Theory 3 may start; only a research workshop takes it.
    BuildCommand start(CMD_START_PROJECT);
    start.value = INV_THEORY;
    start.index = 3;
    colony->FirstChild()->HandleCommand(&start);
    EXPECT_FALSE(start.handled);
    research->HandleCommand(&start);
    ASSERT_TRUE(start.handled);
    auto* work = dynamic_cast<UWork*>(research->FirstChild());
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->base, universe->GetInventable(INV_THEORY, 3));
    EXPECT_TRUE(work->base->running);
    EXPECT_EQ(work->base->runningPlace, research);
    BuildCommand twice(CMD_START_PROJECT);
    twice.value = INV_THEORY;
    twice.index = 3;
    research->HandleCommand(&twice);
    EXPECT_FALSE(twice.handled);
    delete work;
    EXPECT_EQ(universe->GetInventable(INV_THEORY, 3)->runningPlace, nullptr);
    // Theory 5 is not available yet.
    BuildCommand early(CMD_START_PROJECT);
    early.value = INV_THEORY;
    early.index = 5;
    research->HandleCommand(&early);
    EXPECT_FALSE(early.handled);
}

// A theory whose project is stopped before it is done (the project page's None sends its
// workshop command 13, a choice of another project does the same first) runs nowhere any more:
// it may be started again, in the same workshop or in another colony's, with its progress.
TEST_F(Commands, AStoppedProjectMayBeStartedAgain)
{
    UEntity* tirn = universe->FindByName("Tirn");
    auto* ship = new UShip();
    ship->Init();
    ship->SetName("Founder");
    ship->SetParent(tirn, 0);
    BuildCommand found(CMD_FOUND_COLONY_HERE);
    found.value = 1;
    ship->HandleCommand(&found);
    ASSERT_TRUE(found.handled);
    UEntity* research = found.result->FirstChild()->Next();
    ASSERT_NE(research, nullptr);
    UInventable* theory = universe->GetInventable(INV_THEORY, 3);
    ASSERT_NE(theory, nullptr);
    theory->Progress = 40.0f;
    auto start = [&](UEntity* where) {
        BuildCommand command(CMD_START_PROJECT);
        command.value = INV_THEORY;
        command.index = 3;
        where->HandleCommand(&command);
        return command.handled != 0;
    };
    auto stop = [&](UEntity* where) {
        EntityCommand command(CMD_CANCEL_PROJECT);
        where->HandleCommand(&command);
        return command.handled != 0;
    };

    // Stopped and taken up again in the same workshop, three times over.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(start(research));
        EXPECT_TRUE(theory->running);
        EXPECT_EQ(theory->runningPlace, research);
        ASSERT_TRUE(stop(research));
        EXPECT_EQ(research->FindWork(), nullptr);
        EXPECT_FALSE(theory->running) << "a theory whose project was stopped still counts as running";
        EXPECT_EQ(theory->runningPlace, nullptr);
    }
    // While it runs in one workshop no other takes it; stopped there, another may.
    UEntity* halvar = universe->FindByName("Halvar Colony");
    ASSERT_NE(halvar, nullptr);
    UEntity* halvarResearch = nullptr;
    for (UEntity* w = halvar->FirstChild(); w && !halvarResearch; w = w->Next())
        if (w->kind == KIND_WORKSHOP && static_cast<UWorkshop*>(w)->workshopKind == UWorkshop::RESEARCH)
            halvarResearch = w;
    ASSERT_NE(halvarResearch, nullptr);
    if (UWork* running = halvarResearch->FindWork())
        running->Stop(); // whatever the demo's colony studies at the start
    ASSERT_TRUE(start(research));
    EXPECT_FALSE(start(halvarResearch));
    ASSERT_TRUE(stop(research));
    ASSERT_TRUE(start(halvarResearch));
    EXPECT_EQ(theory->runningPlace, halvarResearch);
    auto* work = dynamic_cast<UWork*>(halvarResearch->FindWork());
    ASSERT_NE(work, nullptr);
    EXPECT_FLOAT_EQ(work->Progress, 40.0f) << "the progress made before the stop is kept";
}

// A turn that a battle broke off keeps the universe inside the turn until the next whole turn:
// a project stopped then stays in the tree, marked, until that turn's end deletes it. It is
// over from the stop on: the workshop has no project, the theory may be taken up again there
// at once, a save writes only the new project, and the old one's deletion at the turn's end
// leaves the new one running.
TEST_F(Commands, AProjectStoppedWhileATurnIsBrokenOffIsOverAtOnce)
{
    UEntity* halvar = universe->FindByName("Halvar Colony");
    ASSERT_NE(halvar, nullptr);
    UEntity* research = nullptr;
    for (UEntity* w = halvar->FirstChild(); w && !research; w = w->Next())
        if (w->kind == KIND_WORKSHOP && static_cast<UWorkshop*>(w)->workshopKind == UWorkshop::RESEARCH)
            research = w;
    ASSERT_NE(research, nullptr);
    if (UWork* running = research->FindWork())
        running->Stop(); // whatever the demo's colony studies at the start
    UInventable* theory = universe->GetInventable(INV_THEORY, 3);
    ASSERT_NE(theory, nullptr);
    auto start = [&] {
        BuildCommand command(CMD_START_PROJECT);
        command.value = INV_THEORY;
        command.index = 3;
        research->HandleCommand(&command);
        return command.handled != 0;
    };
    auto stop = [&] {
        EntityCommand command(CMD_CANCEL_PROJECT);
        research->HandleCommand(&command);
        return command.handled != 0;
    };
    if (tempDir.empty())
        tempDir = testpaths::MakeTempDir("stopped-project");
    auto worksSaved = [&] {
        const std::string path = tempDir + "/workshop.txt";
        {
            DStream out;
            EXPECT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
            std::string indent;
            EXPECT_TRUE(research->Save(&out, indent, true, false));
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        int works = 0;
        const std::string saved = text.str();
        for (size_t at = saved.find("UWORK"); at != std::string::npos; at = saved.find("UWORK", at + 1))
            works += saved.compare(at, 9, "UWORKSHOP") != 0;
        return works;
    };

    ASSERT_TRUE(start());
    UWork* first = research->FindWork();
    ASSERT_NE(first, nullptr);
    universe->busy = 1; // the turn asked for a battle and stopped there
    ASSERT_TRUE(stop());
    EXPECT_TRUE(first->removed) << "inside the turn the project is only marked";
    EXPECT_EQ(research->FindWork(), nullptr) << "a stopped project is still the workshop's project";
    EXPECT_FALSE(theory->running);
    EXPECT_EQ(worksSaved(), 0) << "a save would start the stopped project again";
    ASSERT_TRUE(start()) << "the theory cannot be taken up again until the next whole turn";
    UWork* second = research->FindWork();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(worksSaved(), 1);
    // Stopped and chosen once more before the turn ends: still one project.
    ASSERT_TRUE(stop());
    ASSERT_TRUE(start());
    EXPECT_EQ(worksSaved(), 1);

    // The next whole turn's end deletes the stopped ones; the last choice runs on.
    universe->DeleteRemoved();
    universe->busy = 0;
    UWork* last = research->FindWork();
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(last->removed);
    EXPECT_TRUE(theory->running) << "the deletion of a stopped project cleared the running one's mark";
    EXPECT_EQ(theory->runningPlace, research);
}

// A battle at Tirn that writes down the ships brought into it.
class BattleAtTirn : public UBattleRequests {
public:
    void ForgetUniverseObject(ScriptObject*) override {}
    void ForgetShipEntity(UShip* entity) override { present.erase(entity); }
    UEntity* SceneLocation() override { return location; }
    bool HasTacticalShip(UShip* entity) override { return present.count(entity) != 0; }
    void BringInShip(UShip* entity) override { present.insert(entity); }
    bool AddReserve(UEntity*) override { return true; }
    UEntity* location = nullptr;
    std::set<UShip*> present;
};

// What is built or founded at the place of the battle that runs joins it at once: a colony
// founded there as much as a ship built there.
TEST_F(Commands, AColonyFoundedAtTheBattlesPlaceJoinsTheBattle)
{
    UEntity* tirn = universe->FindByName("Tirn");
    BattleAtTirn battle;
    battle.location = tirn;
    SetRunningBattle(&battle);
    auto* founder = new UShip();
    founder->Init();
    founder->SetName("Founder");
    founder->SetParent(tirn, 0);
    BuildCommand found(CMD_FOUND_COLONY_HERE);
    found.value = 1;
    founder->HandleCommand(&found);
    ASSERT_TRUE(found.handled);
    auto* colony = dynamic_cast<UColony*>(found.result);
    ASSERT_NE(colony, nullptr);
    EXPECT_EQ(battle.present.count(colony), 1u);
    BuildCommand build(CMD_BUILD_SHIP);
    build.value = 2;
    colony->HandleCommand(&build);
    ASSERT_TRUE(build.handled);
    EXPECT_EQ(battle.present.size(), 2u);
    ClearRunningBattle(&battle);
}

// What a command builds or founds is announced: the view's mail screen opens for a ship, a
// colony ship and a colony alike.
TEST_F(Commands, WhatIsBuiltOpensTheMailScreen)
{
    TestInbox inbox;
    TestView view;
    view.mail = &inbox;
    UEntity* halvar = universe->FindByName("Halvar");
    auto* founder = new UShip();
    founder->Init();
    founder->SetName("Founder");
    founder->SetParent(universe->FindByName("Tirn"), 0);
    struct Case {
        const char* what;
        UEntity* where;
        int code, value;
    } cases[] = {{"a ship", halvar, CMD_BUILD_SHIP, 2},
                 {"a colony ship", halvar, CMD_BUILD_COLONYSHIP, 4},
                 {"a colony", founder, CMD_FOUND_COLONY_HERE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inbox.visible = false;
        BuildCommand build(c.code);
        build.value = c.value;
        c.where->HandleCommand(&build);
        ASSERT_TRUE(build.handled);
        EXPECT_TRUE(inbox.IsVisible());
    }
    // A command that builds nothing leaves the screen as it is.
    inbox.visible = false;
    BuildCommand none(CMD_BUILD_SHIP);
    none.value = 77;
    halvar->HandleCommand(&none);
    EXPECT_FALSE(inbox.IsVisible());
}

} // namespace
