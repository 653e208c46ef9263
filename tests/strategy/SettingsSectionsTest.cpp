// Settings sections and definition readers, section by section, on small database files.

#include "UniverseFixture.h"

#include "strategy/URaceAI.h"
#include "strategy/URaceLogic.h"

namespace {

// Feeds small database texts to the universe's reader and checks what ends up in its tables, or
// that the read is refused. Each test writes its text into a temporary folder, has the universe
// read it, then looks at the parsed records directly. Within a test the universe keeps what
// earlier reads defined, so later texts can refer to those records or clash with them.
class Sections : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        tempDir = testpaths::MakeTempDir("sections");
        UseFolder(tempDir);
    }
    // Every call reuses the name db.ini but adds to the same universe, so a second text in a test
    // needs unused ids unless the clash is the point. Returns the reader's own verdict, false for
    // a refused text.
    bool Read(const std::string& text)
    {
        Put("db.ini", text);
        return universe->ReadDatabaseFile("db.ini");
    }
};

TEST_F(Sections, CategoriesGiveLowerAndMidBounds)
{
    ASSERT_TRUE(Read("CATEGORIES\nRange 1 10 - 1 \"a\"\nRange 2 20 F 2 \"b\"\nRange 3 40 - 3 \"c\"\n"
                     "Range 4 80 - 4 \"d\"\nRange 5 160 - 5 \"e\"\nDevice 4 ^U \"Support\"\nEffect 2 \"Rad\"\nCATEGORIES\n"));
    // A range line gives only its upper bound; the lower one is the bound before it, or 0 for the
    // first. The middle is halfway: range 3 runs from 20 to 40, so its mid is 30.
    const float lower[] = {0, 10, 20, 40, 80}, mid[] = {5, 15, 30, 60, 120};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FLOAT_EQ(universe->categories.ranges[i].lower, lower[i - 1]);
        EXPECT_FLOAT_EQ(universe->categories.ranges[i].mid, mid[i - 1]);
    }
    EXPECT_TRUE(universe->categories.ranges[2].fight);
    EXPECT_FALSE(universe->categories.ranges[1].fight);
    // The caret before the letter becomes the flag 0x20000, combined with the letter's character
    // code.
    EXPECT_EQ(universe->categories.devices[4].key, 0x20000 | 'U');
    EXPECT_STREQ(universe->categories.effects[2].name, "Rad");
    // An upper bound belongs to its own range, so 10 is still range 1. Beyond the last bound, 160,
    // the answer is 0, which is no range.
    EXPECT_EQ(universe->GetRangeCategory(10.0f), 1);
    EXPECT_EQ(universe->GetRangeCategory(160.5f), 0);
    EXPECT_FALSE(Read("CATEGORIES\nRange 6 10 - 1 \"x\"\nCATEGORIES\n"));
}

