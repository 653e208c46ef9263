// The universe database against bad input: table capacities, indices out of range, missing
// files, unknown keywords, sections without their closer and bad numbers all fail the load
// cleanly with the file and line, and the next load starts from a clean universe.

#include "UniverseFixture.h"

#include "strategy/DialogDef.h"
#include "strategy/UHistoryEvent.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class BadDatabase : public UniverseFixture {
protected:
    // A fresh copy of the demo data in a temporary program folder.
    void Fresh()
    {
        if (!tempDir.empty())
            std::filesystem::remove_all(std::filesystem::path(tempDir) / "universe");
        CopyDemoData();
        UseFolder(tempDir);
    }

    std::string Read(const std::string& relative)
    {
        std::ifstream in(std::filesystem::path(tempDir) / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Appends text to a file; returns the line number (from 1) on which the appended text's
    // line holding marker stands.
    uint32_t Append(const std::string& relative, const std::string& text, const std::string& marker)
    {
        std::string before = Read(relative);
        Put(relative, before + "\r\n" + text);
        std::string all = before + "\r\n" + text;
        size_t at = all.find(marker, before.size());
        return 1 + static_cast<uint32_t>(std::count(all.begin(), all.begin() + static_cast<long>(at), '\n'));
    }
};

struct BadCase {
    const char* file;
    const char* text;   // appended to the file
    const char* marker; // the token the load fails at
};

TEST_F(BadDatabase, EveryBadSectionFailsWithItsFileAndLine)
{
    const BadCase cases[] = {
        // Table capacities: one past the end of each table.
        {"universe/tactics/races.ini", "RACE 50\r\n    Name \"Fifty-first\"\r\nEND\r\n", "RACE 50"},
        {"universe/tactics/shiptypes.ini", "SHIPCLASS 200\r\n    Name \"Too many\"\r\nEND\r\n", "SHIPCLASS 200"},
        {"universe/tactics/tacticstypes.ini", "DEVICETYPE 300\r\nDEVICETYPE\r\n", "DEVICETYPE 300"},
        {"universe/strategy/theories.ini", "THEORY 100\r\nend\r\n", "THEORY 100"},
        {"universe/strategy/constructions.ini", "CONSTRUCTION 0\r\nend\r\n", "CONSTRUCTION 0"},
        {"universe/strategy/NPCs.ini", "NPC 70\r\nend\r\n", "NPC 70"},
        {"universe/tactics/races.ini", "CIVILIZATION 10\r\nEND\r\n", "CIVILIZATION 10"},
        {"universe/tactics/races.ini", "CIVILIZATION -1\r\nEND\r\n", "CIVILIZATION -1"},
        {"universe/tactics/tacticsbase.ini", "MANEUVER 10\r\nMANEUVER\r\n", "MANEUVER 10"},
        {"universe/tactics/tacticsai.ini", "FORMATION 10\r\nFORMATION\r\n", "FORMATION 10"},
        {"universe/tactics/tacticsai.ini", "UNITTYPE 30\r\nUNITTYPE\r\n", "UNITTYPE 30"},
        {"universe/tactics/tacticsai.ini", "TYPECHANCES\r\n    6\r\nTYPECHANCES\r\n", "6"},
        {"universe/tactics/tacticsai.ini", "TYPECHANCES\r\n    0\r\n    30 1 50\r\nTYPECHANCES\r\n", "30 1"},
        {"universe/strategy/city.ini", "BUILDING 10\r\nBUILDING\r\n", "BUILDING 10"},
        {"universe/strategy/colonytypes.ini", "COLONYDESC 2\r\nend\r\n", "COLONYDESC 2"},
        // Records that must exist, or must not exist yet.
        {"universe/tactics/tacticsbase.ini", "RACETACTICS 7\r\nRACETACTICS\r\n", "RACETACTICS 7"},
        {"universe/tactics/tacticsai.ini", "RACEAI 1\r\nRACEAI\r\n", "RACEAI 1"},
        {"universe/strategy/colonytypes.ini", "COLONYDESC 0\r\nend\r\n", "COLONYDESC 0"},
        {"universe/tactics/shiptypes.ini", "shiptype 4\r\n    Cost 1\r\nend\r\n", "shiptype 4"},
        {"universe/tactics/shiptypes.ini", "shiptype 40\r\n    Devices 1 299 end\r\nend\r\n", "299"},
        // Values out of range inside a section.
        {"universe/tactics/races.ini", "RACE 5\r\n    Civilization 10\r\nEND\r\n", "Civilization 10"},
        {"universe/tactics/tacticsbase.ini", "ENERGYSYSTEM\r\n    Charge 5 20\r\nENERGYSYSTEM\r\n", "Charge 5"},
        {"universe/tactics/shiptypes.ini", "SHIPCLASS 30\r\n    Slot 30 1 ;\r\nEND\r\n", "Slot 30"},
        {"universe/tactics/shiptypes.ini", "SHIPCLASS 30\r\n    Slot 3 40 ;\r\nEND\r\n", "Slot 3 40"},
        {"universe/tactics/shiptypes.ini",
         "SHIPCLASS 30\r\n    DefDevices 1 1 1 1 1 1 1 1 1 1 1 ;\r\nEND\r\n", "DefDevices"},
        {"universe/tactics/tacticsbase.ini", "RACETACTICS 0\r\n    TransportClasses 1 2 3 4 5 6 7 8 9 10 11 ;\r\nRACETACTICS\r\n",
         "TransportClasses"},
        {"universe/tactics/tacticsai.ini", "", "FORMATION 5"},
        // An unknown keyword, a bad number, a section without its closer.
        {"universe/tactics/tacticsbase.ini", "CREW\r\n    Boguscrew 5\r\nCREW\r\n", "Boguscrew"},
        {"universe/tactics/tacticsbase.ini", "CREW\r\n    MinimalCrew lots\r\nCREW\r\n", "MinimalCrew lots"},
        {"universe/tactics/tacticsbase.ini", "CREW\r\n    MinimalCrew 10\r\nSHORTCUTS\r\n    RaceSwitch R\r\nSHORTCUTS\r\n",
         "SHORTCUTS\r\n    Race"},
        {"universe/strategy/city.ini", "WHATEVER 3\r\n", "WHATEVER"},
        {"universe/tactics/races.ini", "RELATIONS\r\n    Friends 0 1 20\r\nEND\r\n", "Friends"},
        {"universe/texts/dialogs.ini", "DIALOG\r\n    Name Broken\r\n    Mood angry\r\nend\r\n", "Mood"},
        // A dialog: a word other than "speaker", an unknown speaker word, a condition that
        // does not compile, an expiry event of 32 characters, a missing number.
        {"universe/texts/dialogs.ini", "DIALOG\r\n    speakerselect\r\n        talker\r\n    end\r\nend\r\n", "talker"},
        {"universe/texts/dialogs.ini",
         "DIALOG\r\n    speakerselect\r\n        speaker\r\n            mood x\r\n        end\r\n    end\r\nend\r\n",
         "mood x"},
        {"universe/texts/dialogs.ini",
         "DIALOG\r\n    speakerselect\r\n        speaker\r\n            when \"military >=\"\r\n        end\r\n    end\r\nend\r\n",
         "end\r\n    end\r\nend"},
        {"universe/texts/dialogs.ini", "DIALOG\r\n    ExpireEvent Abcdefghijklmnopqrstuvwxyz012345\r\nend\r\n",
         "ExpireEvent"},
        {"universe/texts/dialogs.ini", "DIALOG\r\n    Priority high\r\nend\r\n", "Priority high"},
        {"universe/texts/diplomacy.ini", "DIPLOMACYDIALOG\r\n    name Broken\r\n    Mood angry\r\nend\r\n", "Mood"},
        // Entity files: an unknown keyword, a bad race, a second gate in one system.
        {"universe/systems/umbrel.system", "CELESTIAL\r\n    Name \"Stray\"\r\n    Wobble 3\r\nEND\r\n", "Wobble"},
        {"universe/systems/umbrel.system", "FLEET\r\n    Race 9\r\nEND\r\n", "Race 9"},
        {"universe/systems/umbrel.system", "FLEET\r\n    Task 4\r\nEND\r\n", "Task 4"},
        // Research and build definitions, relations, cities and conduits.
        {"universe/strategy/theories.ini", "THEORY 50\r\n    PreConditions\r\n        ship 1 100\r\n    end\r\nend\r\n",
         "ship 1"},
        {"universe/strategy/theories.ini", "THEORY 50\r\n    PreConditions\r\n        theory one 100\r\n    end\r\nend\r\n",
         "theory one"},
        {"universe/strategy/theories.ini", "THEORY 50\r\n    Items \"Turns >=\"\r\nend\r\n", "Items"},
        {"universe/strategy/theories.ini", "THEORY 50\r\n    YearsProgress fast\r\nend\r\n", "YearsProgress fast"},
        {"universe/strategy/constructions.ini", "CONSTRUCTION 50\r\n    BuildsWhat many\r\nend\r\n", "BuildsWhat many"},
        {"universe/strategy/technologies.ini", "DEVICETYPE 50\r\n    Upgrade 300\r\nDEVICETYPE\r\n", "Upgrade 300"},
        {"universe/strategy/technologies.ini", "DEVICETYPE 50\r\n    DamageSet 20 5\r\nDEVICETYPE\r\n", "DamageSet 20"},
        {"universe/tactics/shiptypes.ini", "SHIPCLASS 30\r\n    DisabDevices 17 300 ;\r\nEND\r\n", "DisabDevices"},
        {"universe/tactics/races.ini", "RELATIONS\r\n    Rel 0 x 20\r\nEND\r\n", "Rel 0 x"},
        {"universe/systems/umbrel.system", "CITY\r\n    Buildings 1 10 ;\r\nEND\r\n", "Buildings"},
        {"universe/conduits/ashenway.conduit", "NumStars lots\r\n", "NumStars lots"},
        {"universe/conduits/ashenway.conduit", "gates\r\n    \"Sarn\" 1 2 3 4 5\r\nend\r\n", "end"},
    };
    // The formation case wants eleven positions.
    std::string eleven = "FORMATION 5\r\n";
    for (int i = 0; i < 11; ++i)
        eleven += "    Position 1 2 3\r\n";
    eleven += "FORMATION\r\n";

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        Fresh();
        std::string text = c.text;
        std::string marker = c.marker;
        if (marker == "FORMATION 5") {
            text = eleven;
            marker = "Position 1 2 3\r\nFORMATION";
        }
        uint32_t line = Append(c.file, text, marker);
        EXPECT_FALSE(universe->Init());
        std::string expectedFile = std::string(c.file);
        std::replace(expectedFile.begin(), expectedFile.end(), '/', '\\');
        EXPECT_NE(universe->ErrorFile().find(expectedFile.substr(expectedFile.find_last_of('\\') + 1)),
                  std::string::npos)
            << universe->ErrorFile();
        EXPECT_EQ(universe->ErrorLine(), line);
    }
}

