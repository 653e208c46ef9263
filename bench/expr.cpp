// Evaluation speed of compiled script expressions, side by side with Lua 5.4 running the same
// expressions: each case compiles one representative expression once and evaluates it over
// and over. "Project/<case>" is the script evaluator, "LuaFields/<case>" Lua with the
// variables as table fields, "LuaLocals/<case>" Lua with the plain variables as locals. After
// the runs the program prints each case's time ratio (project / Lua) and their geometric
// means (CPU time, as the machine may be shared); below 1 the project is faster. Without
// Lua only the project is measured. ObjectScope reads the variables of a plain pool through
// an object id, ObjectAttributes the named attributes of an object that answers them as a
// battle's ship does.

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <strings.h>

#if KESTRUNE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {
// A trivial built-in that exists only in this benchmark.
const int32_t kTwoAny[] = {PARAM_ANY, PARAM_ANY};
struct SFbenchmax : ScriptFunction {
    const char* Name() override { return "benchmax"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{2, kTwoAny};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        return std::max(call->GetArg(0)->Evaluate(context), call->GetArg(1)->Evaluate(context));
    }
} g_benchmax;

// An object the way a battle's ship answers scripts: a list of some forty named attributes
// (any case), looked up by name through GetVar, or by place once the evaluator has resolved
// the name.
class Unit : public ScriptObject {
public:
    static constexpr const char* kNames[] = {
        "ship", "asteroid", "navpoint", "class", "shiptype", "race", "civilization", "positionx", "positiony",
        "positionz", "heading", "pitch", "bank", "radius", "energylevel", "shieldenergy", "shieldgenerator",
        "shieldlevel", "mobile", "hpcur", "hpmax", "damage", "hp", "combustion", "crew", "boat", "missile",
        "bomber", "commando", "transport", "launcher", "target", "closing", "maneuver", "formedinto",
        "isshielded", "hascommand", "hasmotion", "hasfire", "selected"};
    static constexpr int kCount = int(sizeof kNames / sizeof kNames[0]);
    float values[kCount] = {};

    bool GetVar(float* out, const char* name) override
    {
        const int a = AttributeIndex(name);
        if (a < 0)
            return false;
        *out = ReadAttribute(a);
        return true;
    }
    const void* AttributeList() const override { return kNames; }
    int AttributeIndex(const char* name) const override
    {
        for (int i = 0; i < kCount; ++i)
            if (strcasecmp(kNames[i], name) == 0)
                return i;
        return -1;
    }
    float ReadAttribute(int index) override { return index >= 0 && index < kCount ? values[index] : 0.0f; }
};

// Pools the way a running game has them: a universe pool with a few hundred variables,
// an event's parameters, a rule set's own pool.
struct World {
    VarTree universe{'U'};
    VarTree event{'E'};
    VarTree ship;
    Unit unit;
    VarTree context;

    World()
    {
        char name[64];
        for (int i = 0; i < 300; ++i) {
            std::snprintf(name, sizeof name, "Mission%d", i);
            universe.SetVar(name, static_cast<float>(i % 4));
            std::snprintf(name, sizeof name, "laser.%d.hidden", i);
            universe.SetVar(name, 0.0f);
        }
        universe.SetVar("Date", 2104.5f);
        universe.SetVar("PlayersRace", 3.0f);
        universe.SetVar("money", 1500.0f);
        event.SetVar("target", ship.GetIdValue());
        event.SetVar("damage", 12.0f);
        ship.SetVar("hp", 40.0f);
        ship.SetVar("race", 3.0f);
        event.SetVar("unit", unit.GetIdValue());
        unit.values[22] = 40.0f; // hp
        unit.values[5] = 3.0f;   // race
        for (int i = 0; i < 20; ++i) {
            std::snprintf(name, sizeof name, "state%d", i);
            context.SetVar(name, static_cast<float>(i));
        }
        context.SetVar("a", 7.0f);
        context.SetVar("b", 3.0f);
        context.SetVar("c", 20.0f);
        context.SetVar("counter", 0.0f);
        universe.BindPool();
        event.BindPool();
    }
    ~World() { ClearPools(); }
};

// One expression in the three forms. The Lua forms are loop bodies that assign the value to
// the local r; the locals form may declare its locals before the loop in `setup`.
struct Case {
    const char* name;
    const char* script;
    const char* luaFields;
    const char* luaSetup;
    const char* luaLocals;
};

