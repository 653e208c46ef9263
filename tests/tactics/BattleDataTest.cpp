// The universe keys the battle reads of a ship class, against bad values: the database load
// fails with the file and the line of the bad value.

#include "strategy/UniverseFixture.h"

#include "script/AIScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class BattleData : public UniverseFixture {};

} // namespace

TEST_F(BattleData, BadShipClassKeysOfTheBattleFailTheLoadWithFileAndLine)
{
    struct Case {
        const char* line; // a line of a new ship class; the load fails on it
    };
    const Case cases[] = {
        {"    CollapseTo 200"},  // no such class
        {"    CollapseTo -1"},
        {"    CollapseTo hulk"},
        {"    Ufo -3"},          // a cage of negative size
        {"    RangeBehav 6 1"},  // range classes are 1..5
        {"    RangeBehav 2 x"},
    };
    for (const Case& c : cases) {
        if (!tempDir.empty())
            std::filesystem::remove_all(std::filesystem::path(tempDir) / "universe");
        CopyDemoData();
        UseFolder(tempDir);
        const std::string file = "universe/tactics/shiptypes.ini";
        std::ifstream in(std::filesystem::path(tempDir) / file, std::ios::binary);
        std::stringstream old;
        old << in.rdbuf();
        const std::string before = old.str() + "\r\nSHIPCLASS 190\r\n    Name \"Broken\"\r\n";
        Put(file, before + c.line + "\r\nEND\r\n");
        const auto expectedLine = uint32_t(1 + std::count(before.begin(), before.end(), '\n'));
        FreeAIScripts();
        ASSERT_TRUE(LoadAIScripts());
        universe = std::make_unique<UUniverse>();
        EXPECT_FALSE(universe->Init()) << c.line;
        EXPECT_NE(universe->ErrorFile().find("shiptypes.ini"), std::string::npos) << c.line;
        EXPECT_EQ(universe->ErrorLine(), expectedLine) << c.line;
    }
    universe.reset();
    FreeAIScripts();
}
