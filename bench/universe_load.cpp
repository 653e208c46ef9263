// Loading the universe database: the demo universe as it ships, and generated universes
// whose map (star systems, conduits and strategy units) holds 1, 5, 10 and 20 copies of the
// demo map, to show how load time grows with the size of the map. The definition tables
// (races, classes, research) are the demo's in every case.

#include "engine/DFileSystem.h"
#include "platform/PPath.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Copy k of a map file: every name it defines or refers to gets the suffix "~k"; characters
// placed by the map keep their definitions only in the first copy.
std::string Renamed(const std::string& text, int k, bool everyQuote)
{
    if (k == 0)
        return text;
    std::string suffix = "~" + std::to_string(k);
    std::string out;
    if (everyQuote) {
        out = std::regex_replace(text, std::regex("\"([^\"\\r\\n]*)\""), "\"$1" + suffix + "\"");
    } else {
        out = std::regex_replace(text, std::regex("(Name|location)(\\s+)\"([^\"\\r\\n]*)\""), "$1$2\"$3" + suffix + "\"");
    }
    return std::regex_replace(out, std::regex("[ \\t]*DEFID[^\\r\\n]*\\r?\\n"), "");
}

// A program folder with the demo universe whose map is repeated copies times.
std::string Generate(int copies)
{
    static std::map<int, std::string> made;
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
    }
    ~Surroundings()
    {
        PopPool(&pool, 'U');
        g_FileSystem = nullptr;
        PPath::SetCwd(saved.c_str());
    }
    std::string saved;
    DFileSystem files;
    VarTree pool{'U'};
};

int CountEntities(UEntity* root)
{
    EntityList all;
    root->CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
    return all.Count();
}

void LoadFolder(benchmark::State& state, const std::string& folder)
{
    Surroundings surroundings(folder);
    UUniverse universe;
    for (auto _ : state) {
        if (!universe.Init()) {
            state.SkipWithError(("the universe does not load: " + universe.ErrorFile() + " " + universe.ErrorText()).c_str());
            return;
        }
    }
    state.counters["entities"] = CountEntities(&universe);
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(CountEntities(&universe)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadDemoUniverse(benchmark::State& state) { LoadFolder(state, KESTRUNE_BIN_DIR); }
BENCHMARK(BM_LoadDemoUniverse)->Unit(benchmark::kMillisecond);

// Arg: copies of the demo map.
void BM_LoadGeneratedUniverse(benchmark::State& state) { LoadFolder(state, Generate(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_LoadGeneratedUniverse)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* tag : {"1", "5", "10", "20"})
        fs::remove_all(fs::temp_directory_path() /
                       ("kestrune-bench-universe-" + std::to_string(getpid()) + "-" + std::string(tag)));
    return 0;
}
