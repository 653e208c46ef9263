// What the universe asks of the main view and of the battle: which battle it talks to, a ship
// that arrives at the battle's place or goes, and the language column the application keeps.

#include "TurnFixture.h"

#include "strategy/UBattleRequests.h"
#include "strategy/ULanguageColumn.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"

#include <set>
#include <string>
#include <vector>

namespace {

// A battle that writes down what the universe asks of it.
class RecordingBattle : public UBattleRequests {
public:
    void ForgetUniverseObject(ScriptObject* object) override { forgotten.push_back(object); }
    void ForgetShipEntity(UShip* entity) override { shipsForgotten.push_back(entity->name); }
    UEntity* SceneLocation() override { return location; }
    bool HasTacticalShip(UShip* entity) override { return present.count(entity) != 0; }
    void BringInShip(UShip* entity) override
    {
        broughtIn.push_back(entity);
        present.insert(entity);
    }
    bool AddReserve(UEntity* entity) override
    {
        reserves.push_back(entity);
        return true;
    }

    UEntity* location = nullptr;
    std::set<UShip*> present;
    std::vector<ScriptObject*> forgotten;
    std::vector<std::string> shipsForgotten; // by name: the ships are gone afterwards
    std::vector<UShip*> broughtIn;
    std::vector<UEntity*> reserves;
};

// Neither a view nor a running battle before or after a test.
class BattleRequests : public ::testing::Test {
protected:
    void SetUp() override { SetRunningBattle(nullptr); }
    void TearDown() override { SetRunningBattle(nullptr); }
};

TEST_F(BattleRequests, TheUniverseTalksToTheViewsBattleElseToTheSceneThatRuns)
{
    RecordingBattle running;
    RecordingBattle shown;
    EXPECT_EQ(CurrentBattle(), nullptr);
    SetRunningBattle(&running);
    EXPECT_EQ(CurrentBattle(), &running);
    {
        TestView view;
        EXPECT_EQ(CurrentBattle(), &running); // the view shows no battle
        view.scene = &shown;
        EXPECT_EQ(CurrentBattle(), &shown);
    }
    EXPECT_EQ(CurrentBattle(), &running); // the view is gone
    // A scene that goes clears only itself.
    ClearRunningBattle(&shown);
    EXPECT_EQ(CurrentBattle(), &running);
    ClearRunningBattle(&running);
    EXPECT_EQ(CurrentBattle(), nullptr);
}

TEST_F(BattleRequests, AShipArrivingAtTheBattlesPlaceJoinsItOnceAndAShipThatGoesIsForgotten)
{
    auto* system = new USystem();
    system->Init();
    auto* elsewhere = new USystem();
    elsewhere->Init();
    auto* ship = new UShip();
    ship->Init();
    ship->SetName("Mayfly");
    ship->SetParent(system, 0);

    // Without a battle nothing is asked.
    ship->AppearInScene();

    RecordingBattle battle;
    SetRunningBattle(&battle);
    TestView view;
    view.target = ship;
    ship->AppearInScene(); // the battle has no place yet
    EXPECT_TRUE(battle.broughtIn.empty());
    battle.location = elsewhere;
    ship->AppearInScene();
    EXPECT_TRUE(battle.broughtIn.empty());
    battle.location = system;
    ship->AppearInScene();
    ship->AppearInScene(); // in the battle already
    EXPECT_EQ(battle.broughtIn, std::vector<UShip*>{ship});

    // A mission's reserve goes to the view's battle only.
    UMission mission;
    mission.dynamicRoot = system;
    EXPECT_FALSE(mission.SpawnStaticShips());
    view.scene = &battle;
    EXPECT_TRUE(mission.SpawnStaticShips());
    EXPECT_EQ(battle.reserves, std::vector<UEntity*>{system});
    mission.dynamicRoot = nullptr;

    // The view lets go of its target, then the battle of the ship's tactical ship.
    delete ship;
    EXPECT_EQ(view.target, nullptr);
    EXPECT_EQ(battle.shipsForgotten, std::vector<std::string>{"Mayfly"});
    ClearRunningBattle(&battle);
    delete system;
    delete elsewhere;
}

TEST(LanguageColumn, TheApplicationsFieldHoldsTheColumnWhileItIsThere)
{
    SetLanguageColumnHome(nullptr);
    SetLanguageColumn(2);
    EXPECT_EQ(LanguageColumn(), 2);
    int32_t field = 5;
    SetLanguageColumnHome(&field);
    EXPECT_EQ(LanguageColumn(), 5); // the application's own
    SetLanguageColumn(1);
    EXPECT_EQ(field, 1);
    SetLanguageColumnHome(nullptr);
    EXPECT_EQ(LanguageColumn(), 1); // kept when the application goes
    SetLanguageColumn(0);
}

} // namespace