TEST_F(BadDatabase, MissingRequiredFiles)
{
    for (const char* file : {"universe/texts/language.ini", "universe/texts/texts.ini", "universe/tactics/races.ini",
                             "universe/strategy/city.ini", "universe/texts/diplomacy.ini"}) {
        SCOPED_TRACE(file);
        Fresh();
        Remove(file);
        EXPECT_FALSE(universe->Init());
        std::string name = std::filesystem::path(file).filename().string();
        EXPECT_NE(universe->ErrorFile().find(name), std::string::npos) << universe->ErrorFile();
    }
    // Folders of systems, conduits, missions and units may be empty or absent.
    Fresh();
    std::filesystem::remove_all(std::filesystem::path(tempDir) / "universe" / "units");
    EXPECT_TRUE(universe->Init()) << universe->ErrorText();
}

TEST_F(BadDatabase, UnresolvedLinksFailTheLoad)
{
    // A gate at a body that no file defines; two gates of one conduit in one system.
    Fresh();
    Put("universe/conduits/zz.conduit", "Name \"Nowhere\"\r\nTravelTime 1\r\ngates\r\n \"Atlantis\" 0 0 0 0 0 0 0 0 0\r\nend\r\n");
    EXPECT_FALSE(universe->Init());
    Fresh();
    Put("universe/conduits/zz.conduit",
        "Name \"Twice\"\r\nTravelTime 1\r\ngates\r\n \"Orrin\" 0 0 0 0 0 0 0 0 0\r\n \"Halvar\" 0 0 0 0 0 0 0 0 0\r\nend\r\n");
    EXPECT_FALSE(universe->Init());
    // A unit whose location does not exist: no system holds it (the file that would is
    // missing), and the unit's file comes after, with its line.
    Fresh();
    Put("universe/units/zz.ini", "UNIT\r\n    Priority 1\r\n    location \"Atlantis\"\r\nend\r\n");
    EXPECT_FALSE(universe->Init());
    EXPECT_EQ(universe->ErrorFile(), "universe\\systems\\");
    EXPECT_EQ(universe->ErrorText(), "no system holds the location \"Atlantis\" (universe\\units\\zz.ini, line 3 names it)");
}

