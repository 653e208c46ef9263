#pragma once
// The universe's surroundings as start-up makes them: a loose-file file system over a
// program folder, the named constants and the universe variable pool (letter U) with the
// strategy variables. Tests either load the staged demo data (the build's program folder)
// or write a small database of their own into a temporary program folder.

#include "engine/DFileSystem.h"
#include "platform/PPath.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

class UniverseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCwd = PPath::GetCwd();
        ClearPools();
        pool = std::make_unique<VarTree>('U');
        PushPool(pool.get(), 'U');
        universe = std::make_unique<UUniverse>();
    }

    void TearDown() override
    {
        universe.reset();
        FreeAIScripts();
        PopPool(pool.get(), 'U');
        pool.reset();
        g_FileSystem = nullptr;
        fs.reset();
        PPath::SetCwd(savedCwd.c_str());
        if (!tempDir.empty())
            std::filesystem::remove_all(tempDir);
    }

    // Mounts the loose files of a program folder and reads its constants and variables.
    void UseFolder(const std::string& folder)
    {
        ASSERT_TRUE(PPath::SetCwd(folder.c_str()));
        fs = std::make_unique<DFileSystem>();
        ASSERT_TRUE(fs->Init(nullptr, nullptr));
        g_FileSystem = fs.get();
        ExprParser::ClearConstants();
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool->ClearVars();
        pool->LoadVarsFile("universe\\strategy\\variables.ini");
        // Start-up reads the scripts before the universe: fleets may name theirs. A folder
        // without scripts simply has none.
        LoadAIScripts();
    }

    void UseDemoData() { UseFolder(testpaths::BinDir()); }

    // A temporary program folder holding a copy of the demo data, to be changed by the test.
    std::string CopyDemoData()
    {
        if (tempDir.empty())
            tempDir = testpaths::MakeTempDir("universe");
        std::filesystem::copy(std::filesystem::path(testpaths::SourceDir()) / "data" / "universe",
                              std::filesystem::path(tempDir) / "universe", std::filesystem::copy_options::recursive);
        return tempDir;
    }

    // Writes a file of the temporary program folder (a path below it, with "/").
    void Put(const std::string& relative, const std::string& text)
    {
        std::filesystem::path p = std::filesystem::path(tempDir) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    void Remove(const std::string& relative) { std::filesystem::remove(std::filesystem::path(tempDir) / relative); }

    // For a universe built in the test: races that exist, each under its own index.
    void AddRaces(std::initializer_list<int> races)
    {
        for (int r : races) {
            universe->races[r].id = r;
            universe->races[r].exists = 1;
        }
    }
    // A new entity of the class, named, under the parent.
    template <class T> static T* NewEntity(const char* name, UEntity* parent)
    {
        auto* e = new T();
        e->Init();
        e->SetName(name);
        e->SetParent(parent, 0);
        return e;
    }

    std::unique_ptr<VarTree> pool;
    std::unique_ptr<DFileSystem> fs;
    std::unique_ptr<UUniverse> universe;
    std::string tempDir;
    std::string savedCwd;
};