const Case kCases[] = {
    {"Arithmetic", "a * 2 + b / 4 - 1 > c",  //
     "r = a * 2 + b / 4 - 1 > c",            //
     "local a, b, c = a, b, c", "r = a * 2 + b / 4 - 1 > c"},
    {"Constants", "(1 + 2) * 3 - 4 / 5 > 6",  //
     "r = (1 + 2) * 3 - 4 / 5 > 6",           //
     "", "r = (1 + 2) * 3 - 4 / 5 > 6"},
    {"Parentheses", "((a + 1) * (b - (c / (a + 2)))) - ((b * 3) - 1) > 0",
     "r = ((a + 1) * (b - (c / (a + 2)))) - ((b * 3) - 1) > 0",  //
     "local a, b, c = a, b, c", "r = ((a + 1) * (b - (c / (a + 2)))) - ((b * 3) - 1) > 0"},
    {"Comparisons", "a < b | b <= c & c != 3 & !(a = 0)",
     "r = ((a < b or b <= c) and c ~= 3) and not (a == 0)",  //
     "local a, b, c = a, b, c", "r = ((a < b or b <= c) and c ~= 3) and not (a == 0)"},
    {"PoolLookups", "U.money >= 100 & U.Mission42 = 2 & E.damage > 10",
     "r = U.money >= 100 and U.Mission42 == 2 and E.damage > 10",
     "local U_money, U_Mission42, E_damage = U.money, U.Mission42, E.damage",
     "r = U_money >= 100 and U_Mission42 == 2 and E_damage > 10"},
    {"ObjectScope", "E.target:hp < 50 & E.target:race = U.PlayersRace",
     "r = objects[E.target].hp < 50 and objects[E.target].race == U.PlayersRace",
     "local objects, E_target, U_PlayersRace = objects, E.target, U.PlayersRace",
     "r = objects[E_target].hp < 50 and objects[E_target].race == U_PlayersRace"},
    {"ObjectAttributes", "E.unit:hp < 50 & E.unit:race = U.PlayersRace",
     "r = objects[E.unit].hp < 50 and objects[E.unit].race == U.PlayersRace",
     "local objects, E_unit, U_PlayersRace = objects, E.unit, U.PlayersRace",
     "r = objects[E_unit].hp < 50 and objects[E_unit].race == U_PlayersRace"},
    {"BuiltinCall", "benchmax(a, b) + benchmax(U.money, 5) > 10",  //
     "r = benchmax(a, b) + benchmax(U.money, 5) > 10",
     "local a, b, benchmax, U_money = a, b, benchmax, U.money",
     "r = benchmax(a, b) + benchmax(U_money, 5) > 10"},
    {"Assignment", "counter := counter + 1; state3 := a * b",  //
     "counter = counter + 1; state3 = a * b",                  //
     "local counter, state3, a, b = counter, state3, a, b", "counter = counter + 1; state3 = a * b"},
};

void Project(benchmark::State& state, const char* text)
{
    World world;
    ExprNode* raw = nullptr;
    if (!ExprParser::Compile(text, &raw, nullptr)) {
        state.SkipWithError("does not compile");
        delete raw;
        return;
    }
    std::unique_ptr<ExprNode> tree(raw);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->Evaluate(&world.context));
    state.SetItemsProcessed(state.iterations());
}

#if KESTRUNE_HAVE_LUA
int LuaMax(lua_State* L)
{
    lua_Number a = luaL_checknumber(L, 1), b = luaL_checknumber(L, 2);
    lua_pushnumber(L, std::max(a, b));
    return 1;
}

// The same world as Lua globals: the context's variables, the pools U and E as tables, and
// the objects by id.
const char* kLuaWorld = R"(
a, b, c, counter = 7, 3, 20, 0
for i = 0, 19 do _ENV["state" .. i] = i end
U = {Date = 2104.5, PlayersRace = 3, money = 1500}
for i = 0, 299 do U["Mission" .. i] = i % 4; U["laser." .. i .. ".hidden"] = 0 end
objects = {}
for i = 1, 500 do objects[i] = {hp = 10 + i % 50, race = i % 5} end
objects[417] = {hp = 40, race = 3}
objects[418] = {hp = 40, race = 3}
E = {target = 417, unit = 418, damage = 12}
)";

// Runs `body` in a loop of n inside Lua, in batches of kBatch evaluations.
void Lua(benchmark::State& state, const char* setup, const char* body)
{
    constexpr int kBatch = 1000;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "benchmax", LuaMax);
    std::string chunk = std::string("return function(n) ") + setup + " local r for i = 1, n do " + body +
                        " end return r end";
    if (luaL_dostring(L, kLuaWorld) != LUA_OK || luaL_loadstring(L, chunk.c_str()) != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int run = luaL_ref(L, LUA_REGISTRYINDEX);
    while (state.KeepRunningBatch(kBatch)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, run);
        lua_pushinteger(L, kBatch);
        lua_call(L, 1, 1);
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations());
    lua_close(L);
}
#endif

// Keeps each run's time per evaluation (the median when runs are repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.function_name;
            if (median || !times.count(name) || !medians.count(name))
                times[name] = run.GetAdjustedCPUTime();
            if (median)
                medians[name] = true;
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, bool> medians;
};

void PrintRatios(const RatioReporter& reporter)
{
    auto time = [&](const std::string& name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\n%-17s %12s %12s %12s %10s %10s\n", "case", "project ns", "fields ns", "locals ns",
                "/fields", "/locals");
    double logFields = 0, logLocals = 0;
    int counted = 0;
    for (const Case& c : kCases) {
        const double p = time(std::string("Project/") + c.name);
        const double f = time(std::string("LuaFields/") + c.name);
        const double l = time(std::string("LuaLocals/") + c.name);
        if (p <= 0 || f <= 0 || l <= 0)
            continue;
        std::printf("%-17s %12.2f %12.2f %12.2f %10.2f %10.2f\n", c.name, p, f, l, p / f, p / l);
        logFields += std::log(p / f);
        logLocals += std::log(p / l);
        ++counted;
    }
    if (counted > 0)
        std::printf("%-17s %12s %12s %12s %10.2f %10.2f\n", "geomean", "", "", "", std::exp(logFields / counted),
                    std::exp(logLocals / counted));
}

void Compile(benchmark::State& state)
{
    for (auto _ : state) {
        ExprNode* tree = nullptr;
        ExprParser::Compile("U.money >= 100 & benchmax(E.damage, 5) > 10 | E.target:hp < 50; x := x + 1", &tree,
                            nullptr);
        delete tree;
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("Project/") + c.name).c_str(), Project, c.script);
#if KESTRUNE_HAVE_LUA
        benchmark::RegisterBenchmark((std::string("LuaFields/") + c.name).c_str(), Lua, "", c.luaFields);
        benchmark::RegisterBenchmark((std::string("LuaLocals/") + c.name).c_str(), Lua, c.luaSetup, c.luaLocals);
#endif
    }
    benchmark::RegisterBenchmark("Compile", Compile);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
