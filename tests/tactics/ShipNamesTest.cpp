// What a race sees of another race's ship: whose it is, the race's name and the ship's
// colour come only once the ship has been both detected and identified.

#include "ShipSystemsFixture.h"

#include "engine/TextList.h"
#include "engine/DFileSystem.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ShipNames = ShipSystems;

TEST_F(ShipNames, ARaceKnowsWhoseShipItIsOnlyOnceDetectedAndIdentified)
{
    std::snprintf(universe->races[0].Name, sizeof universe->races[0].Name, "%s", "Kestral");
    std::snprintf(universe->races[1].Name, sizeof universe->races[1].Name, "%s", "Brood");
    const float brood[4] = {0.9f, 0.2f, 0.1f, 1.0f};
    std::copy(brood, brood + 4, universe->races[1].GUIColor);
    TShip* ship = MakeShip(1, {});

    struct Case {
        const char* what;
        int8_t detected;
        int8_t identified;
        bool known;
    };
    const Case cases[] = {
        {"unseen", 0, 0, false},
        {"detected only", 1, 0, false},
        {"misidentified", 1, -1, false},
        {"identified without detection (contact lost)", 0, 1, false},
        {"detected and identified", 1, 1, true},
    };
    for (const Case& c : cases) {
        ship->detectedBy[0] = uint8_t(c.detected);
        ship->identifiedBy[0] = c.identified;
        EXPECT_EQ(ship->RaceAsSeenBy(0), c.known ? &universe->races[1] : nullptr) << c.what;
        EXPECT_STREQ(ship->RaceNameFor(0), c.known ? "Brood" : "") << c.what;
        const DColor colour = ship->ColourFor(0);
        EXPECT_FLOAT_EQ(colour.r, c.known ? 0.9f : 0.5f) << c.what;
        EXPECT_FLOAT_EQ(colour.g, c.known ? 0.2f : 0.5f) << c.what;
        EXPECT_FLOAT_EQ(colour.a, 1.0f) << c.what;
    }

    // Its own race always knows it; a race outside the table never does.
    ship->detectedBy[0] = 0;
    ship->identifiedBy[0] = 0;
    EXPECT_EQ(ship->RaceAsSeenBy(1), &universe->races[1]);
    EXPECT_STREQ(ship->RaceNameFor(1), "Brood");
    EXPECT_EQ(ship->RaceAsSeenBy(-1), nullptr);
    EXPECT_EQ(ship->RaceAsSeenBy(TShip::kRaces), nullptr);
    EXPECT_STREQ(ship->RaceNameFor(TShip::kRaces), "");

    // A ship painted in a colour of its own shows it to every race, known or not.
    ship->entity->hasColor = 1;
    ship->entity->Color[0] = 0.1f;
    ship->entity->Color[1] = 0.8f;
    ship->entity->Color[2] = 0.3f;
    for (int race : {0, 1}) {
        const DColor own = ship->ColourFor(race);
        EXPECT_FLOAT_EQ(own.r, 0.1f);
        EXPECT_FLOAT_EQ(own.g, 0.8f);
        EXPECT_FLOAT_EQ(own.b, 0.3f);
        EXPECT_FLOAT_EQ(own.a, 1.0f);
    }
}

// The names the tactical panels show: what another race calls the ship depends on how far
// it has identified it and on what kind of object it is, and comes from the text list.
class ShipDisplayNames : public ShipSystems {
protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        dir = testpaths::MakeTempDir("shipnames") + "/";
        ASSERT_TRUE(fs.Init(nullptr, nullptr));
        before = g_FileSystem;
        g_FileSystem = &fs;
        // Column 1 differs from the keys, so a name that skipped the list would show.
        std::ofstream(dir + "texts.ini", std::ios::binary)
            << "name \"UNKNOWN OBJECT\" \"UNKNOWN OBJECT\" \"Unbekannt\" end\r\n"
               "name \"asteroid\" \"Asteroid\" \"Felsbrocken\" end\r\n"
               "name \"WRECK\" \"WRECK\" \"Wrack\" end\r\n";
        TextList::Clear();
        ASSERT_TRUE(TextList::LoadFile((dir + "texts.ini").c_str(), 1));
    }
    void TearDown() override
    {
        TextList::Clear();
        g_FileSystem = before;
        std::filesystem::remove_all(dir);
        ShipSystems::TearDown();
    }
    std::string dir;
    DFileSystem fs;
    DFileSystem* before = nullptr;
};

