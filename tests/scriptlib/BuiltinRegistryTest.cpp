// The registry of built-ins: every built-in of the engine and the library is registered,
// reachable by its name, and told apart from its overloads by its parameter count.

#include "script/TestBuiltins.h"

#include "script/ScriptBuiltinFiles.h"
#include "script/ScriptFunction.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {
// Each name with the parameter counts of its overloads, in registration order.
struct Expected {
    const char* name;
    std::vector<int> counts;
};

const Expected kBuiltins[] = {
    // control and variables
    {"set", {2}}, {"getval", {2}}, {"setval", {3}}, {"enable", {1}}, {"disable", {1}}, {"if", {3}},
    {"while", {2}}, {"not", {1}}, {"max", {2}}, {"min", {2}}, {"rnd", {0, 2}}, {"choose", {PARAMS_EVEN}},
    {"choosefirst", {PARAMS_EVEN}}, {"debugon", {0}}, {"debugoff", {0}}, {"eventon", {0}}, {"eventoff", {0}},
    // macros
    {"delay", {4}}, {"when", {4}},
    // events
    {"localEvent", {2, 1}}, {"uEvent", {2}}, {"mEvent", {2}}, {"EventEx", {2}}, {"tEvent", {2}}, {"return", {1}},
    // state machines
    {"ChangeState", {2, 3}}, {"LeaveState", {0, 1}}, {"isinstate", {1, 2}}, {"AddMachine", {3}},
    {"KillMachine", {1}}, {"StateName", {3, 2}},
    // timers
    {"Timer", {3}}, {"clearTimer", {1}}, {"StartTimer", {3}}, {"UniverseTimer", {3}},
    // the script function library so far
    {"getfreesel", {0}}, {"isNPC", {4}}, {"addRandomNPC", {5}}, {"call", {2}},
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(BuiltinRegistry, EveryBuiltinIsRegisteredWithItsOverloads)
{
    size_t objects = 0;
    for (const Expected& e : kBuiltins) {
        std::vector<int> counts;
        for (ScriptFunction* fn = FindFunctionByName(e.name); fn; fn = FindNextOverload(fn)) {
            EXPECT_STREQ(fn->Name(), e.name);  // registered under the name as written
            counts.push_back(fn->Params()->count);
        }
        EXPECT_EQ(counts, e.counts) << e.name;
        objects += counts.size();
    }
    EXPECT_EQ(objects, 45u);  // 41 of the script engine, 4 of the library so far

    // Names are found whatever their case; the first registered overload comes first.
    EXPECT_EQ(FindFunctionByName("CHANGESTATE"), FindFunctionByName("changestate"));
    EXPECT_EQ(FindFunctionByName("localevent")->Params()->count, 2);
    EXPECT_EQ(FindFunctionByName("nothing such"), nullptr);
    EXPECT_EQ(FindFunction("maximum", 3)->Params()->count, 2);  // "max" followed by more text

    std::string problem;
    EXPECT_TRUE(CheckBuiltinRegistry(problem)) << problem;
    EXPECT_EQ(RegisteredFunctions().size(), RegisteredFunctionCount());
}

TEST(BuiltinRegistry, CallsChooseTheOverloadThatFitsTheirArguments)
{
    auto two = scripttest::Compile("CHANGESTATE(x, 1)");
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.root->Function()->Params()->count, 2);
    auto three = scripttest::Compile("ChangeState(0, x, 1)");
    ASSERT_TRUE(three.ok);
    EXPECT_EQ(three.root->Function()->Params()->count, 3);
    // A literal where a name belongs fits no overload.
    EXPECT_FALSE(scripttest::Compiles("ChangeState(1, 1)"));
    EXPECT_FALSE(scripttest::Compiles("localEvent(1)"));
    EXPECT_FALSE(scripttest::Compiles("localEvent(a, 1, 2)"));
    EXPECT_TRUE(scripttest::Compiles("localEvent(this)"));  // "this" passes for a name
}

// Every file of built-ins names itself and is listed, so that the linker keeps it: a file
// missing from the list would lose its built-ins in programs that never refer to them.
TEST(BuiltinRegistry, EveryFileOfBuiltinsIsAnchored)
{
    std::vector<std::string> listed;
    for (const char* name : BuiltinFileNames())
        listed.emplace_back(name);
    std::set<std::string> found;
    const std::string anchor = "SCRIPT_BUILTIN_FILE(";
    for (const char* folder : {"script", "scriptlib"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testpaths::SourceDir() + "/" + folder)) {
            if (entry.path().extension() != ".cpp")
                continue;
            std::string text = ReadFile(entry.path());
            std::istringstream lines(text);
            std::string line;
            bool named = false;
            while (std::getline(lines, line)) {
                if (line.rfind(anchor, 0) != 0)
                    continue;
                std::string name = line.substr(anchor.size(), line.find(')') - anchor.size());
                EXPECT_EQ(name, entry.path().stem().string()) << entry.path();
                found.insert(name);
                named = true;
            }
            // A file that registers built-ins must name itself.
            bool registers = text.find("SCRIPT_BUILTIN(") != std::string::npos ||
                             text.find(": public ScriptFunction") != std::string::npos;
            if (registers && entry.path().filename() != "ScriptFunction.cpp") {
                EXPECT_TRUE(named) << entry.path() << " registers built-ins without SCRIPT_BUILTIN_FILE";
            }
        }
    }
    for (const std::string& name : found)
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is not listed";
    EXPECT_EQ(found.size(), listed.size());
}
