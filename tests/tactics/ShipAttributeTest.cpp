// The ship's named script attributes on the demo battle at Ashmere: every readable name
// gives the ship's value, the writable ones change the ship within their limits, and
// unknown names live in the ship's own variable tree without touching the ship.

#include "tactics/BattleFixture.h"

#include "strategy/URace.h"
#include "strategy/UShipClass.h"
#include "strategy/USettings.h"
#include "tactics/TFormation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace {

float Read(TShip* ship, const char* name)
{
    float v = -12345.0f;
    EXPECT_TRUE(ship->GetVar(&v, name)) << name;
    return v;
}

} // namespace

TEST_F(BattleFixture, EveryReadableAttributeGivesTheShipsValue)
{
    ASSERT_TRUE(Build());
    TShip* ship = Ship("Harrier");
    TShip* enemy = Ship("Gnash");
    ASSERT_TRUE(ship && enemy);
    const float hpMax = ship->ShipClass()->HPmax;
    ASSERT_GT(hpMax, 0.0f);
    ship->entity->HPrecent = 0.25f * hpMax;
    ship->damageRatio = 0.25f;
    ship->combustion = 0.4f;
    ship->energy.level = 0.75f;
    ship->energy.shieldShown = true;
    ship->energy.systems[2].stored = 30.0f;
    // The crew's readiness and its health differ, so "crew" shows which one it reads.
    ship->energy.crewHealth = 0.9f;
    ship->energy.readiness = 0.6f;
    ship->CloseOn(enemy, 3, TOrder::kEngage);

    struct Case {
        const char* name;
        std::function<float()> expected;
    };
    const Case cases[] = {
        {"ship", [] { return 1.0f; }},
        {"asteroid", [] { return 0.0f; }},
        {"navpoint", [] { return 0.0f; }},
        {"class", [&] { return float(ship->entity->GetClassIndex()); }},
        {"shiptype", [&] { return ship->entity->shipType ? float(ship->entity->shipType->id) : 0.0f; }},
        {"race", [] { return 0.0f; }},
        {"civilization", [&] {
             const URace* r = universe->RaceRecord(0);
             return r && r->civilization ? float(r->civilization - universe->civilizations) : -1.0f;
         }},
        {"positionx", [&] { return ship->entity->Position[0]; }},
        {"positiony", [&] { return ship->entity->Position[1]; }},
        {"positionz", [&] { return ship->entity->Position[2]; }},
        {"heading", [&] { return -ship->entity->Orientation[1] * 57.29578f; }},
        {"pitch", [&] { return ship->entity->Orientation[0] * 57.29578f; }},
        {"bank", [&] { return -ship->entity->Orientation[2] * 57.29578f; }},
        {"radius", [&] { return ship->Radius(); }},
        {"energylevel", [] { return 75.0f; }},
        {"shieldenergy", [] { return 30.0f; }},
        {"shieldgenerator", [&] { return ship->ShipClass()->Generator[2]; }},
        {"shieldlevel", [&] { return ship->ShipClass()->Generator[2] > 0 ? 30.0f / ship->ShipClass()->Generator[2] : 0; }},
        {"mobile", [&] { return ship->CanManoeuvre() ? 1.0f : 0.0f; }},
        {"hpcur", [&] { return 0.75f * hpMax; }},
        {"hpmax", [&] { return hpMax; }},
        {"damage", [] { return 25.0f; }},
        {"HP", [&] { return 0.75f * hpMax; }},
        {"HPmax", [&] { return hpMax; }},
        {"combustion", [] { return 40.0f; }},
        {"crew", [] { return 60.0f; }},
        {"boat", [] { return 0.0f; }},
        {"missile", [] { return 0.0f; }},
        {"bomber", [] { return 0.0f; }},
        {"commando", [] { return 0.0f; }},
        {"transport", [] { return 0.0f; }},
        {"launcher", [] { return 0.0f; }},
        {"launcherweapon", [] { return 0.0f; }},
        {"target", [] { return 0.0f; }},
        {"closing", [] { return 1.0f; }},
        {"closedship", [&] { return enemy->GetIdValue(); }},
        {"closedrange", [] { return 3.0f; }},
        {"maneuver", [] { return 0.0f; }},
        {"formedinto", [] { return 0.0f; }},
        {"isshielded", [] { return 1.0f; }},
        {"hascommand", [] { return 0.0f; }},
        {"hasdirection", [] { return 0.0f; }},
        {"hasmotion", [] { return 1.0f; }},
        {"hasfire", [] { return 0.0f; }},
        {"selected", [&] { return float(ship->selected); }},
    };
    std::set<std::string> tested;
    for (const Case& c : cases) {
        const float got = Read(ship, c.name);
        const float want = c.expected();
        if (std::strcmp(c.name, "closedship") == 0)
            EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << c.name; // an id's bit pattern
        else
            EXPECT_NEAR(got, want, 1e-3f * std::max(1.0f, std::fabs(want))) << c.name;
        tested.insert(c.name);
    }
    // The table covers every attribute the ship knows, and the names compare in any case.
    for (int i = 0; i < TShip::AttributeCount(); ++i)
        EXPECT_TRUE(tested.count(TShip::AttributeName(i))) << TShip::AttributeName(i);
    EXPECT_EQ(Read(ship, "HPMAX"), hpMax);
    EXPECT_EQ(Read(ship, "Hp"), Read(ship, "hpcur"));
    EXPECT_EQ(Read(enemy, "race"), 1.0f);
}