TEST_F(BadDatabase, LoadAfterAFailedLoadStartsClean)
{
    Fresh();
    // The failed load reads a sixth race and a ship type before it meets the bad section.
    Append("universe/tactics/races.ini", "RACE 5\r\n    Name \"Late\"\r\nEND\r\n", "RACE 5");
    Append("universe/strategy/city.ini", "BUILDING 3\r\n    Name \"Hall\"\r\n    Roof\r\nBUILDING\r\n", "Roof");
    EXPECT_FALSE(universe->Init());
    EXPECT_TRUE(universe->RaceRecord(5)->exists);
    EXPECT_NE(universe->FindShipType(1), nullptr);
    EXPECT_EQ(universe->FirstChild(), nullptr); // no map yet

    // The same universe, read again from a good folder: nothing of the failed load stays.
    UseDemoData();
    ASSERT_TRUE(universe->Init()) << universe->ErrorText();
    EXPECT_FALSE(universe->RaceRecord(5)->exists);
    EXPECT_TRUE(universe->ErrorText().empty());
    EXPECT_STREQ(universe->buildings[3].Name, "Glass Hall"); // the demo's, not the failed file's
    EXPECT_EQ(DialogDef::All().size(), 32u);
    EXPECT_EQ(DiplomacyDialogDef::All().size(), 3u);
    EXPECT_EQ(universe->GetNpcDef(1)->state, NPC_LIVING);
    int systems = 0;
    for (UEntity* e = universe->FirstChild(); e; e = e->Next())
        systems += e->kind == KIND_SYSTEM ? 1 : 0;
    EXPECT_EQ(systems, 7);
}

