// What a race sees of another race's ship: whose it is, the race's name and the ship's
// colour come only once the ship has been both detected and identified.

#include "ShipSystemsFixture.h"

#include <cstdio>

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

} // namespace