TEST_F(BattleFixture, WritableAttributesChangeTheShipWithinTheirLimits)
{
    ASSERT_TRUE(Build());
    TShip* ship = Ship("Harrier");
    ASSERT_TRUE(ship);
    const float hpMax = ship->ShipClass()->HPmax;
    struct Case {
        const char* name;
        float value;
        std::function<float()> result;
        float expected;
    };
    const Case cases[] = {
        {"energylevel", -20.0f, [&] { return ship->energy.level; }, 0.0f},
        {"energylevel", 250.0f, [&] { return ship->energy.level; }, 1.0f},
        {"energylevel", 40.0f, [&] { return ship->energy.level; }, 0.4f},
        {"shieldenergy", 1234.0f, [&] { return ship->energy.systems[2].stored; }, 1234.0f},
        {"hpcur", -5.0f, [&] { return ship->entity->HPrecent; }, hpMax},
        {"hpcur", 0.5f * hpMax, [&] { return ship->entity->HPrecent; }, 0.5f * hpMax},
        {"damage", 150.0f, [&] { return ship->entity->HPrecent; }, hpMax},
        {"damage", 10.0f, [&] { return ship->entity->HPrecent; }, 0.1f * hpMax},
        {"combustion", 50.0f, [&] { return ship->combustion; }, 0.5f},
        {"combustion", 500.0f, [&] { return ship->combustion; }, 1.0f},
    };
    for (const Case& c : cases) {
        ship->SetVar(c.name, c.value);
        EXPECT_NEAR(c.result(), c.expected, 1e-3f * std::max(1.0f, std::fabs(c.expected))) << c.name << " " << c.value;
    }

    // "selected": the player's own ship is selected; an enemy becomes the player's target.
    ship->SetVar("selected", 0.0f);
    EXPECT_EQ(ship->selected, 0);
    ship->SetVar("selected", 1.0f);
    EXPECT_EQ(ship->selected, 1);
    TShip* enemy = Ship("Gnash");
    enemy->SetVar("selected", 1.0f);
    EXPECT_EQ(scene->playerTarget, enemy);
    EXPECT_EQ(enemy->selected, 0);
    enemy->SetVar("selected", 0.0f);
    EXPECT_EQ(scene->playerTarget, nullptr);
    enemy->capability_[CapTargetable] = 0; // not targetable: nothing changes
    enemy->SetVar("selected", 1.0f);
    EXPECT_EQ(scene->playerTarget, nullptr);

    // "race" changes sides.
    ship->SetVar("race", 1.0f);
    EXPECT_EQ(ship->RaceIndex(), 1);
}

TEST_F(BattleFixture, UnknownNamesLiveInTheShipsOwnVariables)
{
    ASSERT_TRUE(Build());
    TShip* ship = Ship("Harrier");
    ASSERT_TRUE(ship);
    float v = 0.0f;
    EXPECT_FALSE(ship->GetVar(&v, "myCounter"));
    const float hp = Read(ship, "hpcur");
    ship->SetVar("myCounter", 7.0f);
    ship->SetVar("hpcurrent", 1.0f); // close to an attribute, still a plain variable
    EXPECT_EQ(Read(ship, "myCounter"), 7.0f);
    EXPECT_EQ(Read(ship, "hpcurrent"), 1.0f);
    EXPECT_EQ(Read(ship, "hpcur"), hp);
    // Read-only attributes written by a script go to the variable tree and change nothing.
    ship->SetVar("radius", 1.0f);
    EXPECT_EQ(Read(ship, "radius"), ship->Radius());
}

// "mobile": a ship with a sound engine manoeuvres; a unit its object type sets drifting (a
// wreck, an asteroid) does not, whatever engines it still has, and neither does a crippled one.
TEST_F(BattleFixture, AShipIsMobileOnlyUnderItsOwnPower)
{
    ASSERT_TRUE(Build());
    TShip* ship = Ship("Harrier");
    ASSERT_TRUE(ship);
    EXPECT_EQ(Read(ship, "mobile"), 1.0f);
    const struct {
        int objectType;
        float mobile;
    } cases[] = {{0, 1.0f}, {2, 0.0f}, {4, 0.0f}, {1, 1.0f}};
    for (const auto& c : cases) {
        ship->SetObjectType(c.objectType);
        EXPECT_EQ(Read(ship, "mobile"), c.mobile) << "object type " << c.objectType;
    }
    ship->SetObjectType(0);
    ship->damageStage = 2;
    EXPECT_EQ(Read(ship, "mobile"), 0.0f);
}
