#pragma once
// Counts the unit events a battle raises: a mission rule set with one rule per event name
// that adds 1 to U.<name> and keeps the event's race in U.<name>race and its identlevel in
// U.<name>level. The mission rule set hears every unit event first.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "script/EventDispatch.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class EventCounter {
public:
    explicit EventCounter(std::initializer_list<const char*> names)
    {
        ClearPools();
        pool.BindPool();
        std::string text;
        for (const char* n : names)
            text += std::string("Rule Event ") + n + " Action \"U." + n + " := U." + n + " + 1; U." + n +
                    "race := E.race; U." + n + "level := E.identlevel\" end\r\n";
        const std::string path = dir + "/events.ini";
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_TRUE(fs.Init(nullptr, nullptr));
        DFilePtr file(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
        EXPECT_TRUE(file);
        set = std::make_unique<cRuleSet>();
        set->SetPool(new VarTree, true);
        EXPECT_TRUE(file && set->Load(file.get())) << cRuleSet::LastLoadError();
        g_missionRuleSet = set.get();
    }
    ~EventCounter()
    {
        g_missionRuleSet = nullptr;
        DeleteQueuedRuleSets();
        ClearPools();
        std::filesystem::remove_all(dir);
    }

    int Count(const std::string& name) { return int(pool.GetVarValue(name.c_str())); }
    float Race(const std::string& name) { return pool.GetVarValue((name + "race").c_str()); }
    float Level(const std::string& name) { return pool.GetVarValue((name + "level").c_str()); }

private:
    std::string dir = testpaths::MakeTempDir("events");
    DFileSystem fs;
    VarTree pool{'U'};
    std::unique_ptr<cRuleSet> set;
};