TEST_F(BadDatabase, SectionsEndAtTheEndOfTheFile)
{
    // A database file with no sections reads; a section the file ends inside was cut short:
    // it fails, naming the file, the line where it ends and the closer it lacks.
    Fresh();
    Put("universe/strategy/city.ini", "// nothing here\r\n");
    EXPECT_TRUE(universe->Init()) << universe->ErrorText();
    const struct {
        const char* file;
        const char* text;
        uint32_t line;
        const char* says;
    } cut[] = {
        {"universe/strategy/city.ini", "CITY\r\n    FakeClass 20\r\n", 3,
         "CITY: the file ends before the CITY that closes its block"},
        {"universe/strategy/colonytypes.ini", "COLONYDESC 0\r\n    ShipClass 0\r\n    Profile 0", 3,
         "COLONYDESC: the file ends before the end that closes its block"},
        {"universe/strategy/NPCs.ini", "NPC 1\r\n    Name \"Cut\"\r\n", 3,
         "NPC: the file ends before the end that closes its block"},
        {"universe/tactics/tacticsai.ini", "UNITTYPE 1\r\n    Name \"Cut\"\r\n\r\n", 4,
         "UNITTYPE: the file ends before the UNITTYPE that closes its block"},
    };
    for (const auto& c : cut) {
        SCOPED_TRACE(c.file);
        Fresh();
        Put(c.file, c.text);
        EXPECT_FALSE(universe->Init());
        std::string path = c.file;
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(universe->ErrorFile(), path);
        EXPECT_EQ(universe->ErrorLine(), c.line);
        EXPECT_EQ(universe->ErrorText(), c.says);
    }
    // A conduit cut before its gates, or inside them, leads nowhere.
    for (const char* text : {"Name \"Short\"\r\nTravelTime 1\r\n",
                             "Name \"Short\"\r\nTravelTime 1\r\ngates\r\n \"Orrin\" 0 0 0 0 0 0 0 0 0\r\n"}) {
        Fresh();
        Put("universe/conduits/zz.conduit", text);
        EXPECT_FALSE(universe->Init());
        EXPECT_NE(universe->ErrorFile().find("zz.conduit"), std::string::npos) << universe->ErrorFile();
    }
    // A system file ends its system, whose fields and blocks it holds without a closing END.
    Fresh();
    Put("universe/systems/zz.system", "Name \"Outpost\"\r\nCELESTIAL\r\n    Name \"Lone\"\r\n    Type 1\r\nEND\r\n");
    ASSERT_TRUE(universe->Init()) << universe->ErrorFile() << ":" << universe->ErrorLine() << " " << universe->ErrorText();
    UEntity* lone = universe->FindByName("Lone");
    ASSERT_NE(lone, nullptr);
    EXPECT_STREQ(lone->Parent()->name, "Outpost");
    // A file that ends inside a block of the system was cut short: it fails, named.
    Fresh();
    Put("universe/systems/zz.system", "Name \"Outpost\"\r\nCELESTIAL\r\n    Name \"Lone\"\r\n    Type 1\r\n");
    EXPECT_FALSE(universe->Init());
    EXPECT_NE(std::string(universe->ErrorFile()).find("zz.system"), std::string::npos) << universe->ErrorFile();
}

} // namespace