TEST_F(Sections, ManeuverDefaultsAndTypeCounts)
{
    ASSERT_TRUE(Read("MANEUVER 3\nName \"Wall\"\nFormDecayRad 0.5\nMANEUVER\nMANEUVER 4\nFleet\nMANEUVER\n"));
    // A given 0.5 and a missing value both end up as 1.0.
    EXPECT_FLOAT_EQ(universe->maneuvers[3].FormDecayRad, 1.0f);
    EXPECT_FLOAT_EQ(universe->maneuvers[4].FormDecayRad, 1.0f);
    int type, count;
    ParseTypeCount("12/3", &type, &count);
    EXPECT_EQ(type, 12);
    EXPECT_EQ(count, 3);
    // Without a slash the count is 1.
    ParseTypeCount("12", &type, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(Sections, RacesLogicsAndRelations)
{
    ASSERT_TRUE(Read("CIVILIZATION 2\nName \"C\"\nEffectColor 1 0 0 0.5\nEND\n"
                     "RACE 7\nName \"R\"\nCivilization 2\nBroker\nYearsProd 1 2 3\nFancy\nDemandDevtypesUpgrade 4 5 end\nend\nEND\n"
                     "RACE 8\nBrute\nFleetBuilding 1 1 1\nend\nEND\n"
                     "RACEAI 7\nAttitude 10 20 30 40\nSystemPriority 50 60 70\nRACEAI\n"
                     "RELATIONS\nRel 7 8 -250\nRel 8 8 20\nEND\n"));
    URace* r = universe->RaceRecord(7);
    EXPECT_TRUE(r->exists);
    EXPECT_EQ(r->civilization, &universe->civilizations[2]);
    EXPECT_FLOAT_EQ(universe->civilizations[2].EffectColor[3], 0.5f);
    auto* broker = dynamic_cast<URaceLogicBroker*>(r->logic.get());
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->demandedDevices, (std::vector<int32_t>{4, 5}));
    EXPECT_FLOAT_EQ(broker->YearsProd[2], 3.0f);
    EXPECT_EQ(broker->race, r);
    // The file gives percentages and the array is filled from index 1, so the third number, 70, is
    // 0.7 at index 3.
    EXPECT_FLOAT_EQ(r->ai->SystemPriority[3], 0.7f);
    EXPECT_EQ(r->ai->race, r);
    // Written as 7 8 -250: clamped to -100, and found with the races in either order.
    EXPECT_FLOAT_EQ(universe->Relation(8, 7), -100.0f);
    // Row a of the packed triangle starts at its diagonal cell, a * (101 - a) / 2; for race 8 that
    // is 372.
    EXPECT_FLOAT_EQ(universe->relations[8 * (101 - 8) / 2], 20.0f);
    EXPECT_EQ(&universe->Relation(1, 1), &universe->relations[50]);
    EXPECT_EQ(&universe->Relation(49, 49), &universe->relations[1274]);
    EXPECT_EQ(&universe->Relation(0, 5), &universe->relations[5]);
    // The change starts from the clamped value: -100 + 30 = -70.
    EXPECT_FLOAT_EQ(universe->ChangeRelation(7, 8, 30.0f), -70.0f);
    // A Brute refuses words it does not know; a Broker passes over them.
    EXPECT_FALSE(Read("RACE 9\nBrute\nFancy\nend\nEND\n"));
    // Passing over unknown words does not excuse a bad argument to a known one: device type 300
    // fails the read.
    EXPECT_FALSE(Read("RACE 9\nBroker\nDemandDevtypesUpgrade 300 end\nend\nEND\n"));
}

TEST_F(Sections, ShipClassesAndDeviceTypes)
{
    // Type 12 comes before the two types that name it as their upgrade, and the ship type comes
    // last because its class and devices must already be defined.
    ASSERT_TRUE(Read("DEVICETYPE 12\nName \"B\"\nCategory 3\nGroup 4\nDEVICETYPE\n"
                     "DEVICETYPE 10\nName \"A\"\nUpgrade 12\nDEVICETYPE\n"
                     "DEVICETYPE 11\nName \"C\"\nUpgrade 12\nDEVICETYPE\n"
                     "SHIPCLASS 5\nHPmax 500\nSlot 2 4 ;\nDisabDevices 17 ;\nDefDevices 12/3 10 ;\nEND\n"
                     "shiptype 9\nname \"T\"\nShipClass 5\nDevices 12/2 10 end\nend\n"));
    EXPECT_EQ(universe->GetDeviceType(12)->Replacement, 10); // the first to name it
    EXPECT_FLOAT_EQ(universe->GetDeviceType(12)->VelocityFactor, 1.0f);
    UShipClass* c = universe->GetShipClass(5);
    EXPECT_FLOAT_EQ(c->HPRepair, 100.0f);
    EXPECT_TRUE(c->SlotAllows(2, 4));
    // A slot the class does not list allows nothing.
    EXPECT_FALSE(c->SlotAllows(1, 4));
    EXPECT_FALSE(c->allowedDevices[17]);
    EXPECT_TRUE(c->allowedDevices[16]);
    EXPECT_EQ(c->defDeviceCount, 2);
    // Column 1 holds the count, here the 3 of "12/3".
    EXPECT_EQ(c->DefDevices[0][1], 3);
    ASSERT_NE(universe->FindShipType(9), nullptr);
    EXPECT_EQ(universe->FindShipType(9)->Devices[0].count, 2);
    EXPECT_FALSE(Read("shiptype 9\nend\n")); // the id is taken
    EXPECT_FALSE(Read("shiptype 10\nDevices 13 end\nend\n")); // no such device type
}

TEST_F(Sections, MissionEndsItsFile)
{
    Put("m.ini", "MISSION 3\nName \"First\"\nreusable\nOBJECTIVES\n1 Secondary o_go o_done o_fail\nend\n"
                 "entities\nNULL\nEND\nend\nTHEORY 1\nName \"Never read\"\nend\n");
    ASSERT_TRUE(universe->ReadDatabaseFile("m.ini"));
    const UMission& m = universe->missions[3];
    EXPECT_EQ(m.id, 3);
    EXPECT_STREQ(m.Name, "First");
    EXPECT_TRUE(m.reusable);
    ASSERT_EQ(m.objectives.size(), 1u);
    EXPECT_FALSE(m.objectives[0].primary);
    EXPECT_NE(m.fileName.find("m.ini"), std::string::npos);
    // Reading stops at the mission's closing end, so the theory after it is never defined, yet the
    // read succeeds.
    EXPECT_EQ(universe->GetInventable(INV_THEORY, 1), nullptr);
    EXPECT_FALSE(universe->ReadDatabaseFile("m.ini")); // the same mission twice
    // A sixth briefing, and mixed briefing kinds, fail.
    std::string six = "MISSION 4\n";
    for (int i = 0; i < 6; ++i)
        six += "Brief b" + std::to_string(i) + "\nend\n";
    Put("b.ini", six);
    EXPECT_FALSE(universe->ReadDatabaseFile("b.ini"));
    // One briefing may not use both ifexists and selectmax.
    Put("c.ini", "MISSION 5\nBrief k\nifexists \"1\"\nselectmax \"2\"\nend\n");
    EXPECT_FALSE(universe->ReadDatabaseFile("c.ini"));
}

} // namespace
