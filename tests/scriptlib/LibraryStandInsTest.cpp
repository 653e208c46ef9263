// The test programs below the script library stand in for the library's built-ins that the
// demo's scripts call (tests/LibraryStandIns.cpp). A stand-in for a name the library no longer
// has would let those programs load a script the game refuses: every name of the table must
// be a built-in of the library, once.

#include "script/ScriptFunction.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The quoted names of the stand-in table, in the order written.
std::vector<std::string> StandInNames()
{
    std::ifstream in(testpaths::SourceDir() + "/tests/LibraryStandIns.cpp");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t table = all.find("g_libraryStandIns[] = {");
    std::vector<std::string> names;
    if (table == std::string::npos)
        return names;
    const size_t end = all.find("};", table);
    for (size_t at = all.find('"', table); at < end; at = all.find('"', at)) {
        const size_t close = all.find('"', at + 1);
        names.push_back(all.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    return names;
}

} // namespace

TEST(LibraryStandIns, EveryStandInNamesABuiltinOfTheLibraryOnce)
{
    const std::vector<std::string> names = StandInNames();
    ASSERT_FALSE(names.empty()) << "no stand-in table in tests/LibraryStandIns.cpp";
    std::set<std::string> seen;
    for (const std::string& name : names) {
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_TRUE(seen.insert(lower).second) << name << " stands in twice";
        EXPECT_NE(FindFunctionByName(name.c_str()), nullptr) << name << " is no built-in of the library";
    }
}
