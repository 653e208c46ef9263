#pragma once
// Benchmark surroundings shared by the universe benchmarks: a program folder with the demo
// universe whose map (star systems, conduits and strategy units) is repeated a number of
// times, and the file system, constants and universe pool that the universe's start-up
// expects.

#include "engine/DFileSystem.h"
#include "platform/PPath.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"
#include "scriptlib/ScriptLibrary.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace benchuniverse {

namespace fs = std::filesystem;

// The folders generated so far, by number of copies.
inline std::map<int, std::string>& GeneratedFolders()
{
    static std::map<int, std::string> made;
    return made;
}


inline std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Copy k of a map file: every name it defines or refers to gets the suffix "~k"; characters
// placed by the map keep their definitions only in the first copy.
inline std::string Renamed(const std::string& text, int k, bool everyQuote)
{
    if (k == 0)
        return text;
    std::string suffix = "~" + std::to_string(k);
    std::string out;
    if (everyQuote) {
        out = std::regex_replace(text, std::regex("\"([^\"\\r\\n]*)\""), "\"$1" + suffix + "\"");
    } else {
        out = std::regex_replace(text, std::regex("(Name|location|target)(\\s+)\"([^\"\\r\\n]*)\""), "$1$2\"$3" + suffix + "\"");
    }
    return std::regex_replace(out, std::regex("[ \\t]*DEFID[^\\r\\n]*\\r?\\n"), "");
}

// A program folder with the demo universe whose map is repeated copies times.
inline std::string Generate(int copies)
{
    std::map<int, std::string>& made = GeneratedFolders();
    auto it = made.find(copies);
    if (it != made.end())
        return it->second;
    fs::path root = fs::temp_directory_path() / ("kestrune-bench-universe-" + std::to_string(getpid()) + "-" +
                                                 std::to_string(copies));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::path source = fs::path(KESTRUNE_BIN_DIR) / "universe";
    fs::copy(source, root / "universe", fs::copy_options::recursive);
    for (const char* folder : {"systems", "conduits", "units"}) {
        fs::path dir = root / "universe" / folder;
        for (const auto& entry : fs::directory_iterator(source / folder)) {
            std::string text = ReadText(entry.path());
            bool conduit = entry.path().extension() == ".conduit";
            for (int k = 1; k < copies; ++k) {
                fs::path name = dir / (entry.path().stem().string() + "_" + std::to_string(k) +
                                       entry.path().extension().string());
                WriteText(name, Renamed(text, k, conduit));
            }
        }
    }
    made[copies] = root.string();
    return root.string();
}

struct Surroundings {
    explicit Surroundings(const std::string& folder)
    {
        saved = PPath::GetCwd();
        PPath::SetCwd(folder.c_str());
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        ExprParser::ClearConstants();
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        PushPool(&pool, 'U');
        pool.LoadVarsFile("universe\\strategy\\variables.ini");
        // Start-up reads the scripts before the universe: fleets may name theirs. They call the
        // script library's built-ins.
        RegisterScriptLibrary();
        LoadAIScripts();
    }
    ~Surroundings()
    {
        FreeAIScripts();
        PopPool(&pool, 'U');
        g_FileSystem = nullptr;
        PPath::SetCwd(saved.c_str());
    }
    std::string saved;
    DFileSystem files;
    VarTree pool{'U'};
};

inline int CountEntities(UEntity* root)
{
    EntityList all;
    root->CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
    return all.Count();
}

// Removes the generated folders of this process.
inline void RemoveGenerated()
{
    for (const auto& [copies, folder] : GeneratedFolders())
        fs::remove_all(folder);
}

} // namespace benchuniverse