TEST_F(ShipDisplayNames, AnotherRaceSeesWhatItHasIdentified)
{
    TShip* ship = MakeShip(1, {});
    ship->entity->SetName("Ember Reach");
    ship->entity->SetDisplayName("Looked-up title");

    struct Case {
        const char* what;
        int owner;  // the entity's race, -1 for none
        int type;   // the entity's object type
        int8_t identified;
        int viewer;
        const char* name;
    };
    const Case cases[] = {
        {"own race, never identified", 1, TShip::kShip, 0, 1, "Ember Reach"},
        {"own race sees its wreck by name", 1, TShip::kWreck, 0, 1, "Ember Reach"},
        {"unidentified", 1, TShip::kShip, 0, 0, "Unbekannt"},
        {"unidentified asteroid", 1, TShip::kAsteroid, 0, 0, "Unbekannt"},
        {"unidentified wreck", 1, TShip::kWreck, 0, 0, "Unbekannt"},
        {"identified", 1, TShip::kShip, 1, 0, "Ember Reach"},
        {"misidentified", 1, TShip::kShip, -1, 0, "Felsbrocken"},
        {"misidentified wreck", 1, TShip::kWreck, -1, 0, "Felsbrocken"},
        {"identified asteroid", 1, TShip::kAsteroid, 1, 0, "Felsbrocken"},
        {"identified wreck", 1, TShip::kWreck, 1, 0, "Wrack"},
        {"identified captured ship", 1, TShip::kCaptured, 1, 0, "Ember Reach"},
        {"no race: race 0 has not identified it", -1, TShip::kShip, 0, 0, "Unbekannt"},
        {"no race, identified", -1, TShip::kStatic, 1, 0, "Ember Reach"},
        {"no race, identified wreck", -1, TShip::kWreck, 1, 0, "Wrack"},
        {"viewer outside the race table", 1, TShip::kShip, 1, TShip::kRaces, "Unbekannt"},
        {"no viewer", 1, TShip::kShip, 1, -1, "Unbekannt"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ship->entity->SetRace(c.owner)) << c.what;
        ship->entity->Behaviour = c.type;
        ship->identifiedBy[0] = c.identified;
        EXPECT_STREQ(ship->DisplayNameFor(c.viewer), c.name) << c.what;
    }

    // An entity without a stored name reads as empty, never as a null text.
    ship->entity->SetRace(1);
    ship->entity->Behaviour = TShip::kShip;
    ship->entity->SetName("");
    EXPECT_STREQ(ship->DisplayNameFor(1), "");
}

TEST_F(ShipNames, GroupLetterIsOneLetterPerGroupAndADashWithout)
{
    TShip* ship = MakeShip(1, {});
    struct Case {
        int group;
        const char* letter;
    };
    const Case cases[] = {{0, "-"}, {-3, "-"}, {1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"},
                          {26 * 27, "ZZ"}, {26 * 27 + 1, "-"}};
    for (const Case& c : cases) {
        ship->groupNumbers[0] = c.group;
        std::string out = "stale";
        ship->GetGroupLetter(0, out);
        EXPECT_EQ(out, c.letter) << c.group;
        EXPECT_STREQ(ship->GetGroupLetter(0), c.letter) << c.group;
    }
    // Each race numbers groups of its own; a race outside the table has none.
    ship->groupNumbers[0] = 1;
    ship->groupNumbers[1] = 3;
    EXPECT_STREQ(ship->GetGroupLetter(1), "C");
    EXPECT_STREQ(ship->GetGroupLetter(-1), "-");
    EXPECT_STREQ(ship->GetGroupLetter(TShip::kRaces), "-");
}

} // namespace
